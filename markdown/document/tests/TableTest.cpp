// Tables as grids: columns as wide as their cells need, the widest narrowed first with their text
// wrapped between words, and a table whose words cannot fit scrolled sideways, never drawn over
// itself.

#include "DumpReader.h"

#include "mddoc/OffscreenDocument.h"
#include "mddoc/Themes.h"

#include "mdview/Host.h"
#include "mdview/TextNode.h"

#include <gtest/gtest.h>

using namespace mddoc;
using namespace mddoc::testing;
using mdview::ColorScheme;
using mdview::TextNode;

namespace {

// A documentation table of twelve columns: names, variables, units and long descriptions.
const QString settingsTable = QStringLiteral(
    "| Column | Env | Type | Default | Unit | Min | Max | Scope | Since | Deprecated | Required | Description |\n"
    "|---|---|---|---|---|---|---|---|---|---|---|---|\n"
    "| timeout1 | APP_TIMEOUT | Number | 30000 | Milliseconds | 0 | 600000 | global | 1.0 | no | no | How long a "
    "request may wait for the upstream registry before it is abandoned and tried again with the next mirror in the list. |\n"
    "| retries | APP_RETRIES | Number | 2 | Count | 0 | 10 | global | 1.0 | no | no | How many times a failed fetch "
    "is tried again. |\n"
    "| cacheDir | APP_CACHE_DIR | Path | none | none | none | none | user | 1.2 | no | no | Where downloaded "
    "archives are kept between runs; clear it with the cache command. |\n"
    "| strictSsl | APP_STRICT_SSL | Boolean | true | none | none | none | global | 1.0 | yes | no | Whether "
    "certificates are checked when fetching over HTTPS. |\n");

const Theme& themeNamed(const char* name)
{
    static const Theme basic = themes::basic(), docC = themes::docC(), gitHub = themes::gitHub();
    return qstrcmp(name, "docC") == 0 ? docC : qstrcmp(name, "gitHub") == 0 ? gitHub : basic;
}

struct LaidOutTable {
    std::vector<std::pair<double, double>> columns; // left, width
    QRectF grid;
    QRectF scroll;
};

LaidOutTable tableOf(const OffscreenDocument& document)
{
    const auto nodes = readDump(document.dump());
    const DumpNode* grid = find(nodes, QStringLiteral("Grid"));
    const DumpNode* scroll = find(nodes, QStringLiteral("HorizontalScroll"));
    if (!grid || !scroll)
        return {};
    return {gridColumns(*grid), grid->frame, scroll->frame};
}

// What is wrong with how the texts of a table lay out their words: a word whose first and last
// letters stand on different lines, or that reaches past the column its text stands in.
QStringList faults(const std::vector<TextNode*>& texts, const LaidOutTable& table)
{
    QStringList found;
    for (TextNode* text : texts) {
        if (!table.grid.contains(text->frame().center()))
            continue;
        const auto column = std::find_if(table.columns.begin(), table.columns.end(), [&](const auto& c) {
            return text->frame().center().x() >= c.first && text->frame().center().x() <= c.first + c.second;
        });
        if (column == table.columns.end()) {
            found << QStringLiteral("outside every column: ") + text->text();
            continue;
        }
        const double right = column->first + column->second + 0.5;
        const QString& s = text->text();
        for (qsizetype start = 0; start < s.size();) {
            qsizetype end = s.indexOf(QLatin1Char(' '), start);
            if (end < 0)
                end = s.size();
            if (end > start) {
                const QRectF first = text->rangeRect(int(start), int(start + 1));
                const QRectF last = text->rangeRect(int(end - 1), int(end));
                if (std::abs(first.top() - last.top()) > 0.5)
                    found << QStringLiteral("broken: ") + s.mid(start, end - start);
                else if (last.right() > right || first.left() < column->first - 0.5)
                    found << QStringLiteral("past its column: ") + s.mid(start, end - start);
            }
            start = end + 1;
        }
    }
    return found;
}

double widthOfColumn(const LaidOutTable& table, std::size_t column)
{
    return column < table.columns.size() ? table.columns[column].second : 0;
}

} // namespace

TEST(Table, WideDocumentationTableKeepsEveryWordWholeInItsColumn)
{
    constexpr std::size_t min = 5, unit = 4, description = 11;
    for (const char* theme : {"basic", "docC", "gitHub"}) {
        const OffscreenDocument natural(settingsTable, themeNamed(theme), ColorScheme::light, 5000);
        const LaidOutTable wide = tableOf(natural);
        ASSERT_EQ(wide.columns.size(), 12u) << theme;
        for (const double width : {700.0, 1200.0, 400.0}) {
            OffscreenDocument document(settingsTable, themeNamed(theme), ColorScheme::light, width);
            const LaidOutTable table = tableOf(document);
            ASSERT_EQ(table.columns.size(), 12u) << theme << " at " << width;
            const QStringList found = faults(mdview::collectTextNodes(*document.host().root()), table);
            EXPECT_TRUE(found.isEmpty()) << theme << " at " << width << ": " << qPrintable(found.join(QStringLiteral(", ")));
            // Sized by content: the column of numbers stays narrow, as it is in a wide page; the
            // descriptions give up their width first.
            EXPECT_NEAR(widthOfColumn(table, min), widthOfColumn(wide, min), 0.5) << theme << " at " << width;
            EXPECT_LT(widthOfColumn(table, min), widthOfColumn(table, unit)) << theme << " at " << width;
            EXPECT_LT(widthOfColumn(table, description), widthOfColumn(wide, description)) << theme << " at " << width;
            // What does not fit the page scrolls; the page itself is never wider.
            EXPECT_LE(table.scroll.width(), width) << theme << " at " << width;
        }
    }
}

TEST(Table, FiveHundredColumnsScrollSidewaysWithNoCellOverAnother)
{
    QString text = QStringLiteral("|");
    QString delimiter = QStringLiteral("|");
    for (int c = 0; c < 500; ++c) {
        text += QStringLiteral(" Column %1 |").arg(c);
        delimiter += QStringLiteral("---|");
    }
    text += QLatin1Char('\n') + delimiter + QLatin1Char('\n');
    for (int r = 0; r < 8; ++r) {
        text += QLatin1Char('|');
        for (int c = 0; c < 500; ++c)
            text += QStringLiteral(" r%1c%2 |").arg(r).arg(c);
        text += QLatin1Char('\n');
    }
    OffscreenDocument document(text, themes::basic(), ColorScheme::light, 700);
    const LaidOutTable table = tableOf(document);
    ASSERT_EQ(table.columns.size(), 500u);
    for (std::size_t c = 1; c < table.columns.size(); ++c)
        EXPECT_GE(table.columns[c].first, table.columns[c - 1].first + table.columns[c - 1].second) << c;
    const auto texts = mdview::collectTextNodes(*document.host().root());
    EXPECT_EQ(texts.size(), 500u * 9u);
    const QStringList found = faults(texts, table);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " faults, the first: " << qPrintable(found.value(0));

    // The table, not the page, is wider than the window, and scrolls on its own.
    EXPECT_EQ(table.scroll.width(), 700);
    EXPECT_GT(table.grid.width(), 500 * 40);
    const TextNode* last = texts.back();
    ASSERT_EQ(last->text(), QStringLiteral("r7c499"));
    const QRectF before = last->frame();
    ASSERT_GT(before.left(), 700);
    EXPECT_TRUE(document.host().scrollHorizontally(QPointF(350, before.center().y()), before.right() - 700));
    EXPECT_EQ(last->frame(), before.translated(700 - before.right(), 0));
}

TEST(Table, TableThatFitsKeepsItsNaturalWidths)
{
    const QString text = QStringLiteral("| Name | Kind | Notes |\n|---|:---:|---:|\n| alpha | letter | the first one |\n"
                                        "| omega | letter, last | the end |\n");
    for (const char* theme : {"basic", "docC", "gitHub"}) {
        const OffscreenDocument natural(text, themeNamed(theme), ColorScheme::light, 5000);
        const OffscreenDocument page(text, themeNamed(theme), ColorScheme::light, 600);
        const LaidOutTable wide = tableOf(natural);
        const LaidOutTable table = tableOf(page);
        ASSERT_EQ(table.columns.size(), 3u) << theme;
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(table.columns[c].second, wide.columns[c].second) << theme << ", column " << c;
        // As wide as its columns, not the page, with no room kept for a scroll indicator.
        EXPECT_LT(table.scroll.width(), 400) << theme;
        EXPECT_EQ(table.scroll.size(), wide.scroll.size()) << theme;
        EXPECT_LE(table.scroll.height() - table.grid.height(), 2) << theme; // the border's padding
    }
}

TEST(Table, ALongWideTableSizesItsColumnsFromAFewThousandCellsToItsLastRow)
{
    // 300 rows of 100 columns, laid out in parts: the columns are sized from 40 rows (about 4,000
    // cells), the first 20 and 20 spread over the rest down to the last, where a table of few
    // columns takes 256 rows.
    const QString sampled = QStringLiteral("Supercalifragilisticexpialidocious");
    const QString between = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis");
    QString text = QStringLiteral("|") + QStringLiteral(" h |").repeated(100) + QStringLiteral("\n|")
        + QStringLiteral("---|").repeated(100) + QLatin1Char('\n');
    for (int r = 1; r < 300; ++r) {
        text += QLatin1Char('|');
        for (int c = 0; c < 100; ++c)
            text += QLatin1Char(' ') + (r == 299 && c == 0 ? sampled : r == 100 && c == 1 ? between : QStringLiteral("x"))
                + QStringLiteral(" |");
        text += QLatin1Char('\n');
    }
    OffscreenDocument document(text, themes::basic(), ColorScheme::light, 900, {}, 600);
    const auto nodes = readDump(document.dump());
    const DumpNode* grid = find(nodes, QStringLiteral("Grid"));
    ASSERT_TRUE(grid);
    const auto columns = gridColumns(*grid);
    ASSERT_EQ(columns.size(), 100u);
    const auto wordWidth = [](const QString& word) {
        return find(nodesOf(word, themes::basic()), QStringLiteral("Text"))->frame.width();
    };
    EXPECT_GT(columns[0].second, wordWidth(sampled));
    EXPECT_LT(columns[1].second, wordWidth(between));
}
