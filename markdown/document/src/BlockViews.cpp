/*
 * Turns parsed Markdown blocks into views whose styles come from the environment's theme at build
 * time. The visit over block kinds picks a builder, and nested blocks build through BlockNodeView
 * again, with a thread-local depth counter that flattens nesting past maximumBlockDepth into one
 * paragraph. Lists share thread-local state during a build: each marker frame registers with the
 * innermost marker column, and a numbered list then gives all its markers the widest width found.
 * A top-level list can hand its stack, environment and markers out, so updateListItems can later
 * rebuild only the items after the unchanged ones. Long paragraphs, code blocks and tables are
 * built in parts by a lazy stack, with each paragraph part starting from the text the part above
 * left over.
 */
#include "mddoc/BlockViews.h"

#include "BlockParts.h"
#include "CodeHighlighting.h"
#include "TopLevelBlocks.h"

#include "mdview/Environment.h"
#include "mdview/RenderNode.h"
#include "mdview/TableStyle.h"
#include "mdview/TextNode.h"
#include "mdview/TextUtilities.h"
#include "mdview/Theme.h"

#include "markdown/InlineRewrite.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <set>

namespace mddoc {

using namespace mdview;
using markdown::BlockNode;
using markdown::InlineNode;
using markdown::MarkdownContent;

namespace detail {

using namespace mdview;

// A list marker in a frame whose width the list sets once its items are built.
class MarkerFrameNode final : public mdview::RenderNode {
public:
    const char* typeName() const override { return "MarkerFrame"; }
    QString describe() const override
    {
        // Says nothing until a width is set, so an unset frame describes as empty.
        return m_width ? QStringLiteral("width=%1").arg(*m_width) : QString();
    }
    // A set width fixes the frame's width whatever the marker inside could take.
    bool hasFixedWidth() const override { return m_width || childrenHaveFixedWidth(); }
    // Before the first layout, or with discardLayout after it.
    void setWidth(double width)
    {
        // The optional compares unequal while unset, so the first width always discards; setting
        // the same width again keeps the layout.
        if (m_width != width) {
            m_width = width;
            discardLayout();
        }
    }
    // Measured with no proposed width, so it is the width the marker wants on its own; the list
    // compares these to find its widest marker.
    double naturalWidth() { return child().measure({}).width(); }
    std::optional<double> firstBaseline(const QSizeF& size) override
    {
        // The marker sits inside the frame at an offset, so its baseline is moved down by the top
        // of its place to line up with the item's first line.
        const QRectF inner = childFrame(QRectF(QPointF(0, 0), size));
        const auto baseline = child().firstBaseline(inner.size());
        // A marker with no text has no baseline, and neither does its frame.
        return baseline ? std::optional(*baseline + inner.top()) : std::nullopt;
    }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override
    {
        // With a set width the child is measured at that width, yet the height is always the
        // child's own; e.g. set width 30, child measuring 18×20 gives 30×20.
        const QSizeF size = child().measure({m_width ? m_width : proposal.width, proposal.height});
        return {m_width.value_or(size.width()), size.height()};
    }
    // The child is placed at the same trailing, centred spot firstBaseline assumes.
    void placeChildren() override { child().place(childFrame(frame())); }

private:
    // MarkerFrame adds exactly one child, the marker, before the frame is used.
    RenderNode& child() const { return *m_children.front(); }
    // Trailing, vertically centred.
    QRectF childFrame(const QRectF& frame)
    {
        // Trailing alignment lines markers up at their right edge: in a frame 30 wide a marker 18
        // wide sits 12 in, so "9." and "10." end at the same x.
        const QSizeF size = child().measure({frame.width(), frame.height()});
        return {frame.topLeft() + alignedOffset(frame.size(), size, Alignment::trailing()), size};
    }
    std::optional<double> m_width;
};

} // namespace detail

using detail::MarkerFrameNode;

namespace {

// Shorthand for the shared, read-only pointers used for blocks throughout.
template <typename T>
using Shared = std::shared_ptr<const T>;

// A pointer into a shared tree that keeps the whole tree alive.
template <typename T, typename Owner>
Shared<T> alias(const Shared<Owner>& owner, const T& member)
{
    // The aliasing constructor shares the owner's count while pointing at `member`, so `member`
    // must lie inside `*owner` for the pointer to stay valid.
    return Shared<T>(owner, &member);
}

// The explicit size makes Qt read exactly the string's bytes rather than up to a zero byte.
QString fromUtf8(const std::string& text)
{
    // qsizetype matches the size type this Qt call takes.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Text pieces are concatenated with nothing between them, as collectInlineText hands them out.
QString plainText(const std::vector<InlineNode>& inlines)
{
    QString text;
    for (const std::string& piece : markdown::collectInlineText(inlines))
        text += fromUtf8(piece);
    return text;
}

// The block as the one-block document its style is handed, shared rather than copied.
MarkdownContent contentOf(const Shared<BlockNode>& block)
{
    // The style receives the block as a one-block document so it can read what it styles.
    return MarkdownContent::sharing(block);
}

// --- Depth ------------------------------------------------------------------------------------

thread_local int blockDepth = 0;

// Counts a block build on this thread for as long as it lives; destruction undoes it even when a
// build throws, and copying is forbidden so each increment has exactly one decrement.
struct DepthGuard {
    DepthGuard() { ++blockDepth; }
    ~DepthGuard() { --blockDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// --- Paragraphs, headings, quotes, code --------------------------------------------------------

View ParagraphView(Shared<BlockNode> block, View label)
{
    // The theme is read when the view is built, not when it is made, so the same view takes
    // whichever theme and scheme its environment holds.
    return EnvironmentReader([block = std::move(block), label = std::move(label)](const Environment& environment) {
        return environment.theme().paragraph.makeBody({label, contentOf(block)});
    });
}

// Picks the richest label that fits: a single image first, then a flow of images, and only then
// inline text.
View ParagraphView(Shared<BlockNode> block, Shared<std::vector<InlineNode>> inlines)
{
    View label;
    if (auto image = ImageView(*inlines))
        label = *image;
    else if (auto items = imageFlowItems(*inlines))
        label = ImageFlow(std::move(*items));
    else
        label = InlineText(inlines);
    // The chosen label goes to the style-reading overload above.
    return ParagraphView(std::move(block), std::move(label));
}

View HeadingView(Shared<BlockNode> block)
{
    const auto& heading = *block->as<BlockNode::Heading>();
    // Out-of-range levels are pulled into heading styles that exist: level 0 becomes 1, level 9
    // becomes 6.
    const int level = int(std::clamp<std::int64_t>(heading.level, 1, 6));
    // Aliased to the block, so the label keeps the whole block alive.
    const View label = InlineText(alias(block, heading.content));
    // The anchor is worked out once here from the heading's plain text, not again for each build.
    const QString identifier = headingIdentifier(plainText(heading.content));
    return EnvironmentReader([block, label, level, identifier](const Environment& environment) {
        return environment.theme().heading(level).makeBody({label, contentOf(block)}).id(identifier);
    });
}

// Each child view aliases the owner, so every nested view keeps the top block alive.
View blocksOf(const Shared<BlockNode>& owner, const std::vector<BlockNode>& children)
{
    std::vector<View> views;
    views.reserve(children.size());
    for (const BlockNode& child : children)
        views.push_back(BlockNodeView(alias(owner, child)));
    return BlockSequence(std::move(views));
}

View BlockquoteView(Shared<BlockNode> block)
{
    // The quote's children go through BlockNodeView, so they count one level deeper.
    const View label = blocksOf(block, block->as<BlockNode::Blockquote>()->children);
    return EnvironmentReader([block, label](const Environment& environment) {
        return environment.theme().blockquote.makeBody({label, contentOf(block)});
    });
}

// `label` is built where the style puts it, so the code takes the style's font and colour.
View CodeBlockView(std::optional<QString> language, QString code, View label)
{
    // Language and code are moved in, as the label holds its own copies.
    return EnvironmentReader([language = std::move(language), code = std::move(code),
                              label = std::move(label)](const Environment& environment) {
        // The style receives the code as text besides the label, so it can use it apart from what
        // is shown.
        return environment.theme().codeBlock.makeBody({language, code, label});
    });
}

View CodeBlockView(std::optional<QString> language, QString code)
{
    // `inner` is the environment inside the style, so the highlighter and colour scheme read are
    // the ones the style sets up.
    View label = EnvironmentReader([language, code](const Environment& inner) {
        return Text(highlightedCode(inner.codeSyntaxHighlighter, code, language, inner.colorScheme));
    });
    return CodeBlockView(std::move(language), std::move(code), std::move(label));
}

// A code block's content loses one final line feed.
QString withoutFinalLineFeed(const std::string& text)
{
    // E.g. "a\n\n" becomes "a\n": only one line feed is dropped.
    QString result = fromUtf8(text);
    if (result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    return result;
}

// --- Lists --------------------------------------------------------------------------------------

// The markers built inside the list being built, innermost list last. A numbered list gives its
// own markers the width of the widest marker anywhere inside it, nested lists' included.
struct MarkerColumn {
    // The marker frames of this list's own items and of lists nested inside it, in build order.
    std::vector<MarkerFrameNode*> own;
    // Widest natural marker width seen, nested lists included once their builds finish.
    double widest = 0;
};
// Points to columns that live on the stack of withMarkerColumn, so they are valid only while that
// call runs; the last is the innermost list.
thread_local std::vector<MarkerColumn*> markerColumns;

View MarkerFrame(View marker)
{
    // Registration happens at build time, when the environment fixes the marker's font and its
    // natural width.
    return BuiltView([marker = std::move(marker)](const Environment& environment) -> RenderNodePtr {
        auto node = std::make_unique<MarkerFrameNode>();
        node->addChild(marker.build(environment));
        if (!markerColumns.empty()) {
            // Raw pointers into a tree owned elsewhere; they stay usable only while that tree
            // keeps these nodes.
            markerColumns.back()->own.push_back(node.get());
            markerColumns.back()->widest = std::max(markerColumns.back()->widest, node->naturalWidth());
        }
        return node;
    });
}

// The marker is made from the list level and number when built, so an item rebuilt later gets the
// level of its environment.
View ListItemView(Shared<markdown::RawListItem> item, int number, BlockStyle<ListMarkerConfiguration> markerStyle)
{
    return EnvironmentReader([item, number, markerStyle = std::move(markerStyle)](const Environment& environment) {
        const View marker = MarkerFrame(markerStyle.makeBody({environment.listLevel, number}));
        std::vector<View> blocks;
        for (const BlockNode& child : item->children)
            blocks.push_back(BlockNodeView(alias(item, child)));
        const View label = Label(BlockSequence(std::move(blocks)), marker);
        // The item's document aliases its children, keeping the list's block alive with it.
        return environment.theme().listItem.makeBody({label, MarkdownContent::sharing(alias(item, item->children))});
    });
}

// The top-level list being built, when its items are to be kept (set around the build of a
// top-level block and taken by the first list sequence that starts).
thread_local std::optional<detail::ListItems>* topLevelList = nullptr;

// Numbers follow the position in the whole list, not in the slice: start 1 and from 3 give items
// numbered 4, 5 and on.
std::vector<View> listItemViews(const std::vector<Shared<markdown::RawListItem>>& items, std::size_t from,
                                std::int64_t start, const BlockStyle<ListMarkerConfiguration>& style)
{
    std::vector<View> views;
    for (std::size_t i = from; i < items.size(); ++i) {
        // Numbers beyond int are clamped: start 3000000000 gives INT_MAX for every item.
        const std::int64_t number = std::clamp<std::int64_t>(start + std::int64_t(i), INT_MIN, INT_MAX);
        views.push_back(ListItemView(items[i], int(number), style));
    }
    return views;
}

// Builds with a marker column of its own; the widest marker inside counts for an enclosing
// list too.
template <typename Build>
RenderNodePtr withMarkerColumn(MarkerColumn& column, Build build)
{
    // Makes `column` the innermost list for every MarkerFrame built inside `build`.
    markerColumns.push_back(&column);
    RenderNodePtr node;
    try {
        node = build();
    } catch (...) {
        markerColumns.pop_back();
        throw;
    }
    markerColumns.pop_back();
    // The enclosing list learns the widest marker found here, so an outer numbered column is wide
    // enough for nested markers too.
    if (!markerColumns.empty())
        markerColumns.back()->widest = std::max(markerColumns.back()->widest, column.widest);
    return node;
}

std::vector<Shared<markdown::RawListItem>> sharedItems(const Shared<BlockNode>& block,
                                                       const std::vector<markdown::RawListItem>& items)
{
    // Each item aliases the block, so an item view keeps the list's block alive.
    std::vector<Shared<markdown::RawListItem>> shared;
    shared.reserve(items.size());
    for (const auto& item : items)
        shared.push_back(alias(block, item));
    return shared;
}

// The items of a list, numbered from `start`, with the markers of a numbered list in one column.
View ListItemSequence(Shared<BlockNode> block, const std::vector<markdown::RawListItem>& items, std::int64_t start,
                      bool numbered)
{
    // The shared items are captured, not the raw item list, so building later still reads live
    // memory.
    return BuiltView([shared = sharedItems(block, items), start, numbered](const Environment& environment) {
        // Taken and cleared at once: only the first list built under a top-level block claims the
        // slot, and lists nested in it see null.
        std::optional<detail::ListItems>* keep = std::exchange(topLevelList, nullptr);
        const Theme& theme = environment.theme();
        // Bulleted and numbered lists have separate marker styles in the theme.
        const auto& style = numbered ? theme.numberedListMarker : theme.bulletedListMarker;
        MarkerColumn column;
        RenderNodePtr node = withMarkerColumn(
            column, [&] { return BlockSequence(listItemViews(shared, 0, start, style)).build(environment); });
        // Only numbered markers get the shared width; bulleted ones keep their own, though their
        // widest still reaches an enclosing list.
        if (numbered) {
            for (MarkerFrameNode* marker : column.own)
                marker->setWidth(column.widest);
        }
        // Keeps what updateListItems needs to rebuild items in place later: the stack node, the
        // environment it was built in and the markers in order.
        if (keep)
            *keep = detail::ListItems{node.get(), environment, std::move(column.own), column.widest};
        return node;
    });
}

// The sequence is built one list level deeper than where the list appears, with its tightness in
// effect for the items' gaps.
View inList(View view, int level, bool isTight)
{
    return view.transformEnvironment([level, isTight](Environment& environment) {
        environment.listLevel = level + 1;
        environment.tightSpacingEnabled = isTight;
    });
}

View ListView(Shared<BlockNode> block, const std::vector<markdown::RawListItem>& items, bool isTight,
              std::int64_t start, bool numbered)
{
    // Made once outside the reader, so every build reuses the same items view.
    const View sequence = ListItemSequence(block, items, start, numbered);
    return EnvironmentReader([block, sequence, isTight](const Environment& environment) {
        // The outer list level is read at build time, so the same list nests correctly wherever it
        // is built.
        const View label = inList(sequence, environment.listLevel, isTight);
        return environment.theme().list.makeBody({label, contentOf(block)});
    });
}

// Task items are not wrapped in MarkerFrame, so they take no part in a marker column.
View TaskListItemView(Shared<markdown::RawTaskListItem> item)
{
    return EnvironmentReader([item](const Environment& environment) {
        // The check box marker comes from the theme, given only whether the item is done.
        const View marker = environment.theme().taskListMarker.makeBody({item->isCompleted});
        std::vector<View> blocks;
        for (const BlockNode& child : item->children)
            blocks.push_back(BlockNodeView(alias(item, child)));
        const View label = Label(BlockSequence(std::move(blocks)), marker);
        return environment.theme().listItem.makeBody({label, MarkdownContent::sharing(alias(item, item->children))});
    });
}

View TaskListView(Shared<BlockNode> block)
{
    // Every item aliases the block, as with other lists.
    const auto& list = *block->as<BlockNode::TaskList>();
    std::vector<View> items;
    for (const auto& item : list.items)
        items.push_back(TaskListItemView(alias(block, item)));
    const View sequence = BlockSequence(std::move(items));
    return EnvironmentReader([block, sequence, isTight = list.isTight](const Environment& environment) {
        const View label = inList(sequence, environment.listLevel, isTight);
        return environment.theme().list.makeBody({label, contentOf(block)});
    });
}

// --- Tables -------------------------------------------------------------------------------------

HorizontalAlignment cellAlignment(markdown::RawTableColumnAlignment alignment)
{
    // None and left both fall through to leading alignment.
    switch (alignment) {
    case markdown::RawTableColumnAlignment::center: return HorizontalAlignment::center;
    case markdown::RawTableColumnAlignment::right: return HorizontalAlignment::trailing;
    case markdown::RawTableColumnAlignment::none:
    case markdown::RawTableColumnAlignment::left: break;
    }
    return HorizontalAlignment::leading;
}

View TableCellView(int row, int column, Shared<markdown::RawTableCell> cell)
{
    View label;
    // An empty cell skips the image check and shows as empty inline text.
    const auto items = cell->content.empty() ? std::nullopt : imageFlowItems(cell->content);
    if (items)
        label = ImageFlow(*items);
    else
        label = InlineText(alias(cell, cell->content));
    // The cell's document is remade for each build, a paragraph holding a copy of its inlines.
    return EnvironmentReader([row, column, cell, label](const Environment& environment) {
        const MarkdownContent content(std::vector<BlockNode>{BlockNode::paragraph(cell->content)});
        return environment.theme().tableCell.makeBody({row, column, label, content});
    });
}

// The border lines the environment's border style selects, each stroked inside its rectangle.
View TableBorderView(const TableBounds& bounds)
{
    // Border rectangles follow the environment's border style, read at build time, so a different
    // style changes which lines appear.
    return EnvironmentReader([bounds](const Environment& environment) {
        const TableBorderStyle& style = environment.tableBorderStyle;
        std::vector<View> lines;
        for (const QRectF& rect : style.visibleBorders.rectangles(bounds, style.strokeStyle.lineWidth)) {
            // Each border is a stroked rectangle sized and moved to its place inside a top-leading
            // ZStack.
            ShapeStyle shape;
            shape.stroke = style.color;
            shape.strokeStyle = style.strokeStyle;
            lines.push_back(Shape(ShapeKind::rectangle, shape).frame(rect.width(), rect.height()).offset(rect.x(), rect.y()));
        }
        return ZStack(std::move(lines), Alignment::topLeading());
    });
}

// The grid's geometry as seen from its padded frame: the border lines lie in the padding.
TableBounds padded(const TableBounds& grid, double padding)
{
    // Grows the bounds by the padding on both sides and moves each row and column start in by it:
    // with padding 1, a 100×50 grid becomes 102×52 and a row at y 10 moves to 11.
    TableBounds result = grid;
    result.bounds = grid.bounds.adjusted(0, 0, 2 * padding, 2 * padding);
    for (auto& row : result.rows)
        row.minY += padding;
    for (auto& column : result.columns)
        column.minX += padding;
    return result;
}

// One cell per column: a short row ends in empty cells, extra cells are not shown.
std::vector<View> tableRowCells(const Shared<BlockNode>& block, std::size_t row)
{
    // One empty cell shared by every short row, kept for the life of the program.
    static const auto emptyCell = std::make_shared<const markdown::RawTableCell>();
    const auto& table = *block->as<BlockNode::Table>();
    const auto& cells = table.rows[row].cells;
    std::vector<View> views;
    views.reserve(table.columnAlignments.size());
    // Exactly one cell per column: with 3 columns, a row of 2 cells gets an empty third and a row
    // of 4 loses its fourth.
    for (std::size_t c = 0; c < table.columnAlignments.size(); ++c)
        views.push_back(TableCellView(int(row), int(c), c < cells.size() ? alias(block, cells[c]) : emptyCell));
    return views;
}

// Cells are spaced by the border width so each inner border line fits in the gap between two
// cells.
GridOptions tableGridOptions(const BlockNode::Table& table, double borderWidth)
{
    GridOptions options;
    options.horizontalSpacing = borderWidth;
    options.verticalSpacing = borderWidth;
    for (const auto alignment : table.columnAlignments)
        options.columnAlignments.push_back(cellAlignment(alignment));
    // Background and borders are drawn for the padded grid, then moved back by the padding to line
    // up with the cells.
    options.background = [borderWidth](const TableBounds& bounds) {
        return TableBackgroundView(padded(bounds, borderWidth)).offset(-borderWidth, -borderWidth);
    };
    options.overlay = [borderWidth](const TableBounds& bounds) {
        return TableBorderView(padded(bounds, borderWidth)).offset(-borderWidth, -borderWidth);
    };
    return options;
}

// The table's style around its grid, which `grid` makes from the border width. A grid whose
// columns cannot narrow to the width without breaking words scrolls sideways.
View TableView(Shared<BlockNode> block, std::function<View(double borderWidth)> grid)
{
    return EnvironmentReader([block = std::move(block), grid = std::move(grid)](const Environment& environment) {
        // A negative line width counts as no border.
        const double borderWidth = std::max(0.0, environment.tableBorderStyle.strokeStyle.lineWidth);
        // The padding leaves room for the outer border; the scroll lets a grid wider than the page
        // scroll sideways.
        const View label = HorizontalScroll(grid(borderWidth).padding(borderWidth), ScrollOffer::offered);
        return environment.theme().table.makeBody({label, contentOf(block)});
    });
}

View TableView(Shared<BlockNode> block)
{
    // Every row is built at once here, unlike the parted table below.
    return TableView(block, [block](double borderWidth) {
        const auto& table = *block->as<BlockNode::Table>();
        std::vector<std::vector<View>> rows;
        rows.reserve(table.rows.size());
        for (std::size_t r = 0; r < table.rows.size(); ++r)
            rows.push_back(tableRowCells(block, r));
        return Grid(std::move(rows), tableGridOptions(table, borderWidth));
    });
}

// --- Blocks laid out in parts -------------------------------------------------------------------

// The views of a long block's parts, made afresh for each build of the stack of them: how to build
// a part, and, for parts that each take up where the one above left off, what follows from one
// being measured (see LazyStackContent::measured).
struct PartViews {
    // Builds the view of one part by index.
    std::function<View(std::size_t part)> build;
    // Empty for parts that do not depend on each other.
    std::function<bool(std::size_t part, RenderNode& node)> measured;
};

// The parts of a long block one below the other, as lines of one text follow each other: each
// built when the document's lazy stack asks for it, estimated until measured. Parts that are
// texts of their own are set apart by the line spacing (`spaced`); parts of one text space
// themselves as its lines.
View PartStack(std::shared_ptr<const detail::BlockParts> parts, std::function<PartViews()> views, bool spaced)
{
    // Font size and spacing are read from the environment outside the lazy stack, so estimates and
    // gaps use the block's own text style.
    return EnvironmentReader([parts = std::move(parts), views = std::move(views), spaced](const Environment& environment) {
        const AttributeContainer attributes = environment.textStyle.attributes();
        // The scaled size when the style sets a font, else the default size.
        const double size = attributes.fontProperties ? attributes.fontProperties->scaledSize() : FontProperties::defaultSize;
        // Only spaced parts get a gap; a non-finite spacing gives none and a negative one is
        // clamped to zero.
        const double spacing = spaced && std::isfinite(environment.lineSpacing) ? std::max(0.0, environment.lineSpacing) : 0;
        return LazyVStack(
            [parts, views, size](const Environment& inner) {
                // `views` is called for each build of the stack's content, so state such as where
                // paragraph parts begin starts afresh each time.
                PartViews made = views();
                LazyStackContent content;
                content.count = parts->count();
                content.build = [build = std::move(made.build), inner](std::size_t i) { return build(i).build(inner); };
                content.measured = std::move(made.measured);
                content.estimate = [parts, size](std::size_t i, double width) {
                    const detail::BlockParts::Extent& extent = parts->extents[i];
                    // E.g. size 16, width 800, 2 lines and 1000 characters: 1000×8/800 = 10
                    // wrapped lines plus 2 makes 12, times 20 = 240; the max keeps a zero width
                    // from dividing by zero.
                    return 1.25 * size * (extent.lines + extent.characters * 0.5 * size / std::max(width, 1.0));
                };
                return content;
            },
            environment.multilineTextAlignment, [spacing](const BlockMargin&, const BlockMargin&) { return spacing; });
    });
}

// Where each part of a paragraph laid out in parts begins, as the part above it was last
// measured; at its cut, without a text from above, until it is.
class PartStarts {
public:
    // One start per part, unknown until the part above is measured.
    explicit PartStarts(std::size_t count) : m_starts(count) {}

    TextNode::RunOn start(std::size_t part) const
    {
        // A recorded start carries the text the part above left over.
        if (m_starts[part])
            return *m_starts[part];
        // Without one, a part begins at its cut; every part but the first is marked as continuing
        // from above.
        TextNode::RunOn cut;
        cut.continuation.above = part > 0;
        return cut;
    }
    // A part was measured: true when the part below begins elsewhere now.
    bool measured(std::size_t part, RenderNode& node)
    {
        // The first text node of the measured part holds what runs on into the next part.
        const std::vector<TextNode*> texts = collectTextNodes(node);
        if (texts.empty())
            return false;
        TextNode::RunOn rest = texts.front()->runOn();
        // When the start below is unchanged, nothing below has to be laid out again.
        if (m_starts[part + 1] == rest)
            return false;
        m_starts[part + 1] = std::move(rest);
        return true;
    }

private:
    std::vector<std::optional<TextNode::RunOn>> m_starts;
};

View PartedParagraphView(const Shared<BlockNode>& block, std::shared_ptr<const detail::BlockParts> parts)
{
    auto views = [block, parts] {
        // A fresh record of starts for each build of the stack, shared by the build and measured
        // functions below.
        auto starts = std::make_shared<PartStarts>(parts->count());
        PartViews made;
        made.build = [block, parts, starts](std::size_t part) {
            const auto& inlines = block->as<BlockNode::Paragraph>()->content;
            const detail::BlockParts::Cut from = parts->cuts[part];
            // True when the part begins at the start of an inline that directly follows a soft
            // break.
            const bool afterSoftBreak = from.offset == 0 && from.inlineIndex > 0
                && inlines[from.inlineIndex - 1].is<InlineNode::SoftBreak>();
            // Every part but the last continues into the part below.
            const bool runsOn = part + 1 < parts->count();
            // The part's own inlines after the text the part above left to it.
            auto show = [starts, part, runsOn](StyledText styled) {
                // The styled text is shared so rebuilding the reader does not copy it.
                return EnvironmentReader([starts, part, runsOn, styled = std::make_shared<const StyledText>(std::move(styled))](
                                             const Environment& environment) {
                    // The start is read when built, so a part rebuilt after the part above was
                    // measured begins with its leftover text.
                    TextNode::RunOn text = starts->start(part);
                    appendStyledText(text.text, text.images, *styled, environment.colorScheme);
                    text.continuation.below = runsOn;
                    return Text(std::move(text.text), std::move(text.images), text.continuation);
                });
            };
            // Only this part's inlines, copied out of the paragraph, are styled here.
            return InlineText(std::make_shared<const std::vector<InlineNode>>(detail::partInlines(inlines, *parts, part)),
                              std::move(show), afterSoftBreak);
        };
        made.measured = [starts](std::size_t part, RenderNode& node) { return starts->measured(part, node); };
        return made;
    };
    // Not spaced: the parts are lines of one text and space themselves.
    return ParagraphView(block, PartStack(parts, std::move(views), false));
}

View PartedCodeBlockView(const Shared<BlockNode>& block, std::shared_ptr<const detail::BlockParts> parts)
{
    const auto& code = *block->as<BlockNode::CodeBlock>();
    // The fence info, when present, names the highlighting language.
    auto language = code.fenceInfo ? std::optional(fromUtf8(*code.fenceInfo)) : std::nullopt;
    // Each part highlighted alone: a token that spans two parts (a comment of many lines) is
    // read as two.
    View label = EnvironmentReader([block, parts, language](const Environment& inner) {
        auto views = [block, parts, language, inner] {
            return PartViews{[block, parts, language, inner](std::size_t part) {
                                 // The part's code is converted and highlighted alone at each
                                 // build.
                                 const QString text = fromUtf8(detail::partCode(block->as<BlockNode::CodeBlock>()->content, *parts, part));
                                 return Text(highlightedCode(inner.codeSyntaxHighlighter, text, language, inner.colorScheme));
                             },
                             {}};
        };
        // Spaced, since each part is a text of its own; no measured function, as parts do not
        // depend on each other.
        return PartStack(parts, std::move(views), true);
    });
    // The style still receives the whole code, while the label shows it a part at a time.
    return CodeBlockView(std::move(language), withoutFinalLineFeed(code.content), std::move(label));
}

View PartedTableView(const Shared<BlockNode>& block, std::shared_ptr<const detail::BlockParts> parts)
{
    return TableView(block, [block, parts](double borderWidth) {
        GridParts grid;
        // Parts start at the rows the plan cut at.
        grid.starts = parts->starts;
        // A row's cells are built only when the grid asks for that row.
        grid.row = [block](std::size_t row) { return tableRowCells(block, row); };
        const auto& table = *block->as<BlockNode::Table>();
        // Tells the grid which rows set the column widths, from the column and row counts alone.
        grid.widthRows = detail::columnWidthRowsOf(table.columnAlignments.size(), table.rows.size());
        grid.estimate = [parts](std::size_t part, double) {
            // A row of one line, with the cells' padding.
            return 28 * parts->extents[part].lines;
        };
        return PartedGrid(std::move(grid), tableGridOptions(*block->as<BlockNode::Table>(), borderWidth));
    });
}

// --- Dispatch -----------------------------------------------------------------------------------

View dispatch(const Shared<BlockNode>& block)
{
    // Every block kind maps to exactly one builder; any kind not named above shows as a thematic
    // break.
    return std::visit(
        [&block](const auto& value) -> View {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, BlockNode::Blockquote>) {
                return BlockquoteView(block);
            } else if constexpr (std::is_same_v<T, BlockNode::BulletedList>) {
                // Bulleted lists count from 1, though their markers show no number.
                return ListView(block, value.items, value.isTight, 1, false);
            } else if constexpr (std::is_same_v<T, BlockNode::NumberedList>) {
                // A numbered list starts at its own start number.
                return ListView(block, value.items, value.isTight, value.start, true);
            } else if constexpr (std::is_same_v<T, BlockNode::TaskList>) {
                return TaskListView(block);
            } else if constexpr (std::is_same_v<T, BlockNode::CodeBlock>) {
                const auto language = value.fenceInfo ? std::optional(fromUtf8(*value.fenceInfo)) : std::nullopt;
                return CodeBlockView(language, withoutFinalLineFeed(value.content));
            } else if constexpr (std::is_same_v<T, BlockNode::HtmlBlock>) {
                // Shown as its source, never interpreted.
                const QString source = withoutFinalLineFeed(value.content);
                const auto paragraph = std::make_shared<const BlockNode>(
                    BlockNode::paragraph({InlineNode::text(source.toStdString())}));
                // The new paragraph owns its inlines, so the label keeps it alive alone.
                return ParagraphView(paragraph, alias(paragraph, paragraph->as<BlockNode::Paragraph>()->content));
            } else if constexpr (std::is_same_v<T, BlockNode::Paragraph>) {
                // The inlines alias the block, keeping it alive with the label.
                return ParagraphView(block, alias(block, value.content));
            } else if constexpr (std::is_same_v<T, BlockNode::Heading>) {
                return HeadingView(block);
            } else if constexpr (std::is_same_v<T, BlockNode::Table>) {
                return TableView(block);
            } else {
                return ThematicBreakView();
            }
        },
        block->value);
}

} // namespace

View BlockNodeView(std::shared_ptr<const BlockNode> block)
{
    // The depth is counted while building, not when the view is made, so nested BlockNodeView
    // builds inside count one level deeper each.
    return BuiltView([block = std::move(block)](const Environment& environment) {
        // Lives until the dispatched build returns, covering every nested block's build.
        const DepthGuard depth;
        if (blockDepth > maximumBlockDepth) {
            // Too deep to draw as structure: the text, kept, as one paragraph.
            const auto paragraph = std::make_shared<const BlockNode>(
                BlockNode::paragraph({InlineNode::text(detail::flattenedText(*block).toStdString())}));
            // The flattened paragraph is built in place of the block and its children.
            return ParagraphView(paragraph, alias(paragraph, paragraph->as<BlockNode::Paragraph>()->content))
                .build(environment);
        }
        return dispatch(block).build(environment);
    });
}

View BlockNodeView(const BlockNode& block)
{
    // Copies the block into shared ownership so the views can alias into it.
    return BlockNodeView(std::make_shared<const BlockNode>(block));
}

namespace detail {

// Walks with an explicit stack rather than recursion, so any depth of nesting can be flattened.
QString flattenedText(const BlockNode& root)
{
    QStringList pieces;
    std::vector<const BlockNode*> stack{&root};
    while (!stack.empty()) {
        const BlockNode* block = stack.back();
        stack.pop_back();
        // Each text-bearing block adds one piece; tables add one piece per row.
        if (const auto* p = block->as<BlockNode::Paragraph>())
            pieces << plainText(p->content);
        else if (const auto* h = block->as<BlockNode::Heading>())
            pieces << plainText(h->content);
        else if (const auto* c = block->as<BlockNode::CodeBlock>())
            pieces << fromUtf8(c->content);
        else if (const auto* html = block->as<BlockNode::HtmlBlock>())
            pieces << fromUtf8(html->content);
        else if (const auto* t = block->as<BlockNode::Table>()) {
            for (const auto& row : t->rows) {
                QStringList cells;
                for (const auto& cell : row.cells)
                    cells << plainText(cell.content);
                // Cells of a row are separated by tabs.
                pieces << cells.join(QLatin1Char('\t'));
            }
        }
        // Children in reading order: the stack takes them last first.
        std::vector<const BlockNode*> children;
        forEachChildList(*block, [&children](const std::vector<BlockNode>& list) {
            for (const BlockNode& child : list)
                children.push_back(&child);
        });
        // Pushed in reverse so the first child is popped next, keeping reading order.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    // Blocks without text leave no blank lines behind.
    pieces.removeAll(QString());
    return pieces.join(QLatin1Char('\n'));
}

namespace {

// How deep the block nesting under a block goes, counted up to `limit` without recursion.
int depthUpTo(const BlockNode& root, int limit)
{
    // The root counts as depth 1: a paragraph gives 1, a quote holding a paragraph gives 2.
    int deepest = 1;
    std::vector<std::pair<const BlockNode*, int>> stack{{&root, 1}};
    while (!stack.empty()) {
        // Named apart, not bound as a pair: clang 14, which builds the fuzzers, captures no binding.
        const BlockNode* block = stack.back().first;
        const int depth = stack.back().second;
        stack.pop_back();
        deepest = std::max(deepest, depth);
        // Stops as soon as something deeper than `limit` is found, so the result is exact only up
        // to limit + 1.
        if (deepest > limit)
            return deepest;
        forEachChildList(*block, [&stack, depth](const std::vector<BlockNode>& children) {
            for (const BlockNode& child : children)
                stack.push_back({&child, depth + 1});
        });
    }
    return deepest;
}

// The recursion goes at most maximumBlockDepth levels deep: there every block with children
// becomes a paragraph.
BlockNode capped(const BlockNode& block, int depth)
{
    // A limit of 1 only asks whether the block has any child blocks; blocks without children are
    // kept even at the cap.
    if (depth >= maximumBlockDepth && depthUpTo(block, 1) > 1)
        return BlockNode::paragraph({InlineNode::text(flattenedText(block).toStdString())});
    // Children are capped one level deeper than their parent.
    auto children = [depth](const std::vector<BlockNode>& blocks) {
        std::vector<BlockNode> result;
        result.reserve(blocks.size());
        for (const BlockNode& child : blocks)
            result.push_back(capped(child, depth + 1));
        return result;
    };
    if (const auto* q = block.as<BlockNode::Blockquote>())
        return BlockNode::blockquote(children(q->children));
    if (const auto* b = block.as<BlockNode::BulletedList>()) {
        std::vector<markdown::RawListItem> items;
        for (const auto& item : b->items)
            items.push_back({children(item.children)});
        return BlockNode::bulletedList(b->isTight, std::move(items));
    }
    if (const auto* n = block.as<BlockNode::NumberedList>()) {
        std::vector<markdown::RawListItem> items;
        for (const auto& item : n->items)
            items.push_back({children(item.children)});
        return BlockNode::numberedList(n->isTight, n->start, std::move(items));
    }
    if (const auto* t = block.as<BlockNode::TaskList>()) {
        std::vector<markdown::RawTaskListItem> items;
        for (const auto& item : t->items)
            items.push_back({item.isCompleted, children(item.children)});
        return BlockNode::taskList(t->isTight, std::move(items));
    }
    // Blocks with no child lists come back as copies.
    return block;
}

} // namespace

std::optional<BlockNode> cappedBlock(const BlockNode& block)
{
    // No copy is made when the block is within the cap: the caller keeps the original.
    if (depthUpTo(block, maximumBlockDepth) <= maximumBlockDepth)
        return std::nullopt;
    // The block itself is at depth 1, as for depthUpTo.
    return capped(block, 1);
}

View PartedBlockView(const std::shared_ptr<const BlockNode>& block, std::shared_ptr<const BlockParts> parts)
{
    // Every other kind is laid out as a paragraph in parts.
    if (block->is<BlockNode::CodeBlock>())
        return PartedCodeBlockView(block, std::move(parts));
    if (block->is<BlockNode::Table>())
        return PartedTableView(block, std::move(parts));
    return PartedParagraphView(block, std::move(parts));
}

RenderNodePtr buildTopLevelBlock(const std::shared_ptr<const BlockNode>& block, const Environment& environment,
                                 std::optional<ListItems>& items, std::shared_ptr<const BlockParts> parts)
{
    // Cleared first so items are set only by the list built here.
    items.reset();
    if (parts) {
        // Counts this block one level deep, as BlockNodeView would for a block built whole.
        const DepthGuard depth;
        // A block built in parts keeps no list items.
        return PartedBlockView(block, std::move(parts)).build(environment);
    }
    const bool isList = block->is<BlockNode::BulletedList>() || block->is<BlockNode::NumberedList>();
    // Only a bulleted or numbered list can hand its items out; task lists and other blocks do not.
    topLevelList = isList ? &items : nullptr;
    RenderNodePtr node = BlockNodeView(block).build(environment);
    // Cleared again so a later build does not write into `items`.
    topLevelList = nullptr;
    return node;
}

bool updateListItems(ListItems& items, const BlockNode& before, const std::shared_ptr<const BlockNode>& after)
{
    const std::vector<markdown::RawListItem>* oldItems = nullptr;
    const std::vector<markdown::RawListItem>* newItems = nullptr;
    std::int64_t start = 1;
    bool numbered = false;
    if (const auto* a = before.as<BlockNode::BulletedList>()) {
        const auto* b = after->as<BlockNode::BulletedList>();
        // A change of kind or tightness changes every gap, so the list cannot be updated in place.
        if (!b || a->isTight != b->isTight)
            return false;
        oldItems = &a->items;
        newItems = &b->items;
    } else if (const auto* a = before.as<BlockNode::NumberedList>()) {
        const auto* b = after->as<BlockNode::NumberedList>();
        // For numbered lists a new start number renumbers every item too.
        if (!b || a->isTight != b->isTight || a->start != b->start)
            return false;
        oldItems = &a->items;
        newItems = &b->items;
        start = b->start;
        numbered = true;
    } else {
        return false;
    }
    std::size_t same = 0;
    // Counts equal items at the start: with 5 old items and 6 new, the first 3 equal, same is 3
    // and items from 3 on are rebuilt.
    while (same < oldItems->size() && same < newItems->size() && (*oldItems)[same] == (*newItems)[same])
        ++same;
    // Nothing kept, or a stack or marker count that no longer matches the old items, means the
    // list is rebuilt whole.
    if (same == 0 || items.stack->children().size() != oldItems->size() || items.markers.size() != oldItems->size())
        return false;
    const DepthGuard depth; // the items stand one level below the document
    // Items are rebuilt with the environment the list was built in, so styles and levels stay as
    // they were.
    const Theme& theme = items.environment.theme();
    const auto& style = numbered ? theme.numberedListMarker : theme.bulletedListMarker;
    const auto shared = sharedItems(after, *newItems);
    MarkerColumn column;
    // Starting from the old widest lets kept markers count, so the column only grows across
    // updates.
    column.widest = items.widest;
    std::vector<RenderNodePtr> built;
    Environment inner = items.environment;
    // The items stand in a vertical stack, so they are built as its children would be.
    inner.stackAxis = Axis::vertical;
    // Builds only to collect nodes and markers; the returned node is unused.
    withMarkerColumn(column, [&] {
        for (View& view : listItemViews(shared, same, start, style))
            built.push_back(view.build(inner));
        return RenderNodePtr();
    });
    // The list's own markers are one per item, in order: those of the items kept stay.
    items.markers.resize(same);
    // New markers follow the kept ones in item order.
    items.markers.insert(items.markers.end(), column.own.begin(), column.own.end());
    items.widest = column.widest;
    // Every marker, kept or new, takes the widest width in a numbered list.
    if (numbered) {
        for (MarkerFrameNode* marker : items.markers)
            marker->setWidth(items.widest);
    }
    const bool tight = items.environment.tightSpacingEnabled;
    // Children from `same` on are replaced, with the same gaps as BlockSequence uses.
    replaceStackChildren(*items.stack, same, std::move(built),
                         [tight](const BlockMargin& previous, const BlockMargin& next) {
                             return blockGap(previous, next, tight);
                         });
    return true;
}

} // namespace detail

// Tight spacing puts nothing below the previous block, so only the next block's top margin counts.
double blockGap(const BlockMargin& previous, const BlockMargin& next, bool tightSpacing)
{
    // E.g. bottom 8 and top 12 give 12; tight, with no top margin, gives 0, not the default.
    const std::optional<double> above = tightSpacing ? std::optional(0.0) : previous.bottom;
    // The default spacing applies only when neither side sets a margin.
    if (!above && !next.top)
        return defaultBlockSpacing;
    return std::max(above.value_or(0), next.top.value_or(0));
}

View BlockSequence(std::vector<View> children)
{
    return EnvironmentReader([children = std::move(children)](const Environment& environment) {
        // Tightness is read from the environment at build time, so the same sequence is spaced as
        // its list is.
        const bool tight = environment.tightSpacingEnabled;
        return VStackByMargins(children, environment.multilineTextAlignment,
                               [tight](const BlockMargin& previous, const BlockMargin& next) {
                                   return blockGap(previous, next, tight);
                               });
    });
}

} // namespace mddoc
