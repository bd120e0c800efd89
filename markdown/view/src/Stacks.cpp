/*
 * Lays out the container nodes: stacks along one axis, z-stacks that overlay their children, flows
 * that wrap children into rows, and grids with optional background and overlay layers, including a
 * grid split into parts inside a lazy stack. Each one gets its size in sizeThatFits() by measuring
 * children against a proposal. It positions them in placeChildren() by running the same
 * computation again against its frame, so measurement and placement agree. Stacks and grids record
 * how far children draw past their slots in m_overflow. They use it with binary searches over
 * ordered frames to paint and hit-test only the children near the exposed area or the point.
 */
#include "Nodes.h"

#include <algorithm>
#include <numeric>

namespace mdview::detail {

namespace {

double crossOffset(double outer, double inner, HorizontalAlignment alignment)
{
    // With outer 100 and inner 40, centre gives 30 and trailing gives 60.
    switch (alignment) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return (outer - inner) / 2;
    case HorizontalAlignment::trailing: return outer - inner;
    }
    return 0;
}

} // namespace

double StackNode::totalGaps() const
{
    double total = 0;
    // The gaps between neighbours: n - 1 of them, gap(i) lying between children i and i + 1; none
    // with fewer than two children.
    for (std::size_t i = 0; i + 1 < m_children.size(); ++i)
        total += gap(i);
    return total;
}

StackNode::Layout StackNode::layout(const ProposedSize& proposal)
{
    return m_axis == Axis::vertical ? layoutVertical(proposal) : layoutHorizontal(proposal);
}

// Both layouts keep each child's size and offset in its frame: a stack is laid out at every
// measurement of a document's blocks, and nothing else is allocated for it.
StackNode::Layout StackNode::layoutVertical(const ProposedSize& proposal)
{
    const std::size_t n = m_children.size();
    Layout result;
    result.frames.resize(n);
    // The height not left to spacers starts with all the gaps; each measured child's height is
    // added to it.
    double fixedHeight = totalGaps();
    std::size_t spacers = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (m_children[i]->isSpacer()) {
            ++spacers;
            continue;
        }
        // Children other than spacers are offered an open height, so they take their natural
        // height.
        result.frames[i].setSize(m_children[i]->measure({proposal.width, std::nullopt}));
        fixedHeight += result.frames[i].height();
    }
    // Spacers share what a finite proposed height leaves over.
    const double leftover = proposal.height && std::isfinite(*proposal.height)
        ? std::max(0.0, *proposal.height - fixedHeight) : 0;
    double width = 0;
    // Each spacer is offered an equal share. A proposed height of 300 with 200 fixed and two
    // spacers offers each 50, and without a finite height each is offered 0. The division runs
    // only for spacers, so a stack without spacers never divides by zero.
    for (std::size_t i = 0; i < n; ++i) {
        if (m_children[i]->isSpacer())
            result.frames[i].setSize(m_children[i]->measure({proposal.width, leftover / double(spacers)}));
        // The stack is as wide as its widest child, spacers included.
        width = std::max(width, result.frames[i].width());
    }
    double y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        QRectF& frame = result.frames[i];
        // Children go down in order, each aligned across the widest. The gap follows every child
        // but the last.
        frame.moveTo(crossOffset(width, frame.width(), m_alignment.horizontal), y);
        y += frame.height() + (i + 1 < n ? gap(i) : 0);
    }
    // The height is the children's heights plus the gaps between them.
    result.size = QSizeF(width, y);
    return result;
}

StackNode::Layout StackNode::layoutHorizontal(const ProposedSize& proposal)
{
    const std::size_t n = m_children.size();
    Layout result;
    result.frames.resize(n);
    // Measures child i, keeps the size in its frame, and returns the width so that serve() can
    // take it from what remains.
    const auto measure = [&](std::size_t i, const ProposedSize& offer) {
        result.frames[i].setSize(m_children[i]->measure(offer));
        return result.frames[i].width();
    };
    const double spacing = totalGaps();
    // An open or infinite width offers every child the proposal unchanged, in order.
    if (!proposal.width || !std::isfinite(*proposal.width)) {
        for (std::size_t i = 0; i < n; ++i)
            measure(i, proposal);
    } else {
        // Children whose width does not depend on the offer (markers, icons, fixed frames) are
        // served first, then the others in order, each offered an even share of what is left.
        // Higher layout priority is served before lower. Flexibility is told from the tree's
        // shape: measuring texts at zero or unlimited width to learn it would break every text
        // one character per line.
        const auto servedBefore = [&](std::size_t a, std::size_t b) {
            if (m_children[a]->layoutPriority() != m_children[b]->layoutPriority())
                return m_children[a]->layoutPriority() > m_children[b]->layoutPriority();
            return m_children[a]->hasFixedWidth() && !m_children[b]->hasFixedWidth();
        };
        double remaining = std::max(0.0, *proposal.width - spacing);
        std::size_t left = n;
        const auto serve = [&](std::size_t i) {
            // With 300 wide, no gaps and three children, the first is offered 100. If it takes 20,
            // the next is offered 140 of the 280 left. An offer never drops below 0, even when
            // children take more than they were offered.
            remaining -= measure(i, {std::max(0.0, remaining / double(left)), proposal.height});
            --left;
        };
        if (n <= 2) { // a marker and its item: most stacks in a document
            // With two children, the second goes first only when it ranks before the first;
            // otherwise it is document order.
            const std::size_t first = n == 2 && servedBefore(1, 0) ? 1 : 0;
            for (std::size_t i = 0; i < n; ++i)
                serve(i == 0 ? first : 1 - first);
        } else {
            std::vector<std::size_t> order(n);
            std::iota(order.begin(), order.end(), 0);
            // A stable sort keeps document order among children that rank equally.
            std::stable_sort(order.begin(), order.end(), servedBefore);
            for (std::size_t i : order)
                serve(i);
        }
    }
    // Cross-axis placement: by edge or centre, or by first baselines.
    double height = 0;
    if (m_alignment.vertical == VerticalAlignment::firstTextBaseline) {
        result.baselines.resize(n);
        double above = 0, below = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const QSizeF size = result.frames[i].size();
            result.baselines[i] = m_children[i]->firstBaseline(size);
            // A child without a baseline aligns by its bottom edge.
            const double baseline = result.baselines[i].value_or(size.height());
            above = std::max(above, baseline);
            below = std::max(below, size.height() - baseline);
        }
        for (std::size_t i = 0; i < n; ++i)
            result.frames[i].moveTop(above - result.baselines[i].value_or(result.frames[i].height()));
        height = above + below;
    } else {
        for (const QRectF& frame : result.frames)
            height = std::max(height, frame.height());
        // Top alignment leaves every frame at the top of 0 it was made with.
        for (QRectF& frame : result.frames) {
            if (m_alignment.vertical == VerticalAlignment::center)
                frame.moveTop((height - frame.height()) / 2);
            else if (m_alignment.vertical == VerticalAlignment::bottom)
                frame.moveTop(height - frame.height());
        }
    }
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Children line up left to right in document order, whatever order they were served in.
        result.frames[i].moveLeft(x);
        x += result.frames[i].width() + (i + 1 < n ? gap(i) : 0);
    }
    result.size = QSizeF(x, height);
    return result;
}

QSizeF StackNode::sizeThatFits(const ProposedSize& proposal)
{
    return layout(proposal).size;
}

void StackNode::placeChildren()
{
    // Placement lays out again at the frame's own size; the offers it makes are answered from the
    // children's caches when they repeat.
    const Layout l = layout({frame().width(), frame().height()});
    m_overflow = 0;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        RenderNode& child = *m_children[i];
        QRectF f = l.frames[i].translated(frame().topLeft());
        // Vertical stacks spread their children across their own width for alignment.
        if (m_axis == Axis::vertical)
            f.moveLeft(frame().left() + crossOffset(frame().width(), f.width(), m_alignment.horizontal));
        child.place(f);
        const QRectF& v = child.visualRect();
        if (m_axis == Axis::vertical)
            m_overflow = std::max({m_overflow, f.top() - v.top(), v.bottom() - f.bottom()});
        else
            m_overflow = std::max({m_overflow, f.left() - v.left(), v.right() - f.right()});
    }
}

std::pair<std::size_t, std::size_t> StackNode::visibleRange(const QRectF& exposed) const
{
    const bool vertical = m_axis == Axis::vertical;
    // The search relies on children following one another along the axis. Widening the area by the
    // overflow keeps children whose drawing reaches into it from outside.
    const double low = (vertical ? exposed.top() : exposed.left()) - m_overflow;
    const double high = (vertical ? exposed.bottom() : exposed.right()) + m_overflow;
    // Binary searches: the first child whose far edge reaches the area, then the end of those
    // whose near edge starts at or before its far end. The range is half-open.
    auto first = std::partition_point(m_children.begin(), m_children.end(), [&](const RenderNodePtr& c) {
        return (vertical ? c->frame().bottom() : c->frame().right()) < low;
    });
    auto last = std::partition_point(first, m_children.end(), [&](const RenderNodePtr& c) {
        return (vertical ? c->frame().top() : c->frame().left()) <= high;
    });
    return {std::size_t(first - m_children.begin()), std::size_t(last - m_children.begin())};
}

void StackNode::draw(QPainter& painter, const QRectF& exposed)
{
    const auto [first, last] = visibleRange(exposed);
    for (std::size_t i = first; i < last; ++i)
        m_children[i]->paint(painter, exposed);
}

RenderNode* StackNode::hitTest(const QPointF& point)
{
    if (!visualRect().contains(point))
        return nullptr;
    // A rectangle of zero size at the point picks out the children that could contain it.
    const auto [first, last] = visibleRange(QRectF(point, QSizeF(0, 0)));
    // Last to first, so a later child, painted over earlier ones, is hit first.
    for (std::size_t i = last; i > first; --i) {
        if (RenderNode* hit = m_children[i - 1]->hitTest(point))
            return hit;
    }
    return frame().contains(point) ? this : nullptr;
}

double StackNode::minimumWidth()
{
    if (m_axis == Axis::vertical)
        return RenderNode::minimumWidth();
    // Side by side, the minimum is every child's minimum plus the gaps.
    double total = totalGaps();
    for (const auto& child : m_children)
        total += child->minimumWidth();
    return total;
}

std::optional<double> StackNode::firstBaseline(const QSizeF& size)
{
    if (m_children.empty())
        return std::nullopt;
    const Layout l = layout({size.width(), size.height()});
    // A stack's first baseline is the topmost of its children's: in a vertical stack, that of
    // the first child that has one (a list item that starts with an image marks its text).
    if (m_axis == Axis::vertical) {
        for (std::size_t i = 0; i < m_children.size(); ++i) {
            if (const auto baseline = m_children[i]->firstBaseline(l.frames[i].size()))
                return *baseline + l.frames[i].top();
        }
        return std::nullopt;
    }
    std::optional<double> result;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        // Baselines kept by a baseline-aligned layout are reused; otherwise each child is asked at
        // its laid-out size.
        const auto baseline = l.baselines.empty() ? m_children[i]->firstBaseline(l.frames[i].size()) : l.baselines[i];
        if (baseline) {
            const double y = *baseline + l.frames[i].top();
            // The smallest y is the topmost baseline among the children.
            result = result ? std::min(*result, y) : y;
        }
    }
    return result;
}

QSizeF ZStackNode::sizeThatFits(const ProposedSize& proposal)
{
    QSizeF size(0, 0);
    for (const auto& child : m_children)
        size = size.expandedTo(child->measure(proposal));
    return size;
}

void ZStackNode::placeChildren()
{
    for (const auto& child : m_children) {
        const QSizeF size = child->measure({frame().width(), frame().height()});
        // Each child keeps its measured size and is aligned inside the frame.
        child->place(QRectF(frame().topLeft() + alignedOffset(frame().size(), size, m_alignment), size));
    }
}

std::optional<double> ZStackNode::firstBaseline(const QSizeF& size)
{
    for (const auto& child : m_children) {
        const QSizeF childSize = child->measure({size.width(), size.height()});
        // The first child, in order, that has a baseline decides it, offset by where that child is
        // aligned.
        if (const auto baseline = child->firstBaseline(childSize))
            return *baseline + alignedOffset(size, childSize, m_alignment).y();
    }
    return std::nullopt;
}

std::vector<FlowNode::Row> FlowNode::breakIntoRows(const ProposedSize& proposal)
{
    std::vector<Row> rows;
    Row current;
    double x = 0;
    double rowHeight = 0;
    const std::optional<double> w = proposal.width;
    auto closeRow = [&] {
        // The trailing spacing is taken off the width. Items 40 and 60 wide with spacing 10 leave
        // x at 120 and a row 110 wide.
        current.size = QSizeF(x - m_horizontalSpacing, rowHeight);
        rows.push_back(std::move(current));
        current = Row{};
    };
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        RenderNode& child = *m_children[i];
        std::optional<double> offered;
        if (w)
            offered = child.layoutPriority() < 0 ? *w - x : *w;
        const QSizeF size = child.measure({offered, std::nullopt});
        // The tolerance keeps a row that measured exactly as wide as the frame from breaking
        // when placed there: sums in another order round differently.
        if (x > 0 && w && x + size.width() > *w + 1e-6) {
            closeRow();
            x = 0;
            rowHeight = 0;
        }
        current.items.push_back({i, size});
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + m_horizontalSpacing;
    }
    if (!current.items.empty())
        closeRow();
    return rows;
}

QSizeF FlowNode::sizeThatFits(const ProposedSize& proposal)
{
    const std::vector<Row> rows = breakIntoRows(proposal);
    double width = 0, height = 0;
    for (const Row& row : rows) {
        width = std::max(width, row.size.width());
        height += row.size.height();
    }
    if (!rows.empty())
        height += m_verticalSpacing * double(rows.size() - 1);
    return {width, height};
}

void FlowNode::placeChildren()
{
    // Rows break by the frame's width: the rows of the offer the flow was measured with fit it
    // the same, and the last measurement may well have been for another offer (a cached size
    // was served since).
    double y = frame().top();
    for (const Row& row : breakIntoRows({frame().width(), std::nullopt})) {
        double x = frame().left();
        for (const Item& item : row.items) {
            m_children[item.index]->place(
                QRectF(QPointF(x, y + row.size.height() - item.size.height()), item.size));
            x += item.size.width() + m_horizontalSpacing;
        }
        y += row.size.height() + m_verticalSpacing;
    }
}

bool GridNode::inOneRow(const RenderNode& cell, const RenderNode& other) const
{
    for (const std::vector<RenderNode*>& row : m_cells) {
        // The first row holding either node decides: true only when that row holds both.
        const bool hasCell = std::find(row.begin(), row.end(), &cell) != row.end();
        if (hasCell || std::find(row.begin(), row.end(), &other) != row.end())
            return hasCell && std::find(row.begin(), row.end(), &other) != row.end();
    }
    return false;
}

std::size_t GridNode::columnCount() const
{
    std::size_t count = 0;
    // Rows may differ in length, and the longest sets the column count.
    for (const auto& row : m_cells)
        count = std::max(count, row.size());
    return count;
}

void widenColumn(GridColumnWidths& widths, std::size_t column, RenderNode& cell)
{
    if (widths.ideal.size() <= column) {
        widths.ideal.resize(column + 1, 0);
        widths.minimum.resize(column + 1, 0);
    }
    // The minimum first: a text measures its ideal width from the layout its minimum made,
    // which a text measured in bulk lets go of once it has measured its lines.
    const double minimum = cell.minimumWidth();
    // The open proposal gives the natural width, and the ideal width is never below the minimum.
    const double ideal = std::max(minimum, cell.measure({}).width());
    widths.minimum[column] = std::max(widths.minimum[column], minimum);
    widths.ideal[column] = std::max(widths.ideal[column], ideal);
}

namespace {

// The columns' widths in the width available to them (absent: unlimited); see GridOptions.
std::vector<double> fittedColumns(const GridColumnWidths& widths, std::optional<double> available)
{
    const double ideal = std::accumulate(widths.ideal.begin(), widths.ideal.end(), 0.0);
    // Everything at its ideal width fits, or the width is unlimited.
    if (!available || ideal <= *available)
        return widths.ideal;
    const double minimum = std::accumulate(widths.minimum.begin(), widths.minimum.end(), 0.0);
    // Even the minimums do not fit: the columns take them and the table is wider than available.
    if (minimum >= *available)
        return widths.minimum;
    // The widest are narrowed to a common width w: each column takes w, but no more than its
    // ideal and no less than its minimum. Their sum grows with w, by as many columns as w lies
    // between the minimum and the ideal of; walking w up through those bounds in order finds
    // the stretch on which the sum reaches the width available.
    std::vector<std::pair<double, int>> bounds; // a width, and how the sum's slope changes there
    bounds.reserve(2 * widths.ideal.size());
    for (std::size_t c = 0; c < widths.ideal.size(); ++c) {
        bounds.emplace_back(widths.minimum[c], 1);
        bounds.emplace_back(widths.ideal[c], -1);
    }
    std::sort(bounds.begin(), bounds.end());
    // Columns with minimum 10 and ideal 100 and with minimum 20 and ideal 40, in 90, walk to w 40
    // with a sum of 80 and slope 1. The next bound would overshoot, so w becomes 50, and the
    // widths are 50 and 40.
    double w = bounds.front().first;
    double sum = minimum;
    int slope = 0;
    for (const auto& [at, change] : bounds) {
        if (slope > 0 && sum + slope * (at - w) >= *available)
            break;
        sum += slope * (at - w);
        w = at;
        slope += change;
    }
    // The slope is positive here, since the sum reaches the available width between the two
    // totals.
    if (slope > 0)
        w += (*available - sum) / slope;
    std::vector<double> result(widths.ideal.size());
    for (std::size_t c = 0; c < result.size(); ++c)
        result[c] = std::clamp(w, widths.minimum[c], widths.ideal[c]);
    return result;
}

} // namespace

const GridColumnWidths& GridNode::columnWidths()
{
    // Widths given in the options win. Otherwise they are measured from the cells once and kept in
    // m_ownWidths.
    if (m_options.columnWidths)
        return *m_options.columnWidths;
    if (!m_ownWidths) {
        GridColumnWidths widths;
        widths.ideal.assign(columnCount(), 0);
        widths.minimum.assign(columnCount(), 0);
        for (const auto& row : m_cells) {
            for (std::size_t c = 0; c < row.size(); ++c)
                widenColumn(widths, c, *row[c]);
        }
        m_ownWidths = std::move(widths);
    }
    return *m_ownWidths;
}

double GridNode::minimumWidth()
{
    const std::vector<double>& minimum = columnWidths().minimum;
    // Spacing goes between columns only, and the minimum is the total with it.
    const double spacing = m_options.horizontalSpacing * double(minimum.empty() ? 0 : minimum.size() - 1);
    return std::accumulate(minimum.begin(), minimum.end(), spacing);
}

GridNode::Metrics GridNode::metrics(const ProposedSize& proposal)
{
    const GridColumnWidths& widths = columnWidths();
    const std::size_t columns = widths.ideal.size();
    const double spacing = m_options.horizontalSpacing * double(columns > 0 ? columns - 1 : 0);
    std::optional<double> available;
    if (proposal.width && std::isfinite(*proposal.width))
        available = std::max(0.0, *proposal.width - spacing);
    Metrics m;
    m.widths = fittedColumns(widths, available);
    // Matched to the longest row: columns the widths lack get 0, and extra ones are dropped.
    m.widths.resize(columnCount(), 0);
    for (const auto& row : m_cells) {
        double height = 0;
        for (std::size_t c = 0; c < row.size(); ++c)
            height = std::max(height, row[c]->measure({m.widths[c], std::nullopt}).height());
        m.heights.push_back(height);
    }
    return m;
}

QSizeF GridNode::sizeThatFits(const ProposedSize& proposal)
{
    const Metrics m = metrics(proposal);
    double width = std::accumulate(m.widths.begin(), m.widths.end(), 0.0);
    double height = std::accumulate(m.heights.begin(), m.heights.end(), 0.0);
    if (!m.widths.empty())
        width += m_options.horizontalSpacing * double(m.widths.size() - 1);
    if (!m.heights.empty())
        height += m_options.verticalSpacing * double(m.heights.size() - 1);
    return {width, height};
}

void GridNode::placeChildren()
{
    const Metrics m = metrics({frame().width(), std::nullopt});
    TableBounds bounds;
    // The bounds are local to the grid's top-left corner. Cells are translated into place, and
    // layers get the bounds as they are.
    bounds.bounds = QRectF(QPointF(0, 0), frame().size());
    double x = 0;
    for (double width : m.widths) {
        bounds.columns.push_back({x, width});
        x += width + m_options.horizontalSpacing;
    }
    double y = 0;
    for (double height : m.heights) {
        bounds.rows.push_back({y, height});
        y += height + m_options.verticalSpacing;
    }
    m_overflow = 0;
    for (std::size_t r = 0; r < m_cells.size(); ++r) {
        for (std::size_t c = 0; c < m_cells[r].size(); ++c) {
            const QRectF cell = bounds.cell(r, c).translated(frame().topLeft());
            RenderNode& node = *m_cells[r][c];
            // Each cell is measured in its slot, then aligned in it: by its column's alignment
            // (leading when none is given), and centred vertically.
            const QSizeF size = node.measure({cell.width(), cell.height()});
            const HorizontalAlignment h = c < m_options.columnAlignments.size()
                ? m_options.columnAlignments[c] : HorizontalAlignment::leading;
            node.place(QRectF(cell.topLeft() + alignedOffset(cell.size(), size, {h, VerticalAlignment::center}),
                              size));
            const QRectF& v = node.visualRect();
            // The overflow is the farthest any cell draws past its slot, on any side.
            m_overflow = std::max({m_overflow, cell.left() - v.left(), v.right() - cell.right(), cell.top() - v.top(),
                                   v.bottom() - cell.bottom()});
        }
    }
    m_bounds = bounds;
    // Layers follow the cells and use the bounds just stored.
    m_layers.update(m_options, m_environment, m_bounds, frame());
}

void GridLayers::update(const GridOptions& options, const Environment& environment, const TableBounds& tableBounds,
                        const QRectF& frame)
{
    // Layer nodes are built again only when the bounds change; otherwise the existing ones are
    // only measured and placed again.
    if (bounds != tableBounds) {
        bounds = tableBounds;
        background = options.background ? options.background(tableBounds).build(environment) : nullptr;
        overlay = options.overlay ? options.overlay(tableBounds).build(environment) : nullptr;
    }
    for (RenderNode* layer : {background.get(), overlay.get()}) {
        if (!layer)
            continue;
        // Each layer is measured at the frame's size and then placed on the frame.
        layer->measure({frame.width(), frame.height()});
        layer->place(frame);
    }
}

void GridLayers::translate(const QPointF& delta)
{
    for (RenderNode* layer : {background.get(), overlay.get()}) {
        if (layer)
            layer->translate(delta);
    }
}

std::vector<const RenderNode*> GridLayers::list() const
{
    std::vector<const RenderNode*> result;
    for (const RenderNode* layer : {background.get(), overlay.get()}) {
        if (layer)
            result.push_back(layer);
    }
    return result;
}

void GridLayers::draw(QPainter& painter, const QRectF& exposed, const std::function<void()>& between) const
{
    if (background)
        background->paint(painter, exposed);
    // The cells paint between the background and the overlay.
    between();
    if (overlay)
        overlay->paint(painter, exposed);
}

GridNode::CellRange GridNode::cellsIn(const QRectF& area) const
{
    // The area is moved into the grid's coordinates and widened by the overflow, so cells drawing
    // into it from outside are kept.
    const QRectF local =
        area.translated(-frame().topLeft()).adjusted(-m_overflow, -m_overflow, m_overflow, m_overflow);
    const auto& rows = m_bounds.rows;
    const auto& columns = m_bounds.columns;
    // Rows lie in order of minY, so binary searches find the half-open range that meets the area;
    // columns are found the same way.
    const auto firstRow = std::partition_point(rows.begin(), rows.end(), [&](const TableBounds::Row& row) {
        return row.minY + row.height < local.top();
    });
    const auto lastRow = std::partition_point(firstRow, rows.end(), [&](const TableBounds::Row& row) {
        return row.minY <= local.bottom();
    });
    const auto firstColumn = std::partition_point(columns.begin(), columns.end(), [&](const TableBounds::Column& column) {
        return column.minX + column.width < local.left();
    });
    const auto lastColumn = std::partition_point(firstColumn, columns.end(), [&](const TableBounds::Column& column) {
        return column.minX <= local.right();
    });
    return {std::size_t(firstRow - rows.begin()), std::size_t(lastRow - rows.begin()),
            std::size_t(firstColumn - columns.begin()), std::size_t(lastColumn - columns.begin())};
}

void GridNode::draw(QPainter& painter, const QRectF& exposed)
{
    // Only the cells of the rows and columns exposed: a table of thousands of cells, most of them
    // scrolled aside, paints as fast as a small one.
    m_layers.draw(painter, exposed, [&] {
        const CellRange range = cellsIn(exposed);
        for (std::size_t r = range.firstRow; r < range.lastRow; ++r) {
            // A shorter row stops at its own last cell.
            for (std::size_t c = range.firstColumn; c < std::min(range.lastColumn, m_cells[r].size()); ++c)
                m_cells[r][c]->paint(painter, exposed);
        }
    });
}

RenderNode* GridNode::hitTest(const QPointF& point)
{
    if (!visualRect().contains(point))
        return nullptr;
    const CellRange range = cellsIn(QRectF(point, QSizeF(0, 0)));
    // Rows and cells are walked from last to first, so later ones are hit first.
    for (std::size_t r = range.lastRow; r > range.firstRow; --r) {
        for (std::size_t c = std::min(range.lastColumn, m_cells[r - 1].size()); c > range.firstColumn; --c) {
            if (RenderNode* hit = m_cells[r - 1][c - 1]->hitTest(point))
                return hit;
        }
    }
    return frame().contains(point) ? this : nullptr;
}

void PartedGridNode::placeChildren()
{
    LazyStackNode& stack = parts();
    // The stack is placed first, so the built run and its frames match this frame.
    stack.place(frame());
    // The layers are built from the rows of the run of parts built around what is shown: they
    // never reach the screen beyond its ends, which lie past what the stack measured for it.
    const auto [first, last] = stack.builtRun();
    TableBounds window;
    QRectF area(frame().topLeft(), QSizeF(frame().width(), 0));
    // With no part built, the layers get empty bounds over an area of zero height at the top.
    if (first < last) {
        const double top = stack.builtChild(first)->frame().top();
        const double bottom = stack.builtChild(last - 1)->frame().bottom();
        area = QRectF(frame().left(), top, frame().width(), bottom - top);
        window.bounds = QRectF(0, 0, area.width(), area.height());
        // The window's first row is m_starts for the first built part.
        window.firstRow = m_starts[first];
        for (std::size_t part = first; part < last; ++part) {
            const auto& grid = static_cast<const GridNode&>(*stack.builtChild(part));
            const double offset = grid.frame().top() - top;
            for (const TableBounds::Row& row : grid.tableBounds().rows)
                window.rows.push_back({offset + row.minY, row.height});
            if (part == first)
                window.columns = grid.tableBounds().columns;
        }
    }
    m_layers.update(m_options, m_environment, window, area);
}

void PartedGridNode::draw(QPainter& painter, const QRectF& exposed)
{
    // The parts draw between the background and the overlay.
    m_layers.draw(painter, exposed, [&] { drawChildren(painter, exposed); });
}

std::optional<double> GridNode::firstBaseline(const QSizeF& size)
{
    // The topmost baseline of the first row that has any, cells being centred in their rows.
    const Metrics m = metrics({size.width(), std::nullopt});
    double rowTop = 0;
    for (std::size_t r = 0; r < m_cells.size(); ++r) {
        std::optional<double> topmost;
        for (std::size_t c = 0; c < m_cells[r].size(); ++c) {
            RenderNode& cell = *m_cells[r][c];
            const QSizeF childSize = cell.measure({m.widths[c], m.heights[r]});
            if (const auto baseline = cell.firstBaseline(childSize)) {
                // A row 30 tall holding a cell 20 tall with baseline 14 puts it at rowTop + 19.
                const double y = rowTop + *baseline + (m.heights[r] - childSize.height()) / 2;
                topmost = topmost ? std::min(*topmost, y) : y;
            }
        }
        if (topmost)
            return topmost;
        // A row whose cells have no baseline is passed over for the next one.
        rowTop += m.heights[r] + m_options.verticalSpacing;
    }
    return std::nullopt;
}

QString GridNode::describe() const
{
    QStringList rows, columns;
    for (const auto& row : m_bounds.rows)
        rows << QStringLiteral("%1+%2").arg(row.minY).arg(row.height);
    for (const auto& column : m_bounds.columns)
        columns << QStringLiteral("%1+%2").arg(column.minX).arg(column.width);
    // The result reads like "rows[0+20 24+20] columns[0+100]": each start, then its size.
    return QStringLiteral("rows[%1] columns[%2]").arg(rows.join(QLatin1Char(' ')), columns.join(QLatin1Char(' ')));
}

} // namespace mdview::detail

namespace mdview {

QRectF TableBounds::cell(std::size_t row, std::size_t column) const
{
    // Outside the table, the cell is a null rectangle.
    if (row >= rows.size() || column >= columns.size())
        return {};
    return {columns[column].minX, rows[row].minY, columns[column].width, rows[row].height};
}

} // namespace mdview
