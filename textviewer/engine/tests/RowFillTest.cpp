// A long line's rows, filled at a width, against the greedy fill worked out slowly from its
// definition (GreedyRows.h), in lines of the shapes the fill takes apart.
#include "textviewer/TextRows.h"

#include "GreedyRows.h"

#include <gtest/gtest.h>

using namespace textviewer;

namespace {

struct LineCase {
    const char* name;
    QString piece; // repeated into a line filled row by row
};

// In the font below, Hebrew and the spaces after it are drawn in a proportional face whose space
// is narrower than the monospaced one's: a run of spaces wider than a row alone may fit a row after
// a Hebrew word further than alone.
const LineCase lineCases[] = {
    {"Spaces wider than a row after a script in another font", QString::fromUtf8("מי") + QString(98, u' ') + QString::fromUtf8("מין ")},
    {"Spaces wider than a row alone that all fit a row, then a tab, before which the line may break",
     QString::fromUtf8("מי") + QString(40, u' ') + QStringLiteral("\t") + QString(20, u' ') + QString::fromUtf8("מין ")},
};

} // namespace

TEST(RowFill, ALongLinesRowsAreTheGreedyFillOfTheWidth)
{
    // A family the tests lack, which fontconfig takes for monospaced: DejaVu Sans Mono for Latin and
    // what is of no script, for Hebrew DejaVu Sans (DejaVu Sans Mono has no Hebrew).
    QFont font(QStringLiteral("Courier"));
    font.setPixelSize(13);
    const auto face = richtext::EmojiFace::forTextFont(font);
    const auto widthOf = [&](const QString& text) {
        return shapedWidth(laidOutText(text.toUtf8(), 0, nullptr, font, *face), font, false);
    };
    // What the cases stand on: after Hebrew, spaces narrower than alone.
    const QString hebrew = QString::fromUtf8("מי");
    ASSERT_LT(widthOf(hebrew + QString(10, u' ')) - widthOf(hebrew), widthOf(QString(10, u' ')));
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.name);
        QString line;
        while (line.toUtf8().size() <= TextRows::longLineBytes)
            line += c.piece;
        const auto text = LineIndexedText::fromString(line);
        TextRows rows(font);
        rows.setText(text, nullptr);
        ASSERT_TRUE(rows.isLong(0));
        for (const double width : {214.0, 331.0}) {
            SCOPED_TRACE(width);
            rows.setWidth(width);
            EXPECT_EQ(rows.rowStarts(0), greedy::rowStarts(*text, 0, width, font));
        }
    }
}
