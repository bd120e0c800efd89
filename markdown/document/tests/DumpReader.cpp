/*
 * Parses the text dump of a rendered document into flat records, one per line that matches the
 * node pattern, and provides lookups over them. Depth comes from indentation, and the recorded
 * line counts only matched lines, so it equals the record's index in the vector. `find`,
 * `enclosing` and `topLevel` walk that order and depth, so they need the vector exactly as
 * `readDump` returns it.
 */
#include "DumpReader.h"

#include "mddoc/OffscreenDocument.h"

#include <QRegularExpression>

namespace mddoc::testing {

std::vector<DumpNode> readDump(const QString& dump)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^( *)(\S+) (-?[\d.e+-]+),(-?[\d.e+-]+) (-?[\d.e+-]+)x(-?[\d.e+-]+)(?: margin\(([^,]+),([^)]+)\))?(.*)$)"));
    std::vector<DumpNode> nodes;
    int line = 0;
    for (const QString& text : dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        DumpNode node;
        // Two spaces per level: an indent of 4 spaces gives depth 2.
        node.depth = int(match.captured(1).size() / 2);
        node.type = match.captured(2);
        node.frame = QRectF(match.captured(3).toDouble(), match.captured(4).toDouble(), match.captured(5).toDouble(),
                            match.captured(6).toDouble());
        // A margin printed as "-" stays unset, and so does a missing margin group.
        if (match.capturedLength(7) && match.captured(7) != QLatin1String("-"))
            node.marginTop = match.captured(7).toDouble();
        if (match.capturedLength(8) && match.captured(8) != QLatin1String("-"))
            node.marginBottom = match.captured(8).toDouble();
        node.rest = match.captured(9).trimmed();
        // Unmatched lines skip this increment, which keeps `line` equal to the vector index that
        // `enclosing` relies on.
        node.line = line++;
        nodes.push_back(node);
    }
    return nodes;
}

QString dumpOf(const QString& markdown, const mdview::Theme& theme, double width, mdview::ColorScheme scheme)
{
    return OffscreenDocument(markdown, theme, scheme, width).dump();
}

std::vector<DumpNode> nodesOf(const QString& markdown, const mdview::Theme& theme, double width,
                              mdview::ColorScheme scheme)
{
    return readDump(dumpOf(markdown, theme, width, scheme));
}

const DumpNode* find(const std::vector<DumpNode>& nodes, const QString& type, const QString& text, const DumpNode* from)
{
    for (const DumpNode& node : nodes) {
        // With `from`, only records after it count; an empty `text` matches any node of the type.
        if (from && node.line <= from->line)
            continue;
        if (node.type == type && (text.isEmpty() || node.shows(text)))
            return &node;
    }
    return nullptr;
}

const DumpNode* enclosing(const std::vector<DumpNode>& nodes, const DumpNode& node, const QString& type)
{
    int depth = node.depth;
    for (int i = node.line - 1; i >= 0; --i) {
        // Walking backwards, only a shallower record can be an ancestor, and tightening `depth`
        // skips the children of earlier siblings. For a node at depth 3, its parent is the first
        // depth-2 record above it, and the next ancestor must be shallower than 2.
        if (nodes[std::size_t(i)].depth < depth) {
            depth = nodes[std::size_t(i)].depth;
            if (nodes[std::size_t(i)].type == type)
                return &nodes[std::size_t(i)];
        }
    }
    return nullptr;
}

std::vector<const DumpNode*> topLevel(const std::vector<DumpNode>& nodes)
{
    std::vector<const DumpNode*> result;
    if (nodes.empty())
        return result;
    // The document's stack is the first VStack; its children are one level deeper.
    const DumpNode* stack = find(nodes, QStringLiteral("VStack"));
    if (!stack)
        return result;
    for (const DumpNode& node : nodes) {
        if (node.line > stack->line && node.depth == stack->depth + 1)
            result.push_back(&node);
        else if (node.line > stack->line && node.depth <= stack->depth)
            break;
    }
    return result;
}

std::vector<std::pair<double, double>> gridColumns(const DumpNode& grid)
{
    // rows[minY+height ...] columns[minX+width ...], relative to the grid's frame
    static const QRegularExpression column(QStringLiteral("(-?[\\d.]+)\\+([\\d.]+)"));
    // Starting at "columns[" keeps the rows' pairs from matching.
    const QString columns = grid.rest.mid(grid.rest.indexOf(QLatin1String("columns[")));
    std::vector<std::pair<double, double>> result;
    for (auto it = column.globalMatch(columns); it.hasNext();) {
        const auto match = it.next();
        // A grid at x 20 with "10+50" gives (30, 50).
        result.push_back({grid.frame.left() + match.captured(1).toDouble(), match.captured(2).toDouble()});
    }
    return result;
}

} // namespace mddoc::testing
