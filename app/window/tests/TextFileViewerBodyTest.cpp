#include "window/TextFileViewerBody.h"

#include "window/FileTextDecoding.h"
#include "window/GrammarCodeHighlighter.h"

#include "richtext/EmojiPresentation.h"
#include "richtext/gui/QtConversions.h"

#include <testsupport/AddedFont.h>
#include <testsupport/EventLoop.h>
#include <testsupport/GlyphRuns.h>
#include <testsupport/QtPrinting.h>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>
#include <optional>
#include <set>

using namespace quillora;
using testsupport::waitUntil;

namespace {

std::shared_ptr<const FileViewerContent> content(const QString& text, bool swift = false)
{
    auto made = std::make_shared<FileViewerContent>();
    made->text = text;
    if (swift)
        made->highlightedSwiftText = GrammarCodeHighlighter(mdview::ColorScheme::light).highlight(text);
    return made;
}

QString numberedLines(int count, const QString& tail = {})
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1 of a long text that wraps in narrow windows\n").arg(i);
    return text + tail;
}

TEST(TextFileViewerBody, ALargeTextGoesInSliceBySliceAndShowsFromTheFirstSlice)
{
    TextFileViewerBody body;
    body.resize(500, 400);
    body.show();
    const QString text = numberedLines(100'000); // 5 MB
    body.showText(QStringLiteral("/p/big.txt"), content(text), false);
    EXPECT_TRUE(body.isFilling());
    EXPECT_GT(body.textView()->document()->characterCount(), 1) << "the first slice is on screen at once";
    EXPECT_LT(body.textView()->document()->characterCount(), text.size());
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 30000));
    EXPECT_TRUE(body.textView()->toPlainText() == text);
    EXPECT_TRUE(body.textView()->isReadOnly());
    EXPECT_EQ(body.textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(body.textView()->document()->documentMargin(), 24);
}

TEST(TextFileViewerBody, ANewVersionOfTheShownFileKeepsTheScrollPositionAndTheSelection)
{
    TextFileViewerBody body;
    body.resize(500, 300);
    body.show();
    const QString first = numberedLines(3000);
    body.showText(QStringLiteral("/p/log.txt"), content(first), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }));
    QCoreApplication::processEvents();
    QTextCursor cursor = body.textView()->textCursor();
    cursor.setPosition(1000);
    cursor.setPosition(1010, QTextCursor::KeepAnchor);
    body.textView()->setTextCursor(cursor);
    body.textView()->verticalScrollBar()->setValue(1200);
    const int scroll = body.textView()->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    body.showText(QStringLiteral("/p/log.txt"), content(first + QStringLiteral("one more line\n")), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(body.textView()->toPlainText().endsWith(QStringLiteral("one more line\n")));
    EXPECT_EQ(body.textView()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(body.textView()->textCursor().anchor(), 1000);
    EXPECT_EQ(body.textView()->textCursor().position(), 1010);

    // Another file starts at its top.
    body.showText(QStringLiteral("/p/other.txt"), content(first), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }));
    EXPECT_EQ(body.textView()->verticalScrollBar()->value(), 0);
}

TEST(TextFileViewerBody, SwiftRunsColourTheTextAndErrorsReplaceIt)
{
    TextFileViewerBody body;
    body.resize(500, 300);
    body.show();
    const QString source = QStringLiteral("import Foundation\nlet answer = 42 // the answer\nprint(\"hi\")\n");
    body.showText(QStringLiteral("/p/main.swift"), content(source, true), true);
    ASSERT_TRUE(waitUntil([&] {
        std::set<QRgb> colors;
        for (QTextBlock block = body.textView()->document()->begin(); block.isValid(); block = block.next())
            for (const QTextLayout::FormatRange& range : block.layout()->formats())
                colors.insert(range.format.foreground().color().rgba());
        return colors.size() >= 3;
    }));

    body.showError(QStringLiteral("/p/main.swift"), QStringLiteral("Could not display file format 'swift'."));
    EXPECT_TRUE(body.isShowingError());
    EXPECT_EQ(body.errorMessage(), QStringLiteral("Could not display file format 'swift'."));
}

// The colour drawn on the character in `column` of `block`; nothing when it keeps the text's own.
std::optional<QRgb> colourAt(const QTextBlock& block, qsizetype column)
{
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (column >= range.start && column < range.start + range.length && range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color().rgba();
    return std::nullopt;
}

// Walks the decoded text beside the document: each LF, CR LF and lone CR is one line break there,
// and every other character sits in its line with the colour of its run.
void expectColoursOnTheirCharacters(const QTextDocument& document, const richtext::AttributedText& highlighted)
{
    const QString& text = highlighted.text();
    QTextBlock block = document.begin();
    qsizetype column = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            ASSERT_EQ(column, block.text().size()) << "a line break at offset " << i;
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            block = block.next();
            column = 0;
            continue;
        }
        ASSERT_TRUE(block.isValid()) << "offset " << i;
        ASSERT_LT(column, block.text().size()) << "offset " << i;
        ASSERT_EQ(block.text().at(column), c) << "offset " << i;
        const auto& color = highlighted.attributesAt(i)->foregroundColor;
        const std::optional<QRgb> expected = color ? std::optional(richtext::toQColor(*color).rgba()) : std::nullopt;
        ASSERT_EQ(colourAt(block, column), expected) << "offset " << i << " '" << QString(c).toStdString() << "'";
        ++column;
    }
    EXPECT_FALSE(block.next().isValid());
}

TEST(TextFileViewerBody, SwiftColoursStayOnTheirCharactersWhateverTheLineEndings)
{
    // LF, CR LF, lone CR and CR CR LF, which decodes to CR LF.
    const QByteArray mixed = "import Foundation\n"
                             "let a = 1\r\n"
                             "var b = \"two\"\r"
                             "// three\r\r\n"
                             "func four() -> Int { 4 }\r\r\n"
                             "\r\r\n"
                             "struct Five { let x: Int }\r"
                             "\n"
                             "let six = \"\"\"\r\r\nsix\r\n\"\"\"\n";
    // The body fills its document in pieces of 32 KiB, each ending after a line feed where it
    // holds one. Lines that end in a lone CR hold none, so here the first piece ends between the
    // two halves of a pair.
    QByteArray crLines;
    while (crLines.size() < 32 * 1024 - 1)
        crLines += "let x = 1 // seven\r";
    crLines.truncate(32 * 1024 - 1);
    crLines += "\r\r\nlet y = \"eight\"\r";

    for (const QByteArray& bytes : {mixed, crLines}) {
        const auto decoded = decodeFileText(bytes, QUrl::fromLocalFile(QStringLiteral("/p/main.swift")));
        ASSERT_TRUE(std::holds_alternative<QString>(decoded));
        const auto shown = content(std::get<QString>(decoded), true);
        TextFileViewerBody body;
        body.resize(500, 300);
        body.show();
        body.showText(QStringLiteral("/p/main.swift"), shown, true);
        ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }));
        QCoreApplication::processEvents();
        expectColoursOnTheirCharacters(*body.textView()->document(), *shown->highlightedSwiftText);
    }
}

TEST(TextFileViewerBody, CtrlFFindsAndRoundsTheEnd)
{
    TextFileViewerBody body;
    body.resize(500, 300);
    body.show();
    body.showText(QStringLiteral("/p/a.txt"), content(QStringLiteral("alpha beta\ngamma beta\n")), false);
    QApplication::setActiveWindow(&body); // shortcuts work in the active window only
    body.textView()->setFocus();
    QTest::keyClick(body.textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(body.findBar()->isVisible());
    QTest::keyClicks(body.findBar()->field(), QStringLiteral("beta"));
    EXPECT_EQ(body.textView()->textCursor().selectionStart(), 6);
    QTest::keyClick(body.findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(body.textView()->textCursor().selectionStart(), 17);
    QTest::keyClick(body.findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(body.textView()->textCursor().selectionStart(), 6);
    QTest::keyClick(body.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(body.textView()->textCursor().selectionStart(), 17);
    body.findBar()->field()->setText(QStringLiteral("delta"));
    EXPECT_FALSE(body.findBar()->findNext());
    QTest::keyClick(body.findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(body.findBar()->isVisible());
}

// What the view copies of all its text.
QString copiedWhole(TextFileViewerBody& body)
{
    body.textView()->selectAll();
    body.textView()->copy();
    return QApplication::clipboard()->text();
}

// Find looks in the text itself, whatever the view lays out in its place: an emoji drawn as a
// picture, a joiner inside a chain too long to be one picture, a match across the place where a
// line too long for one block goes on in the next, and text after CR LF line ends are each found
// and selected whole.
TEST(TextFileViewerBody, FindFindsTheTextsOwnCharacters)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    const QString man = QString::fromUtf8("👨");
    const QString girl = QString::fromUtf8("👧");
    const QString chain = QStringList(40, man).join(QChar(0x200D)) + QChar(0x200D) + girl + QChar(0x200D)
        + QStringList(40, man).join(QChar(0x200D));
    QStringList numbers;
    for (int i = 0; i < 20'000; ++i)
        numbers.push_back(QString::number(i));
    const QString longLine = numbers.join(QLatin1Char(' '));
    const QString source = QStringLiteral("a\r\nb\r\nstart ") + QString::fromUtf8("😀") + QStringLiteral(" end\r\n") + chain
        + QStringLiteral("\n") + longLine + QStringLiteral("\n");
    TextFileViewerBody body;
    body.resize(500, 300);
    body.show();
    body.showText(QStringLiteral("/p/find.txt"), content(source), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }));
    // Where the long line goes on in a block of its own.
    const QTextBlock cut = body.textView()->document()->lastBlock().previous();
    ASSERT_LT(cut.length(), longLine.size()) << "the long line is cut";
    const qsizetype cutAt = source.size() - 1 - cut.length() + 1;
    const QString acrossTheCut = source.mid(cutAt - 4, 9);
    for (const QString& needle : {QString::fromUtf8("t 😀 e"), man + QChar(0x200D) + girl + QChar(0x200D) + man, acrossTheCut,
                                  QStringLiteral("b")}) {
        SCOPED_TRACE(needle.toStdString());
        ASSERT_EQ(source.count(needle), 1);
        body.findBar()->field()->setText(needle);
        ASSERT_TRUE(body.findBar()->findNext());
        body.textView()->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), needle);
    }
    body.findBar()->field()->setText(acrossTheCut);
    ASSERT_TRUE(body.findBar()->findNext());
    EXPECT_EQ(body.textView()->textCursor().selectionEnd() - body.textView()->textCursor().selectionStart(),
              acrossTheCut.size() + 1) << "with the separator of the cut";
}

// How the characters [start, end) of a block are drawn: as wide as what, with how many pixels of
// colour (grey text has none).
struct Drawn {
    double width = 0;
    int coloured = 0;
};

Drawn drawnAt(const QTextDocument& document, const QTextBlock& block, int start, int end)
{
    document.documentLayout()->blockBoundingRect(block); // laid out
    const QTextLine line = block.layout()->lineForTextPosition(start);
    const double x1 = line.cursorToX(start);
    const double x2 = line.cursorToX(end);
    QImage image(QSize(int(std::ceil(line.x() + line.width())) + 1, int(std::ceil(line.height())) + 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    block.layout()->draw(&painter, QPointF(0, -line.y()), {}, QRectF(0, line.y(), image.width(), line.height()));
    painter.end();
    Drawn drawn{x2 - x1, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = int(x1); x < int(std::ceil(x2)) && x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            drawn.coloured += colour.hsvSaturationF() > 0.3 && colour.valueF() > 0.3;
        }
    }
    return drawn;
}

// Each emoji is one colour picture, as wide as any other (the thumb with its skin tone too, with
// no square of the tone beside it), in plain text and in highlighted Swift (whose colours go on
// the text around it), whatever text fonts with outlines for pictographs stand before the colour
// font among the system's fallbacks; the rest keeps the text's monospaced font, and the view
// copies the text as it is. A line too long for one piece of the filling keeps its emoji whole
// where the pieces meet.
TEST(TextFileViewerBody, EmojiAreOneColourPictureEach)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const QString& line = testsupport::emojiLine;
    const QString& heart = testsupport::emojiPieces[1];
    const QString longLine = QString(32 * 1024 - 1, QLatin1Char('x')) + heart; // a piece ends inside it
    const QString source = QStringLiteral("// ") + line + QStringLiteral("\nlet s = 1\n") + longLine + QLatin1Char('\n');
    for (const bool withSymbols : {false, true}) {
        std::optional<testsupport::AddedFont> symbols;
        if (withSymbols) {
            symbols.emplace(testsupport::symbolsFontFile);
            if (!symbols->isAdded())
                GTEST_SKIP() << "fonts-noto-core is not installed";
        }
        for (const bool swift : {false, true}) {
            SCOPED_TRACE(std::string(swift ? "Swift" : "plain") + (withSymbols ? ", with Noto Sans Symbols2" : ""));
            TextFileViewerBody body;
            body.resize(800, 300);
            body.show();
            body.showText(QStringLiteral("/p/emoji.swift"), content(source, swift), swift);
            ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }));
            EXPECT_EQ(copiedWhole(body), source);
            const QTextDocument& document = *body.textView()->document();
            const QTextBlock first = document.firstBlock();
            const auto at = [&](const QString& piece) { return 3 + int(line.lastIndexOf(piece)); }; // the text's "1" after the keycap
            for (const QString& piece : testsupport::textPieces) {
                const QTextLine textLine = first.layout()->lineForTextPosition(at(piece));
                EXPECT_EQ(testsupport::glyphFamiliesByPiece(piece, [&](int start, int end) { return textLine.glyphRuns(at(piece) + start, end - start); }),
                          QStringList{piece + QStringLiteral(": DejaVu Sans Mono")});
            }
            const Drawn grin = drawnAt(document, first, at(testsupport::emojiPieces[0]), at(testsupport::emojiPieces[0]) + 2);
            EXPECT_GT(grin.width, 8);
            for (const QString& piece : testsupport::emojiPieces) {
                const Drawn drawn = drawnAt(document, first, at(piece), at(piece) + int(piece.size()));
                EXPECT_GT(drawn.coloured, 20) << piece.toStdString();
                EXPECT_NEAR(drawn.width, grin.width, 0.5) << piece.toStdString();
            }
            // The end of the long line, in the last block it went in as (the heart as an object).
            const QTextBlock last = document.lastBlock().previous();
            ASSERT_GT(last.length(), heart.size());
            const int lineEnd = last.length() - 1;
            const Drawn lastHeart = drawnAt(document, last, lineEnd - int(heart.size()), lineEnd);
            EXPECT_GT(lastHeart.coloured, 20);
            EXPECT_NEAR(lastHeart.width, grin.width, 0.5);
        }
    }
}

} // namespace

namespace {

// The blocks of the document hold the text in order, a line end between two of them or none (a
// long line cut), the stand-ins that part a cluster too long to lay out whole where they stand;
// Swift colours on their characters.
void expectTheTextInOrder(const QTextDocument& document, const richtext::AttributedText& highlighted, bool coloured)
{
    const QString& text = highlighted.text();
    const QString parted = richtext::partedForLayout(text);
    qsizetype i = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString shown = block.text();
        // The colour of each column (as colourAt finds it, at once for the block).
        std::vector<std::optional<QRgb>> colours(std::size_t(shown.size()));
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            for (int column = range.start; coloured && column < range.start + range.length && column < shown.size(); ++column) {
                if (!colours[std::size_t(column)] && range.format.hasProperty(QTextFormat::ForegroundBrush))
                    colours[std::size_t(column)] = range.format.foreground().color().rgba();
            }
        }
        for (qsizetype column = 0; column < shown.size(); ++column, ++i) {
            ASSERT_LT(i, text.size());
            ASSERT_EQ(shown[column], parted[i]) << "offset " << i;
            if (!coloured)
                continue;
            const auto& color = highlighted.attributesAt(i)->foregroundColor;
            const std::optional<QRgb> expected = color ? std::optional(richtext::toQColor(*color).rgba()) : std::nullopt;
            ASSERT_EQ(colours[std::size_t(column)], expected) << "offset " << i;
        }
        if (i < text.size() && (text[i] == u'\n' || text[i] == u'\r'))
            i += text.mid(i, 2) == QStringLiteral("\r\n") ? 2 : 1;
    }
    EXPECT_EQ(i, text.size());
}

} // namespace

// A line too long to lay out at once goes in as blocks of a bounded size, and a cluster too long
// to lay out whole (a chain of pictographs, a letter under a pile of marks) as its pieces, in
// lines that wrap or end every so many of them: a line to shape, and to paint, is short. Swift
// colours stay on their characters, and what the view copies is the text's own.
TEST(TextFileViewerBody, LongLinesAndOverlongClustersAreLaidOutInBoundedPiecesAndCopiedAsTheText)
{
    const QString man = QString::fromUtf8("👨");
    const QString chain = QStringList(40'000, man).join(QChar(0x200D));
    const QString emojiLine = QString(man).repeated(40'000);
    const QString letters = QStringLiteral("let x = 1 ").repeated(20'000);
    const QString pile = QStringLiteral("a") + QString(200'000, QChar(0x301));
    for (const QString& source : {chain + QLatin1Char('\n'), QStringLiteral("a\r\n") + emojiLine + QStringLiteral("\r\nb"),
                                  letters + QLatin1Char('\n') + letters, QStringLiteral("x ") + pile + QStringLiteral(" y\nz")}) {
        SCOPED_TRACE(source.left(12).toStdString());
        for (const bool swift : {false, true}) {
            const auto shown = content(source, swift);
            TextFileViewerBody body;
            body.resize(500, 300);
            body.show();
            body.showText(QStringLiteral("/p/long.swift"), shown, swift);
            ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
            EXPECT_TRUE(copiedWhole(body) == source);
            const QTextDocument& document = *body.textView()->document();
            EXPECT_GT(document.blockCount(), 3);
            for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
                EXPECT_LE(block.length(), 64 * 1024 + 1); // with its separator
            // The chain wraps: its first block has lines as wide as the view at most, each of a few
            // hundred characters at most.
            const QTextBlock first = document.firstBlock();
            document.documentLayout()->blockBoundingRect(first);
            EXPECT_LE(first.layout()->boundingRect().width(), 500);
            for (int i = 0; i < first.layout()->lineCount(); ++i)
                ASSERT_LE(first.layout()->lineAt(i).textLength(), 2 * richtext::longestClusterLine) << "line " << i;
            expectTheTextInOrder(document, swift ? *shown->highlightedSwiftText : richtext::AttributedText(source), swift);
        }
    }
}

// The characters the document would take for its own structure stay where they stand, and every
// character comes back as the file holds it: a copy of the whole text and what find selects
// equal the text, for frame markers and another noncharacter (which stay on their line, drawn),
// the line and paragraph separators (which may break the line, as Unicode means them) and each
// kind of line end.
TEST(TextFileViewerBody, CopyAndFindGiveBackEveryCharacterAsTheFileHoldsIt)
{
    const struct {
        const char* name;
        QString separator;
        bool staysOnItsLine;
    } cases[] = {
        {"U+FDD0", QString(QChar(0xFDD0)), true}, {"U+FDD1", QString(QChar(0xFDD1)), true},
        {"U+FDD2", QString(QChar(0xFDD2)), true}, {"U+FFFC", QString(QChar(0xFFFC)), true},
        {"U+2028", QString(QChar(0x2028)), false}, {"U+2029", QString(QChar(0x2029)), false},
        {"CR", QStringLiteral("\r"), false},        {"LF", QStringLiteral("\n"), false},
        {"CR LF", QStringLiteral("\r\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString needle = QStringLiteral("left") + c.separator + QStringLiteral("right");
        const QString text = QStringLiteral("before ") + needle + QStringLiteral(" after ") + c.separator + QStringLiteral(" end");
        TextFileViewerBody body;
        body.resize(900, 300);
        body.show();
        body.showText(QStringLiteral("/p/characters.txt"), content(text), false);
        ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }));
        EXPECT_TRUE(copiedWhole(body) == text);
        body.findBar()->field()->setText(needle);
        ASSERT_TRUE(body.findBar()->findNext());
        body.textView()->copy();
        EXPECT_TRUE(QApplication::clipboard()->text() == needle);
        if (!c.staysOnItsLine)
            continue;
        // One line, the character drawn where it stands, as wide as a letter of the font.
        const QTextDocument& document = *body.textView()->document();
        ASSERT_EQ(document.blockCount(), 1);
        const QTextBlock block = document.firstBlock();
        document.documentLayout()->blockBoundingRect(block);
        ASSERT_EQ(block.layout()->lineCount(), 1);
        const QTextLine line = block.layout()->lineAt(0);
        const int at = int(text.indexOf(c.separator));
        EXPECT_NEAR(line.cursorToX(at + 1) - line.cursorToX(at), line.cursorToX(1) - line.cursorToX(0), 0.5);
    }
}

namespace {

// The rows of a document as its view shows them, top down, each with where its text ends (from
// the left margin). A block's first row may be the last of the block above: one row.
struct Row {
    double y = 0;
    double end = 0;
};

std::vector<Row> rowsOf(const QTextDocument& document)
{
    auto* layout = document.documentLayout();
    const double margin = document.documentMargin();
    std::vector<Row> rows;
    double top = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const double height = layout->blockBoundingRect(block).height();
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const Row row{top + line.y(), line.x() - margin + line.naturalTextWidth()};
            if (!rows.empty() && std::abs(rows.back().y - row.y) < 0.5)
                rows.back().end = std::max(rows.back().end, row.end);
            else
                rows.push_back(row);
        }
        top += height;
    }
    return rows;
}

} // namespace

// A line of 76 KB with no space goes in as several blocks and reads as one wrapped line at any
// width: the rows are as many as the line laid out whole has, every one full but the line's last,
// and a resize lays them out so again, also where the view shows the end of the line when it
// happens; find and copy across the cuts give back the text.
TEST(TextFileViewerBody, ALongLineCutIntoBlocksReadsAsOneWrappedLineAtAnyWidth)
{
    const QString line = QString(70'000, QLatin1Char('x')) + QStringLiteral("NEEDLE") + QString(6'000, QLatin1Char('y'));
    const QString text = QStringLiteral("A first line\n") + line + QStringLiteral("\nA last line\n");
    TextFileViewerBody body;
    body.resize(700, 400);
    body.show();
    body.showText(QStringLiteral("/p/long.txt"), content(text), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
    QPlainTextEdit& view = *body.textView();
    const QTextDocument& document = *view.document();
    ASSERT_GT(document.blockCount(), 4) << "the line is cut";
    EXPECT_TRUE(copiedWhole(body) == text);
    const double advance = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('x'));
    for (const int width : {700, 433, 900}) {
        SCOPED_TRACE(width);
        body.resize(width, 400);
        body.findBar()->field()->setText(QStringLiteral("NEEDLE"));
        ASSERT_TRUE(body.findBar()->findNext());
        view.viewport()->grab(); // painted where the line ends, as it is laid out again
        const double available = view.viewport()->width() - 2 * document.documentMargin();
        const int perRow = int(available / advance);
        ASSERT_GT(perRow, 10);
        // The first line, the long line's rows, the last line and the empty one after it.
        const int expected = 1 + (int(line.size()) + perRow - 1) / perRow + 2;
        // What the view shows, as it shows it, and the whole line laid out from its start.
        const auto shownRowsFull = [&] {
            const QImage shown = view.viewport()->grab().toImage();
            const double right = document.documentMargin() + (perRow - 1) * advance;
            int rowEnd = -1; // the rightmost ink of the row of text the pixel rows so far belong to
            for (int y = 0; y < shown.height(); ++y) {
                int end = -1;
                for (int x = shown.width() - 1; x >= 0 && end < 0; --x)
                    end = qGray(shown.pixel(x, y)) < 128 ? x : -1;
                if (end < 0 && rowEnd >= 0 && rowEnd < right)
                    return false; // a row of text that ends early
                rowEnd = end < 0 ? -1 : std::max(rowEnd, end);
            }
            return true;
        };
        EXPECT_TRUE(shownRowsFull());
        const std::vector<Row> rows = rowsOf(document);
        EXPECT_EQ(int(rows.size()), expected);
        for (std::size_t i = 1; i + 3 < rows.size(); ++i)
            ASSERT_GT(rows[i].end, available - advance) << "row " << i << " of " << rows.size();
        view.copy();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("NEEDLE"));
    }
    // Scrolled so that a row two blocks share is the top one, the view paints it whole: the end of
    // the block above, which it paints with that block only, and the beginning of the one below.
    const double margin = document.documentMargin();
    int shared = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.layout()->lineCount() || block.layout()->lineAt(0).x() < margin + 4 * advance)
            continue;
        ++shared;
        view.verticalScrollBar()->setValue(block.firstLineNumber());
        const QImage shown = view.viewport()->grab().toImage();
        const QTextLine first = block.layout()->lineAt(0);
        const int y = int(first.ascent() - QFontMetricsF(view.font()).xHeight() / 2); // the top row, through its letters
        const auto inked = [&](double from, double to) {
            for (int x = int(from); x < int(to); ++x) {
                if (qGray(shown.pixel(x, y)) < 128)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(inked(margin, margin + 2 * advance)) << "the end of the block above, at " << block.blockNumber();
        EXPECT_TRUE(inked(first.x(), first.x() + 2 * advance)) << "the beginning of the block, at " << block.blockNumber();
    }
    EXPECT_GT(shared, 0);
}

// Another file shown while the view's cursor stands far into a long line: the new document, whose
// first piece is shorter, is laid out from where the cursor can stand in it.
TEST(TextFileViewerBody, AnotherFileShownWhileTheCursorStandsFarIntoALongLine)
{
    const QString longLine = QString(70'000, QLatin1Char('x')) + QStringLiteral("NEEDLE") + QStringLiteral("\n");
    TextFileViewerBody body;
    body.resize(700, 400);
    body.show();
    body.showText(QStringLiteral("/p/long.txt"), content(longLine), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
    body.findBar()->field()->setText(QStringLiteral("NEEDLE"));
    ASSERT_TRUE(body.findBar()->findNext());
    const QString other = QString(200'000, QLatin1Char('y')) + QStringLiteral("\n");
    body.showText(QStringLiteral("/p/other.txt"), content(other), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
    EXPECT_TRUE(copiedWhole(body) == other);
}

// A new version of a file shown far into a long line cut into many blocks keeps the rows shown
// where they were, and the selection: at once, and laid out as the whole line once the blocks
// above them are.
TEST(TextFileViewerBody, ANewVersionKeepsTheRowsShownFarIntoALongLine)
{
    const auto version = [](QChar tail) {
        return QString(70'000, QLatin1Char('x')) + QStringLiteral("NEEDLE") + QString(6'000, tail) + QStringLiteral("\n");
    };
    TextFileViewerBody body;
    body.resize(700, 400);
    body.show();
    body.showText(QStringLiteral("/p/long.txt"), content(version(QLatin1Char('y'))), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
    body.findBar()->field()->setText(QStringLiteral("NEEDLE"));
    ASSERT_TRUE(body.findBar()->findNext());
    QPlainTextEdit& view = *body.textView();
    const QRect shown = view.cursorRect();
    ASSERT_TRUE(view.viewport()->rect().intersects(shown));
    body.showText(QStringLiteral("/p/long.txt"), content(version(QLatin1Char('z'))), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
    EXPECT_TRUE(view.viewport()->rect().intersects(view.cursorRect()));
    view.viewport()->grab();
    // Where it was, as the edit scrolls by rows: to the pixel but for how it rounds an offset.
    const auto inPlace = [&] {
        const QRect now = view.cursorRect();
        return now.x() == shown.x() && std::abs(now.y() - shown.y()) <= 1;
    };
    EXPECT_TRUE(waitUntil(inPlace, 30000));
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("NEEDLE"));
}

namespace {

// Where the last line of a block laid out ends, from the left edge of the view.
double lineEnd(const QTextBlock& block)
{
    const QTextLine last = block.layout()->lineAt(block.layout()->lineCount() - 1);
    return last.x() + last.naturalTextWidth();
}

// A long line of words of every length (some wider than any row), runs of spaces, tabs, no-break
// spaces, punctuation a line breaks after, letters with marks and with an overhang on the right,
// characters no font holds, emoji, and an emoji with a mark the emoji font lacks (text in another
// font than the document's, not a picture).
QString mixedLine(int words)
{
    const QStringList pieces = {QStringLiteral("a"),           QStringLiteral("word"),       QStringLiteral("  "),
                                QStringLiteral("\t"),          QStringLiteral("x\u00A0y"),   QStringLiteral("well-known"),
                                QStringLiteral("path/to/it"),  QStringLiteral("(call)"),     QStringLiteral("e\u0301te\u0301"),
                                QStringLiteral("\u010F\u010F"), QStringLiteral("\u4E2D\u6587"), QString::fromUtf8("😀"),
                                QString::fromUtf8("😀\u0301"), QString(150, QLatin1Char('z'))};
    QString line;
    std::uint32_t seed = 7;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1103515245 + 12345;
        line += pieces[int((seed >> 16) % std::uint32_t(pieces.size()))] + QLatin1Char(' ');
    }
    return line;
}

} // namespace

// The rows of a line cut into blocks are worked out before its blocks are laid out: each block is
// counted for the scroll bar with the rows that laying it out gives it (words, spaces, tabs, marks,
// characters no font holds, emoji), and a block that goes on on the last row of the one above
// begins there where that one's text ends, at any width; a copy gives back the line.
TEST(TextFileViewerBody, ALongLinesRowsAreCountedBeforeItsBlocksAreLaidOut)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    const QString line = mixedLine(9000);
    const QString text = QStringLiteral("first\n") + line + QStringLiteral("\nlast\n");
    TextFileViewerBody body;
    body.resize(700, 400);
    body.show();
    body.showText(QStringLiteral("/p/mixed.txt"), content(text), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
    EXPECT_TRUE(copiedWhole(body) == text);
    const QTextDocument& document = *body.textView()->document();
    ASSERT_GT(document.blockCount(), 4) << "the line is cut";
    for (const int width : {700, 433, 300, 911}) {
        SCOPED_TRACE(width);
        body.resize(width, 400);
        QCoreApplication::processEvents();
        std::vector<int> counted;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            counted.push_back(block.lineCount());
        const double available = body.textView()->viewport()->width() - 2 * document.documentMargin();
        int joined = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            document.documentLayout()->blockBoundingRect(block);
            EXPECT_EQ(block.lineCount(), counted[std::size_t(block.blockNumber())]) << "block " << block.blockNumber();
            const QTextLine first = block.layout()->lineAt(0);
            if (first.x() > document.documentMargin()) {
                ++joined;
                EXPECT_NEAR(first.x(), lineEnd(block.previous()), 1.0 / 64) << "block " << block.blockNumber();
            }
            // Within the width, but for how far a glyph's ink may reach past its advance.
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QTextLine row = block.layout()->lineAt(i);
                EXPECT_LE(row.x() - document.documentMargin() + row.naturalTextWidth(), available + 2)
                    << "block " << block.blockNumber() << ", line " << i;
            }
        }
        EXPECT_GT(joined, 0);
    }
}

namespace {

// A JSON array of objects on one line, of about `bytes`.
QString oneLineJson(qsizetype bytes)
{
    QString json = QStringLiteral("[");
    for (int i = 0; json.size() < bytes; ++i)
        json += QStringLiteral("{\"id\":%1,\"name\":\"item number %1\",\"tags\":[\"alpha\",\"beta\"]},").arg(i);
    json.back() = u']';
    return json;
}

// The blocks of a document laid out, and those the view shows: from the one holding its top row to
// the one holding its bottom row (the edit scrolls by rows).
struct LaidOut {
    int blocks = 0;
    int shown = 0;
};

LaidOut laidOut(QPlainTextEdit& view)
{
    LaidOut counted;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        counted.blocks += block.layout()->lineCount() > 0;
    const int top = view.verticalScrollBar()->value();
    const int rows = view.viewport()->height() / view.fontMetrics().lineSpacing() + 1;
    const QTextDocument& document = *view.document();
    const QTextBlock last = document.findBlockByLineNumber(std::min(top + rows, document.lineCount() - 1));
    counted.shown = last.blockNumber() - document.findBlockByLineNumber(top).blockNumber() + 1;
    return counted;
}

} // namespace

// After a resize, a file of one long line lays out the blocks of the rows in view, the block whose
// end shares their first row, and the end of the document, which the edit measures for its scroll
// bar (the last block, short here, and the one above it, with the block whose end that one's first
// row shares), and nothing more, however long it is left to: at its end and at its top.
TEST(TextFileViewerBody, AfterAResizeOnlyTheRowsInViewAreLaidOut)
{
    const QString text = oneLineJson(2'000'000);
    TextFileViewerBody body;
    body.resize(700, 400);
    body.show();
    body.showText(QStringLiteral("/p/data.json"), content(text), false);
    ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
    QPlainTextEdit& view = *body.textView();
    ASSERT_GT(view.document()->blockCount(), 20) << "the line is cut";
    QApplication::setActiveWindow(&body);
    view.setFocus();
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home}) {
        SCOPED_TRACE(key == Qt::Key_End ? "at the end" : "at the top");
        QTest::keyClick(&view, key, Qt::ControlModifier);
        EXPECT_EQ(view.textCursor().atEnd(), key == Qt::Key_End);
        EXPECT_TRUE(view.viewport()->rect().intersects(view.cursorRect())) << "the cursor in view";
        body.resize(body.width() == 700 ? 523 : 700, 400);
        QTest::qWait(1000); // time for any work still to come
        const LaidOut counted = laidOut(view);
        EXPECT_LE(counted.blocks, counted.shown + 3);
    }
}

// A line too long for one block is cut after a space near where the block is full, and where it
// has none, between characters: no word of a line of words is cut, and no emoji of a line of emoji
// (each block begins with the picture of one).
TEST(TextFileViewerBody, ALongLineIsCutAfterASpaceOrBetweenCharacters)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const QString words = QStringLiteral("some words of a line ").repeated(5000);
    const QString pictures = QString::fromUtf8("👨").repeated(5000);
    for (const QString& line : {words, pictures}) {
        SCOPED_TRACE(line.left(4).toStdString());
        TextFileViewerBody body;
        body.resize(700, 400);
        body.show();
        body.showText(QStringLiteral("/p/line.txt"), content(line), false);
        ASSERT_TRUE(waitUntil([&] { return !body.isFilling(); }, 60000));
        EXPECT_TRUE(copiedWhole(body) == line);
        const QTextDocument& document = *body.textView()->document();
        ASSERT_GT(document.blockCount(), 3) << "the line is cut";
        for (QTextBlock block = document.begin().next(); block.isValid(); block = block.next()) {
            const QString above = block.previous().text();
            if (line == words)
                EXPECT_EQ(above.back(), u' ') << "block " << block.blockNumber();
            else
                EXPECT_EQ(block.text().front(), QChar(QChar::ObjectReplacementCharacter)) << "block " << block.blockNumber();
        }
    }
}
