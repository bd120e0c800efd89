// Markdown text -> model -> every inline run through the inline renderers, with its images
// loaded, the image helpers and the HTML tag matcher, in both colour schemes and soft-break modes;
// the text's narrowest width measured (as a table sizes its columns), then the text laid out at a
// page's width and at a narrow one, painted in the middle and hit-tested, and selected whole and
// copied: the copy is its text without its images; a table's cells laid out as a grid in a
// sideways scroll at both widths, scrolled, painted and hit-tested.
#include "markdown/MarkdownParser.h"
#include "mdview/Environment.h"
#include "mdview/Host.h"
#include "mdview/InlineRendering.h"
#include "mdview/TableStyle.h"
#include "mdview/TextNode.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using markdown::BlockNode;
using markdown::InlineNode;
using markdown::SoftBreak;
using namespace mdview;

namespace {

// Every image of the inlines loaded, as a picture of a size taken from its source: from a fraction
// of a point to thousands of points on a side, of any shape, from a few pixels.
QHash<QString, QImage> picturesFor(const std::vector<InlineNode>& inlines)
{
    QHash<QString, QImage> pictures;
    for (const InlineNode& node : inlines) {
        if (const auto data = imageData(node)) {
            const std::size_t h = qHash(data->source);
            QImage picture(1 + int(h % 16), 1 + int(h / 16 % 16), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::red);
            picture.setDevicePixelRatio(std::ldexp(1.0, int(h / 256 % 14) - 10));
            pictures.insert(data->source, picture);
        }
    }
    return pictures;
}

// Laid out at a page's width and then at a narrow one, which narrows wide images.
void layOut(StyledText text)
{
    static const Environment environment;
    static QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    RenderNodePtr node = Text(std::move(text)).build(environment);
    node->minimumWidth();
    for (const double width : {900.0, 90.5}) {
        const QSizeF size = node->measure({width, std::nullopt});
        node->place(QRectF(QPointF(0, 0), size));
        const QRectF middle(0, size.height() / 2, 300, 200);
        {
            QPainter painter(&image);
            painter.translate(0, -middle.top());
            node->paint(painter, middle);
        }
        for (TextNode* text : collectTextNodes(*node)) {
            text->setSelection(0, int(text->text().size()));
            text->offsetAt(middle.center());
            text->linkAt(middle.center());
            text->rangeRect(int(text->text().size() / 2), int(text->text().size()));
        }
    }
}

// Selected whole and copied, as Ctrl+A and Ctrl+C copy it: the text alone, its images left out.
void copyWhole(const StyledText& text)
{
    ViewHost host;
    host.setView(Text(text));
    host.layout(300);
    host.selectAll();
    if (host.selectedText() != text.plainText()) {
        std::fputs("the copy is not the text without its images\n", stderr);
        std::abort();
    }
}

// The inlines through every renderer; what the text renderer made of them with soft breaks as
// spaces, as a document shows them.
StyledText renderInlines(const std::vector<InlineNode>& inlines)
{
    static const InlineTextStyles styles = InlineTextStyles::of(Theme());
    static const std::optional<QUrl> base(QUrl(QStringLiteral("file:///docs/readme.md")));
    AttributeContainer attributes;
    attributes.fontProperties = FontProperties{};
    const QHash<QString, QImage> pictures = picturesFor(inlines);
    StyledText shown;
    for (const SoftBreak::Mode mode : {SoftBreak::Mode::space, SoftBreak::Mode::lineBreak}) {
        TextInlineRenderer text(base, styles, pictures, mode, attributes);
        text.renderInlines(inlines);
        text.result().plainText();
        if (mode == SoftBreak::Mode::space) {
            shown = std::move(text).result();
            layOut(shown);
            copyWhole(shown);
        }
        AttributedStringInlineRenderer attributed(std::nullopt, styles, mode, attributes);
        for (const InlineNode& node : inlines)
            attributed.renderInline(node);
    }
    for (const InlineNode& node : inlines) {
        if (const auto image = imageData(node)) {
            imageURL(image->source, base);
            if (image->destination)
                linkURL(*image->destination, base);
        }
        filterImagesByColorScheme(node, ColorScheme::light);
        filterImagesByColorScheme(node, ColorScheme::dark);
        if (const auto* html = node.as<InlineNode::Html>())
            HTMLTag::from(QString::fromStdString(html->html));
    }
    return shown;
}

// A table as a document lays one out: a grid of its cells, columns sized from their words and
// every other row filled, in a scroll that takes what cannot narrow; at a page's width and at a
// narrow one, scrolled sideways, painted and hit-tested.
void layOutTable(const BlockNode::Table& table)
{
    static QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::vector<View>> rows;
    for (const auto& row : table.rows) {
        rows.emplace_back();
        for (const auto& cell : row.cells)
            rows.back().push_back(Text(renderInlines(cell.content)).padding(EdgeInsets{3, 6, 3, 6}));
    }
    GridOptions options;
    options.horizontalSpacing = 1;
    options.verticalSpacing = 1;
    for (std::size_t c = 0; c < table.columnAlignments.size(); ++c)
        options.columnAlignments.push_back(HorizontalAlignment(c % 3));
    options.background = [](const TableBounds& bounds) { return TableBackgroundView(bounds); };
    Environment environment;
    environment.tableBackgroundStyle = TableBackgroundStyle::alternatingRows(Color::clear(), Color::rgba(0xeeeeeeff));
    ViewHost host;
    host.setEnvironment(environment);
    host.setView(HorizontalScroll(Grid(std::move(rows), std::move(options)).padding(1), ScrollOffer::offered));
    for (const double width : {900.0, 90.5}) {
        const double height = host.layout(width);
        const QRectF middle(0, height / 2 - 100, 300, 200);
        const QPointF inside(width / 2, height / 2);
        for (const double delta : {0.0, 250.5, -100.0}) {
            host.scrollHorizontally(inside, delta);
            QPainter painter(&image);
            painter.translate(0, -middle.top());
            host.paint(painter, middle);
            host.root()->hitTest(inside);
        }
    }
}

void walk(const std::vector<BlockNode>& blocks)
{
    for (const BlockNode& block : blocks) {
        if (const auto* n = block.as<BlockNode::Paragraph>())
            renderInlines(n->content);
        else if (const auto* n = block.as<BlockNode::Heading>())
            renderInlines(n->content);
        else if (const auto* n = block.as<BlockNode::Table>())
            layOutTable(*n);
        walk(block.blockChildren());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto blocks = markdown::parseMarkdownBlocks(std::string_view(reinterpret_cast<const char*>(data), size)))
        walk(*blocks);
    return 0;
}
