// Cursor movement, erasing, inserting and deleting characters and lines, scrolling the region,
// tab stops, saving the cursor and the rectangle checksum. Every cursor movement leaves the
// pending-wrap position first, so the next character lands where the cursor was put.
#include "TerminalCommands.h"

#include <algorithm>
#include <cstdio>

namespace terminal {

// Above the region's top the cursor may climb to row 0; inside the region it stops at the top
// margin. For example, with a top of 5, a y of 8 and a count of 10, the result is max(-2, 5) = 5.
void TerminalCommands::cursorUp(const SequenceParams& p)
{
    endPendingWrap();
    Buffer& buffer = b();
    const int floor = buffer.y() < buffer.scrollTop() ? 0 : buffer.scrollTop();
    buffer.setY(std::max(buffer.y() - p.at(0, 1), floor));
}

// Mirrors cursorUp: below the region's bottom the limit is the screen's last row, otherwise the
// bottom margin.
void TerminalCommands::cursorDown(const SequenceParams& p)
{
    endPendingWrap();
    Buffer& buffer = b();
    const int limit = buffer.y() > buffer.scrollBottom() ? t_.rows_ - 1 : buffer.scrollBottom();
    buffer.setY(std::min(buffer.y() + p.at(0, 1), limit));
}

// A count of 0 or below still moves one column.
void TerminalCommands::cursorForward(int count)
{
    Buffer& buffer = b();
    int limit = rightLimit();
    // Right of the margin the screen's edge is the limit; a cursor waiting to wrap at the
    // margin stands on its column, and stays inside.
    if (buffer.x() > limit && !buffer.wrapPending())
        limit = t_.cols_ - 1;
    buffer.setX(std::min(buffer.x() + std::max(count, 1), limit));
}

// min(x, cols) brings a cursor waiting to wrap (x equal to cols) back onto the screen first. With
// 80 columns, a pending x of 80 and a count of 1, it lands on 79. Left of the left margin the
// floor is column 0, not the margin.
void TerminalCommands::cursorBackward(int count)
{
    Buffer& buffer = b();
    const int left = leftLimit();
    const int floor = buffer.x() < left ? 0 : left;
    buffer.setX(std::max(std::min(buffer.x(), t_.cols_) - std::max(count, 1), floor));
}

// The vertical move keeps cursorDown's region limits; the column then goes to the left margin in
// margin mode, else to 0.
void TerminalCommands::cursorNextLine(const SequenceParams& p)
{
    cursorDown(p);
    b().setX(leftLimit());
}

void TerminalCommands::cursorPrecedingLine(const SequenceParams& p)
{
    cursorUp(p);
    b().setX(leftLimit());
}

// The 1-based column counts from the left margin only with origin and margin mode both on, and it
// is clipped at the screen's edge, not at the right margin. For example, a margin of 10 and a
// parameter of 5 give column 14.
void TerminalCommands::cursorCharAbsolute(const SequenceParams& p)
{
    const int base = t_.modes_.originMode && t_.modes_.marginMode ? b().marginLeft() : 0;
    b().setX(std::min(base + p.at(0, 1) - 1, t_.cols_ - 1));
}

// The parameters come row first and 1-based; setCursor takes the column first and 0-based.
void TerminalCommands::cursorPosition(const SequenceParams& p)
{
    setCursor(p.at(1, 1) - 1, p.at(0, 1) - 1);
}

// updateRange is called with the cursor's row both before and after the move, so both rows are
// covered.
void TerminalCommands::setCursor(int col, int row)
{
    Buffer& buffer = b();
    t_.updateRange(buffer.y());
    if (t_.modes_.originMode) {
        col += t_.modes_.marginMode ? buffer.marginLeft() : 0;
        row += buffer.scrollTop();
    }
    // What restricting the cursor would add: the clamp to the region in origin mode.
    buffer.setX(std::min(col, t_.cols_ - 1));
    // In origin mode the row is offset by the region's top and held inside it. With a top of 4, a
    // bottom of 10 and a row of 20, it becomes 24 and then 10.
    buffer.setY(t_.modes_.originMode ? std::clamp(row, buffer.scrollTop(), buffer.scrollBottom()) : row);
    t_.updateRange(buffer.y());
}

void TerminalCommands::cursorForwardTab(const SequenceParams& p)
{
    endPendingWrap();
    // Capping the count at the column count bounds the loop for huge parameters, since each step
    // reaches at most the next stop.
    const int n = std::min(p.at(0, 1), t_.cols_);
    for (int i = 0; i < n; ++i)
        b().setX(b().nextTabStop(-1, t_.modes_.marginMode));
}

void TerminalCommands::cursorBackwardTab(const SequenceParams& p)
{
    endPendingWrap();
    const int n = std::min(p.at(0, 1), t_.cols_);
    for (int i = 0; i < n; ++i)
        b().setX(b().previousTabStop());
}

void TerminalCommands::charPosAbsolute(const SequenceParams& p)
{
    // The parameter is 1-based: a value of 1 gives column 0, and anything past the width gives the
    // last column.
    b().setX(std::min(p.at(0, 1), t_.cols_) - 1);
}

void TerminalCommands::charPosRelative(const SequenceParams& p)
{
    endPendingWrap();
    b().setX(std::min(b().x() + p.at(0, 1), t_.cols_ - 1));
}

void TerminalCommands::linePosAbsolute(const SequenceParams& p)
{
    endPendingWrap();
    b().setY(std::min(p.at(0, 1), t_.rows_) - 1);
}

void TerminalCommands::linePosRelative(const SequenceParams& p)
{
    endPendingWrap();
    b().setY(std::min(b().y() + p.at(0, 1), t_.rows_ - 1));
}

void TerminalCommands::resetBufferLines(int from, int to)
{
    const CharData fill = blank();
    // Screen rows are offset by yBase into the line list. Each row keeps at least its own length,
    // so a row longer than the screen stays long. Its wrap flag is cleared, and it is filled with
    // blanks in the current background.
    b().lines().forEach(b().yBase() + from, b().yBase() + to, [&](BufferLine& line) { line.reset(std::max(t_.cols_, line.count()), fill, false); });
    t_.updateRange(from);
    t_.updateRange(to - 1);
}

void TerminalCommands::eraseInDisplay(const SequenceParams& p)
{
    Buffer& buffer = b();
    const int x = buffer.x();
    const int y = buffer.y();
    switch (p[0]) {
    // From the cursor to the end of the screen. A row erased from column 0 keeps nothing that
    // could continue the row above, so its wrap flag goes.
    case 0: {
        t_.updateRange(y);
        BufferLine& line = buffer.screenLine(y);
        line.images.clear();
        line.replaceCells(x, line.count(), blank());
        if (x == 0)
            line.isWrapped = false;
        resetBufferLines(y + 1, t_.rows_);
        t_.updateRange(t_.rows_ - 1);
        return;
    }
    // From the start of the screen through the cursor's cell. When the cursor is on the last
    // column, the whole row is blank, so the next row no longer continues it either.
    case 1: {
        t_.updateRange(y);
        BufferLine& line = buffer.screenLine(y);
        line.images.clear();
        line.replaceCells(0, x + 1, blank());
        line.isWrapped = false;
        if (x + 1 >= t_.cols_ && y + 1 < t_.rows_)
            buffer.screenLine(y + 1).isWrapped = false;
        resetBufferLines(0, y);
        t_.updateRange(0);
        return;
    }
    case 2:
        resetBufferLines(0, t_.rows_);
        return;
    case 3: {
        // The scroll-back goes; the screen stays.
        const int dropped = buffer.lines().count() - t_.rows_;
        if (dropped <= 0)
            return;
        const int yBase = buffer.yBase();
        const int yDisp = buffer.yDisp();
        buffer.lines().dropFront(dropped);
        buffer.linesTop = 0;
        buffer.setYBase(std::max(yBase - dropped, 0));
        buffer.setYDisp(std::max(yDisp - dropped, 0));
        t_.updateFullScreen();
        return;
    }
    default:
        return;
    }
}

void TerminalCommands::eraseInLine(const SequenceParams& p)
{
    Buffer& buffer = b();
    const int x = buffer.x();
    BufferLine& line = buffer.screenLine(buffer.y());
    t_.updateRange(buffer.y());
    switch (p[0]) {
    // Each mode also drops the row's images.
    case 0:
        line.images.clear();
        line.replaceCells(x, line.count(), blank());
        // With its end erased the row no longer runs on into the next (as in xterm): a shell
        // that shortens or redraws its command line this way leaves no continuation behind
        // for the next output to join.
        if (buffer.y() + 1 < t_.rows_)
            buffer.screenLine(buffer.y() + 1).isWrapped = false;
        return;
    case 1:
        line.images.clear();
        line.replaceCells(0, x + 1, blank());
        return;
    case 2:
        line.images.clear();
        line.replaceCells(0, line.count(), blank());
        return;
    default:
        return;
    }
}

void TerminalCommands::eraseChars(const SequenceParams& p)
{
    Buffer& buffer = b();
    const int x = buffer.x();
    // Blanks the n cells starting at the cursor, without moving the cells to their right.
    buffer.screenLine(buffer.y()).replaceCells(x, x + p.at(0, 1), blank());
    t_.updateRange(buffer.y());
}

void TerminalCommands::insertChars(const SequenceParams& p)
{
    Buffer& buffer = b();
    // In margin mode, a cursor outside the margins makes this do nothing. Otherwise cells shift
    // right up to rightLimit, and those pushed past it are lost.
    if (t_.modes_.marginMode && !isInsideMargins(buffer.x()))
        return;
    buffer.screenLine(buffer.y()).insertCells(buffer.x(), p.at(0, 1), rightLimit(), blank());
    t_.updateRange(buffer.y());
}

void TerminalCommands::deleteChars(const SequenceParams& p)
{
    Buffer& buffer = b();
    const int x = buffer.x();
    // An x equal to the column count, which is a cursor waiting to wrap, has no cell to delete at.
    if ((t_.modes_.marginMode && !isInsideMargins(x)) || x >= t_.cols_)
        return;
    buffer.screenLine(buffer.y()).deleteCells(x, p.at(0, 1), rightLimit(), blank());
    t_.updateRange(buffer.y());
}

void TerminalCommands::shiftColumns(int n, bool insert)
{
    Buffer& buffer = b();
    const int x = buffer.x();
    // This only applies when the cursor is inside the scroll region and, in margin mode, inside
    // the margins. Then every row of the region shifts its columns from the cursor to rightLimit,
    // and its wrap flag is cleared.
    if (buffer.y() < buffer.scrollTop() || buffer.y() > buffer.scrollBottom() || x >= t_.cols_
        || (t_.modes_.marginMode && !isInsideMargins(x)))
        return;
    const CharData fill = Buffer::getNullCell(fillAttribute(t_.curAttr_.bg));
    for (int y = buffer.scrollTop(); y <= buffer.scrollBottom(); ++y) {
        BufferLine& line = buffer.screenLine(y);
        if (insert)
            line.insertCells(x, n, rightLimit(), fill);
        else
            line.deleteCells(x, n, rightLimit(), fill);
        line.isWrapped = false;
    }
    t_.updateRange(buffer.scrollTop());
    t_.updateRange(buffer.scrollBottom());
}

void TerminalCommands::shiftRows(int top, int bottom, int n)
{
    Buffer& buffer = b();
    const int height = bottom - top + 1;
    // The shift is capped at the region's height, so a count of 1000 on 10 rows blanks all 10.
    const int k = std::min(std::abs(n), height);
    if (k <= 0)
        return;
    if (!t_.modes_.marginMode) {
        // One rotation of the rows, then the rows that came round are made blank.
        const int first = buffer.yBase() + top;
        const int last = buffer.yBase() + bottom + 1;
        // Rotating moves whole rows instead of copying cells. For top 0, bottom 9 and n 3, the
        // rows [7, 10) come round to the front and are then blanked; for n -3, the first three go
        // to the end instead.
        buffer.lines().rotate(first, n > 0 ? last - k : first + k, last);
        const int blankFrom = n > 0 ? first : last - k;
        const CharData fill = blank();
        buffer.lines().forEach(blankFrom, blankFrom + k, [&](BufferLine& line) { line.reset(std::max(t_.cols_, line.count()), fill, false); });
    } else {
        const int left = buffer.marginLeft();
        const int width = buffer.marginRight() - left + 1;
        // Downward copies run from the bottom up and upward copies from the top down, so each
        // source band is read before it is overwritten.
        if (n > 0) {
            for (int row = bottom; row >= top + k; --row)
                buffer.screenLine(row).copyFrom(buffer.screenLine(row - k), left, left, width);
            for (int row = top; row < top + k; ++row)
                buffer.screenLine(row).replaceCells(left, left + width, blank());
        } else {
            for (int row = top; row <= bottom - k; ++row)
                buffer.screenLine(row).copyFrom(buffer.screenLine(row + k), left, left, width);
            for (int row = bottom - k + 1; row <= bottom; ++row)
                buffer.screenLine(row).replaceCells(left, left + width, blank());
        }
    }
    t_.updateRange(top);
    t_.updateRange(bottom);
}

void TerminalCommands::insertLines(const SequenceParams& p)
{
    Buffer& buffer = b();
    const int y = buffer.y();
    // Outside the scroll region the rows are left as they are and the cursor does not move.
    if (y < buffer.scrollTop() || y > buffer.scrollBottom())
        return;
    if (t_.modes_.marginMode && !isInsideMargins(buffer.x()))
        return;
    shiftRows(y, buffer.scrollBottom(), p.at(0, 1));
    // The cursor goes to the left margin, as on the VT102 and in xterm: programs write the
    // new row from there.
    buffer.setX(leftLimit());
}

void TerminalCommands::deleteLines(const SequenceParams& p)
{
    // Unlike insertLines, the cursor is first brought back onto the screen (to the last column at
    // most), which ends a pending wrap.
    restrictCursor(true);
    Buffer& buffer = b();
    const int y = buffer.y();
    if (y < buffer.scrollTop() || y > buffer.scrollBottom())
        return;
    if (t_.modes_.marginMode && !isInsideMargins(buffer.x()))
        return;
    shiftRows(y, buffer.scrollBottom(), -p.at(0, 1));
    buffer.setX(leftLimit()); // as after inserting
}

void TerminalCommands::scrollUp(const SequenceParams& p)
{
    // A negative count makes shiftRows move the region's contents up.
    shiftRows(b().scrollTop(), b().scrollBottom(), -p.at(0, 1));
}

void TerminalCommands::scrollDown(const SequenceParams& p)
{
    shiftRows(b().scrollTop(), b().scrollBottom(), p.at(0, 1));
}

void TerminalCommands::tabClear(const SequenceParams& p)
{
    // Mode 0 clears the stop under the cursor, with a pending-wrap x taken as the last column.
    // Mode 3 clears all stops, and other modes are ignored.
    if (p[0] == 0)
        b().clearTabStop(std::min(b().x(), t_.cols_ - 1));
    else if (p[0] == 3)
        b().clearAllTabStops();
}

void TerminalCommands::saveCursor()
{
    Buffer& buffer = b();
    buffer.savedX = buffer.x();
    buffer.savedWrapPending = buffer.wrapPending();
    buffer.savedY = buffer.y();
    buffer.savedAttr = t_.curAttr_;
    buffer.savedWraparound = t_.modes_.wraparound;
    buffer.savedOriginMode = t_.modes_.originMode;
    buffer.savedMarginMode = t_.modes_.marginMode;
    buffer.savedReverseWraparound = t_.modes_.reverseWraparound;
    // The character sets are saved per screen: slot 1 for the alternate screen, slot 0 for the
    // normal one.
    t_.savedCharsets_[t_.isCurrentBufferAlternate() ? 1 : 0] = t_.charsets_;
}

void TerminalCommands::restoreCursor()
{
    Buffer& buffer = b();
    buffer.restoreX(buffer.savedX, buffer.savedWrapPending);
    buffer.setY(buffer.savedY);
    t_.curAttr_ = buffer.savedAttr;
    t_.charsets_ = t_.savedCharsets_[t_.isCurrentBufferAlternate() ? 1 : 0];
    t_.modes_.originMode = buffer.savedOriginMode;
    t_.modes_.marginMode = buffer.savedMarginMode;
    t_.modes_.wraparound = buffer.savedWraparound;
    t_.modes_.reverseWraparound = buffer.savedReverseWraparound;
    // Both buffers get the restored margin and wrap-around flags, so a later screen switch finds
    // them in agreement.
    for (Buffer* each : {t_.normal_.get(), t_.alt_.get()}) {
        each->marginMode = t_.modes_.marginMode;
        each->wraparound = t_.modes_.wraparound;
    }
}

void TerminalCommands::saveCursorOrSetMargins(const SequenceParams& p)
{
    // Without margin mode this saves the cursor; with it, it sets the left and right margins. With
    // 80 columns, parameters 10;70 give margins 9 and 69. A missing right margin gives 79, and a
    // left greater than the right is lowered to it.
    if (!t_.modes_.marginMode) {
        saveCursor();
        return;
    }
    const int right = std::clamp(p.at(1, t_.cols_) - 1, 0, t_.cols_ - 1);
    const int left = std::min(std::max(p[0] - 1, 0), right);
    b().setMarginLeft(left);
    b().setMarginRight(right);
}

void TerminalCommands::requestChecksum(const SequenceParams& p)
{
    // The screen's contents are never readable by output unless the host asks for it.
    std::uint32_t sum = 0;
    // The sum stays 0 unless the option is on, a delegate exists, its isProcessTrusted returns
    // true, and the rectangle's parameters are present. The reply is sent either way.
    const bool allowed = t_.options_.reportChecksums && t_.delegate_ && t_.delegate_->isProcessTrusted(t_) && p.count() > 2;
    if (allowed) {
        if (const auto area = readRectangle(p, 2)) {
            const Buffer& buffer = b();
            for (int row = area->top; row <= area->bottom; ++row) {
                const BufferLine& line = buffer.screenLine(row);
                for (int col = area->left; col <= area->right; ++col) {
                    const CharData& cell = line[col];
                    // An empty cell counts as a space; any other cell adds each scalar it stands
                    // for.
                    if (cell.code == 0) {
                        sum += ' ';
                        continue;
                    }
                    for (char32_t c : t_.tables_->scalars(cell.code))
                        sum += c;
                }
            }
        }
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04x", sum);
    // The reply echoes the request's first parameter: DCS id !~ hex ST.
    std::string reply(t_.cc_.dcs());
    reply += std::to_string(p[0]);
    reply += "!~";
    reply += hex;
    reply += t_.cc_.st();
    t_.sendResponse(reply);
}

} // namespace terminal
