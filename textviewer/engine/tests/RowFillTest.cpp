// A long line's rows, filled at a width, against the greedy fill worked out slowly from its
// definition (GreedyRows.h), in lines of the shapes the fill takes apart.
#include "textviewer/TextRows.h"

#include "GreedyRows.h"
#include "testsupport/AddedFont.h"

#include <gtest/gtest.h>

using namespace textviewer;

namespace {

struct LineCase {
    const char* name;
    QString piece; // repeated into a line filled row by row
    bool thaiAndDevanagari = false; // drawn in the Noto fonts of these scripts
};

// In the font below, Hebrew, N'Ko and what is of no script around them are drawn in a
// proportional face whose spaces and digits are narrower than the monospaced one's.
const LineCase lineCases[] = {
    {"Spaces wider than a row alone after a script in another font",
     QString::fromUtf8("מי") + QString(98, u' ') + QString::fromUtf8("מין ")},
    {"Spaces wider than a row alone that all fit a row, then a tab, before which the line may break",
     QString::fromUtf8("מי") + QString(40, u' ') + QStringLiteral("\t") + QString(20, u' ') + QString::fromUtf8("מין ")},
    {"Signs a row begins with before a word of two scripts", QString::fromUtf8("4|ߚnd mile thumbs iln pa0 andsfn ")},
    {"Spaces wider than a row alone inside a piece, before a script in another font",
     QString::fromUtf8("מי (") + QString(98, u' ') + QString::fromUtf8("מין לש~מאל, ")},
    {"Signs before a script in another font in one word, cut",
     QString(12, QChar(0xB7)) + QString::fromUtf8("עברית") + QString(12, QChar(0xB7)) + QString::fromUtf8("מין ")},
    {"A word that begins with a mark after a word of another script",
     QString::fromUtf8("ประโยค ्ताक्षर क्षत्रिय ज्ञानระหว่าง"), true},
};

} // namespace

TEST(RowFill, ALongLinesRowsAreTheGreedyFillOfTheWidth)
{
    // A family the tests lack, which fontconfig takes for monospaced: DejaVu Sans Mono for Latin and
    // what is of no script, for Hebrew and N'Ko DejaVu Sans (DejaVu Sans Mono has neither).
    QFont font(QStringLiteral("Courier"));
    font.setPixelSize(13);
    const auto face = richtext::EmojiFace::forTextFont(font);
    const auto widthOf = [&](const QString& text) {
        return shapedWidth(laidOutText(text.toUtf8(), 0, nullptr, font, *face), font, false);
    };
    // What the cases stand on: after Hebrew, spaces narrower than alone.
    const QString hebrew = QString::fromUtf8("מי");
    ASSERT_LT(widthOf(hebrew + QString(10, u' ')) - widthOf(hebrew), widthOf(QString(10, u' ')));
    const testsupport::AddedFont thai(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf"));
    const testsupport::AddedFont devanagari(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"));
    const bool scriptFonts = thai.isAdded() && devanagari.isAdded();
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.name);
        if (c.thaiAndDevanagari && !scriptFonts)
            continue;
        QString line;
        while (line.toUtf8().size() <= TextRows::longLineBytes)
            line += c.piece;
        const auto text = LineIndexedText::fromString(line);
        TextRows rows(font);
        rows.setText(text, nullptr);
        ASSERT_TRUE(rows.isLong(0));
        for (const double width : {64.0, 165.0, 214.0, 331.0, 629.0}) {
            SCOPED_TRACE(width);
            rows.setWidth(width);
            EXPECT_EQ(rows.rowStarts(0), greedy::rowStarts(*text, 0, width, font));
        }
    }
    if (!scriptFonts)
        GTEST_SKIP() << "fonts-noto-core is not installed: the lines in Thai and Devanagari were left out";
}
