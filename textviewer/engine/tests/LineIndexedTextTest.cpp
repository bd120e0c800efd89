#include "textviewer/LineIndexedText.h"

#include <testsupport/QtPrinting.h>

#include <gtest/gtest.h>

using namespace textviewer;

namespace {

// Each line's text, as the index has it.
QStringList linesOf(const LineIndexedText& text)
{
    QStringList lines;
    for (qsizetype line = 0; line < text.lineCount(); ++line) {
        lines.push_back(text.text(text.lineStart(line), text.lineEnd(line)));
        EXPECT_EQ(text.lineAt(text.lineStart(line)), line);
        EXPECT_EQ(text.lineAt(text.lineEnd(line)), line) << "its line end is its own";
    }
    return lines;
}

TEST(LineIndexedText, LinesEndAtLineFeedsPairsAndLoneReturns)
{
    const struct {
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"", {QString()}},
        {"one", {QStringLiteral("one")}},
        {"one\ntwo\n", {QStringLiteral("one"), QStringLiteral("two"), QString()}},
        {"a\r\nb\rc\r\r\nd", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(), QStringLiteral("d")}},
        {"\n\n", {QString(), QString(), QString()}},
        {"caf\xc3\xa9\r", {QStringLiteral("café"), QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const LineIndexedText text(c.text);
        EXPECT_EQ(linesOf(text), c.lines);
    }
}

// Added text goes on the last line; a line feed after a text that ended in a lone return makes the
// two one line end; what was indexed before stays.
TEST(LineIndexedText, AddedTextGoesOnAndPairsWithAReturnItFollows)
{
    LineIndexedText text(QByteArray("one\ntw"));
    text.append("o\nthree\r");
    EXPECT_EQ(linesOf(text), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QString()}));
    text.append("\nfour");
    EXPECT_EQ(linesOf(text), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")}));
    EXPECT_EQ(text.toString(), QStringLiteral("one\ntwo\nthree\r\nfour"));

    // Across pages of the index, where a page begins with the line the pair moves.
    QByteArray many;
    for (int i = 0; i < (1 << 14) - 1; ++i)
        many += "x\n";
    many += "y\r";
    LineIndexedText paged(many);
    ASSERT_EQ(paged.lineCount(), (1 << 14) + 1);
    paged.append("\nz");
    EXPECT_EQ(paged.lineCount(), (1 << 14) + 1);
    EXPECT_EQ(paged.text(paged.lineStart(1 << 14), paged.lineEnd(1 << 14)), QStringLiteral("z"));
    EXPECT_EQ(paged.text(paged.lineStart((1 << 14) - 1), paged.lineEnd((1 << 14) - 1)), QStringLiteral("y"));
}

// The index takes two bytes a line where lines are short and four where they are long; the text
// itself once.
TEST(LineIndexedText, TheIndexTakesTwoBytesAShortLine)
{
    for (const QByteArray& line : {QByteArray("ab\n"), QByteArray(200, 'x') + '\n'}) {
        QByteArray bytes = line.repeated(100'000);
        bytes.squeeze();
        const qsizetype size = bytes.size();
        const LineIndexedText text(std::move(bytes));
        ASSERT_EQ(text.lineCount(), 100'001);
        const std::size_t perLine = line.size() < 8 ? 2 : 4;
        EXPECT_LE(text.memoryUsage(), std::size_t(size) + perLine * (100'000 + (1 << 14)) + 4096) << line.size();
        EXPECT_EQ(text.lineStart(99'999), 99'999 * line.size());
    }
}

} // namespace
