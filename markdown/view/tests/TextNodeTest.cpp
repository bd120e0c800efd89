#include "mdview/Environment.h"
#include "mdview/TextNode.h"
#include "mdview/View.h"

#include "richtext/gui/EmojiFont.h"
#include "richtext/gui/GlyphRunFont.h"

#include "testsupport/AddedFont.h"
#include "testsupport/GlyphRuns.h"
#include "testsupport/MarkedPicture.h"
#include "testsupport/QtPrinting.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>

using namespace mdview;

namespace {

std::unique_ptr<TextNode> laidOut(const richtext::AttributedText& text, double width)
{
    RenderNodePtr node = Text(text).build(Environment{});
    auto* textNode = dynamic_cast<TextNode*>(node.get());
    EXPECT_TRUE(textNode);
    node.release();
    std::unique_ptr<TextNode> result(textNode);
    const QSizeF size = result->measure({width, std::nullopt});
    result->place(QRectF(QPointF(0, 0), size));
    return result;
}

QString repeated(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

// A run with no break opportunity is broken into lines no wider than the text, as any run that
// does not fit; the breaks live in the layout alone: the text, its offsets and its links stay.
TEST(TextNode, LongUnbrokenRunsBreakIntoLinesAndKeepTheirOffsets)
{
    const struct {
        const char* name;
        QString piece; // repeated into the run
        int unit;      // code units of a character
    } cases[] = {
        {"letters", QStringLiteral("x"), 1},
        {"letters with combining marks", QString::fromUtf8("e\xCC\x81"), 2},
        {"characters beyond the first plane", QString::fromUtf8("\xF0\x9D\x90\x80"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString run = repeated(c.piece, 3'000);
        richtext::AttributedText text(QStringLiteral("start "));
        text.append(run.left(run.size() / 2), richtext::TextAttributes{});
        richtext::TextAttributes linked;
        linked.link = QStringLiteral("https://example.org/");
        text.append(run.mid(run.size() / 2), linked);
        text.append(QStringLiteral(" end"), richtext::TextAttributes{});

        const auto node = laidOut(text, 300);
        EXPECT_EQ(node->text(), text.text());
        EXPECT_LE(node->frame().width(), 300);
        EXPECT_GT(node->frame().height(), 20 * QFontMetricsF(QFont()).height());

        const int start = 6;
        for (const int character : {0, 700, 1'499, 1'500, 2'999}) {
            const int offset = start + character * c.unit;
            const QRectF rect = node->rangeRect(offset, offset + c.unit);
            ASSERT_FALSE(rect.isEmpty()) << offset;
            EXPECT_LE(rect.right(), 300.5) << offset;
            const int hit = node->offsetAt(rect.center());
            EXPECT_TRUE(hit == offset || hit == offset + c.unit) << offset << " hit " << hit;
            EXPECT_EQ(node->linkAt(rect.center()).isEmpty(), character < 1'500) << offset;
        }
        const int end = int(text.text().size());
        EXPECT_EQ(node->offsetAt(node->frame().bottomRight() + QPointF(10, 10)), end);
    }
}

// The breaks a long run is given fall between characters as the reader sees them: an emoji with
// its skin tone, a flag, a letter with its mark each stays whole on one line, so every copy of
// it is as wide as the others. (The run is shorter than the 4,096 characters after which
// QTextLayout itself starts a new item, splitting whatever character stands there.)
TEST(TextNode, BreaksInLongRunsNeverSplitACharacter)
{
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumbs up, medium skin
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");   // two regional indicators
    const QString accented = QString::fromUtf8("e\xCC\x81");
    const QString unit = thumb + flag + accented;
    const auto node = laidOut(richtext::AttributedText(QStringLiteral("start ") + repeated(unit, 300)), 300);
    ASSERT_GT(node->frame().height(), 20 * QFontMetricsF(QFont()).height());
    for (const QString& character : {thumb, flag, accented}) {
        SCOPED_TRACE(character.toStdString());
        const int within = int(unit.indexOf(character));
        double narrowest = 1e9, widest = 0;
        for (int i = 0; i < 300; ++i) {
            const int offset = 6 + i * int(unit.size()) + within;
            const double width = node->rangeRect(offset, offset + int(character.size())).width();
            narrowest = std::min(narrowest, width);
            widest = std::max(widest, width);
        }
        EXPECT_GT(narrowest, 0);
        EXPECT_LT(widest - narrowest, 0.5);
    }
}

// Drawing finds the lines of the exposed rectangle itself; they come out as when all are drawn.
TEST(TextNode, DrawsTheExposedLinesAsWhenAllAreDrawn)
{
    const auto node = laidOut(richtext::AttributedText(repeated(QStringLiteral("Some words wrap into lines. "), 600)), 300);
    ASSERT_GT(node->frame().height(), 2'000);
    const QRectF band(0, 1'000, 300, 150);
    auto draw = [&](const QRectF& exposed) {
        QImage image(300, 150, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, -band.top());
        node->paint(painter, exposed);
        return image;
    };
    const QImage exposedOnly = draw(band);
    EXPECT_EQ(exposedOnly, draw(node->frame()));
    EXPECT_NE(exposedOnly, draw(QRectF(0, 0, 300, 10)));
}

namespace {

// A text laid out in parts that each take up where the one above left off, placed one below the
// other as a stack of them places them.
struct Parts {
    std::vector<std::unique_ptr<TextNode>> nodes;
    double height = 0;
    QString text;
};

std::unique_ptr<TextNode> builtText(const richtext::AttributedText& text, TextContinuation continuation,
                                    const Environment& environment)
{
    RenderNodePtr node = Text(text, {}, continuation).build(environment);
    std::unique_ptr<TextNode> result(dynamic_cast<TextNode*>(node.release()));
    EXPECT_TRUE(result);
    return result;
}

Parts laidOutInParts(const QString& text, const std::vector<qsizetype>& cuts, double width, const Environment& environment)
{
    Parts parts;
    TextNode::RunOn start;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const qsizetype from = i == 0 ? 0 : cuts[i - 1];
        const qsizetype to = i == cuts.size() ? text.size() : cuts[i];
        richtext::AttributedText part = start.text;
        part.append(QStringView(text).sliced(from, to - from), richtext::TextAttributes{});
        TextContinuation continuation = start.continuation;
        continuation.below = i < cuts.size();
        auto node = builtText(part, continuation, environment);
        const QSizeF size = node->measure({width, std::nullopt});
        node->place(QRectF(QPointF(0, parts.height), size));
        parts.height += size.height();
        parts.text += node->text();
        start = node->runOn();
        parts.nodes.push_back(std::move(node));
    }
    return parts;
}

} // namespace

// Parts of a text, each beginning with the line the part above left unfinished, break into the
// lines of the text laid out whole and draw as it draws: with its spacing between the parts' lines,
// the breaks given to a long run where the whole text has them, a part too short to show a line
// of its own showing none, and QTextLayout's own items (it starts one every 4,096 characters of
// a script) starting where that changes nothing. (Inside a run without a space, kerning across
// where one starts may still differ by a fraction of a point: these runs kern nothing there.)
TEST(TextNode, ATextLaidOutInPartsDrawsAsTheTextLaidOutWhole)
{
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const struct {
        const char* name;
        QString text;
        std::vector<qsizetype> cuts; // after a space, or inside a long run without one
    } cases[] = {
        {"words with kerning pairs", repeated(QStringLiteral("AVAST Wave To Yo-yo "), 900), {3'000, 7'000, 7'020, 12'000}},
        {"a run without a space", repeated(QStringLiteral("AVw"), 6'000), {2'999, 6'000, 9'001, 12'000}},
        {"a run broken at its hyphens", repeated(QStringLiteral("wave-"), 3'000), {3'000, 6'000, 9'000}},
        {"emoji", repeated(family, 2'000), {3'200, 6'400, 9'600}},
        {"words and line feeds", repeated(QStringLiteral("Some AV words\nand a longer line of words that wraps "), 300),
         {2'580, 6'000, 9'000}},
    };
    Environment environment;
    environment.lineSpacing = 3;
    for (const auto& c : cases) {
        for (const double width : {300.0, 437.0}) {
            SCOPED_TRACE(c.name + QStringLiteral(" at %1").arg(width).toStdString());
            auto whole = builtText(richtext::AttributedText(c.text), {}, environment);
            const QSizeF size = whole->measure({width, std::nullopt});
            whole->place(QRectF(QPointF(0, 0), size));
            const Parts parts = laidOutInParts(c.text, c.cuts, width, environment);
            EXPECT_EQ(parts.text, c.text);
            EXPECT_EQ(parts.height, size.height());
            const auto draw = [&](auto&& paint) {
                QImage image(int(width), int(size.height()), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter painter(&image);
                paint(painter);
                return image;
            };
            const QRectF all(0, 0, width, size.height());
            EXPECT_EQ(draw([&](QPainter& painter) {
                          for (const auto& node : parts.nodes)
                              node->paint(painter, all);
                      }),
                      draw([&](QPainter& painter) { whole->paint(painter, all); }));
        }
    }
}

// Lines break around emoji as around the colour font's own emoji laid out in the text: between
// the emoji of a run, after the word before it, never before the full stop after one.
TEST(TextNode, EmojiBreakLinesAsEmojiDo)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const QString grin = QString::fromUtf8("😀");
    const QString text = QStringLiteral("A run without spaces: ") + repeated(grin, 30) + QStringLiteral(". Then word")
        + QString::fromUtf8("👍🏽") + QStringLiteral("! and ") + repeated(QString::fromUtf8("👨‍👩‍👧") + QStringLiteral(", "), 8);
    for (const double width : {150.0, 233.0, 400.0}) {
        SCOPED_TRACE(width);
        const auto node = laidOut(richtext::AttributedText(text), width);
        // The text laid out with its emoji in the colour font, in the node's font.
        const QRawFont raw = node->glyphRuns(0, 1).value(0).rawFont();
        QFont font(richtext::familyOf(raw));
        font.setPixelSize(int(raw.pixelSize()));
        QTextLayout bare(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        bare.setTextOption(option);
        QList<QTextLayout::FormatRange> formats;
        for (const richtext::EmojiRun& run : richtext::emojiRuns(text))
            formats.push_back({int(run.start), int(run.length), richtext::emojiFormat(QTextCharFormat(), font, run.inEmojiFontAlone)});
        bare.setFormats(formats);
        bare.beginLayout();
        std::vector<int> expected;
        for (QTextLine line = bare.createLine(); line.isValid(); line = bare.createLine()) {
            line.setLineWidth(width);
            expected.push_back(line.textStart());
        }
        bare.endLayout();
        // Where the node's lines begin: where a character stands lower than the one before it.
        std::vector<int> starts{0};
        double top = node->rangeRect(0, 1).top();
        for (int i = 1; i < text.size(); ++i) {
            if (text[i].isLowSurrogate())
                continue;
            const QRectF at = node->rangeRect(i, i + 1);
            if (!at.isEmpty() && at.top() > top + 1) {
                starts.push_back(i);
                top = at.top();
            }
        }
        EXPECT_EQ(starts, expected);
    }
}

namespace {

// The glyphs drawn for each piece of testsupport::emojiLine: plain, and with its second half in
// a run of monospaced, coloured text (laid out with formats).
QStringList emojiLineGlyphs(bool styled)
{
    const QString& line = testsupport::emojiLine;
    const qsizetype half = line.indexOf(testsupport::emojiPieces[3]);
    richtext::AttributedText text(line.left(half));
    richtext::TextAttributes code;
    code.font = richtext::FontSpec{};
    code.font->monospaced = true;
    code.foregroundColor = richtext::Color{0.8, 0.1, 0.1};
    text.append(line.mid(half), styled ? code : richtext::TextAttributes{});
    const auto node = laidOut(text, 600);
    return testsupport::glyphFamiliesByPiece(line, [&](int start, int end) { return node->glyphRuns(start, end); });
}

} // namespace

// Each emoji is one picture of the colour emoji font, whatever text fonts with outlines for
// pictographs stand before it among the system's fallbacks (DejaVu, Noto Sans Symbols2), and in
// any style; © and the digit stay in the text's font.
TEST(TextNode, EmojiAreOneGlyphOfTheColourEmojiFont)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    ASSERT_EQ(richtext::colourEmojiFamily(), QStringLiteral("Noto Color Emoji"));
    for (const bool withSymbols : {false, true}) {
        SCOPED_TRACE(withSymbols ? "with Noto Sans Symbols2" : "with the test's fonts");
        std::optional<testsupport::AddedFont> symbols;
        if (withSymbols) {
            symbols.emplace(testsupport::symbolsFontFile);
            if (!symbols->isAdded())
                GTEST_SKIP() << "fonts-noto-core is not installed";
        }
        EXPECT_EQ(emojiLineGlyphs(false), testsupport::emojiLineInFamilies(QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")));
        EXPECT_EQ(emojiLineGlyphs(true),
                  testsupport::emojiLineInFamilies(QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans Mono")));
    }
}

// Without a colour emoji font the text is laid out as before: as a bare QTextLayout lays it out.
TEST(TextNode, WithoutAColourEmojiFontEmojiAreLaidOutAsBefore)
{
    ASSERT_TRUE(richtext::colourEmojiFamily().isEmpty());
    const QString& line = testsupport::emojiLine;
    const auto node = laidOut(richtext::AttributedText(line), 600);
    QTextLayout bare(line, TextNode::fontFor(richtext::FontSpec{}));
    bare.beginLayout();
    bare.createLine().setLineWidth(600);
    bare.endLayout();
    const auto glyphs = [](const QList<QGlyphRun>& runs) {
        QStringList drawn;
        for (const QGlyphRun& run : runs) {
            for (const quint32 index : run.glyphIndexes())
                drawn.push_back(richtext::familyOf(run.rawFont()) + QLatin1Char(' ') + QString::number(index));
        }
        return drawn;
    };
    EXPECT_EQ(glyphs(node->glyphRuns(0, int(line.size()))), glyphs(bare.glyphRuns()));
}

// Painted, the emoji are in colour, and the thumb with its skin tone is one picture as wide as
// any other emoji, with no square of the tone beside it.
TEST(TextNode, EmojiArePaintedInColourAsOnePicture)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const testsupport::AddedFont symbols(testsupport::symbolsFontFile);
    const QString& line = testsupport::emojiLine;
    const auto node = laidOut(richtext::AttributedText(line), 600);
    QImage image(node->frame().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    node->paint(painter, node->frame());
    painter.end();
    // Pixels of colour (grey text has none) within the rectangle of a piece of the line.
    const auto saturated = [&](const QString& piece) {
        const int start = int(line.indexOf(piece));
        const QRect rect = node->rangeRect(start, start + int(piece.size())).toAlignedRect() & image.rect();
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                count += colour.hsvSaturationF() > 0.3 && colour.valueF() > 0.3;
            }
        }
        return count;
    };
    const auto width = [&](const QString& piece) {
        const int start = int(line.indexOf(piece));
        return node->rangeRect(start, start + int(piece.size())).width();
    };
    for (const QString& piece : testsupport::emojiPieces.mid(0, 2))
        EXPECT_GT(saturated(piece), 20) << piece.toStdString();
    EXPECT_EQ(saturated(testsupport::textPieces[0]), 0);
    const QString& thumb = testsupport::emojiPieces[3];
    EXPECT_GT(saturated(thumb), 20);
    EXPECT_NEAR(width(thumb), width(testsupport::emojiPieces[0]), 0.5);
}

// A chain of pictographs joined into one cluster longer than any emoji sequence is laid out as
// its pieces: each pictograph one glyph of the colour emoji font, the joiners nothing, in lines
// that break between them; its text (and so what is selected and copied) stays the chain.
TEST(TextNode, AClusterTooLongToBeOnePictureIsLaidOutAsItsPieces)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const QString man = QString::fromUtf8("👨");
    const QString chain = repeated(man + QChar(0x200D), 1'999) + man;
    const auto node = laidOut(richtext::AttributedText(chain), 400);
    EXPECT_EQ(node->text(), chain);
    EXPECT_GT(node->frame().height(), 40 * node->rangeRect(0, 2).height()) << "it breaks into lines";
    EXPECT_LE(node->frame().width(), 400);
    // Glyphs per man, from the start, the middle and the end of the chain.
    for (const int member : {0, 1'000, 1'999}) {
        SCOPED_TRACE(member);
        const int at = member * 3;
        QStringList families;
        for (const QGlyphRun& run : node->glyphRuns(at, at + 2)) {
            for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i)
                families.push_back(richtext::familyOf(run.rawFont()));
        }
        EXPECT_EQ(families, QStringList{QStringLiteral("Noto Color Emoji")});
        // A hit on a man is at its start or past it and its joiner.
        EXPECT_LE(std::abs(node->offsetAt(node->rangeRect(at, at + 2).center()) - at), 3);
    }
    // A recommended sequence beside it stays one picture.
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    const auto both = laidOut(richtext::AttributedText(family + QStringLiteral(" ") + chain), 400);
    EXPECT_EQ(both->glyphRuns(0, int(family.size())).size(), 1);
    EXPECT_EQ(both->glyphRuns(0, int(family.size())).at(0).glyphIndexes().size(), 1);
}

// A paint of a small rectangle of a long run of emoji draws the emoji that cross it alone (and
// nothing else that shows), for a chain laid out as its pieces as for emoji side by side.
TEST(TextNode, APaintOfASmallRectangleDrawsOnlyTheEmojiThatCrossIt)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    const QString man = QString::fromUtf8("👨");
    for (const QString& run : {repeated(man + QChar(0x200D), 4'999) + man, repeated(man, 5'000)}) {
        SCOPED_TRACE(run.size());
        const auto node = laidOut(richtext::AttributedText(run), 600);
        const QRectF one = node->rangeRect(0, 2);
        ASSERT_GT(one.height(), 0);
        QImage image(node->frame().size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image); // unclipped: what the paint leaves out is not drawn at all
        const QRectF exposed(100, node->frame().height() / 2, 40, one.height() / 2);
        node->paint(painter, exposed);
        painter.end();
        // Where an emoji that crosses the rectangle may draw.
        const QRect near = exposed.adjusted(-one.width(), -one.height(), one.width(), one.height()).toAlignedRect();
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    ++(near.contains(x, y) ? inside : outside);
            }
        }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
    }
}

// A letter under a pile of thousands of marks of many kinds (one grapheme cluster) is laid out in
// lines of a bounded length, its text (and so what is selected and copied) still the pile, the
// words after it found where they stand; drawn, the letter shows in its line with as many of its
// marks as fit there, and none of them rise above the text.
TEST(TextNode, ALetterUnderAPileOfMarksIsDrawnWithAsManyAsFitInItsLine)
{
    QString pile = QStringLiteral("Zalgo a");
    for (int i = 0; i < 5'000; ++i)
        pile += QChar(char16_t(i % 4 == 0 ? 0x20D0 + i % 0x20 : 0x300 + i % 0x70));
    pile += QStringLiteral(" and after it");
    const auto node = laidOut(richtext::AttributedText(pile), 400);
    EXPECT_EQ(node->text(), pile);
    const QRectF letter = node->rangeRect(6, 7);
    ASSERT_GT(letter.height(), 0);
    EXPECT_GT(node->frame().height(), 15 * letter.height()) << "lines of a few hundred marks";
    const int after = int(pile.indexOf(QStringLiteral("after")));
    EXPECT_EQ(node->offsetAt(node->rangeRect(after, after + 1).center()), after);

    constexpr int above = 300;
    QImage image(400, int(node->frame().height()) + above, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.translate(0, above);
        node->paint(painter, QRectF(0, -above, 400, image.height()));
    }
    const auto inked = [&image](const QRect& rect) {
        for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y) {
            for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x) {
                if (qGray(image.pixel(x, y)) < 160)
                    return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(inked(QRect(0, 0, image.width(), above))) << "marks above the text";
    EXPECT_TRUE(inked(letter.translated(0, above).toAlignedRect())) << "the letter";
}

// An image in a line of text is shown at the width of the lines when it is wider, keeping its
// shape, and at its own size otherwise, whatever widths the text was laid out at before; its line
// is as tall as the image and the text's descent, no taller, and all of it is the link it stands
// for.
TEST(TextNode, AnImageInALineIsNarrowedToTheLinesWidthKeepingItsShape)
{
    richtext::AttributedText text(QStringLiteral("Before "));
    richtext::TextAttributes linked;
    linked.link = QStringLiteral("https://example.org/wide");
    text.append(QString(QChar::ObjectReplacementCharacter), linked);
    text.append(QStringLiteral(" after."), richtext::TextAttributes{});
    const Environment environment;
    RenderNodePtr built = Text(text, {{7, testsupport::markedPicture(1600, 400)}}).build(environment);
    auto* node = dynamic_cast<TextNode*>(built.get());
    ASSERT_TRUE(node);
    const double lineHeight = Text(QStringLiteral("Before")).build(environment)->measure({}).height();

    const struct {
        double width;
        int linesOfTextAlone; // "Before " and " after." beside the image, or on lines of their own
    } cases[] = {{600, 2}, {1200, 2}, {2000, 0}, {333.5, 2}, {1700, 0}, {600, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const double shownWidth = std::min(1600.0, c.width);
        const QSizeF size = node->measure({c.width, std::nullopt});
        node->place(QRectF(QPointF(0, 0), size));
        EXPECT_LE(size.height(), shownWidth / 4 + c.linesOfTextAlone * lineHeight + lineHeight / 3);

        QImage drawn(int(c.width), int(std::ceil(size.height())), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            node->paint(painter, QRectF(drawn.rect()));
        }
        const testsupport::DrawnMarks marks = testsupport::findMarks(drawn);
        const QRect whole = marks.whole();
        EXPECT_NEAR(whole.width(), shownWidth, 1.5);
        EXPECT_NEAR(whole.height(), shownWidth / 4, 1.5);
        EXPECT_NEAR(marks.blue.width(), shownWidth / 20, 1.5) << "the right edge of the image";
        EXPECT_EQ(marks.blue.right(), whole.right());
        // The line ends with the text's descent under the image.
        EXPECT_LE(node->rangeRect(7, 8).bottom() - (whole.bottom() + 1), lineHeight / 3);
        // A click on the image, at its top as at its bottom, is one on its link.
        EXPECT_EQ(node->linkAt(whole.topLeft() + QPointF(2, 1)), linked.link);
        EXPECT_EQ(node->linkAt(whole.bottomRight() - QPointF(2, 1)), linked.link);
    }
}
