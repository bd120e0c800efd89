#pragma once

// Render nodes of the layout primitives; built by the view factories in View.cpp.

#include "mdview/Color.h"
#include "mdview/RenderNode.h"
#include "mdview/View.h"
#include "mdview/Environment.h"
#include "PagedVector.h"
#include "StackTops.h"

#include <QImage>
#include <QString>

#include <any>
#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace mdview {
class TextNode;
}

namespace mdview::detail {

// Nodes let go of in bulk while a view is shown (the blocks of a document that another replaces,
// a tree built again) are destroyed a few milliseconds at a time once the turn of the event loop
// has ended, children first, rather than in the turn that let go of them: the half a million
// texts of a long table take a tenth of a second to destroy. While no host lives they are
// destroyed at once; the last host to go destroys what is left.
void retire(RenderNodePtr node);
// Counted by the hosts, for retire.
void hostCreated();
void hostDestroyed();

class EmptyNode final : public RenderNode {
public:
    const char* typeName() const override { return "Empty"; }
    bool hasFixedWidth() const override { return true; }
    bool isEmpty() const override { return true; }

protected:
    QSizeF sizeThatFits(const ProposedSize&) override { return {0, 0}; }
};

class SpacerNode final : public RenderNode {
public:
    SpacerNode(double minLength, Axis axis) : m_minLength(minLength), m_axis(axis) {}
    const char* typeName() const override { return "Spacer"; }
    bool isSpacer() const override { return true; }
    double minimumWidth() override { return m_axis == Axis::horizontal ? m_minLength : 0; }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;

private:
    double m_minLength;
    Axis m_axis;
};

class ShapeNode final : public RenderNode {
public:
    ShapeNode(ShapeKind kind, ShapeStyle style, ColorScheme scheme)
        : m_kind(kind), m_style(std::move(style)), m_scheme(scheme) {}
    const char* typeName() const override { return "Shape"; }
    QString describe() const override;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    ShapeKind m_kind;
    ShapeStyle m_style;
    ColorScheme m_scheme;
};

class DividerNode final : public RenderNode {
public:
    DividerNode(QColor color, double thickness, Axis axis)
        : m_color(color), m_thickness(thickness), m_axis(axis) {}
    const char* typeName() const override { return "Divider"; }
    bool hasFixedWidth() const override { return m_axis == Axis::horizontal; }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    QColor m_color;
    double m_thickness;
    Axis m_axis;
};

class ImageNode final : public RenderNode {
public:
    ImageNode(QImage image, bool resizable) : m_image(std::move(image)), m_resizable(resizable) {}
    const char* typeName() const override { return "Image"; }
    bool hasFixedWidth() const override { return !m_resizable; }
    double minimumWidth() override { return m_resizable ? 0 : naturalSize().width(); }
    QString describe() const override;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    QSizeF naturalSize() const;
    QImage m_image;
    bool m_resizable;
};

class SymbolNode final : public RenderNode {
public:
    SymbolNode(QString name, double pointSize, QColor color)
        : m_name(std::move(name)), m_pointSize(pointSize), m_color(color) {}
    const char* typeName() const override { return "Symbol"; }
    bool hasFixedWidth() const override { return true; }
    double minimumWidth() override { return m_pointSize; }
    QString describe() const override { return m_name; }

protected:
    QSizeF sizeThatFits(const ProposedSize&) override { return {m_pointSize, m_pointSize}; }
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    QString m_name;
    double m_pointSize;
    QColor m_color;
};

class StackNode final : public RenderNode {
public:
    StackNode(Axis axis, Alignment alignment, double spacing)
        : m_axis(axis), m_alignment(alignment), m_spacing(spacing) {}
    // Gaps between neighbours, one fewer than the children; replaces the uniform spacing.
    void setGaps(std::vector<double> gaps) { m_gaps = std::move(gaps); }
    // Gaps from the block margins of neighbouring children.
    void setGaps(const GapBetween& gap);
    // Drops the children from `from` on.
    void truncate(std::size_t from) { m_children.resize(std::min(from, m_children.size())); }
    const char* typeName() const override { return m_axis == Axis::vertical ? "VStack" : "HStack"; }
    Axis axis() const { return m_axis; }
    bool hasFixedWidth() const override { return childrenHaveFixedWidth(); }
    std::optional<double> firstBaseline(const QSizeF& size) override;
    double minimumWidth() override;
    RenderNode* hitTest(const QPointF& point) override;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    struct Layout {
        std::vector<QRectF> frames; // relative to the stack's origin
        QSizeF size;
        // The children's first baselines, when the alignment asked for them: asking again
        // would ask every nested stack twice, and nested lists twice per level.
        std::vector<std::optional<double>> baselines;
    };
    Layout layout(const ProposedSize& proposal);
    Layout layoutVertical(const ProposedSize& proposal);
    Layout layoutHorizontal(const ProposedSize& proposal);
    // Children visible in the exposed band, by binary search over their frames.
    std::pair<std::size_t, std::size_t> visibleRange(const QRectF& exposed) const;

    double gap(std::size_t after) const { return after < m_gaps.size() ? m_gaps[after] : m_spacing; }
    double totalGaps() const;

    Axis m_axis;
    Alignment m_alignment;
    double m_spacing;
    std::vector<double> m_gaps;
    double m_overflow = 0; // how far children draw beyond their frames along the axis
};

// A text as copying gives it: its content, the offsets of its inline images in it (which copy
// as nothing), and whether it stands beside the text with content before it (set apart by a tab)
// rather than below it (a line feed), or continues it (a part of the same text: nothing between
// them).
struct TextPiece {
    QString text;
    std::vector<qsizetype> images;
    bool besidePrevious = false;
    bool continuesPrevious = false;
};
// The pieces of texts in document order. Whether a text stands beside the one before it is told
// by the stack or grid that holds both where that is one (most are), else by where they are
// placed: those texts must be laid out (see placedByArrangement).
std::vector<TextPiece> textPieces(const std::vector<TextNode*>& texts);
// Whether the pieces of texts in document order are told without laying them out.
bool placedByArrangement(const std::vector<TextNode*>& texts);

// A vertical stack of children built on demand (see LazyVStack). Its children are the built
// ones, in order; each position also keeps what its child measured, its block margin and its
// texts for copying, which outlive the child when it is released.
//
// A child laid out in parts holds a stack of this kind inside it (its inner stack), which
// follows this one: it is lazy when this one is, its viewport is this one's, it measures more
// when this one does, and its parts are segments of this one's texts. Such a child is never
// let go.
class LazyStackNode final : public RenderNode {
public:
    LazyStackNode(LazyStackContent content, HorizontalAlignment alignment, GapBetween gap);

    const char* typeName() const override { return "VStack"; }
    std::optional<double> firstBaseline(const QSizeF& size) override;
    RenderNode* hitTest(const QPointF& point) override;

    void replace(std::size_t from, LazyStackContent content);

    // --- What the host drives. Positions are in document coordinates.
    // With a viewport height the stack is lazy; without one every child is built.
    void setViewportHeight(std::optional<double> height);
    bool isLazy() const { return m_viewportHeight.has_value(); }
    // Where the viewport stands: a child and the distance of the viewport's top below the
    // child's top; position count() stands for the end (the distance is then negative).
    struct Anchor {
        std::size_t index = 0;
        double offset = 0;
    };
    Anchor anchor() const;
    void setAnchor(const Anchor& anchor);
    // Anchors the viewport at a document y, or with its bottom at the end; measures what
    // becomes visible. A y inside a child laid out in parts anchors at the part there, so that
    // what the viewport shows stays put while the parts above it settle.
    void scrollTo(double top, bool toEnd);
    double viewportTop();
    // Measures more children, those near the viewport first, until the deadline; releases
    // those far from it. False when every child is measured.
    struct Progress {
        bool visibleChanged = false;
        bool more = false;
    };
    Progress measureMore(double budgetMs);
    // What the background pass measures is measured at the stack's width, with every part of
    // those laid out in parts: every child, or, for a long stack laid out lazily, those near the
    // viewport and at the end (see measuresNearOnly).
    bool isSettled() const;

    // --- Texts, by segment: a child laid out whole is one segment; one laid out in parts is a
    // segment of its own texts (those outside its parts, taken to come first) and one per part.
    std::size_t segmentCount() const;
    // The built node of a segment: the child, or the part; null when not built.
    RenderNode* segmentNode(std::size_t segment) const;
    const std::vector<TextNode*>& segmentTexts(std::size_t segment) const;
    // The texts of a segment for copying; builds and measures it when needed.
    std::vector<TextPiece> segmentPieces(std::size_t segment);
    // The segment at a document y, the next one when y falls between two; segmentCount() below
    // the last.
    std::size_t segmentAt(double y);
    // The built segments, in order.
    std::vector<std::size_t> builtSegments() const;
    // The first segment whose texts may have changed (children replaced, a child's content
    // changed) since it was last asked; forgets it.
    std::optional<std::size_t> takeChangedFrom() { return std::exchange(m_changedFrom, std::nullopt); }

    // The built child at a position, or null.
    RenderNode* builtChild(std::size_t index) const { return m_slots[index].node; }
    // The run of consecutive built children around the one at the viewport's top, [first, last)
    // (every child, laid out whole).
    std::pair<std::size_t, std::size_t> builtRun() const;

    // Told after a segment is built and before one is released, and when the layout changed
    // outside a layout pass (the host lays out again).
    void setObserver(std::function<void(std::size_t segment, bool built)> child, std::function<void()> layout)
    {
        m_childObserver = std::move(child);
        m_layoutObserver = std::move(layout);
    }

    // The texts kept for copying are most of what a long stack holds.
    bool shed(const QDeadlineTimer& deadline) override;

    // The tops of the positions, for what the geometry costs.
    const StackTops& tops() const { return m_tops; }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    ProposedSize cacheKey(const ProposedSize& proposal) const override;
    void placeChildren() override;
    void draw(QPainter& painter, const QRectF& exposed) override;
    void childLayoutDiscarded(RenderNode& child) override;

private:
    // The gap below a shown child: none (the last shown), not known yet (a margin of its or of
    // the next shown one's is not), or known.
    enum class Gap : std::uint8_t { none, unknown, known };
    struct Slot {
        RenderNode* node = nullptr; // owned among the children while built
        double height = 0;          // measured at the stack's width
        double width = 0;
        double estimate = -1;       // the content's estimate at the stack's width (-1: none yet)
        double gapBelow = 0;
        Gap gap = Gap::none;
        bool scaled = false;        // its measurement counts in how estimates are scaled
        bool measured = false;
        bool stale = false; // measured, but it begins elsewhere since: at that height until measured again
        bool empty = false; // built to nothing: no height and no gaps
        std::optional<BlockMargin> margin;
        std::vector<TextNode*> texts; // outside the parts, for a child laid out in parts
        std::vector<TextPiece> pieces;
        bool piecesValid = false;
        std::size_t parts = 0;          // what the content says
        LazyStackNode* inner = nullptr; // the stack of its parts, while built
        double innerOffset = 0;         // the inner stack's top below the child's, as last placed
    };
    void setWidth(std::optional<double> width);
    // Whether the children as measured are what a width lays out.
    bool laidOutFor(std::optional<double> width);
    void build(std::size_t index);
    // Lets go of a built child; the node is the caller's to destroy.
    RenderNodePtr release(std::size_t index);
    // Measures a child at the stack's width; true when it was not measured.
    bool measureChild(std::size_t index);
    // Measures a child, or builds one measured before; true when either was needed.
    bool showChild(std::size_t index);
    void measureAll();
    // Measures the children in and near the viewport; true when some were not measured.
    bool measureVisible();
    void childChanged(std::size_t index);
    // The texts of a child, and maybe of those after it, changed.
    void markChanged(std::size_t index);
    // The child after one that changed where it begins (see LazyStackContent::measured): built
    // and measured again.
    void restart(std::size_t index);
    // Tells the ancestors and the host that the layout changed outside a layout pass.
    void layoutChanged();
    double heightOf(std::size_t index) const;
    // The tops, kept at a cost per change: a position's entry follows its slot, and the gaps
    // below it and below the one shown before it follow its margin and whether it is shown.
    StackTops::Weights weights() const;
    StackTops::Entry entryOf(std::size_t index) const;
    void setGapBelow(Slot& slot, Gap gap, double value);
    void refreshTop(std::size_t index);
    void updateGapBelow(std::size_t index);
    void marginChanged(std::size_t index);
    void rebuildTops();
    // The tops of the children from `from` on, new since the last tops were made, and the gap
    // below the one shown before them: at a cost of those children, whatever is before them.
    void topsFrom(std::size_t from);
    double topOf(std::size_t index) const { return m_tops.top(index, weights()); }
    double end() const { return topOf(m_slots.size()); }
    // The child at a y in the stack's own coordinates.
    std::size_t localIndexAt(double y) const;
    // The child at a document y, the next one when y falls between two; count() below the last.
    std::size_t indexAt(double y);
    double localViewportTop() const;
    // The children kept built around the viewport: [first, last).
    std::pair<std::size_t, std::size_t> keptRange();
    // Whether the background pass measures only the children near the viewport and those at the
    // end, the rest estimated: a stack laid out lazily whose children do not depend on the ones
    // before them (not the parts of a child, each taking up where the one before left off).
    bool measuresNearOnly() const { return isLazy() && !m_outer && !m_content.measured; }
    // Those children: around the viewport, and at the end (what a jump there shows).
    std::array<std::pair<std::size_t, std::size_t>, 2> nearRanges() const;
    // Whether a child and the parts of one laid out in parts are measured.
    bool isMeasured(std::size_t index) const;
    // Lets go of the built children outside a range, but for those laid out in parts.
    void releaseFar(std::pair<std::size_t, std::size_t> kept);
    std::size_t childPosition(std::size_t index) const;
    std::pair<std::size_t, std::size_t> visibleChildren(const QRectF& exposed);
    // The texts of a child for copying; builds and measures it when needed.
    std::vector<TextPiece> pieces(std::size_t index);
    // The same, once the children before it that it takes up from are measured (see
    // LazyStackContent::measured).
    std::vector<TextPiece> piecesInOrder(std::size_t index);
    // The texts of a child far from the viewport of a long stack, read from a node built for
    // the purpose and let go of at once: copying the whole of a long document keeps none of its
    // children, their texts or their heights (those keep their estimates until the viewport
    // comes near them).
    std::vector<TextPiece> farPieces(std::size_t index);

    // --- Children laid out in parts.
    // The parts of the children from `from` on, new since they were last counted.
    void countSegments(std::size_t from);
    // The first segment of a child (at most count()).
    std::size_t segmentStart(std::size_t index) const;
    // The child of a segment, and 0 for the child's own texts or 1 + the part.
    std::pair<std::size_t, std::size_t> segmentOf(std::size_t segment) const;
    // Tells a child's inner stack where the viewport stands, from this stack's.
    void followViewport(std::size_t index);
    // The inner stack anchors the viewport at a y of its own.
    void anchorAt(double y);
    void stopAnchoring();

    LazyStackContent m_content;
    HorizontalAlignment m_alignment;
    GapBetween m_gap;
    double m_defaultGap; // between two children of no margins
    PagedVector<Slot> m_slots;
    std::vector<std::size_t> m_builtIndices; // the position of each child, in order
    // The children laid out in parts, in order (few if any): every other child is one segment.
    struct Parted {
        std::size_t index;
        std::size_t start; // its first segment
        std::size_t parts;
    };
    std::vector<Parted> m_parted;
    StackTops m_tops;
    double m_knownGapSum = 0;
    std::size_t m_knownGaps = 0;
    double m_widest = 0;
    bool m_hasWidth = false;
    std::optional<double> m_width; // absent: unlimited
    std::optional<double> m_viewportHeight;
    Anchor m_anchor;
    bool m_innerAnchors = false; // the inner stack of the anchor's child holds the viewport
    LazyStackNode* m_outer = nullptr; // for an inner stack: the stack it follows
    bool m_anchoring = false;         // for an inner stack: it holds the outer one's viewport
    double m_outerViewportTop = 0;    // for an inner stack: the viewport's top, in its coordinates
    double m_measuredSum = 0; // what measured children measured, against what was estimated
    double m_estimatedSum = 0;
    std::size_t m_cursor = 0; // the background pass has measured every position before it
    std::optional<std::size_t> m_changedFrom; // see takeChangedFrom
    double m_overflow = 0;
    std::function<void(std::size_t, bool)> m_childObserver;
    std::function<void()> m_layoutObserver;
};

class ZStackNode final : public RenderNode {
public:
    explicit ZStackNode(Alignment alignment) : m_alignment(alignment) {}
    const char* typeName() const override { return "ZStack"; }
    bool hasFixedWidth() const override { return childrenHaveFixedWidth(); }
    std::optional<double> firstBaseline(const QSizeF& size) override;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;

private:
    Alignment m_alignment;
};

class FlowNode final : public RenderNode {
public:
    FlowNode(double horizontalSpacing, double verticalSpacing)
        : m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing) {}
    const char* typeName() const override { return "Flow"; }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;

private:
    struct Item {
        std::size_t index;
        QSizeF size;
    };
    struct Row {
        QSizeF size;
        std::vector<Item> items;
    };
    std::vector<Row> breakIntoRows(const ProposedSize& proposal);

    double m_horizontalSpacing;
    double m_verticalSpacing;
};

// The background and overlay a grid's options build from its geometry, drawn behind and above
// its cells.
struct GridLayers {
    RenderNodePtr background;
    RenderNodePtr overlay;
    std::optional<TableBounds> bounds; // what they were built from
    // Builds them again when the geometry changed, and places them at `frame`.
    void update(const GridOptions& options, const Environment& environment, const TableBounds& tableBounds,
                const QRectF& frame);
    void translate(const QPointF& delta);
    std::vector<const RenderNode*> list() const;
    // The background, what `between` draws, then the overlay.
    void draw(QPainter& painter, const QRectF& exposed, const std::function<void()>& between) const;
};

// Takes a cell into the widths of its column.
void widenColumn(GridColumnWidths& widths, std::size_t column, RenderNode& cell);

class GridNode final : public RenderNode {
public:
    GridNode(std::vector<std::vector<RenderNode*>> cells, GridOptions options, Environment environment)
        : m_cells(std::move(cells)), m_options(std::move(options)), m_environment(std::move(environment)) {}
    const char* typeName() const override { return "Grid"; }
    QString describe() const override;
    std::optional<double> firstBaseline(const QSizeF& size) override;
    double minimumWidth() override;
    RenderNode* hitTest(const QPointF& point) override;
    const TableBounds& tableBounds() const { return m_bounds; }
    std::vector<const RenderNode*> layers() const override { return m_layers.list(); }
    // Whether two of its cells are in one row.
    bool inOneRow(const RenderNode& cell, const RenderNode& other) const;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;
    void draw(QPainter& painter, const QRectF& exposed) override;
    void childLayoutDiscarded(RenderNode&) override { m_ownWidths.reset(); }
    void translateLayers(const QPointF& delta) override { m_layers.translate(delta); }

private:
    struct Metrics {
        std::vector<double> widths;
        std::vector<double> heights;
    };
    Metrics metrics(const ProposedSize& proposal);
    std::size_t columnCount() const;
    // The options' column widths, or those of the cells, measured once until a cell changes.
    const GridColumnWidths& columnWidths();
    // The rows [first, last) and columns [first, last) of the cells that may draw in an area
    // (document coordinates), by binary search over the placed rows and columns.
    struct CellRange {
        std::size_t firstRow, lastRow, firstColumn, lastColumn;
    };
    CellRange cellsIn(const QRectF& area) const;

    std::vector<std::vector<RenderNode*>> m_cells; // owned as children
    GridOptions m_options;
    Environment m_environment;
    std::optional<GridColumnWidths> m_ownWidths;
    TableBounds m_bounds;
    double m_overflow = 0; // how far cells draw beyond their rectangles
    GridLayers m_layers;
};

// A grid in parts of rows (see PartedGrid). Its child is the lazy stack of the parts, each a
// grid of its rows with the columns of the whole; its layers are built from the rows of the
// parts built around what the stack shows.
class PartedGridNode final : public RenderNode {
public:
    PartedGridNode(std::vector<std::size_t> starts, GridOptions options, Environment environment)
        : m_starts(std::move(starts)), m_options(std::move(options)), m_environment(std::move(environment)) {}
    const char* typeName() const override { return "PartedGrid"; }
    std::optional<double> firstBaseline(const QSizeF& size) override { return parts().firstBaseline(size); }
    std::vector<const RenderNode*> layers() const override { return m_layers.list(); }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override { return parts().measure(proposal); }
    void placeChildren() override;
    void draw(QPainter& painter, const QRectF& exposed) override;
    void translateLayers(const QPointF& delta) override { m_layers.translate(delta); }

private:
    LazyStackNode& parts() const { return static_cast<LazyStackNode&>(*m_children.front()); }

    std::vector<std::size_t> m_starts; // the first row of each part, and the row count
    GridOptions m_options;
    Environment m_environment;
    GridLayers m_layers;
};

class ResizeToFitNode final : public RenderNode {
public:
    const char* typeName() const override { return "ResizeToFit"; }
    double minimumWidth() override { return 0; }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;
};

class HorizontalScrollNode final : public RenderNode {
public:
    explicit HorizontalScrollNode(ScrollOffer offer) : m_offer(offer) {}
    const char* typeName() const override { return "HorizontalScroll"; }
    QString describe() const override;
    double minimumWidth() override { return 0; }
    double scrollOffset() const { return m_offset; }
    double maximumOffset() const;
    // Scrolls by a delta, clamped to the content; true when the offset changed.
    bool scrollBy(double delta);
    // The scroll indicator under the content, shown while the content is wider than the frame:
    // its track and its thumb, in document coordinates (empty when hidden).
    QRectF indicatorTrack() const;
    QRectF indicatorThumb() const;
    // Moves the thumb by a distance along the track; true when the offset changed.
    bool dragThumbBy(double distance);
    static constexpr double indicatorHeight = 8;
    RenderNode* hitTest(const QPointF& point) override;
    std::optional<double> firstBaseline(const QSizeF& size) override;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    // What the content is offered for a size the scroll is offered or given.
    ProposedSize contentProposal(std::optional<double> width, std::optional<double> height) const;

    ScrollOffer m_offer;
    double m_offset = 0;
    QSizeF m_contentSize;
};

// Single-child modifiers: padding, fixed and flexible frames, fixed size, offset and clipping.
class ModifierNode final : public RenderNode {
public:
    enum class Kind { padding, frame, flexibleFrame, fixedSize, offset, clip };
    struct Params {
        EdgeInsets insets;
        std::optional<double> width, height;               // frame
        View::FlexibleFrame flexible;                      // flexible frame
        Alignment alignment;                               // frames
        bool fixedHorizontal = true, fixedVertical = true; // fixed size
        QPointF offset;                                    // offset
        double cornerRadius = 0;                           // clip
    };
    ModifierNode(Kind kind, Params params) : m_kind(kind), m_params(std::move(params)) {}
    const char* typeName() const override;
    bool hasFixedWidth() const override;
    QString describe() const override;
    std::optional<double> firstBaseline(const QSizeF& size) override;
    double minimumWidth() override;
    RenderNode* hitTest(const QPointF& point) override;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    RenderNode& child() const { return *m_children.front(); }
    ProposedSize childProposal(const ProposedSize& proposal) const;
    QRectF childFrame(const QRectF& frame);

    Kind m_kind;
    Params m_params;
};

// A content child with a decoration behind (background) or above (overlay) it, sized to the
// content.
class DecorationNode final : public RenderNode {
public:
    DecorationNode(bool isOverlay, Alignment alignment) : m_isOverlay(isOverlay), m_alignment(alignment) {}
    const char* typeName() const override { return m_isOverlay ? "Overlay" : "Background"; }
    bool hasFixedWidth() const override { return m_children.front()->hasFixedWidth(); }
    double minimumWidth() override { return m_children.front()->minimumWidth(); }
    std::optional<double> firstBaseline(const QSizeF& size) override;
    // What is drawn on top is hit first: the content over a background, an overlay over the content.
    RenderNode* hitTest(const QPointF& point) override;

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;
    void placeChildren() override;
    void draw(QPainter& painter, const QRectF& exposed) override;

private:
    // children: [content, decoration]
    bool m_isOverlay;
    Alignment m_alignment;
};

// Makes its child a link: a click on it activates the URL through the host.
class LinkNode final : public RenderNode {
public:
    explicit LinkNode(QUrl url) : m_url(std::move(url)) {}
    const char* typeName() const override { return "Link"; }
    QString describe() const override { return m_url.toString(); }
    bool hasFixedWidth() const override { return childrenHaveFixedWidth(); }
    std::optional<double> firstBaseline(const QSizeF& size) override { return m_children.front()->firstBaseline(size); }
    const QUrl& url() const { return m_url; }

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override { return m_children.front()->measure(proposal); }

private:
    QUrl m_url;
};

struct StateToken;

// Owns the state of a StatefulView and rebuilds its content when the state changes.
class StateNode final : public RenderNode {
public:
    using Body = std::function<View(const Environment&, std::any&, const std::weak_ptr<StateToken>&)>;
    StateNode(std::any state, Body body, Environment environment);
    const char* typeName() const override { return "State"; }
    bool hasFixedWidth() const override { return childrenHaveFixedWidth(); }
    std::optional<double> firstBaseline(const QSizeF& size) override;
    std::any& state() { return m_state; }
    void rebuild();

protected:
    QSizeF sizeThatFits(const ProposedSize& proposal) override;

private:
    std::any m_state;
    Body m_body;
    Environment m_environment;
    std::shared_ptr<StateToken> m_token;
};

struct StateToken {
    StateNode* node = nullptr;
    std::vector<std::function<void(std::any&)>> pending;
};

QColor toQColor(const Color& color, ColorScheme scheme);
// The colour text takes where its runs give none.
Color defaultForeground(const Environment& environment);

} // namespace mdview::detail
