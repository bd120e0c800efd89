#include "markdown/MarkdownParser.h"

#include "Cmark.h"
#include "DocumentPieces.h"
#include "InputGuard.h"
#include "markdown/Log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace markdown {

namespace {

using detail::logCategory;

// cmark-gfm's node type strings, in a fixed order; the names are used in messages.
enum class NodeType {
    document, blockquote, list, item, codeBlock, htmlBlock, customBlock, paragraph, heading,
    thematicBreak, text, softBreak, lineBreak, code, html, customInline, emphasis, strong, link,
    image, inlineAttributes, none, unknown, strikethrough, table, tableHead, tableRow, tableCell,
    taskListItem,
};

struct NodeTypeName {
    NodeType type;
    const char* caseName;
    const char* rawValue;
};

constexpr std::array<NodeTypeName, 29> nodeTypeNames = {{
    {NodeType::document, "document", "document"},
    {NodeType::blockquote, "blockquote", "block_quote"},
    {NodeType::list, "list", "list"},
    {NodeType::item, "item", "item"},
    {NodeType::codeBlock, "codeBlock", "code_block"},
    {NodeType::htmlBlock, "htmlBlock", "html_block"},
    {NodeType::customBlock, "customBlock", "custom_block"},
    {NodeType::paragraph, "paragraph", "paragraph"},
    {NodeType::heading, "heading", "heading"},
    {NodeType::thematicBreak, "thematicBreak", "thematic_break"},
    {NodeType::text, "text", "text"},
    {NodeType::softBreak, "softBreak", "softbreak"},
    {NodeType::lineBreak, "lineBreak", "linebreak"},
    {NodeType::code, "code", "code"},
    {NodeType::html, "html", "html_inline"},
    {NodeType::customInline, "customInline", "custom_inline"},
    {NodeType::emphasis, "emphasis", "emph"},
    {NodeType::strong, "strong", "strong"},
    {NodeType::link, "link", "link"},
    {NodeType::image, "image", "image"},
    {NodeType::inlineAttributes, "inlineAttributes", "attribute"},
    {NodeType::none, "none", "NONE"},
    {NodeType::unknown, "unknown", "<unknown>"},
    {NodeType::strikethrough, "strikethrough", "strikethrough"},
    {NodeType::table, "table", "table"},
    {NodeType::tableHead, "tableHead", "table_header"},
    {NodeType::tableRow, "tableRow", "table_row"},
    {NodeType::tableCell, "tableCell", "table_cell"},
    {NodeType::taskListItem, "taskListItem", "tasklist"},
}};

const char* caseName(NodeType type) { return nodeTypeNames[static_cast<std::size_t>(type)].caseName; }

void reportImpossible(const std::string& message) { log(LogLevel::error, logCategory, message); }

// The node's type by its type string, or nothing (logged) for a string this converter
// does not know.
std::optional<NodeType> nodeTypeFromTypeString(cmark_node* node)
{
    const char* typeString = cmark_node_get_type_string(node);
    const std::string_view name = typeString ? typeString : "";
    for (const NodeTypeName& entry : nodeTypeNames) {
        if (name == entry.rawValue)
            return entry.type;
    }
    reportImpossible("Unknown node type '" + std::string(name) + "' found.");
    return std::nullopt;
}

// The node's type. Core nodes and the nodes of the attached extensions are told apart by
// their kind, which names the same type as their type string without comparing strings;
// anything else goes by its type string.
std::optional<NodeType> nodeTypeOf(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT: return NodeType::document;
    case CMARK_NODE_BLOCK_QUOTE: return NodeType::blockquote;
    case CMARK_NODE_LIST: return NodeType::list;
    case CMARK_NODE_ITEM: {
        static const cmark_syntax_extension* const tasklist = cmark_find_syntax_extension("tasklist");
        const cmark_syntax_extension* extension = cmark_node_get_syntax_extension(node);
        if (!extension)
            return NodeType::item;
        return extension == tasklist ? NodeType::taskListItem : nodeTypeFromTypeString(node);
    }
    case CMARK_NODE_CODE_BLOCK: return NodeType::codeBlock;
    case CMARK_NODE_HTML_BLOCK: return NodeType::htmlBlock;
    case CMARK_NODE_PARAGRAPH: return NodeType::paragraph;
    case CMARK_NODE_HEADING: return NodeType::heading;
    case CMARK_NODE_THEMATIC_BREAK: return NodeType::thematicBreak;
    case CMARK_NODE_TEXT: return NodeType::text;
    case CMARK_NODE_SOFTBREAK: return NodeType::softBreak;
    case CMARK_NODE_LINEBREAK: return NodeType::lineBreak;
    case CMARK_NODE_CODE: return NodeType::code;
    case CMARK_NODE_HTML_INLINE: return NodeType::html;
    case CMARK_NODE_EMPH: return NodeType::emphasis;
    case CMARK_NODE_STRONG: return NodeType::strong;
    case CMARK_NODE_LINK: return NodeType::link;
    case CMARK_NODE_IMAGE: return NodeType::image;
    default: break;
    }
    const detail::ExtensionNodeTypes& kinds = detail::extensionNodeTypes();
    const cmark_node_type kind = cmark_node_get_type(node);
    if (kind == kinds.table)
        return NodeType::table;
    if (kind == kinds.tableCell)
        return NodeType::tableCell;
    if (kind == kinds.strikethrough)
        return NodeType::strikethrough;
    return nodeTypeFromTypeString(node); // rows: "table_row" or "table_header"
}

std::size_t childCount(cmark_node* node)
{
    std::size_t count = 0;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        ++count;
    return count;
}

// Takes cmark-gfm's strings into the model, with the marks the guard replaced by placeholders
// turned back where it did.
struct Strings {
    bool placeholders = false;

    std::string operator()(const char* s) const
    {
        std::string taken = s ? s : "";
        if (placeholders)
            detail::restoreMarks(taken);
        return taken;
    }
    std::string literalOf(cmark_node* node) const { return (*this)(cmark_node_get_literal(node)); }
};

bool isLeafBlock(NodeType type)
{
    switch (type) {
    case NodeType::codeBlock:
    case NodeType::htmlBlock:
    case NodeType::paragraph:
    case NodeType::heading:
    case NodeType::thematicBreak:
    case NodeType::table:
        return true;
    default:
        return false;
    }
}

bool isBlockContainer(NodeType type)
{
    return type == NodeType::blockquote || type == NodeType::list || type == NodeType::item
        || type == NodeType::taskListItem;
}

bool isLeafInline(NodeType type)
{
    return type == NodeType::text || type == NodeType::softBreak || type == NodeType::lineBreak
        || type == NodeType::code || type == NodeType::html;
}

bool isInlineContainer(NodeType type)
{
    return type == NodeType::emphasis || type == NodeType::strong || type == NodeType::strikethrough
        || type == NodeType::link || type == NodeType::image;
}

// Visits the descendants of root in document order without recursion. visit returns
// whether to descend into the node it was given.
template <typename Visit> void walkDescendants(cmark_node* root, Visit visit)
{
    cmark_node* node = cmark_node_first_child(root);
    while (node) {
        cmark_node* child = visit(node) ? cmark_node_first_child(node) : nullptr;
        if (child) {
            node = child;
            continue;
        }
        while (node != root && !cmark_node_next(node))
            node = cmark_node_parent(node);
        node = node == root ? nullptr : cmark_node_next(node);
    }
}

std::vector<RawTableColumnAlignment> columnAlignmentsOf(cmark_node* table)
{
    const std::uint16_t columns = cmark_gfm_extensions_get_table_columns(table);
    std::vector<RawTableColumnAlignment> alignments;
    const std::uint8_t* bytes = columns ? cmark_gfm_extensions_get_table_alignments(table) : nullptr;
    if (!bytes)
        return alignments;
    alignments.reserve(columns);
    for (std::uint16_t i = 0; i < columns; ++i)
        alignments.push_back(
            rawTableColumnAlignmentFromRawValue(static_cast<char>(bytes[i])).value_or(RawTableColumnAlignment::none));
    return alignments;
}

std::vector<InlineNode> inlineNodesFromCmarkChildren(cmark_node* node, int depth, const Strings& strings);

// Keeps the leaves of an inline subtree that lies beyond the depth cap, in order.
void appendFlattenedInlines(cmark_node* node, std::vector<InlineNode>& out, const Strings& strings)
{
    walkDescendants(node, [&out, &strings](cmark_node* descendant) {
        const std::optional<NodeType> type = nodeTypeOf(descendant);
        if (!type)
            return false;
        if (isLeafInline(*type)) {
            if (*type == NodeType::text)
                out.push_back(InlineNode::text(strings.literalOf(descendant)));
            else if (*type == NodeType::code)
                out.push_back(InlineNode::code(strings.literalOf(descendant)));
            else if (*type == NodeType::html)
                out.push_back(InlineNode::html(strings.literalOf(descendant)));
            else if (*type == NodeType::softBreak)
                out.push_back(InlineNode::softBreak());
            else
                out.push_back(InlineNode::lineBreak());
            return false;
        }
        return isInlineContainer(*type);
    });
}

std::optional<InlineNode> inlineNodeFromCmark(cmark_node* node, int depth, const Strings& strings)
{
    const std::optional<NodeType> type = nodeTypeOf(node);
    if (!type)
        return std::nullopt;
    switch (*type) {
    case NodeType::text:
        return InlineNode::text(strings.literalOf(node));
    case NodeType::softBreak:
        return InlineNode::softBreak();
    case NodeType::lineBreak:
        return InlineNode::lineBreak();
    case NodeType::code:
        return InlineNode::code(strings.literalOf(node));
    case NodeType::html:
        return InlineNode::html(strings.literalOf(node));
    case NodeType::emphasis:
        return InlineNode::emphasis(inlineNodesFromCmarkChildren(node, depth + 1, strings));
    case NodeType::strong:
        return InlineNode::strong(inlineNodesFromCmarkChildren(node, depth + 1, strings));
    case NodeType::strikethrough:
        return InlineNode::strikethrough(inlineNodesFromCmarkChildren(node, depth + 1, strings));
    case NodeType::link:
        return InlineNode::link(strings(cmark_node_get_url(node)),
                                inlineNodesFromCmarkChildren(node, depth + 1, strings));
    case NodeType::image:
        return InlineNode::image(strings(cmark_node_get_url(node)),
                                 inlineNodesFromCmarkChildren(node, depth + 1, strings));
    default:
        return std::nullopt;
    }
}

std::vector<InlineNode> inlineNodesFromCmarkChildren(cmark_node* node, int depth, const Strings& strings)
{
    std::vector<InlineNode> nodes;
    if (depth >= maxInlineDepth) {
        appendFlattenedInlines(node, nodes, strings);
        return nodes;
    }
    nodes.reserve(childCount(node));
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (std::optional<InlineNode> converted = inlineNodeFromCmark(child, depth, strings))
            nodes.push_back(std::move(*converted));
    }
    return nodes;
}

std::vector<BlockNode> blockNodesFromCmarkChildren(cmark_node* node, int depth, const Strings& strings);
std::optional<BlockNode> blockNodeFromCmark(cmark_node* node, int depth, const Strings& strings);

// Keeps the leaf blocks of a container that lies beyond the depth cap, in order.
void appendFlattenedBlocks(cmark_node* node, int depth, std::vector<BlockNode>& out, const Strings& strings)
{
    walkDescendants(node, [&](cmark_node* descendant) {
        const std::optional<NodeType> type = nodeTypeOf(descendant);
        if (!type)
            return false;
        if (isLeafBlock(*type)) {
            if (std::optional<BlockNode> leaf = blockNodeFromCmark(descendant, depth, strings))
                out.push_back(std::move(*leaf));
            return false;
        }
        return isBlockContainer(*type);
    });
}

std::vector<BlockNode> blockNodesFromCmarkChildren(cmark_node* node, int depth, const Strings& strings)
{
    std::vector<BlockNode> blocks;
    if (depth >= maxBlockDepth) {
        appendFlattenedBlocks(node, depth, blocks, strings);
        return blocks;
    }
    blocks.reserve(childCount(node));
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (std::optional<BlockNode> converted = blockNodeFromCmark(child, depth, strings))
            blocks.push_back(std::move(*converted));
    }
    return blocks;
}

// Items of a list; a child of another kind is reported and left out with its content.
template <typename Item, typename MakeItem>
std::vector<Item> listItemsOf(cmark_node* list, bool acceptTaskItems, MakeItem makeItem)
{
    std::vector<Item> items;
    for (cmark_node* child = cmark_node_first_child(list); child; child = cmark_node_next(child)) {
        const std::optional<NodeType> type = nodeTypeOf(child);
        if (!type)
            continue;
        if (*type == NodeType::item || (acceptTaskItems && *type == NodeType::taskListItem))
            items.push_back(makeItem(child, *type));
        else
            reportImpossible(std::string("Expected a list item but got a '") + caseName(*type) + "' instead.");
    }
    return items;
}

BlockNode listFromCmark(cmark_node* node, int depth, const Strings& strings)
{
    const bool isTight = cmark_node_get_list_tight(node) != 0;
    bool hasTaskItem = false;
    for (cmark_node* child = cmark_node_first_child(node); child && !hasTaskItem; child = cmark_node_next(child))
        hasTaskItem = nodeTypeOf(child) == NodeType::taskListItem;

    if (hasTaskItem) {
        return BlockNode::taskList(
            isTight, listItemsOf<RawTaskListItem>(node, true, [depth, &strings](cmark_node* child, NodeType type) {
                const bool checked = type == NodeType::taskListItem
                    && cmark_gfm_extensions_get_tasklist_item_checked(child);
                return RawTaskListItem{checked, blockNodesFromCmarkChildren(child, depth + 1, strings)};
            }));
    }
    auto items = listItemsOf<RawListItem>(node, false, [depth, &strings](cmark_node* child, NodeType) {
        return RawListItem{blockNodesFromCmarkChildren(child, depth + 1, strings)};
    });
    switch (cmark_node_get_list_type(node)) {
    case CMARK_ORDERED_LIST:
        return BlockNode::numberedList(isTight, cmark_node_get_list_start(node), std::move(items));
    case CMARK_BULLET_LIST:
        break;
    default:
        reportImpossible("cmark reported a list node without a list type.");
        break;
    }
    return BlockNode::bulletedList(isTight, std::move(items));
}

BlockNode tableFromCmark(cmark_node* node, const Strings& strings)
{
    std::vector<RawTableRow> rows;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
        const std::optional<NodeType> rowType = nodeTypeOf(row);
        if (!rowType)
            continue;
        if (*rowType != NodeType::tableRow && *rowType != NodeType::tableHead) {
            reportImpossible(std::string("Expected a table row but got a '") + caseName(*rowType) + "' instead.");
            continue;
        }
        RawTableRow converted;
        for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
            const std::optional<NodeType> cellType = nodeTypeOf(cell);
            if (!cellType)
                continue;
            if (*cellType != NodeType::tableCell) {
                reportImpossible(std::string("Expected a table cell but got a '") + caseName(*cellType)
                                 + "' instead.");
                continue;
            }
            converted.cells.push_back(RawTableCell{inlineNodesFromCmarkChildren(cell, 0, strings)});
        }
        rows.push_back(std::move(converted));
    }
    return BlockNode::table(columnAlignmentsOf(node), std::move(rows));
}

std::optional<BlockNode> blockNodeFromCmark(cmark_node* node, int depth, const Strings& strings)
{
    const std::optional<NodeType> type = nodeTypeOf(node);
    if (!type)
        return std::nullopt;
    switch (*type) {
    case NodeType::blockquote:
        return BlockNode::blockquote(blockNodesFromCmarkChildren(node, depth + 1, strings));
    case NodeType::list:
        return listFromCmark(node, depth, strings);
    case NodeType::codeBlock: {
        const char* info = cmark_node_get_fence_info(node);
        return BlockNode::codeBlock(info ? std::optional<std::string>(strings(info)) : std::nullopt,
                                    strings.literalOf(node));
    }
    case NodeType::htmlBlock:
        return BlockNode::htmlBlock(strings.literalOf(node));
    case NodeType::paragraph:
        return BlockNode::paragraph(inlineNodesFromCmarkChildren(node, 0, strings));
    case NodeType::heading:
        return BlockNode::heading(cmark_node_get_heading_level(node), inlineNodesFromCmarkChildren(node, 0, strings));
    case NodeType::thematicBreak:
        return BlockNode::thematicBreak();
    case NodeType::table:
        return tableFromCmark(node, strings);
    default:
        return std::nullopt;
    }
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool containsNoCase(std::string_view text, std::string_view part)
{
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (startsWithNoCase(text.substr(at), part))
            return true;
    }
    return false;
}

// The last line of a text that is not blank, without the marks of the block quotes it is in and
// its indentation.
std::string_view lastLineContent(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos)
        return {};
    const std::size_t newline = text.find_last_of("\r\n", end);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    std::string_view line = text.substr(start, end + 1 - start);
    const std::size_t content = line.find_first_not_of(" \t>");
    return content == std::string_view::npos ? std::string_view() : line.substr(content);
}

// Whether a parsed text ends inside a code fence or an HTML block that blank lines do not end:
// its last block, innermost, is one that the text's last line does not close.
bool endsOpen(cmark_node* root, std::string_view text)
{
    cmark_node* leaf = root;
    while (cmark_node* child = cmark_node_last_child(leaf)) {
        const std::optional<NodeType> type = nodeTypeOf(child);
        leaf = child;
        if (!type || !isBlockContainer(*type))
            break;
    }
    const std::optional<NodeType> type = nodeTypeOf(leaf);
    const std::string_view last = lastLineContent(text);
    if (type == NodeType::codeBlock) {
        int length = 0, offset = 0;
        char fence = 0;
        if (!cmark_node_get_fenced(leaf, &length, &offset, &fence))
            return false;
        // A fence on the last line opens the block rather than closing it.
        if (!last.empty() && cmark_node_get_start_line(leaf) == 1 + int(std::count(text.data(), last.data(), '\n')))
            return true;
        const std::size_t run = std::min(last.find_first_not_of(fence), last.size());
        return run < std::size_t(length) || last.substr(run).find_first_not_of(" \t") != std::string_view::npos;
    }
    if (type != NodeType::htmlBlock)
        return false;
    const char* literal = cmark_node_get_literal(leaf);
    std::string_view html = literal ? std::string_view(literal) : std::string_view();
    html.remove_prefix(std::min(html.find_first_not_of(" \t"), html.size()));
    static constexpr std::pair<std::string_view, std::string_view> ends[] = {
        {"<script", "</script>"}, {"<pre", "</pre>"}, {"<style", "</style>"},
        {"<!--", "-->"}, {"<?", "?>"}, {"<![CDATA[", "]]>"}};
    constexpr std::size_t raw = 3; // the first: each ends at the end tag of any of them
    const auto ended = [last](const auto& mark) { return containsNoCase(last, mark.second); };
    for (std::size_t i = 0; i < std::size(ends); ++i) {
        if (startsWithNoCase(html, ends[i].first))
            return i < raw ? std::none_of(ends, ends + raw, ended) : !ended(ends[i]);
    }
    if (html.size() > 2 && html[1] == '!' && std::isupper(static_cast<unsigned char>(html[2])))
        return last.find('>') == std::string_view::npos;
    return false;
}

// How many top-level blocks the neighbourhoods in front of a piece make; nullopt when a block
// begins elsewhere in front of it (a definition line was misread) or runs on past its
// neighbourhood. `lines`: the preamble's.
std::optional<std::size_t> preambleBlocks(cmark_node* root, const detail::DocumentPieces::Preamble& preamble, int lines)
{
    if (lines == 0)
        return 0;
    std::size_t count = 0;
    for (cmark_node* block = cmark_node_first_child(root); block; block = cmark_node_next(block), ++count) {
        // The paragraph that the table extension parts from a table's header row has no lines: it
        // lies just before the table.
        int start = cmark_node_get_start_line(block);
        for (cmark_node* after = block; start == 0 && (after = cmark_node_next(after));)
            start = cmark_node_get_start_line(after);
        if (start == 0 || start > lines)
            break;
        const int end = cmark_node_get_end_line(block);
        if (std::none_of(preamble.neighbourhoods.begin(), preamble.neighbourhoods.end(),
                         [&](const auto& lines) { return lines.first <= start && end <= lines.second; }))
            return std::nullopt;
    }
    return count;
}

// The lines on which the neighbourhoods that begin in a piece begin (`starts`, in its text, parsed
// after `preambleLines`).
std::vector<int> firstLines(int preambleLines, std::string_view text, const std::vector<std::size_t>& starts)
{
    std::vector<int> lines;
    int line = preambleLines + 1;
    std::size_t at = 0;
    for (const std::size_t start : starts) {
        line += int(std::count(text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(start), '\n'));
        at = start;
        lines.push_back(line);
    }
    return lines;
}

// Whether no top-level block goes on across the first lines of the neighbourhoods in a piece: the
// cut-finder may take a code fence's closing line for its opening one and a neighbourhood then
// begins inside a code block, where it does not define what it does in front of other pieces.
bool beginOutsideBlocks(cmark_node* root, const std::vector<int>& lines)
{
    for (cmark_node* block = cmark_node_first_child(root); block && !lines.empty(); block = cmark_node_next(block)) {
        const auto across = std::upper_bound(lines.begin(), lines.end(), cmark_node_get_start_line(block));
        if (across != lines.end() && *across <= cmark_node_get_end_line(block))
            return false;
    }
    return true;
}

// Frees the first `count` top-level blocks of a tree being read.
void leaveOut(cmark_node* root, std::size_t count)
{
    for (; count > 0; --count)
        cmark_node_free(cmark_node_first_child(root));
}

} // namespace

struct ParsedVersion::State {
    std::shared_ptr<const void> owner;
    std::string_view text;
    std::vector<std::size_t> pieceStarts; // ascending, the first 0
    detail::InputMeasures measures;
    detail::DocumentPieces cut; // in the text after its byte order marks
    // Where each piece's text begins and ends, ascending, its source where definitions went in
    // front of it (none: the text as it is), and the labels it names (Preamble::names).
    struct Source {
        std::pair<std::size_t, std::size_t> span;
        std::optional<PieceSource> withDefinitions;
        std::vector<std::size_t> names;
    };
    std::vector<Source> sources;
    // By piece, in order: how many blocks of what went in front of it were left out.
    std::vector<std::size_t> leftOut;
};

struct PieceSourceAccess {
    // `owner`: what keeps `text`, if anything does; else the source keeps a copy. `definitions`:
    // what goes in front of it, if anything does.
    static PieceSource make(std::string_view text, std::shared_ptr<const std::string> definitions, unsigned extensions,
                            bool placeholders, std::shared_ptr<const void> owner)
    {
        PieceSource source;
        if (!owner) {
            auto copy = std::make_shared<const std::string>(text);
            text = *copy;
            owner = std::move(copy);
        }
        source.m_owner = std::move(owner);
        source.m_text = text;
        source.m_definitions = std::move(definitions);
        source.m_extensions = extensions;
        source.m_placeholders = placeholders;
        return source;
    }
    static const ParsedVersion::State* state(const ParsedVersion* version) { return version ? version->m_state.get() : nullptr; }
    static void set(ParsedVersion& version, ParsedVersion::State state)
    {
        version.m_state = std::make_shared<const ParsedVersion::State>(std::move(state));
    }
    // The first `count` blocks of its parse are not the piece's.
    static void setLeftOut(PieceSource& source, std::size_t count) { source.m_leftOut = count; }
    static std::size_t leftOut(const PieceSource& source) { return source.m_leftOut; }
    static std::shared_ptr<const std::string> definitions(const PieceSource& source) { return source.m_definitions; }
    static std::vector<BlockNode> parse(const PieceSource& source)
    {
        std::string withDefinitions;
        std::string_view text = source.m_text;
        if (source.m_definitions) {
            withDefinitions = *source.m_definitions;
            text = withDefinitions += text;
        }
        const detail::CmarkTree root = detail::parseCmark(text, source.m_extensions);
        if (!root)
            return {};
        const detail::CmarkMemory::Current read = detail::reading(root);
        leaveOut(root.get(), source.m_leftOut);
        return blockNodesFromCmarkChildren(root.get(), 0, Strings{source.m_placeholders});
    }
};

std::vector<BlockNode> PieceSource::parse() const
{
    return PieceSourceAccess::parse(*this);
}

bool PieceSource::operator==(const PieceSource& other) const
{
    // A source taken over from a version before shares its definitions.
    const auto same = [](std::string_view one, std::string_view other) {
        return one.size() == other.size() && (one.data() == other.data() || one == other);
    };
    const auto definitions = [](const PieceSource& source) {
        return source.m_definitions ? std::string_view(*source.m_definitions) : std::string_view();
    };
    return same(m_text, other.m_text) && same(definitions(*this), definitions(other)) && m_leftOut == other.m_leftOut
        && m_extensions == other.m_extensions && m_placeholders == other.m_placeholders;
}

namespace {

// How many bytes at the start of a new version of a document are those of the previous one.
std::size_t unchangedBytes(const ParsedVersion::State& previous, std::string_view text)
{
    // Compared a block at a time, at the speed of memcmp.
    constexpr std::size_t block = 4096;
    const std::size_t common = std::min(previous.text.size(), text.size());
    std::size_t same = 0;
    while (same + block <= common && std::memcmp(previous.text.data() + same, text.data() + same, block) == 0)
        same += block;
    while (same < common && previous.text[same] == text[same])
        ++same;
    return same;
}

// Where a new version of a document, the same as the previous one for its first `same` bytes, may
// be measured from: the start of the last of the previous version's pieces whose first line is
// among them.
std::size_t measuredFrom(const ParsedVersion::State& previous, std::size_t same)
{
    std::size_t from = 0;
    for (const std::size_t start : previous.pieceStarts) {
        if (const std::size_t lineEnd = previous.text.find('\n', start); lineEnd == std::string_view::npos || lineEnd >= same)
            break;
        from = start;
    }
    return from;
}

} // namespace

bool detail::parseMarkdownPieces(std::string_view markdown, MarkStyle style, const PieceSink& sink, std::size_t pieceBytes,
                                 std::shared_ptr<const void> owner, const ParsedVersion* previous, ParsedVersion* parsedVersion)
{
    const ParsedVersion::State* before = PieceSourceAccess::state(previous);
    std::size_t same = before ? unchangedBytes(*before, markdown) : 0;
    // cmark-gfm copies invalid UTF-8 into its literals; the model holds valid text only. A previous
    // version left what it did only if it was valid: what this one has the same is.
    const std::optional<std::string> repaired = detail::repairUtf8(markdown, same);
    if (repaired) {
        markdown = *repaired;
        before = nullptr;
        same = 0;
    }

    detail::GuardedInput guarded;
    if (const std::size_t from = before ? measuredFrom(*before, same) : 0; from > 0)
        detail::guardInput(markdown, guarded, style, before->text, before->measures, from);
    else
        detail::guardInput(markdown, guarded, style);
    // The pieces' sources share the caller's bytes only where they are parsed as they are.
    if (repaired || guarded.text.data() != markdown.data())
        owner = nullptr;
    for (const std::string& warning : guarded.warnings)
        log(LogLevel::warning, logCategory, warning);

    using detail::CmarkExtension;
    const unsigned extensions = CmarkExtension::strikethrough | CmarkExtension::tagfilter | CmarkExtension::tasklist
        | (guarded.tables ? CmarkExtension::table : 0u) | (guarded.bareLinks ? CmarkExtension::autolink : 0u);
    // cmark-gfm passes over a byte order mark at the start of what it is fed, which is not where
    // the document's start is when definitions are put in front of it: all of them are dropped
    // here, or the one after the first would be passed over only when nothing is in front.
    const bool asItIs = guarded.text.data() == markdown.data();
    while (guarded.text.starts_with("\xEF\xBB\xBF"))
        guarded.text.remove_prefix(3);
    // Where the text after them is the same as the previous version's, in it: none unless both are
    // parsed as they are, after as many marks.
    const auto marks = std::size_t(guarded.text.data() - markdown.data());
    const std::size_t sameText = before && asItIs && same >= marks && before->cut.pieces.front().data() == before->text.data() + marks
        ? same - marks
        : 0;
    // A long document is parsed a piece at a time, each piece's tree let go of once its blocks
    // are read: the parser's tree takes many times the text.
    detail::DocumentPieces document = detail::documentPieces(guarded.text, pieceBytes, sameText > 0 ? &before->cut : nullptr, sameText);
    const std::vector<std::string_view>& pieces = document.pieces;
    std::optional<ParsedVersion::State> leaves;
    if (parsedVersion && owner && guarded.measures) {
        // The cut goes to it once the pieces are parsed: it may be a long document's definitions.
        leaves = ParsedVersion::State{owner, markdown, {}, *guarded.measures, {}, {}};
        // The first from the document's start, with the byte order marks it is cut after.
        for (const std::string_view piece : pieces)
            leaves->pieceStarts.push_back(leaves->pieceStarts.empty() ? 0 : std::size_t(piece.data() - markdown.data()));
    }
    // A text the previous version parsed before the first changed byte, the definitions of the
    // labels it names the same, has the same source: the definitions it uses are neither looked for
    // nor copied again.
    const std::vector<std::size_t> changedLabels =
        sameText > 0 ? before->cut.definitions.changedKeys(document.definitions) : std::vector<std::size_t>();
    const auto earlierSource = [&](std::pair<std::size_t, std::size_t> span) -> const ParsedVersion::State::Source* {
        if (sameText == 0 || span.second > sameText)
            return nullptr;
        const auto found = std::lower_bound(before->sources.begin(), before->sources.end(), span,
                                            [](const auto& source, const auto& span) { return source.span < span; });
        if (found == before->sources.end() || found->span != span)
            return nullptr;
        const bool namesChanged = std::any_of(found->names.begin(), found->names.end(), [&](std::size_t name) {
            return std::binary_search(changedLabels.begin(), changedLabels.end(), name);
        });
        return namesChanged ? nullptr : &*found;
    };
    for (std::size_t first = 0, handed = 0; first < pieces.size(); ++handed) {
        std::size_t last = first;
        std::vector<BlockNode> blocks;
        PieceSource source;
        bool known = false; // to the sink, which then has its blocks
        std::size_t leftOutBlocks = 0;
        std::pair<std::size_t, std::size_t> span;
        bool plain = false;
        std::vector<std::size_t> names;
        for (;;) {
            const std::string_view text(pieces[first].data(),
                                        std::size_t(pieces[last].data() + pieces[last].size() - pieces[first].data()));
            span = {std::size_t(text.data() - guarded.text.data()), std::size_t(text.data() + text.size() - guarded.text.data())};
            // After the definitions its links may use, whose blocks are not the piece's.
            const ParsedVersion::State::Source* earlier = earlierSource(span);
            detail::DocumentPieces::Preamble preamble;
            if (earlier)
                preamble.names = earlier->names;
            int preambleLines = 0;
            const auto makeSource = [&] {
                plain = preamble.text.empty();
                preambleLines = int(std::count(preamble.text.begin(), preamble.text.end(), '\n'));
                source = PieceSourceAccess::make(text, plain ? nullptr : std::make_shared<const std::string>(preamble.text),
                                                 extensions, guarded.placeholders, owner);
            };
            if (earlier && earlier->withDefinitions) {
                const PieceSource& was = *earlier->withDefinitions;
                source = PieceSourceAccess::make(text, PieceSourceAccess::definitions(was), extensions,
                                                 guarded.placeholders, owner);
                plain = false;
                leftOutBlocks = PieceSourceAccess::leftOut(was);
            } else {
                if (!earlier)
                    preamble = document.definitions.usedBy(text);
                makeSource();
                // Asked before the blocks of what went in front are counted: as many as the previous
                // version's piece in this place left out, which the same source leaves out again.
                leftOutBlocks = before && handed < before->leftOut.size() ? before->leftOut[handed] : 0;
            }
            PieceSourceAccess::setLeftOut(source, leftOutBlocks);
            names = preamble.names;
            const bool final = last + 1 == pieces.size();
            if ((known = sink.known && sink.known(source, final)))
                break;
            if (earlier && earlier->withDefinitions) {
                // Parsed after all: where its neighbourhoods are in front is needed.
                preamble = document.definitions.usedBy(text);
                makeSource();
            }
            const std::string_view parsed = plain ? text : std::string_view(preamble.text += text);
            const std::vector<int> neighbourhoodLines =
                firstLines(preambleLines, text, document.definitions.neighbourhoodsIn(text));
            // The rewritten copy goes once the parser has read the last of it.
            const detail::CmarkTree root = detail::parseCmark(parsed, extensions, [&guarded, final] {
                if (final)
                    std::string().swap(guarded.rewritten);
            });
            if (!root)
                return false;
            const detail::CmarkMemory::Current read = detail::reading(root);
            const std::optional<std::size_t> leftOut = preambleBlocks(root.get(), preamble, preambleLines);
            if (!leftOut) {
                sink.restart();
                return detail::parseMarkdownPieces(markdown, style, sink, std::string_view::npos, owner, nullptr,
                                                   parsedVersion);
            }
            leftOutBlocks = *leftOut;
            leaveOut(root.get(), leftOutBlocks);
            PieceSourceAccess::setLeftOut(source, leftOutBlocks);
            // A piece that ends inside a code fence or an HTML block was cut where it should not
            // have been: taken with the next.
            if (!final && endsOpen(root.get(), parsed)) {
                ++last;
                continue;
            }
            if (!beginOutsideBlocks(root.get(), neighbourhoodLines)) {
                sink.restart();
                return detail::parseMarkdownPieces(markdown, style, sink, std::string_view::npos, owner, nullptr,
                                                   parsedVersion);
            }
            blocks = blockNodesFromCmarkChildren(root.get(), 0, Strings{guarded.placeholders});
            break;
        }
        if (leaves) {
            leaves->sources.push_back({span, plain ? std::nullopt : std::optional(source), std::move(names)});
            leaves->leftOut.push_back(leftOutBlocks);
        }
        // Handed over once the piece's tree is gone, and its memory no longer current.
        if (!known)
            sink.piece(std::move(blocks), std::move(source));
        first = last + 1;
    }
    if (leaves) {
        leaves->cut = std::move(document);
        PieceSourceAccess::set(*parsedVersion, std::move(*leaves));
    }
    return true;
}

std::optional<std::vector<BlockNode>> detail::parseMarkdownBlocks(std::string_view markdown, MarkStyle style,
                                                                  std::size_t pieceBytes)
{
    std::vector<BlockNode> blocks;
    const PieceSink sink{[&](std::vector<BlockNode> piece, PieceSource) {
                             if (blocks.empty())
                                 blocks = std::move(piece);
                             else
                                 std::move(piece.begin(), piece.end(), std::back_inserter(blocks));
                         },
                         [&] { blocks.clear(); }};
    if (!parseMarkdownPieces(markdown, style, sink, pieceBytes))
        return std::nullopt;
    return blocks;
}

std::optional<std::vector<BlockNode>> parseMarkdownBlocks(std::string_view markdown)
{
    return detail::parseMarkdownBlocks(markdown, detail::MarkStyle::placeholders);
}

bool parseMarkdownPieces(std::string_view markdown, const PieceSink& sink, std::shared_ptr<const void> owner,
                         const ParsedVersion* previous, ParsedVersion* parsed)
{
    return detail::parseMarkdownPieces(markdown, detail::MarkStyle::placeholders, sink, detail::parsePieceBytes,
                                       std::move(owner), previous, parsed);
}

} // namespace markdown
