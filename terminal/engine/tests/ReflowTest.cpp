/*
 * Checks how a buffer rewraps its rows when it is resized. A table of cases each writes text, may
 * move the cursor, applies resizes in order, and compares every row, yBase, the cursor and the
 * buffer's invariant check. Further tests follow the saved cursor, margins, tab stops and the
 * display offset through resizes. A seeded random test resizes long mixed text many times. It
 * checks that the logical lines above the cursor's line keep their text and that the cursor's own
 * line keeps its row count. In expected rows, "|" opens a logical line and ">" marks a row
 * continuing the one above.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace terminal;
using test::makeBuffer;
using test::rows;
using test::write;
using Strings = std::vector<std::string>;

namespace {

struct Resize {
    int cols;
    int rows;
};

// One table row: the starting size and optional scroll-back, the bytes written, the resizes in
// order, and the expected rows, yBase and cursor given as {col, row}.
struct Case {
    const char* name;
    int cols;
    int rows;
    std::optional<int> scrollback;
    std::string text;
    std::optional<Position> cursor; // moved there after writing
    std::vector<Resize> resizes;
    Strings after;                  // every row of the buffer
    int yBase;
    Position cursorAfter;
};

std::string repeat(char c, int n)
{
    return std::string(static_cast<std::size_t>(n), c);
}

} // namespace

TEST(Reflow, RewrapsTheTextAboveTheCursorAndKeepsTheCursorsLine)
{
    // For example, in "narrowing adds continuation rows" 8 columns give "01234567", ">89", "ab"
    // with the cursor at column 2 of row 2. At 4 columns the long line takes three rows and pushes
    // "ab" to row 3, so the cursor ends at {2, 3} with yBase 0 because all four rows fit. In the
    // scroll-back cases "abcdef\nxy" already fills three rows of a 2-row screen, so yBase starts
    // at 1. At 2 columns it takes four rows and yBase becomes 2, and a scroll-back of 1 keeps only
    // three rows, dropping "ab".
    const std::vector<Case> cases = {
        {"widening joins a wrapped line", 8, 3, 10, "0123456789\n", {}, {{12, 3}}, {"|0123456789", "|", "|"}, 0, {0, 1}},
        {"narrowing adds continuation rows", 8, 4, 10, "0123456789\nab", {}, {{4, 4}},
         {"|0123", ">4567", ">89", "|ab"}, 0, {2, 3}},
        {"80 to 120 columns", 80, 3, 10, repeat('x', 100) + "\n", {}, {{120, 3}}, {"|" + repeat('x', 100), "|", "|"}, 0, {0, 1}},
        {"120 to 40 columns", 120, 4, 10, repeat('x', 100) + "\n", {}, {{40, 4}},
         {"|" + repeat('x', 40), ">" + repeat('x', 40), ">" + repeat('x', 20), "|"}, 0, {0, 3}},
        {"a wide character that does not fit starts the next row", 6, 3, 10, "ab中cd中\n", {}, {{3, 3}},
         {"|ab", ">中c", ">d中", "|"}, 1, {0, 2}},
        {"and comes back when the rows widen", 6, 3, 10, "ab中cd中\n", {}, {{3, 3}, {6, 3}}, {"|ab中cd", ">中", "|"}, 0, {0, 2}},
        {"the gap left before a wrapped wide character is not text", 5, 3, 10, "abcd中e\n", {}, {{8, 3}},
         {"|abcd中e", "|", "|"}, 0, {0, 1}},
        {"the cursor's line keeps its rows, cut to a narrower screen", 8, 3, 10, "0123456789", {}, {{4, 3}},
         {"|0123", ">89", "|"}, 0, {2, 1}},
        {"and padded on a wider one", 8, 3, 10, "0123456789", {}, {{12, 3}}, {"|01234567", ">89", "|"}, 0, {2, 1}},
        {"the rows after the cursor's row in its line stay too", 4, 3, 10, "0123456789", Position{1, 0}, {{8, 3}},
         {"|0123", ">4567", ">89"}, 0, {1, 0}},
        {"a cursor right of a narrower screen stops at its last column", 8, 3, 10, "ab", Position{6, 0}, {{4, 3}},
         {"|ab", "|", "|"}, 0, {3, 0}},
        {"a full screen pushes its top into the scroll-back", 4, 2, 10, "abcdef\nxy", {}, {{2, 2}},
         {"|ab", ">cd", ">ef", "|xy"}, 2, {1, 1}},
        {"a narrower screen past the capacity drops the oldest rows", 4, 2, 1, "abcdef\nxy", {}, {{2, 2}},
         {">cd", ">ef", "|xy"}, 1, {1, 1}},
        {"growing pulls rows back from the scroll-back", 4, 5, 10, "a\nb\nc\nd\ne\nf\ng\nh", {}, {{4, 10}},
         {"|a", "|b", "|c", "|d", "|e", "|f", "|g", "|h", "|", "|"}, 0, {1, 7}},
        {"growing below a cursor with rows under it adds rows", 4, 3, 10, "a\nb\nc\nd", Position{0, 0}, {{4, 5}},
         {"|a", "|b", "|c", "|d", "|", "|"}, 1, {0, 0}},
        {"shrinking with the cursor on the last row raises yBase", 4, 5, 10, "a\nb\nc\nd\ne", {}, {{4, 3}},
         {"|a", "|b", "|c", "|d", "|e"}, 2, {1, 2}},
        {"shrinking drops the blank rows below the cursor", 4, 5, 10, "a\nb", {}, {{4, 3}}, {"|a", "|b", "|"}, 0, {1, 1}},
        {"without scroll-back the rows keep their cells", 8, 2, std::nullopt, "0123456789", {}, {{4, 2}},
         {"|01234567", ">89"}, 0, {2, 1}},
        {"and lose the rows that no longer fit", 8, 3, std::nullopt, "a\nb\nc", {}, {{8, 2}}, {"|b", "|c"}, 0, {1, 1}},
    };
    // Every case gets a fresh buffer, so cases do not affect each other.
    for (const Case& c : cases) {
        auto buffer = makeBuffer(c.cols, c.rows, c.scrollback);
        write(*buffer, c.text);
        // The cursor is placed after writing, so a case can put it where the text did not leave
        // it, such as on an earlier row of its own line.
        if (c.cursor) {
            buffer->setX(c.cursor->col);
            buffer->setY(c.cursor->row);
        }
        // Resizes run in order; the case with two resizes checks that narrowing and then widening
        // brings the wide characters back onto fewer rows.
        for (const Resize& r : c.resizes)
            buffer->resize(r.cols, r.rows);
        // Each message carries the case name because all cases share one test.
        EXPECT_EQ(rows(*buffer), c.after) << c.name;
        EXPECT_EQ(buffer->yBase(), c.yBase) << c.name;
        EXPECT_EQ((Position{buffer->x(), buffer->y()}), c.cursorAfter) << c.name;
        // An empty string means the buffer's consistency check found nothing.
        EXPECT_EQ(buffer->checkInvariants(), "") << c.name;
    }
}

TEST(Reflow, KeepsTheSavedCursorMarginsAndTabStopsInStep)
{
    auto buffer = makeBuffer(80, 5, 10);
    // Five one-letter lines on five rows leave the cursor on row 4.
    write(*buffer, "a\nb\nc\nd\ne");
    buffer->savedY = 2;
    buffer->savedX = 70;
    // Shrinking to 3 rows with the cursor on the last row raises yBase by 2, so the cursor stays
    // on row 2 and the saved row 2 moves with the content to row 0. The saved column 70 is clamped
    // to 39, the last of 40 columns.
    buffer->resize(40, 3);
    EXPECT_EQ(buffer->y(), 2);
    EXPECT_EQ(buffer->savedY, 0);
    EXPECT_EQ(buffer->savedX, 39);
    // The right margin and the scroll bottom follow the new last column and row.
    EXPECT_EQ(buffer->marginRight(), 39);
    EXPECT_EQ(buffer->scrollBottom(), 2);

    // Widening to 100 columns moves a right margin that sat on the last column to the new edge,
    // and column 96, beyond the earlier 40, now has a tab stop.
    buffer->resize(100, 3);
    EXPECT_EQ(buffer->marginRight(), 99); // a margin at the edge follows it
    EXPECT_TRUE(buffer->tabStops()[96]);
    // A margin set away from the edge keeps its column when the screen widens.
    buffer->setMarginRight(50);
    buffer->resize(120, 3);
    EXPECT_EQ(buffer->marginRight(), 50);
}

TEST(Reflow, FollowsTheDisplayOnlyWhenItFollowedOutput)
{
    auto buffer = makeBuffer(8, 2, 20);
    // At 8 columns the long line takes rows "01234567" and ">89", the second and third of seven
    // rows; a 2-row screen puts yBase at 5.
    write(*buffer, "first\n0123456789\nb\nc\nd\ne");
    buffer->setYDisp(1); // the user scrolled back to the long line
    // Narrowing splits that line into three rows; the display, scrolled back, must still start on
    // the line's first row "0123".
    buffer->resize(4, 2);
    EXPECT_EQ(test::rowText(*buffer, buffer->lines()[buffer->yDisp()]), "|0123");
    // Once the display follows output again, with yDisp equal to yBase, a resize keeps it on the
    // new yBase.
    buffer->setYDisp(buffer->yBase());
    buffer->resize(8, 2);
    EXPECT_EQ(buffer->yDisp(), buffer->yBase());
}

// The cursor's logical line: its first row, its row count and the cursor's row in it, and the
// text of every line above it.
struct CursorLine {
    int first;
    int rows;
    int cursorRow;
    std::string above;
};

// Walks up from the cursor's absolute row while a row continues its predecessor, and down past the
// continuation rows after it. This makes first the row opening the logical line and end the row
// after its last. Rows "|ab", ">cd", ">ef" with the cursor on ">cd" give first 0, rows 3 and
// cursorRow 1.
CursorLine cursorLine(const Buffer& buffer)
{
    const int cursor = buffer.yBase() + buffer.y();
    int first = cursor;
    // The first > 0 test stops the walk at the top row even if that row is marked wrapped.
    while (first > 0 && buffer.lines()[first].isWrapped)
        --first;
    int end = cursor + 1;
    while (end < buffer.lines().count() && buffer.lines()[end].isWrapped)
        ++end;
    return {first, end - first, cursor - first, buffer.text({0, 0}, {0, first})};
}

// Any sequence of resizes keeps the text of the logical lines above the cursor's, except rows
// that no longer fit the scroll-back, and the cursor's own line keeps its rows, with the cursor
// on the same one of them.
TEST(Reflow, RandomResizesKeepTheText)
{
    // The pieces mix ASCII, wide characters, an emoji, a letter with a combining accent, repeated
    // newlines and runs of spaces, so rows break next to characters of several widths.
    const char* const pieces[] = {"lorem ", "ipsum ", "中文字", "🙂", "e\u0301", "x", "wide中", "\n", "\n", "a b  c"};
    // A fixed seed makes every run produce the same sizes and text, so a failing round and step
    // can be replayed.
    std::mt19937 random(1234);
    for (int round = 0; round < 80; ++round) {
        // Even rounds get 2000 rows of scroll-back, more than 80 pieces can fill even at 2
        // columns; odd rounds get 6, so resizes must drop the oldest rows.
        const bool roomy = round % 2 == 0;
        // Half the time the cursor waits on a row of its own after the text.
        const bool lineEnded = round % 4 < 2;
        // Columns run from 2 to 41 and rows from 1 to 12.
        auto buffer = makeBuffer(2 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 12), roomy ? 2000 : 6);
        std::string text;
        for (int i = 0; i < 80; ++i)
            text += pieces[random() % std::size(pieces)];
        // The closing "!" gives the last line text; with "\n" after it, the cursor waits on an
        // empty row.
        text += lineEnded ? "!\n" : "!";
        write(*buffer, text);
        const std::string before = buffer->allText();
        const CursorLine line = cursorLine(*buffer);
        // Twelve resizes, each to 2 to 51 columns and 1 to 14 rows.
        for (int step = 0; step < 12; ++step) {
            buffer->resize(2 + static_cast<int>(random() % 50), 1 + static_cast<int>(random() % 14));
            ASSERT_EQ(buffer->checkInvariants(), "") << "round " << round << " step " << step;
            const CursorLine now = cursorLine(*buffer);
            if (roomy) {
                ASSERT_EQ(now.above, line.above) << "round " << round << " step " << step;
                ASSERT_EQ(now.rows, line.rows) << "round " << round << " step " << step;
                ASSERT_EQ(now.cursorRow, line.cursorRow) << "round " << round << " step " << step;
                // The whole text survives only when the cursor's line is empty, because that line
                // keeps its row count and is cut or padded to the new width.
                if (lineEnded) {
                    ASSERT_EQ(buffer->allText(), before) << "round " << round << " step " << step;
                }
            } else {
                // With a small scroll-back only text from the beginning can be lost, so what is
                // left above must be a suffix of the first text.
                ASSERT_TRUE(line.above.ends_with(now.above)) << "round " << round << " step " << step << "\n" << now.above;
            }
        }
        if (!lineEnded)
            continue;
        const std::string kept = buffer->allText();
        // Writing after the resizes must land on the cursor's empty row, right after all the text
        // that was kept.
        write(*buffer, "END");
        if (roomy)
            EXPECT_EQ(buffer->allText(), kept + "\nEND") << "round " << round;
        else
            EXPECT_TRUE((kept + "\nEND").ends_with(buffer->allText())) << "round " << round;
    }
}
