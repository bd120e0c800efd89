/*
 * Works out the rectangles a table border style strokes and the fills painted behind table cells.
 * Each border selector wraps a function that takes the table's bounds and a stroke width and
 * returns rectangles. Inside lines are strips along the edges between row or column bands, and
 * each band is the union of that row's or column's cells. A background style maps a row and a
 * column to a colour. TableBackgroundView reads that style from the environment and stacks one
 * rectangle per coloured cell.
 */
#include "mdview/TableStyle.h"

#include "mdview/Environment.h"

namespace mdview {

namespace {

// With no columns the band stays an empty QRectF.
QRectF rowBand(const TableBounds& bounds, std::size_t row)
{
    QRectF band;
    for (std::size_t c = 0; c < bounds.columns.size(); ++c)
        band = band.united(bounds.cell(row, c));
    return band;
}

QRectF columnBand(const TableBounds& bounds, std::size_t column)
{
    QRectF band;
    for (std::size_t r = 0; r < bounds.rows.size(); ++r)
        band = band.united(bounds.cell(r, column));
    return band;
}

// Below every row band but the last: the bottom strip of the band grown by w on all sides.
std::vector<QRectF> insideHorizontal(const TableBounds& bounds, double w)
{
    std::vector<QRectF> lines;
    // Testing r + 1 < size instead of r < size - 1 keeps an empty table from wrapping the unsigned
    // count. Three rows give two lines, below rows 0 and 1.
    for (std::size_t r = 0; r + 1 < bounds.rows.size(); ++r) {
        const QRectF band = rowBand(bounds, r);
        // The strip runs w past each side of the band. For a band at x 10 and width 100 with w 2,
        // it spans x 8 to 112.
        lines.emplace_back(band.left() - w, band.bottom(), band.width() + 2 * w, w);
    }
    return lines;
}

// Right of every column band but the last.
std::vector<QRectF> insideVertical(const TableBounds& bounds, double w)
{
    std::vector<QRectF> lines;
    for (std::size_t c = 0; c + 1 < bounds.columns.size(); ++c) {
        const QRectF band = columnBand(bounds, c);
        lines.emplace_back(band.right(), band.top() - w, w, band.height() + 2 * w);
    }
    return lines;
}

std::vector<QRectF> concat(std::vector<QRectF> a, const std::vector<QRectF>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TableBorderSelector TableBorderSelector::allBorders()
{
    return {[](const TableBounds& b, double w) {
        auto lines = concat(insideHorizontal(b, w), insideVertical(b, w));
        // The outer frame goes in as the whole bounds rectangle, not as strips.
        lines.push_back(b.bounds);
        return lines;
    }};
}

TableBorderSelector TableBorderSelector::horizontalBorders()
{
    return {[](const TableBounds& b, double w) {
        const QRectF& B = b.bounds;
        // The top strip lies inside the top edge and the bottom strip inside the bottom edge, at
        // bottom − w.
        return concat({QRectF(B.left(), B.top(), B.width(), w), QRectF(B.left(), B.bottom() - w, B.width(), w)},
                      insideHorizontal(b, w));
    }};
}

TableBorderSelector TableBorderSelector::outsideBorders()
{
    // The width is ignored, because only the bounds rectangle is returned.
    return {[](const TableBounds& b, double) { return std::vector<QRectF>{b.bounds}; }};
}

TableBorderSelector TableBorderSelector::insideBorders()
{
    return {[](const TableBounds& b, double w) { return concat(insideHorizontal(b, w), insideVertical(b, w)); }};
}

TableBorderSelector TableBorderSelector::insideHorizontalBorders()
{
    return {insideHorizontal};
}

TableBorderSelector TableBorderSelector::insideVerticalBorders()
{
    return {insideVertical};
}

TableBorderStyle::TableBorderStyle(TableBorderSelector borders, Color c, StrokeStyle stroke)
    : visibleBorders(std::move(borders)), color(std::move(c)), strokeStyle(std::move(stroke))
{
}

TableBorderStyle::TableBorderStyle(TableBorderSelector borders, Color c, double width)
    : TableBorderStyle(std::move(borders), std::move(c), StrokeStyle{width})
{
}

TableBackgroundStyle TableBackgroundStyle::clear()
{
    return {[](int, int) { return Color::clear(); }};
}

TableBackgroundStyle TableBackgroundStyle::alternatingRows(Color even, Color odd, std::optional<Color> header)
{
    return {[even = std::move(even), odd = std::move(odd), header = std::move(header)](int row, int) {
        // Row 0, or any negative row, takes the header colour, or even's when there is none. After
        // it, rows 1, 3, 5 take even and rows 2, 4 take odd.
        if (row <= 0)
            return header.value_or(even);
        return row % 2 == 1 ? even : odd;
    }};
}

View TableBackgroundView(const TableBounds& tableBounds)
{
    // The captured bounds are copied into the reader, so the view outlives the caller's reference.
    return EnvironmentReader([tableBounds](const Environment& environment) {
        std::vector<View> layers;
        for (std::size_t r = 0; r < tableBounds.rows.size(); ++r) {
            for (std::size_t c = 0; c < tableBounds.columns.size(); ++c) {
                // The style is asked with firstRow + r, so rows are counted from the bounds' first
                // row.
                const Color fill = environment.tableBackgroundStyle.background(int(tableBounds.firstRow + r), int(c));
                // A clear cell is drawn as it is without one: a wide table of such cells builds,
                // moves and paints none.
                if (fill == Color::clear())
                    continue;
                const QRectF cell = tableBounds.cell(r, c);
                // Each fill is framed to its cell's size and then offset by the cell's origin.
                // Because the stack aligns top-leading, those offsets are measured from its
                // top-left.
                layers.push_back(Rectangle(fill).frame(cell.width(), cell.height()).offset(cell.x(), cell.y()));
            }
        }
        return ZStack(std::move(layers), Alignment::topLeading());
    });
}

} // namespace mdview
