/*
 * Implements the screen buffer: clamped setters, cell lookup, tab stops, printing, scrolling and a
 * consistency check. Printing has two paths that share the cursor state (x_, y_, wrapPending_) and
 * the rows. insertRun goes through insertRunOf, which writes whole stretches of cells straight
 * into the row with prebuilt CellWords. It hands any character that needs a wrap, insert mode or
 * special fitting to insertCharacter. insertCharacter takes the right limit from printLimit and,
 * at the bottom of the scroll region, calls scrollHandler or scroll. Each writer calls
 * fillViewportRows first, because a buffer after construction or clear() holds no rows.
 */
#include "terminal/Buffer.h"

#include "terminal/TerminalOptions.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace terminal {

namespace {

// A cell as five words held in registers, stored one word at a time with its code in front:
// building each cell in memory field by field and copying it stalls on every cell.
class CellWords {
public:
    // Read straight from the attribute's fields: a cell assembled in memory first would stall.
    CellWords(int width, const Attribute& attribute, TinyAtom payload = {})
    {
        // These asserts pin CharData to five 32-bit words, with the attribute's fg, bg and style
        // in words 2, 3 and 4. A layout change then fails to compile instead of storing bytes in
        // the wrong fields.
        static_assert(sizeof words_ == sizeof(CharData) && offsetof(CharData, attribute) == 8 && offsetof(Attribute, bg) == 4
                      && offsetof(Attribute, style) == 8);
        // Word 0 is the code, which store writes for each cell, so this value is never stored.
        words_[0] = 0;
        static_assert(offsetof(CharData, width) == 4 && offsetof(CharData, payload) == 6);
        // Width goes in the byte at offset 4 and the payload code at offset 6. The cast through
        // uint8_t keeps a width from sign-extending into the payload bits.
        words_[1] = static_cast<std::uint32_t>(static_cast<std::uint8_t>(width)) | std::uint32_t{payload.code} << 16;
        std::memcpy(&words_[2], &attribute.fg, 4);
        std::memcpy(&words_[3], &attribute.bg, 4);
        words_[4] = attribute.style.rawValue;
    }
    void store(CharData* out, std::uint32_t code) const
    {
        // The code takes the first four bytes and words 1 to 4 follow, which fills all 20 bytes of
        // the cell.
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        std::memcpy(bytes, &code, 4);
        for (int k = 1; k < 5; ++k)
            std::memcpy(bytes + 4 * k, &words_[k], 4);
    }

private:
    std::uint32_t words_[5];
};

int clampCols(int cols)
{
    // Sizes outside the limits are clamped, not rejected.
    return std::clamp(cols, limits::minCols, limits::maxCols);
}

int clampRows(int rows)
{
    return std::clamp(rows, limits::minRows, limits::maxRows);
}

} // namespace

// scrollBottom_ and marginRight_ are read from rows_ and cols_ after those are clamped, which
// relies on rows_ and cols_ being declared before them. A scrollback of nullopt stays nullopt, so
// the buffer keeps no scroll-back and does no reflow.
Buffer::Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback, std::shared_ptr<CellTables> tables)
    : tables_(tables ? std::move(tables) : std::make_shared<CellTables>())
    , lines_(1)
    , cols_(clampCols(cols))
    , rows_(clampRows(rows))
    , scrollback_(scrollback ? std::optional<int>(std::clamp(*scrollback, 0, limits::maxScrollback)) : std::nullopt)
    , tabStopWidth_(std::clamp(tabStopWidth, 0, limits::maxCols))
    , scrollBottom_(rows_ - 1)
    , marginRight_(cols_ - 1)
{
    savedAttr = CharData::Null.attribute;
    // The capacity is the screen plus the scroll-back, for example 24 + 1000 = 1024 rows.
    lines_.setMaxLength(capacityFor(rows_));
    setupTabStops();
    // Each buffer registers with its tables here and unregisters in the destructor.
    tables_->registerBuffer(this);
}

Buffer::~Buffer()
{
    tables_->unregisterBuffer(this);
}

int Buffer::capacityFor(int rows) const
{
    return rows + scrollback_.value_or(0);
}

void Buffer::setYBase(int yBase)
{
    // With 30 rows in the list and a 24-row screen, yBase can be at most 6. The max with 0 keeps
    // it at 0 while the list holds fewer rows than the screen, including when it is empty.
    if (yBase >= 0)
        yBase_ = std::min(yBase, std::max(lines_.count() - rows_, 0));
}

void Buffer::setYDisp(int yDisp)
{
    // This clamps against the current yBase_, so when both change, set yBase first.
    if (yDisp >= 0)
        yDisp_ = std::min(yDisp, yBase_);
}

void Buffer::setScrollTop(int row)
{
    if (row >= 0)
        scrollTop_ = std::min(row, rows_ - 1);
}

void Buffer::setScrollBottom(int row)
{
    if (row >= 0)
        scrollBottom_ = std::min(row, rows_ - 1);
}

void Buffer::setMarginLeft(int col)
{
    if (col >= 0)
        marginLeft_ = std::min(col, cols_ - 1);
}

void Buffer::setMarginRight(int col)
{
    if (col >= 0)
        marginRight_ = std::min(col, cols_ - 1);
}

const CharData& Buffer::cellAtScreen(Position position) const
{
    if (position.row < 0 || position.row >= rows_)
        return CharData::Null;
    // Screen row 3 with yDisp 10 reads buffer row 13.
    return cellAtBuffer({position.col, position.row + yDisp_});
}

const CharData& Buffer::cellAtBuffer(Position position) const
{
    if (position.row < 0 || position.row >= lines_.count())
        return CharData::Null;
    const BufferLine& row = lines_[position.row];
    // The column is checked against this row's own length, not against cols_.
    if (position.col < 0 || position.col >= row.count())
        return CharData::Null;
    return row[position.col];
}

BufferLine Buffer::getBlankLine(const Attribute& attribute, bool isWrapped) const
{
    return BufferLine(cols_, CharData::blank(attribute), isWrapped);
}

CharData Buffer::getNullCell(const Attribute& attribute)
{
    return {' ', 1, 0, {}, {attribute.fg, attribute.bg, CharacterStyle::none}};
}

void Buffer::fillViewportRows(const Attribute& attribute)
{
    if (!lines_.isEmpty())
        return;
    for (int i = 0; i < rows_; ++i)
        lines_.push(getBlankLine(attribute));
}

void Buffer::clear()
{
    yDisp_ = 0;
    setX(0);
    y_ = 0;
    yBase_ = 0;
    linesTop = 0;
    // The new list has the same capacity but no rows; the next print or scroll fills the screen
    // through fillViewportRows. setX(0) above also drops a pending wrap.
    lines_ = CircularBufferLineList(capacityFor(rows_));
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
}

void Buffer::softReset()
{
    savedAttr = CharData::Null.attribute;
    savedX = 0;
    savedWrapPending = false;
    savedY = 0;
    // The cursor, scroll region and tab stops are left as they are; only the saved state and the
    // margins reset.
    marginLeft_ = 0;
    marginRight_ = cols_ - 1;
    savedOriginMode = false;
    savedMarginMode = false;
    savedWraparound = true;
    savedReverseWraparound = false;
}

void Buffer::setupTabStops(int index, std::optional<int> width)
{
    // A step of 0 sets no stops. From scratch with width 8 and 80 columns, the stops are 0, 8, …,
    // 72. With an index, the existing stops are kept and the stepping starts at the index if it is
    // a stop, else at the stop before it. With stops at 0, 8 and 16, index 12 and width 4, the
    // stepping starts at 8 and sets 8, 12, 16 and so on.
    const int step = std::clamp(width.value_or(tabStopWidth_), 0, limits::maxCols);
    int start = 0;
    if (index < 0) {
        tabStops_.assign(static_cast<std::size_t>(cols_), false);
    } else {
        tabStops_.resize(static_cast<std::size_t>(cols_), false);
        start = std::min(index, cols_ - 1);
        if (!tabStops_[static_cast<std::size_t>(start)])
            start = previousTabStop(start);
    }
    if (step > 0) {
        for (int col = start; col < cols_; col += step)
            tabStops_[static_cast<std::size_t>(col)] = true;
    }
}

void Buffer::tabSet(int pos)
{
    if (pos >= 0 && pos < static_cast<int>(tabStops_.size()))
        tabStops_[static_cast<std::size_t>(pos)] = true;
}

void Buffer::clearTabStop(int pos)
{
    if (pos >= 0 && pos < static_cast<int>(tabStops_.size()))
        tabStops_[static_cast<std::size_t>(pos)] = false;
}

void Buffer::clearAllTabStops()
{
    std::fill(tabStops_.begin(), tabStops_.end(), false);
}

int Buffer::previousTabStop(int index) const
{
    // The search starts one column left of the index and never goes below column 0. For x_ = 10
    // with stops at 0 and 8, it checks 9, then 8, and returns 8. At x_ = 0 it starts at -1, which
    // the clamp turns into 0.
    int col = std::min(index == -1 ? x_ : std::max(index, 0), cols_) - 1;
    while (col > 0 && !tabStops_[static_cast<std::size_t>(col)])
        --col;
    return std::clamp(col, 0, cols_ - 1);
}

int Buffer::nextTabStop(int index, bool useMarginRight) const
{
    const int limit = useMarginRight ? marginRight_ : cols_ - 1;
    // From x_ = 10 with the next stop at 16, the result is 16. With no stop ahead, the result is
    // the limit.
    int col = (index == -1 ? x_ : std::max(index, 0)) + 1;
    while (col < limit && !tabStops_[static_cast<std::size_t>(col)])
        ++col;
    return std::min(col, limit);
}

int Buffer::printLimit() const
{
    // Take margins 10..20. After a character is printed into column 20, x_ is 21 with a wrap
    // pending, so the limit is 20 and the next character wraps. A cursor moved by a command to
    // column 21 or beyond prints on to cols - 1.
    if (!marginMode || x_ > marginRight_ + 1 || (x_ == marginRight_ + 1 && !wrapPending_))
        return cols_ - 1;
    return marginRight_;
}

bool Buffer::insertCharacter(const CharData& printed)
{
    fillViewportRows();
    CharData cell = printed;
    // A width of 0 or below is stored as 1, so every printed code takes at least one cell.
    cell.width = static_cast<std::int8_t>(std::clamp<int>(cell.width, 1, 2));
    const int width = cell.width;
    int right = printLimit();
    const CharData fill = CharData::blank(fillAttribute(cell.attribute.bg));

    // With right = 79, a wide character at x_ = 79 ends at 80 and must wrap.
    if (x_ + width - 1 > right) {
        if (!wraparound) {
            if (width == 2)
                return false;
            // Without wrap-around, a narrow character overwrites the last cell at the limit.
            x_ = right;
        } else {
            const bool rightOfMargins = marginMode && right > marginRight_;
            x_ = marginMode ? marginLeft_ : 0;
            // The limit is taken again because the cursor now stands at the left margin, where
            // margin mode limits it to marginRight_.
            right = printLimit();
            if (y_ == scrollBottom_) {
                // From right of the margins the wrap is a line feed outside them, which does not
                // scroll: the text goes on at the left margin of the same row.
                if (!rightOfMargins) {
                    if (scrollHandler)
                        scrollHandler(true);
                    else
                        scroll(true, cell.attribute.bg);
                }
            } else if (y_ < rows_ - 1) {
                ++y_;
                // Marking the new row as a continuation lets the logical lines and reflow join it
                // to the row above.
                screenLine(y_).isWrapped = true;
            }
            // Below the region on the last row there is nowhere to go: the row is written over.
        }
    }

    BufferLine& row = screenLine(y_);
    // A row may be shorter than the screen, and the writes below index up to cols_ - 1.
    if (row.count() < cols_)
        row.resize(cols_);
    if (insertMode)
        row.insertCells(x_, width, right, fill);
    lastBufferStorage = {yBase_ + y_, x_, cols_, rows_};
    // Keeps the stored cell inside the row whatever column the cursor holds.
    if (x_ >= cols_)
        x_ = cols_ - 1;
    const int at = x_;
    row.cells()[static_cast<std::size_t>(std::min(at, row.count() - 1))] = cell;
    ++x_;
    if (width == 2) {
        if (x_ < cols_ && x_ < row.count()) {
            row.data_[static_cast<std::size_t>(x_)] = CharData::spacer(fill.attribute);
            ++x_;
        }
    }
    // The range starts one cell left of the new character and ends just after it, so a wide
    // character or spacer split by the new cells on either side is repaired with the fill.
    row.repairWide(at - 1, at + width, fill);
    // With right 79 and a character written at column 79, x_ becomes 80 and a wrap is pending.
    notePendingWrap(right);
    return true;
}

bool Buffer::insertRun(std::u32string_view codes, const std::int8_t* widths, const Attribute& attribute, TinyAtom payload)
{
    return insertRunOf(codes.data(), widths, codes.size(), attribute, payload);
}

void Buffer::insertRun(std::string_view ascii, const Attribute& attribute, TinyAtom payload)
{
    insertRunOf(reinterpret_cast<const unsigned char*>(ascii.data()), nullptr, ascii.size(), attribute, payload);
}

template <typename Code>
bool Buffer::insertRunOf(const Code* codes, const std::int8_t* widths, std::size_t count, const Attribute& attribute, TinyAtom payload)
{
    if (lines_.isEmpty())
        fillViewportRows();
    const CharData fill = CharData::blank(fillAttribute(attribute.bg));
    const CellWords narrow(1, attribute, payload);
    const CellWords wide(2, attribute, payload);
    const CellWords spacer(0, fill.attribute);
    std::size_t i = 0;
    bool stored = true;
    while (i < count) {
        const int first = widths ? widths[i] : 1;
        // A wrap from right of the margins lands between them: the limit is taken each time.
        const int right = printLimit();
        // Insert mode and wraps go one character at a time through insertCharacter, which also
        // handles dropping and scrolling.
        if (insertMode || x_ + first - 1 > right) {
            // Wrapping, insert mode, a character that does not fit: one at a time.
            stored = insertCharacter({static_cast<std::int32_t>(codes[i]), static_cast<std::int8_t>(first), 0, payload, attribute});
            ++i;
            continue;
        }
        stored = true;
        BufferLine& row = screenLine(y_);
        if (row.count() < cols_)
            row.resize(cols_);
        CharData* out = row.data_.data();
        const int start = x_;
        int x = x_;
        int last = x_;
        if (!widths) {
            // One cell each: as many as fit before the margin, without a test per character.
            const int n = static_cast<int>(std::min<std::size_t>(count - i, static_cast<std::size_t>(right + 1 - x)));
            for (int k = 0; k < n; ++k)
                narrow.store(out + x + k, static_cast<std::uint32_t>(codes[i + static_cast<std::size_t>(k)]));
            last = x + n - 1;
            x += n;
            i += static_cast<std::size_t>(n);
        }
        while (i < count && widths) {
            const int width = widths[i];
            // A wide character that no longer fits ends this stretch; the next pass sends it to
            // insertCharacter.
            if (x + width - 1 > right)
                break;
            if (width == 2) {
                wide.store(out + x, static_cast<std::uint32_t>(codes[i]));
                spacer.store(out + x + 1, 0);
            } else {
                narrow.store(out + x, static_cast<std::uint32_t>(codes[i]));
            }
            last = x;
            x += width;
            ++i;
        }
        // Only the two ends of the run can break a wide character of the row.
        row.cellsFor(x);
        // A wide cell just left of the run lost its spacer, and a spacer just right of it lost its
        // wide cell; the cells inside the run are whole by construction.
        if (start > 0 && out[start - 1].isWide())
            row.repairWide(start - 1, start - 1, fill);
        if (x < row.count() && out[x].isSpacer())
            row.repairWide(x, x, fill);
        x_ = x;
        notePendingWrap(right);
        // The column recorded is the first cell of the last character stored.
        lastBufferStorage = {yBase_ + y_, last, cols_, rows_};
    }
    // Characters written directly always count as stored, so the result tells only about the last
    // one.
    return stored;
}

void Buffer::scroll(bool isWrapped, Attribute::Color background, bool keepViewport)
{
    fillViewportRows();
    const CharData fill = CharData::blank(fillAttribute(background));
    const int topRow = yBase_ + scrollTop_;
    // The max keeps the bottom from lying above the top.
    const int bottomRow = yBase_ + std::max(scrollBottom_, scrollTop_);
    // A region below the screen's top rotates its rows up one place and reuses the old top row as
    // the blank bottom one. Nothing goes into the scroll-back, and yBase stays.
    if (scrollTop_ > 0) {
        lines_.rotate(topRow, topRow + 1, bottomRow + 1);
        lines_[bottomRow].reset(cols_, fill, isWrapped);
        return;
    }
    bool dropped = false;
    // The new row goes at the end of the list, or just after the region's bottom row when rows lie
    // below it. dropped tells that a full list gave up its oldest row.
    BufferLine& row = bottomRow >= lines_.count() - 1 ? lines_.recycle(&dropped) : lines_.insert(bottomRow + 1, &dropped);
    row.reset(cols_, fill, isWrapped);
    // When a row was dropped, the list kept its length and yBase stays where it is. With
    // keepViewport, yDisp moves up one so that the same content stays in view.
    if (dropped) {
        if (hasScrollback())
            ++linesTop;
        if (keepViewport)
            yDisp_ = std::max(yDisp_ - 1, 0);
    } else {
        ++yBase_;
        if (!keepViewport)
            ++yDisp_;
    }
    // Without keepViewport, the display follows the newest screen.
    if (!keepViewport)
        yDisp_ = yBase_;
}

std::string Buffer::checkInvariants() const
{
    auto fail = [](std::string what) { return what; };
    if (lines_.count() > lines_.maxLength())
        return fail("more rows than the capacity");
    if (!lines_.isEmpty() && lines_.count() < rows_ + yBase_)
        return fail("fewer rows than yBase + rows");
    // Once there are rows, the list ends exactly at the screen's bottom row.
    if (!lines_.isEmpty() && lines_.count() != yBase_ + rows_)
        return fail("rows below the screen");
    if (x_ < 0 || x_ > cols_ || y_ < 0 || y_ >= rows_)
        return fail("cursor outside the screen");
    if (yDisp_ < 0 || yDisp_ > yBase_)
        return fail("display outside the rows");
    if (scrollTop_ < 0 || scrollTop_ > scrollBottom_ || scrollBottom_ >= rows_)
        return fail("scroll region outside the screen");
    if (marginLeft_ < 0 || marginLeft_ > marginRight_ || marginRight_ >= cols_)
        return fail("margins outside the screen");
    if (static_cast<int>(tabStops_.size()) != cols_)
        return fail("tab stops do not match the columns");
    for (int i = 0; i < lines_.count(); ++i) {
        const BufferLine& row = lines_[i];
        if (row.count() < cols_)
            return fail("row " + std::to_string(i) + " is shorter than the screen");
        // Reflow needs every row to be exactly as wide as the screen.
        if (isReflowEnabled() && row.count() != cols_)
            return fail("row " + std::to_string(i) + " differs from the screen width");
        for (int c = 0; c < row.count(); ++c) {
            if (row[c].isWide() && (c + 1 >= row.count() || !row[c + 1].isSpacer()))
                return fail("wide cell without its spacer at row " + std::to_string(i) + " column " + std::to_string(c));
            if (row[c].isSpacer() && (c == 0 || !row[c - 1].isWide()))
                return fail("spacer without its wide cell at row " + std::to_string(i) + " column " + std::to_string(c));
            if (row[c].width < 0 || row[c].width > 2)
                return fail("bad width at row " + std::to_string(i) + " column " + std::to_string(c));
        }
    }
    return {};
}

} // namespace terminal
