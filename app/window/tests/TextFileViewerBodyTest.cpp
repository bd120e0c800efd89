#include "window/TextFileViewerBody.h"

#include "window/GrammarCodeHighlighter.h"

#include "textviewer/FileTextDecoding.h"
#include "textviewer/LaidOutText.h"
#include "textviewer/TextRows.h"
#include "textviewer/view/TextView.h"

#include "GreedyRows.h"

#include "richtext/EmojiPresentation.h"
#include "richtext/gui/EmojiPicture.h"
#include "richtext/gui/QtConversions.h"

#include <testsupport/AddedFont.h>
#include <testsupport/EventLoop.h>
#include <testsupport/GlyphRuns.h>
#include <testsupport/QtPrinting.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <optional>
#include <set>

using namespace quillora;
using namespace textviewer;
using testsupport::waitUntil;

namespace {

std::shared_ptr<const FileViewerContent> content(const QString& text, bool swift = false)
{
    auto made = std::make_shared<FileViewerContent>();
    made->text = LineIndexedText::fromString(text);
    if (swift)
        made->highlightedSwiftText = TextColours::of(GrammarCodeHighlighter(mdview::ColorScheme::light).highlight(text), made->text->bytes());
    return made;
}

QString numberedLines(int count, const QString& tail = {})
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1 of a long text that wraps in narrow windows\n").arg(i);
    return text + tail;
}

// What the view copies of all its text.
QString copiedWhole(TextFileViewerBody& body)
{
    body.textView()->selectAll();
    body.textView()->copy();
    return QApplication::clipboard()->text();
}

// Where the rows of a line start, as counted; each laid out to be drawn starts there too.
std::vector<qsizetype> rowStarts(TextRows& rows, qsizetype line)
{
    const std::vector<qsizetype> starts = rows.rowStarts(line);
    for (std::size_t row = 0; row < starts.size(); ++row)
        EXPECT_EQ(rows.row({line, qsizetype(row)})->start, starts[row]) << "row " << row;
    return starts;
}

// Paints the view as it is, and lets queued updates of its scroll bar run.
void paint(TextView& view)
{
    view.viewport()->grab();
    QCoreApplication::processEvents();
}

TEST(TextFileViewerBody, ALargeTextIsHeldOnceAndShownAtOnceFromItsTop)
{
    TextFileViewerBody body;
    body.resize(500, 400);
    body.show();
    const QString text = numberedLines(100'000); // 5 MB
    const auto shown = content(text);
    body.showText(QStringLiteral("/p/big.txt"), shown, false);
    TextView& view = *body.textView();
    paint(view);
    // The content's own text, not a copy of it.
    EXPECT_EQ(view.sharedText().get(), shown->text.get());
    ASSERT_FALSE(view.drawnRows().empty());
    EXPECT_EQ(view.drawnRows().front().start, 0);
    EXPECT_EQ(view.drawnRows().front().top, TextView::margin);
    EXPECT_LT(view.keptLayouts(), 30u) << "only the lines in view are laid out";
    EXPECT_TRUE(copiedWhole(body) == text);
}

// A new version of the file shown keeps the row at the top where the text before it is the same
// (else the same row of the same line, as far as the new text has one, never a page of nothing),
// and the selection only where it and all before it are the same; another file starts at its top.
TEST(TextFileViewerBody, ANewVersionKeepsThePlaceAndTheSelectionWhereTheTextBeforeThemIsTheSame)
{
    const QString first = numberedLines(3000);
    const qsizetype size = first.toUtf8().size();
    const struct {
        const char* name;
        QString text;
        qsizetype sameAsBefore;
        bool selectionKept;
    } cases[] = {
        {"lines added at the end", first + QStringLiteral("one more line\n"), size, true},
        {"a line changed between the selection and the top", QString(first).replace(5000, 4, QStringLiteral("LINE")), 5000, true},
        {"a line added above both", QStringLiteral("a first line\n") + first, 0, false},
        {"the selected text changed", QString(first).replace(1005, 2, QStringLiteral("XY")), 1005, false},
        {"shorter, ending above the top", numberedLines(1000), qsizetype(numberedLines(1000).size()), true},
        {"shorter, rewritten whole", numberedLines(50).toUpper(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFileViewerBody body;
        body.resize(500, 300);
        body.show();
        body.showText(QStringLiteral("/p/log.txt"), content(first), false);
        TextView& view = *body.textView();
        paint(view);
        view.setSelection(1000, 1010);
        const QString selected = view.selectedText();
        view.verticalScrollBar()->setValue(1200);
        paint(view);
        const qsizetype topLine = view.topLine();
        const qsizetype topRow = view.topRow();
        const qsizetype topStart = view.drawnRows().front().start;

        auto next = std::make_shared<FileViewerContent>(*content(c.text));
        next->sameAsBefore = c.sameAsBefore;
        body.showText(QStringLiteral("/p/log.txt"), next, false);
        paint(view);
        ASSERT_FALSE(view.drawnRows().empty());
        if (topStart < c.sameAsBefore) {
            EXPECT_EQ(view.drawnRows().front().start, topStart);
        } else if (topLine < view.text().lineCount() - 200) {
            EXPECT_EQ(view.topLine(), topLine);
            EXPECT_EQ(view.topRow(), topRow);
        } else {
            // Shorter: its end at the bottom, the view full of its rows.
            EXPECT_TRUE(view.isAtEnd());
            EXPECT_GT(view.drawnRows().size(), 5u);
        }
        if (c.selectionKept) {
            EXPECT_EQ(view.anchor(), 1000);
            EXPECT_EQ(view.position(), 1010);
        } else {
            EXPECT_FALSE(view.hasSelection());
        }
        EXPECT_TRUE(!view.hasSelection() || view.selectedText() == selected);

        // Another file starts at its top, with nothing selected.
        view.setSelection(10, 20);
        body.showText(QStringLiteral("/p/other.txt"), content(first), false);
        paint(view);
        EXPECT_EQ(view.verticalScrollBar()->value(), 0);
        EXPECT_FALSE(view.hasSelection());
    }
}

// Counts the paints of what it watches.
struct PaintCount : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// Scrolling down by keys, by a selection dragged below the view and to a match of find stops where
// the end of the text shows at the bottom: a text that fits stays at its top, a long one at its
// end, with no blank page after its last row.
TEST(TextFileViewerBody, ScrollingDownStopsAtTheEndOfTheText)
{
    const struct {
        const char* name;
        QString text;
        QString lastLine;
    } cases[] = {
        {"fits", numberedLines(3), QStringLiteral("line 2 of")},
        {"longer than the view", numberedLines(3000), QStringLiteral("line 2999 of")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFileViewerBody body;
        body.resize(500, 300);
        body.show();
        body.showText(QStringLiteral("/p/a.txt"), content(c.text), false);
        TextView& view = *body.textView();
        view.scrollToEnd();
        paint(view);
        ASSERT_TRUE(view.isAtEnd());
        const qsizetype endTop = view.drawnRows().front().start;
        const auto pressed = [&](Qt::Key key) {
            QTest::keyClick(&view, key);
            paint(view);
            EXPECT_TRUE(view.isAtEnd());
            EXPECT_EQ(view.drawnRows().front().start, endTop);
        };
        pressed(Qt::Key_PageDown);
        pressed(Qt::Key_Down);
        // A selection dragged below the view, held there while it scrolls (it paints at each step).
        PaintCount paints;
        view.viewport()->installEventFilter(&paints);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(100, 40));
        const QPointF below(100, view.viewport()->height() + 30);
        QMouseEvent move(QEvent::MouseMove, below, view.viewport()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        paints.count = 0;
        EXPECT_TRUE(waitUntil([&] { return paints.count >= 10; }));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(100, view.viewport()->height() - 1));
        paint(view);
        EXPECT_TRUE(view.isAtEnd());
        EXPECT_EQ(view.drawnRows().front().start, endTop);
        // A match in the last line found from the top.
        view.scrollToTop();
        view.setSelection(0, 0);
        paint(view);
        ASSERT_TRUE(view.find(c.lastLine, false));
        paint(view);
        EXPECT_EQ(view.drawnRows().front().start, endTop);
    }
}

// A new version that only adds lines (a log written to) grows the text shown in place: the view
// lays out only what it adds, keeps the place and the selection, and follows the end when it was
// there.
TEST(TextFileViewerBody, AnAppendedTextShowsItsNewLinesKeepingPlaceAndSelection)
{
    TextFileViewerBody body;
    body.resize(500, 300);
    body.show();
    auto shown = std::make_shared<FileViewerContent>();
    shown->text = LineIndexedText::fromString(numberedLines(3000));
    body.showText(QStringLiteral("/p/log.txt"), shown, false);
    TextView& view = *body.textView();
    paint(view);
    view.setSelection(2000, 2100);
    view.verticalScrollBar()->setValue(1500);
    paint(view);
    const qsizetype topStart = view.drawnRows().front().start;
    const int scroll = view.verticalScrollBar()->value();
    const auto append = [&](const QString& more, bool painted = true) {
        auto next = std::make_shared<FileViewerContent>(*shown);
        next->appendedAt = next->text->size();
        next->text->append(more.toUtf8());
        body.showText(QStringLiteral("/p/log.txt"), next, false);
        shown = next;
        if (painted)
            paint(view);
    };
    append(QStringLiteral("the first line added\n"));
    EXPECT_EQ(view.sharedText().get(), shown->text.get());
    EXPECT_EQ(view.drawnRows().front().start, topStart);
    EXPECT_EQ(view.verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view.anchor(), 2000);
    EXPECT_EQ(view.position(), 2100);

    // At the end, the view follows it.
    QApplication::setActiveWindow(&body);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    paint(view);
    ASSERT_TRUE(view.isAtEnd());
    view.setSelection(2000, 2100);
    // Lines of one row and of several, which the view counts anew.
    const QString wrapping = QStringLiteral(" that goes on long enough to wrap into rows below at this width").repeated(3);
    for (int i = 0; i < 4; ++i) {
        const QString added = QStringLiteral("line %1 added at the end").arg(i) + (i % 2 ? wrapping : QString());
        append(added + QLatin1Char('\n'));
        EXPECT_TRUE(view.isAtEnd()) << i;
        const auto& rows = view.drawnRows();
        ASSERT_GE(rows.size(), 2u);
        EXPECT_TRUE(added.endsWith(view.text().text(rows[rows.size() - 2].start, rows[rows.size() - 2].end))) << i;
    }
    EXPECT_EQ(view.selectedText(), view.text().text(2000, 2100));
    // A line added to in place goes on where it was: the text ends without a line end.
    append(QStringLiteral("a line being "));
    append(QStringLiteral("written"));
    EXPECT_TRUE(view.text().toString().endsWith(QStringLiteral("\na line being written")));
    EXPECT_EQ(view.text().text(view.drawnRows().back().start, view.drawnRows().back().end), QStringLiteral("a line being written"));
    // Lines added one after another with no paint between them (the window hidden) are followed too.
    for (int i = 0; i < 20; ++i)
        append(QStringLiteral("\nline %1 added unseen").arg(i), false);
    paint(view);
    EXPECT_TRUE(view.isAtEnd());
    EXPECT_EQ(view.text().text(view.drawnRows().back().start, view.drawnRows().back().end), QStringLiteral("line 19 added unseen"));
}

// The colour of the character at byte `offset` as its row's layout formats it; none for the text's own.
std::optional<QRgb> colourAt(TextRows& rows, qsizetype offset)
{
    const auto place = rows.placeOf(offset);
    const auto row = rows.row(*place);
    const int position = row->text->positionOf(offset - row->byteBase);
    for (const QTextLayout::FormatRange& range : row->layout->formats())
        if (position >= range.start && position < range.start + range.length && range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color().rgba();
    return std::nullopt;
}

// Swift colours stay on their characters, whatever the line endings (LF, CR LF, lone CR and
// CR CR LF, which decodes to CR LF), in short lines and in a long line filled row by row.
TEST(TextFileViewerBody, SwiftColoursStayOnTheirCharacters)
{
    const QByteArray mixed = "import Foundation\n"
                             "let a = 1\r\n"
                             "var b = \"two\"\r"
                             "// three\r\r\n"
                             "func four() -> Int { 4 }\r\r\n"
                             "\r\r\n"
                             "struct Five { let x: Int }\r"
                             "\n"
                             "let six = \"\"\"\r\r\nsix\r\n\"\"\"\n";
    const QByteArray longLine = QByteArray("let x = [") + QByteArray("1, \"two\", three, ").repeated(1000) + "]\n";
    for (const QByteArray& bytes : {mixed, longLine}) {
        const auto decoded = decodeFileText(bytes, QStringLiteral("swift"));
        ASSERT_TRUE(std::holds_alternative<QString>(decoded));
        const QString text = std::get<QString>(decoded);
        const auto highlighted = GrammarCodeHighlighter(mdview::ColorScheme::light).highlight(text);
        const auto lines = LineIndexedText::fromString(text);
        const auto colours = std::make_shared<TextColours>(TextColours::of(highlighted, lines->bytes()));
        TextRows rows(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
        rows.setText(lines, colours);
        rows.setWidth(500);
        std::set<QRgb> seen;
        qsizetype byte = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate();
            const qsizetype length = QStringView(text).sliced(i, pair ? 2 : 1).toUtf8().size();
            if (text[i] != u'\n' && text[i] != u'\r') {
                const auto& color = highlighted.attributesAt(i)->foregroundColor;
                const std::optional<QRgb> expected = color ? std::optional(richtext::toQColor(*color).rgba()) : std::nullopt;
                ASSERT_EQ(colourAt(rows, byte), expected) << "offset " << i;
                if (expected)
                    seen.insert(*expected);
            }
            byte += length;
            i += pair;
        }
        EXPECT_GE(seen.size(), 3u);
    }
}

TEST(TextFileViewerBody, SwiftColoursShowAndErrorsReplaceThem)
{
    TextFileViewerBody body;
    body.resize(500, 300);
    body.show();
    const QString source = QStringLiteral("import Foundation\nlet answer = 42 // the answer\nprint(\"hi\")\n");
    body.showText(QStringLiteral("/p/main.swift"), content(source, true), true);
    const QImage shown = body.textView()->viewport()->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (QColor(shown.pixel(x, y)).hsvSaturationF() > 0.5)
                colours.insert(shown.pixel(x, y) & 0xF0F0F0);
    EXPECT_GE(colours.size(), 2u) << "coloured text";

    body.showError(QStringLiteral("/p/main.swift"), QStringLiteral("Could not display file format 'swift'."));
    EXPECT_TRUE(body.isShowingError());
    EXPECT_EQ(body.errorMessage(), QStringLiteral("Could not display file format 'swift'."));
    // The text stays behind the message, for the same file's way back.
    EXPECT_EQ(body.textView()->text().toString(), source);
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
    EXPECT_EQ(body.textView()->selectionStart(), 6);
    QTest::keyClick(body.findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(body.textView()->selectionStart(), 17);
    QTest::keyClick(body.findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(body.textView()->selectionStart(), 6);
    QTest::keyClick(body.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(body.textView()->selectionStart(), 17);
    body.findBar()->field()->setText(QStringLiteral("delta"));
    EXPECT_FALSE(body.findBar()->findNext());
    QTest::keyClick(body.findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(body.findBar()->isVisible());
}

// Find looks in the text itself, whatever the view lays out in its place: an emoji drawn as a
// picture, a joiner inside a chain too long to be one picture, a match across the place where a
// long line goes on in another row, text after CR LF line ends, letters whose case changes
// their length in UTF-8; each is found, selected whole and shown.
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
        + QStringLiteral("\nİstanbul ſt\n") + longLine + QStringLiteral("\n");
    TextFileViewerBody body;
    body.resize(500, 300);
    body.show();
    body.showText(QStringLiteral("/p/find.txt"), content(source), false);
    TextView& view = *body.textView();
    for (const QString& needle : {QString::fromUtf8("t 😀 e"), man + QChar(0x200D) + girl + QChar(0x200D) + man,
                                  QStringLiteral("19997 19998"), QStringLiteral("b\r\nst"), QStringLiteral("İstanbul")}) {
        SCOPED_TRACE(needle.toStdString());
        ASSERT_EQ(source.count(needle), 1);
        body.findBar()->field()->setText(needle);
        ASSERT_TRUE(body.findBar()->findNext());
        view.copy();
        EXPECT_EQ(QApplication::clipboard()->text(), needle);
        // Shown, once the rows up to it are laid out (far into a long line, in slices).
        EXPECT_TRUE(waitUntil([&] {
            paint(view);
            return !view.rectOf(view.selectionStart()).isEmpty();
        }, 30000));
    }
}

// Each emoji is one colour picture, as wide as any other, in plain text and in highlighted Swift;
// the rest keeps the text's monospaced font, and the view copies the text as it is. In a long line
// too, across its rows.
TEST(TextFileViewerBody, EmojiAreOneColourPictureEach)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const QString& line = testsupport::emojiLine;
    const QString source = QStringLiteral("// ") + line + QStringLiteral("\nlet s = 1\n") + (line + QLatin1Char(' ')).repeated(400)
        + QLatin1Char('\n');
    for (const bool swift : {false, true}) {
        SCOPED_TRACE(swift ? "Swift" : "plain");
        TextFileViewerBody body;
        body.resize(800, 300);
        body.show();
        body.showText(QStringLiteral("/p/emoji.swift"), content(source, swift), swift);
        EXPECT_TRUE(copiedWhole(body) == source);
        TextRows rows(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
        const auto shown = body.content();
        rows.setText(shown->text, swift ? std::make_shared<TextColours>(*shown->highlightedSwiftText) : nullptr);
        rows.setWidth(700);
        for (const qsizetype lineStart : {qsizetype(0), shown->text->lineStart(2) + 20 * (line.toUtf8().size() + 1)}) {
            const qsizetype at = lineStart + (lineStart == 0 ? 3 : 0);
            const auto row = rows.row(*rows.placeOf(at));
            ASSERT_TRUE(row);
            QImage image(QSize(800, int(std::ceil(row->height)) + 2), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            row->layout->draw(&painter, QPointF(0, -row->line.y()), {}, QRectF(0, 0, 800, row->height));
            for (const LaidOutText::Emoji& e : row->text->emoji) {
                if (e.position >= row->line.textStart() && e.position < row->line.textStart() + row->line.textLength())
                    richtext::drawEmojiPicture(painter, QPointF(row->line.cursorToX(e.position), row->line.ascent()),
                                               rows.emojiFace().picture(e.cluster));
            }
            painter.end();
            double grin = -1;
            qsizetype pieceAt = at;
            for (const QString& piece : testsupport::emojiPieces) {
                const int from = row->text->positionOf(pieceAt - row->byteBase);
                const int to = row->text->positionOf(pieceAt + piece.toUtf8().size() - row->byteBase);
                const double x1 = row->line.cursorToX(from);
                const double x2 = row->line.cursorToX(to);
                int coloured = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = int(x1); x < int(std::ceil(x2)); ++x)
                        coloured += QColor(image.pixel(x, y)).hsvSaturationF() > 0.3 && QColor(image.pixel(x, y)).valueF() > 0.3;
                EXPECT_GT(coloured, 20) << piece.toStdString();
                if (grin < 0)
                    grin = x2 - x1;
                EXPECT_NEAR(x2 - x1, grin, 0.5) << piece.toStdString();
                pieceAt += piece.toUtf8().size() + 1;
            }
            // The text pieces keep the monospaced font.
            for (const QString& piece : testsupport::textPieces) {
                const int from = row->text->positionOf(pieceAt - row->byteBase);
                EXPECT_EQ(testsupport::glyphFamiliesByPiece(piece, [&](int start, int end) { return row->line.glyphRuns(from + start, end - start); }),
                          QStringList{piece + QStringLiteral(": DejaVu Sans Mono")});
                pieceAt += piece.toUtf8().size() + 1;
            }
        }
    }
}

// A cluster too long to lay out whole (a chain of pictographs, a letter under a pile of marks), a
// line of emoji and a line of 400 KB are laid out in bounded pieces: no layout holds more than a
// few thousand characters, and a row of a cluster's pieces holds a few hundred at most; a copy
// gives back the text.
TEST(TextFileViewerBody, LongLinesAndOverlongClustersAreLaidOutInBoundedPieces)
{
    const QString man = QString::fromUtf8("👨");
    const QString chain = QStringList(40'000, man).join(QChar(0x200D));
    const QString emojiLine = QString(man).repeated(40'000);
    const QString letters = QStringLiteral("let x = 1 ").repeated(40'000);
    const QString pile = QStringLiteral("a") + QString(200'000, QChar(0x301));
    for (const QString& source : {chain + QLatin1Char('\n'), QStringLiteral("a\r\n") + emojiLine + QStringLiteral("\r\nb"),
                                  letters + QLatin1Char('\n') + letters, QStringLiteral("x ") + pile + QStringLiteral(" y\nz")}) {
        SCOPED_TRACE(source.left(12).toStdString());
        TextFileViewerBody body;
        body.resize(500, 300);
        body.show();
        body.showText(QStringLiteral("/p/long.txt"), content(source), false);
        EXPECT_TRUE(copiedWhole(body) == source);
        TextView& view = *body.textView();
        for (const bool atEnd : {false, true}) {
            if (atEnd)
                view.scrollToEnd();
            QTRY_VERIFY_WITH_TIMEOUT((paint(view), !atEnd || view.isAtEnd()), 60000);
            TextRows rows(view.font());
            rows.setText(view.sharedText(), nullptr);
            rows.setWidth(view.rowWidth());
            for (const TextView::DrawnRow& drawn : view.drawnRows()) {
                const auto row = rows.row({drawn.line, drawn.row});
                ASSERT_TRUE(row);
                EXPECT_EQ(row->start, drawn.start);
                EXPECT_LE(row->text->text.size(), 4096);
                EXPECT_LE(row->line.textLength(), 2 * richtext::longestClusterLine);
            }
        }
    }
}

// Every character comes back as the file holds it: a copy of the whole text and what find selects
// equal the text, for frame markers and other noncharacters, the object replacement character
// (which stay on their line, drawn as wide as a letter), the line and paragraph separators (which
// may break the line, as Unicode means them), control characters and each kind of line end.
TEST(TextFileViewerBody, CopyAndFindGiveBackEveryCharacterAsTheFileHoldsIt)
{
    const struct {
        const char* name;
        QString separator;
        bool staysOnItsLine;
    } cases[] = {
        {"U+FDD0", QString(QChar(0xFDD0)), true}, {"U+FDD1", QString(QChar(0xFDD1)), true},
        {"U+FDD2", QString(QChar(0xFDD2)), true}, {"U+FFFC", QString(QChar(0xFFFC)), true},
        {"U+0001", QString(QChar(0x01)), true},   {"ESC", QString(QChar(0x1B)), true},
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
        EXPECT_TRUE(copiedWhole(body) == text);
        body.findBar()->field()->setText(needle);
        ASSERT_TRUE(body.findBar()->findNext());
        body.textView()->copy();
        EXPECT_TRUE(QApplication::clipboard()->text() == needle);
        paint(*body.textView());
        if (!c.staysOnItsLine)
            continue;
        // One row, the character drawn where it stands, as wide as a letter of the font.
        TextView& view = *body.textView();
        ASSERT_EQ(view.drawnRows().size(), 1u);
        const int at = int(text.indexOf(c.separator));
        const qsizetype byte = text.first(at).toUtf8().size();
        const int width = view.rectOf(byte + c.separator.toUtf8().size()).x() - view.rectOf(byte).x();
        EXPECT_NEAR(width, view.rectOf(1).x() - view.rectOf(0).x(), 1);
    }
}

// The fonts of the scripts of the table below, which the test fonts lack; none: skip.
struct ScriptFonts {
    ScriptFonts()
    {
        for (const char* name : {"NotoSansThai-Regular.ttf", "NotoSansDevanagari-Regular.ttf", "NotoSansHebrew-Regular.ttf",
                                 "NotoNaskhArabic-Regular.ttf"})
            fonts.push_back(std::make_unique<testsupport::AddedFont>(QStringLiteral("/usr/share/fonts/truetype/noto/") + QLatin1String(name)));
        fonts.push_back(std::make_unique<testsupport::AddedFont>(testsupport::colourEmojiFontFile));
    }
    bool added() const
    {
        return std::all_of(fonts.begin(), fonts.end(), [](const auto& font) { return font->isAdded(); });
    }
    std::vector<std::unique_ptr<testsupport::AddedFont>> fonts;
};

// Text of each script and shape a long line may be of, repeated into it.
struct LineCase {
    const char* name;
    QString piece;
};

const std::vector<LineCase>& lineCases()
{
    static const std::vector<LineCase> cases = {
        {"Latin", QStringLiteral("The quick brown fox jumps over the lazy dog, well-known (call) path/to/it \"quoted\"; ")},
        {"Latin without spaces", QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789+/=")},
        {"JSON without spaces", QStringLiteral("{\"key12\":\"value12\",\"tags\":[\"alpha\",\"beta\"],\"n\":-1.5e3},")},
        {"JSON", QStringLiteral("{\"id\":12,\"name\":\"item number 12\",\"tags\":[\"alpha\",\"beta\"],\"url\":\"https://example.com/i/95028\"},")},
        {"Base64", QStringLiteral("TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu+/AB09xyz==")},
        {"CJK", QString::fromUtf8("中文的文字排版没有空格，标点符号也要处理。日本語のテキストも、かなと漢字。")},
        {"Devanagari", QString::fromUtf8("हिन्दी भाषा में संयुक्ताक्षर क्षत्रिय ज्ञान श्री और द्वितीय शब्द हैं। ")},
        {"Devanagari vowel signs", QString::fromUtf8("कि ")},
        {"Thai", QString::fromUtf8("ภาษาไทยไม่มีการเว้นวรรคระหว่างคำ แต่เว้นวรรคระหว่างประโยค สวัสดีครับ ")},
        {"Hebrew", QString::fromUtf8("עברית נכתבת מימין לשמאל, ויש בה מילים רבות ושונות. ")},
        {"Arabic", QString::fromUtf8("العربية تكتب من اليمين إلى اليسار والحروف تتصل ببعضها البعض. ")},
        {"Arabic without spaces", QString::fromUtf8("العربيةتكتبمناليمينإلىاليسار")},
        {"Mixed directions", QString::fromUtf8("version 2.1 של התוכנה (beta) يعمل 42 times; ")},
        {"Emoji", QString::fromUtf8("😀 👍🏽 👨‍👩‍👧 🇫🇷 1️⃣ text ❤️ ")},
        {"Tabs", QStringLiteral("a\tbb\tccc\tdddd\t word\t")},
        {"Runs of tabs wider than a row", QStringLiteral("x") + QString(40, u'\t') + QStringLiteral("y ")},
        {"C0 controls", QStringLiteral("x\x01y\x02 z\x1b[0m \x7f") + QChar(0x85) + QStringLiteral(" ")},
        // A row that begins with characters of no script draws them in the font of the first
        // script after them.
        {"Controls before other scripts", QString(37, QChar(1)) + QString::fromUtf8(" עברית 中文 נכתבת (2.1) ")},
        {"Marks", QStringLiteral("e\u0301te\u0301 a") + QString(40, QChar(0x301)) + QStringLiteral(" ")},
        // Characters longer than 4 KiB, drawn in pieces cut as the whole character is cut.
        {"Piles of marks", QStringLiteral("a") + QString(3000, QChar(0x301)) + QStringLiteral(" ")},
        {"Separators", QStringLiteral("one\u2028two\u2029three ")},
        {"Soft hyphens", QStringLiteral("end\u00ADhyphen ver\u00ADsion\u00AD ")},
        {"Numbers", QStringLiteral("1,234.56 (78%) $9.99 -42 +7 3/4 1e-9 [2024-12-13T14:15:16Z] #12 a1b2 (x)-(y) 'q' \"r\"! ")},
        {"Long numbers beside other text",
         QString::fromUtf8("$(1234567890123456789012345678901234567890123456789012345678901234567890) µs "
                           "1,234,567,890,123,456,789,012,345,678,901,234,567,890,123,456 ")},
        {"Runs of spaces", QStringLiteral("word") + QString(300, u' ') + QStringLiteral("x y") + QString(20, u' ')},
        {"Signs between runs of spaces wider than a row", QStringLiteral("$(12)") + QString(700, u' ')},
        {"Zero width spaces alone", QString(64, QChar(0x200B))},
        {"Spaces and tabs alone", QString(61, u' ') + QStringLiteral("\t\t ")},
        {"Signs around numbers", QStringLiteral("====w[1=====,2]")},
        {"Accented letters in plain words", QString::fromUtf8("café crème brûlée, naïve résumé (déjà vu) ")},
    };
    return cases;
}

QString repeatedTo(const QString& piece, qsizetype bytes)
{
    QString line;
    while (line.toUtf8().size() < bytes)
        line += piece;
    return line;
}

// A long line of each script and shape, shorter than 64 KiB at several widths and longer at one:
// its rows worked out and its rows drawn while it is paged through are the greedy fill of the
// width, as worked out slowly from its definition; no row drawn is wider than the view but one of
// a single cluster.
TEST(TextFileViewerBody, ALongLinesRowsAreTheGreedyFillOfTheWidthInEveryScriptAndShape)
{
    const ScriptFonts fonts;
    if (!fonts.added())
        GTEST_SKIP() << "fonts-noto-core or fonts-noto-color-emoji is not installed";
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.name);
        for (const qsizetype bytes : {qsizetype(12'000), qsizetype(70'000)}) {
            SCOPED_TRACE(bytes);
            const auto text = LineIndexedText::fromString(repeatedTo(c.piece, bytes) + QStringLiteral("\nlast\n"));
            TextView view(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
            view.show();
            view.setText(text, nullptr, std::nullopt);
            for (const int width : bytes < 65'536 ? std::vector<int>{700, 433, 231, 1203} : std::vector<int>{517}) {
                SCOPED_TRACE(width);
                view.resize(width, 300);
                QCoreApplication::processEvents();
                const std::vector<qsizetype> greedy = greedy::rowStarts(*text, 0, view.rowWidth(), view.font());
                ASSERT_GE(greedy.size(), 2u);
                EXPECT_EQ(view.rowStartsOf(0), greedy);
                if (bytes > 65'536)
                    continue;
                // Drawn, page by page.
                std::vector<qsizetype> drawn;
                view.scrollToTop();
                for (int page = 0; page < 400; ++page) {
                    paint(view);
                    for (const TextView::DrawnRow& row : view.drawnRows()) {
                        if (row.line == 0 && (drawn.empty() || row.start > drawn.back()))
                            drawn.push_back(row.start);
                        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, view.text().text(row.start, row.end));
                        if (clusters.toNextBoundary() < view.text().text(row.start, row.end).size()) {
                            EXPECT_LE(row.width, view.rowWidth() + 0.5) << "row " << row.row;
                        }
                    }
                    if (view.drawnRows().back().line > 0)
                        break;
                    QTest::keyClick(&view, Qt::Key_PageDown);
                }
                EXPECT_EQ(drawn, greedy);
            }
        }
    }
}

// Each row of a long line is laid out alone, from a cluster's start: a vowel sign where a run of
// 4,096 characters would end (as QTextLayout cuts a long run) is drawn on its consonant, and no
// row holds the dotted circle a mark alone is drawn on.
TEST(TextFileViewerBody, AClusterWhereALongRunWouldBeCutIsDrawnWhole)
{
    const ScriptFonts fonts;
    if (!fonts.added())
        GTEST_SKIP() << "fonts-noto-core or fonts-noto-color-emoji is not installed";
    const QString line = QString::fromUtf8("कि ").repeated(2000);
    ASSERT_EQ(line[4096], QChar(0x093F));
    const auto text = LineIndexedText::fromString(line + QStringLiteral("\n"));
    TextRows rows(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
    rows.setText(text, nullptr);
    rows.setWidth(433);
    const std::vector<qsizetype> starts = rowStarts(rows, 0);
    EXPECT_EQ(starts, greedy::rowStarts(*text, 0, 433, rows.font()));
    for (std::size_t index = 0; index < starts.size(); ++index) {
        const auto row = rows.row({0, qsizetype(index)});
        ASSERT_TRUE(row);
        for (const QGlyphRun& run : row->layout->glyphRuns(row->line.textStart(), row->line.textLength())) {
            const quint32 circle = run.rawFont().glyphIndexesForString(QString(QChar(0x25CC))).value(0);
            EXPECT_FALSE(circle != 0 && run.glyphIndexes().contains(circle)) << "row " << index;
        }
    }
}

// The characters counted by their advances are those a font lays out each at its own: every
// printable ASCII character in the monospaced face; in a face that kerns pairs of letters or joins
// them, not those. Either way a long line's rows are the greedy fill of the width.
TEST(TextFileViewerBody, PlainTextIsTextEachCharacterOfWhichKeepsItsAdvance)
{
    const QFont monospaced = richtext::toQFont(GrammarCodeHighlighter::displayFont());
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(13);
    const auto plainInMonospaced = PlainCharacters::of(monospaced);
    for (char c = 0x20; c < 0x7F; ++c)
        EXPECT_TRUE(plainInMonospaced->isPlain(c)) << c;
    const auto plainInProportional = PlainCharacters::of(proportional);
    EXPECT_TRUE(plainInProportional->isPlain('0'));
    EXPECT_FALSE(plainInProportional->isPlain('A') && plainInProportional->isPlain('V')); // kerned
    EXPECT_FALSE(plainInProportional->isPlain('f') && plainInProportional->isPlain('i')); // joined

    QString line;
    while (line.size() < 20'000)
        line += QStringLiteral("AVATAR To WAVE Ta fifty offices, xx.yy (zz) MINE MEN NIMMEN 0123 456/789 (10) ");
    const auto text = LineIndexedText::fromString(line);
    for (const QFont& font : {monospaced, proportional}) {
        SCOPED_TRACE(font.family().toStdString());
        TextRows rows(font);
        rows.setText(text, nullptr);
        for (const double width : {652.0, 183.0}) {
            SCOPED_TRACE(width);
            rows.setWidth(width);
            EXPECT_EQ(rowStarts(rows, 0), greedy::rowStarts(*text, 0, width, font));
        }
    }
}

// The rows of the whole text, by which the scroll bar and the places of rows are told, are the sum
// of its lines' rows however a line came to be known: laid out whole, filled in one step or in
// several.
TEST(TextFileViewerBody, TheTextsRowsAreTheSumOfItsLinesRows)
{
    QByteArray bytes;
    for (int i = 0; i < 50; ++i)
        bytes += "short line " + QByteArray::number(i) + "\n";
    bytes += QByteArray("plain words of a line counted in one step ").repeated(120) + "\n";
    bytes += QByteArray("plain words of a line counted in several steps ").repeated(3000) + "\n";
    bytes += QString::fromUtf8("中文的文字排版没有空格，标点符号也要处理。").repeated(300).toUtf8() + "\n";
    for (int i = 0; i < 2000; ++i)
        bytes += "line " + QByteArray::number(i) + " after the long ones\n";
    const auto text = std::make_shared<LineIndexedText>(bytes);
    TextRows rows(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
    rows.setText(text, nullptr);
    rows.setWidth(400);
    const auto sumOfLines = [&] {
        qint64 sum = 0;
        for (qsizetype line = 0; line < text->lineCount(); ++line)
            sum += rows.rowsOf(line);
        return sum;
    };
    for (qsizetype line = 48; line < 56; ++line) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(rows.lastRowOf(line).has_value());
        EXPECT_TRUE(rows.rowsAreExact(line));
        EXPECT_EQ(rows.totalRows(), sumOfLines());
    }
    const qsizetype last = text->lineCount() - 1;
    EXPECT_EQ(rows.indexOf({last, 0}), sumOfLines() - rows.rowsOf(last));
}

// A long line that grows keeps what it knew at any width but for its end: its rows are still the
// greedy fill of the width, where the text it had ended in a break chance, in a number that goes on, in one
// whose closing sign comes with the appended text (which makes a break chance after its "$"), or
// before text of another kind.
TEST(TextFileViewerBody, ALongLineThatGrowsHasTheRowsOfItsGreedyFill)
{
    const ScriptFonts fonts;
    if (!fonts.added())
        GTEST_SKIP() << "fonts-noto-core or fonts-noto-color-emoji is not installed";
    const struct {
        QByteArray had;
        QByteArray added;
    } cases[] = {
        {QByteArray("item-number-twelve-").repeated(300), QByteArray("item-number-twelve-").repeated(100)},
        {QByteArray("cost $(5) ").repeated(500) + "cost $(", QByteArray("5) cost ").repeated(100)},
        {QByteArray("subscription $( 1 2 )% ").repeated(217) + "subscription $( 1 2 )", QByteArray("% subscription $( 1 2 )").repeated(40)},
        {QByteArray(R"({"id":12,"tags":["alpha","beta"]},)").repeated(200) + "alp", QString::fromUtf8("ภาษาไทย ").repeated(200).toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.had.right(12).toStdString());
        const auto text = std::make_shared<LineIndexedText>(c.had);
        TextRows rows(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
        rows.setText(text, nullptr);
        rows.setWidth(433);
        EXPECT_EQ(rowStarts(rows, 0), greedy::rowStarts(*text, 0, 433, rows.font()));
        text->append(c.added);
        rows.textAppended(1);
        for (int width = 200; width < 800; width += 7) {
            SCOPED_TRACE(width);
            rows.setWidth(width);
            EXPECT_EQ(rowStarts(rows, 0), greedy::rowStarts(*text, 0, width, rows.font()));
        }
    }
}

// A resize keeps the text at the top in view, far into a long line too: the rows up to it are laid
// out again at the new width, in slices, and the row that holds it comes to the top.
TEST(TextFileViewerBody, AResizeKeepsTheTextAtTheTop)
{
    const auto text = LineIndexedText::fromString(QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(6000) + QStringLiteral("\n"));
    TextView view(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
    view.resize(700, 400);
    view.show();
    view.setText(text, nullptr, std::nullopt);
    paint(view);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    ASSERT_TRUE(waitUntil([&] {
        paint(view);
        return view.topRow() > 100 && !view.drawnRows().empty() && view.drawnRows().front().row == view.topRow();
    }, 30000));
    const qsizetype shown = view.drawnRows().front().start;
    for (const int width : {433, 900}) {
        view.resize(width, 400);
        EXPECT_TRUE(waitUntil([&] {
            paint(view);
            const auto& rows = view.drawnRows();
            return !rows.empty() && rows.front().start <= shown && shown < rows.front().end;
        }, 30000)) << width;
    }
}

// Far into a long line, a new version of the file (changed at its beginning) keeps the rows shown
// where they were and the selection, once the rows up to them are laid out again; another file
// shown then starts at its top.
TEST(TextFileViewerBody, ANewVersionKeepsTheRowsShownFarIntoALongLine)
{
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(6000);
    TextFileViewerBody body;
    body.resize(700, 400);
    body.show();
    body.showText(QStringLiteral("/p/long.txt"), content(QStringLiteral("a") + line + QStringLiteral("\n")), false);
    TextView& view = *body.textView();
    paint(view);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    ASSERT_TRUE(waitUntil([&] {
        paint(view);
        return view.topRow() > 100 && !view.drawnRows().empty() && view.drawnRows().front().row == view.topRow();
    }, 30000));
    const qsizetype shown = view.drawnRows().front().start;
    view.setSelection(shown + 10, shown + 20);

    // The first byte changed: the place stays, the selection, after other text now, goes.
    body.showText(QStringLiteral("/p/long.txt"), content(QStringLiteral("b") + line + QStringLiteral("\n")), false);
    EXPECT_TRUE(waitUntil([&] {
        paint(view);
        return !view.drawnRows().empty() && view.drawnRows().front().start == shown;
    }, 30000));
    EXPECT_FALSE(view.hasSelection());

    body.showText(QStringLiteral("/p/other.txt"), content(line + QStringLiteral("\n")), false);
    paint(view);
    EXPECT_EQ(view.drawnRows().front().start, 0);
    EXPECT_EQ(view.drawnRows().front().top, TextView::margin);
    EXPECT_FALSE(view.hasSelection());
}

// A view at the end of a text stays there through resizes, wider (no blank room below the end)
// and narrower, and goes on following lines added to it.
TEST(TextFileViewerBody, AViewAtTheEndStaysThereThroughResizes)
{
    TextFileViewerBody body;
    body.resize(400, 300);
    body.show();
    auto shown = content(numberedLines(300));
    body.showText(QStringLiteral("/p/log.txt"), shown, false);
    TextView& view = *body.textView();
    view.scrollToEnd();
    paint(view);
    for (const int width : {900, 300, 650}) {
        SCOPED_TRACE(width);
        body.resize(width, 300);
        paint(view);
        EXPECT_TRUE(view.isAtEnd());
        // The last row at the bottom: another one would not fit below it.
        const TextView::DrawnRow& last = view.drawnRows().back();
        EXPECT_GT(last.top + 2 * QFontMetricsF(view.font()).lineSpacing(), view.viewport()->height() - TextView::margin);
    }
    auto next = std::make_shared<FileViewerContent>(*shown);
    next->appendedAt = next->text->size();
    next->text->append("one more line\n");
    body.showText(QStringLiteral("/p/log.txt"), next, false);
    paint(view);
    EXPECT_TRUE(view.isAtEnd());
}

// A file of a million lines: the text held once, four bytes a line for its index and nothing per
// line for its rows; scrolled to its end and back, only the rows in view are laid out.
TEST(TextFileViewerBody, AMillionLinesHoldABoundedMemoryPerLine)
{
    QByteArray bytes;
    bytes.reserve(12'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        bytes += "entry " + QByteArray::number(i) + "\n";
    bytes.squeeze(); // as a file read has it
    const qsizetype size = bytes.size();
    const auto text = std::make_shared<LineIndexedText>(std::move(bytes));
    ASSERT_EQ(text->lineCount(), 1'000'001);
    // The text, four bytes a line for where it starts, and pages of the index not yet filled.
    EXPECT_LE(text->memoryUsage(), std::size_t(size) + std::size_t(4 * text->lineCount()) + (1u << 18) + 4096);
    TextView view(richtext::toQFont(GrammarCodeHighlighter::displayFont()));
    view.resize(600, 400);
    view.show();
    view.setText(text, nullptr, std::nullopt);
    paint(view);
    view.scrollToEnd();
    paint(view);
    EXPECT_TRUE(view.isAtEnd());
    EXPECT_EQ(view.text().text(view.drawnRows()[view.drawnRows().size() - 2].start, view.drawnRows()[view.drawnRows().size() - 2].end),
              QStringLiteral("entry 999999"));
    view.scrollToTop();
    paint(view);
    EXPECT_EQ(view.drawnRows().front().start, 0);
    EXPECT_LT(view.keptLayouts(), 100u);
    // The rows: counts by blocks of lines, nothing per line.
    EXPECT_LT(view.rowMemoryUsage(), std::size_t(text->lineCount()) / 64);
}

} // namespace
