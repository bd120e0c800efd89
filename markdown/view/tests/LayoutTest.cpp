/*
 * Tests for the layout engine. Each test builds a view tree, lays it out at a given width and
 * checks the placed frames, baselines, minimum widths, hit tests, painted pixels or measurement
 * caching. Most tests lay out through layoutView. The rest call build, then measure, then place
 * with the measured size, and that order matters because placement uses the frame it is given. The
 * helpers find nodes by type name in depth-first document order and print frames as "x,y wxh"
 * strings, so expectations can be written as string lists. Scrolling, hit testing and painting go
 * through ViewHost or through hitTest on the laid-out root.
 */
#include "mdview/Environment.h"
#include "mdview/Host.h"
#include "mdview/TextNode.h"
#include "mdview/View.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace mdview;

namespace {

// A fixed-size solid black block. Each one adds a node named "Frame", which most tests collect to
// find where the blocks were placed.
View box(double width, double height)
{
    // The frame fixes the size whatever is offered, so the block keeps its width even when it is
    // wider than the stack or flow around it.
    return ColorView(Color::black()).frame(width, height);
}

// The frame of the n-th node of a type in document order, as "x,y wxh".
QString frameOf(const RenderNode& node)
{
    // QString::arg prints a double in its shortest form, so a width of 40.0 prints as "40" and
    // expectations can leave out decimals.
    const QRectF& f = node.frame();
    return QStringLiteral("%1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

// Walks the tree depth-first, each parent before its children and the children in order. The
// result therefore lists nodes in document order: the first match is the one that comes earliest.
std::vector<const RenderNode*> nodesOfType(const RenderNode& root, const char* type)
{
    std::vector<const RenderNode*> out;
    // std::function lets the lambda call itself. Type names are compared by content with qstrcmp,
    // not by pointer.
    std::function<void(const RenderNode&)> walk = [&](const RenderNode& n) {
        if (qstrcmp(n.typeName(), type) == 0)
            out.push_back(&n);
        for (const auto& child : n.children())
            walk(*child);
    };
    walk(root);
    return out;
}

QStringList framesOfType(const RenderNode& root, const char* type)
{
    QStringList frames;
    for (const RenderNode* node : nodesOfType(root, type))
        frames << frameOf(*node);
    return frames;
}

} // namespace

// The 80 offered is also the widest child's width, so the stack is 80 wide. Height is 20 + 10 + 10
// = 40: the EmptyView adds no second gap of spacing. For the 40-wide block, leading gives x 0,
// center gives (80 - 40) / 2 = 20 and trailing gives 80 - 40 = 40.
TEST(Layout, VerticalStackAppliesSpacingAndAlignment)
{
    const Environment env;
    struct Case {
        HorizontalAlignment alignment;
        QStringList frames;
    } cases[] = {
        {HorizontalAlignment::leading, {"0,0 40x20", "0,30 80x10"}},
        {HorizontalAlignment::center, {"20,0 40x20", "0,30 80x10"}},
        {HorizontalAlignment::trailing, {"40,0 40x20", "0,30 80x10"}},
    };
    for (const Case& c : cases) {
        const auto root = layoutView(VStack({box(40, 20), EmptyView(), box(80, 10)}, c.alignment, 10), env, 80);
        EXPECT_EQ(frameOf(*root), "0,0 80x40");
        EXPECT_EQ(framesOfType(*root, "Frame"), c.frames);
    }
}

TEST(Layout, HorizontalStackSharesWidthAndSpacerTakesTheRest)
{
    const Environment env;
    // Of 200, the blocks take 30 + 20 and the two gaps take 5 each, which leaves 140 for the
    // spacer at x 35. The last block then sits at 35 + 140 + 5 = 180. With bottom alignment in a
    // 30-high row, the 10-high block sits at y 20 and the zero-high spacer at y 30.
    const auto root = layoutView(HStack({box(30, 10), Spacer(), box(20, 30)}, VerticalAlignment::bottom, 5), env, 200);
    EXPECT_EQ(framesOfType(*root, "Frame"), (QStringList{"0,20 30x10", "180,0 20x30"}));
    EXPECT_EQ(framesOfType(*root, "Spacer"), (QStringList{"35,30 140x0"}));
}

TEST(Layout, PaddingAndFramesPlaceTheirContent)
{
    const Environment env;
    // The insets read top 1, leading 2, bottom 3, trailing 4. That makes the padding 10 + 2 + 4 =
    // 16 wide and 10 + 1 + 3 = 14 high, with its block at 2,1. The flexible frame whose second
    // field is infinity fills the 100 offered and puts its block at 100 - 10 = 90. The one whose
    // first field is 30 is 30 wide and centres its block at 10.
    const auto root = layoutView(
        VStack({box(10, 10).padding(EdgeInsets{1, 2, 3, 4}),
                box(10, 10).frame(View::FlexibleFrame{std::nullopt, infinity, std::nullopt, std::nullopt,
                                                      Alignment::trailing()}),
                box(10, 10).frame(View::FlexibleFrame{30.0, std::nullopt, std::nullopt, std::nullopt,
                                                      Alignment::center()})},
               HorizontalAlignment::leading, 0),
        env, 100);
    // The dump is only printed when the check fails, to show the whole tree.
    const QString dump = dumpLayout(*root);
    EXPECT_EQ(framesOfType(*root, "Padding"), (QStringList{"0,0 16x14"})) << qPrintable(dump);
    EXPECT_EQ(framesOfType(*root, "FlexibleFrame"), (QStringList{"0,14 100x10", "0,24 30x10"}));
    // The boxes themselves: inset by the padding, pushed right, centred.
    EXPECT_EQ(framesOfType(*root, "Frame"), (QStringList{"2,1 10x10", "90,14 10x10", "10,24 10x10"}));
}

TEST(Layout, FirstBaselineAlignmentLinesUpTextOfDifferentSizes)
{
    Environment big;
    // The large text gets its own environment with a 26-point font; the small one keeps the
    // default.
    big.textStyle = textStyle(FontProperties{}, FontSize(26.0));
    const View small = Text(QStringLiteral("small"));
    const View large = Text(QStringLiteral("Large")).transformEnvironment([big](Environment& e) { e = big; });
    // Along the first text baseline, the smaller text has to sit lower so that its baseline
    // matches the larger one's.
    const auto root = layoutView(HStack({small, large, box(4, 4)}, VerticalAlignment::firstTextBaseline, 4),
                                 Environment{}, 400);
    const auto texts = collectTextNodes(*const_cast<RenderNode*>(root.get()));
    ASSERT_EQ(texts.size(), 2u);
    // A text's baseline in root coordinates is its frame's top plus the baseline it reports for
    // its own size.
    const double smallBaseline = texts[0]->frame().top() + *texts[0]->firstBaseline(texts[0]->frame().size());
    const double largeBaseline = texts[1]->frame().top() + *texts[1]->firstBaseline(texts[1]->frame().size());
    EXPECT_NEAR(smallBaseline, largeBaseline, 0.01);
    EXPECT_GT(texts[0]->frame().top(), texts[1]->frame().top());
    // A view without text sits on the baseline with its bottom.
    EXPECT_NEAR(nodesOfType(*root, "Frame").front()->frame().bottom(), largeBaseline, 0.01);
    // The stack reports the shared baseline as its own.
    EXPECT_NEAR(*root->firstBaseline(root->frame().size()), largeBaseline, 0.01);
}

// Flow cases traced, with 10 between items. At 130, 40 + 10 + 40 = 90 fits but a third item would
// need 140, so it wraps, and the size is the widest row by two rows: 90x40. At 140 the third item
// fits exactly. A 300-wide item still gets a row of its own when 100 is offered. With no width,
// every item stays in one row: 300 + 10 + 300 = 610.
TEST(Layout, FlowBreaksRowsAndAlignsItemsAtTheRowBottom)
{
    const Environment env;
    struct Case {
        const char* name;
        std::vector<View> children;
        std::optional<double> width;
        double vertical;
        QString size;
        QStringList frames;
    } cases[] = {
        {"third child wraps", {box(40, 20), box(40, 20), box(40, 20)}, 130, 0, "90x40",
         {"0,0 40x20", "50,0 40x20", "0,20 40x20"}},
        {"exact fit", {box(40, 20), box(40, 20), box(40, 20)}, 140, 0, "140x20",
         {"0,0 40x20", "50,0 40x20", "100,0 40x20"}},
        {"wide first child stays", {box(300, 20), box(10, 10)}, 100, 0, "300x30", {"0,0 300x20", "0,20 10x10"}},
        {"unspecified width is one row", {box(300, 20), box(300, 20)}, std::nullopt, 0, "610x20",
         {"0,0 300x20", "310,0 300x20"}},
        {"bottoms align", {box(10, 20), box(10, 50)}, 100, 0, "30x50", {"0,30 10x20", "20,0 10x50"}},
        {"vertical spacing", {box(60, 20), box(60, 30)}, 100, 4, "60x54", {"0,0 60x20", "0,24 60x30"}},
        {"no children", {}, 100, 4, "0x0", {}},
        // A child of negative priority is offered what is left of the row; others the whole width.
        {"negative priority takes the rest",
         {box(20, 10), ColorView(Color::black()).frame(std::nullopt, 10).layoutPriority(-1)}, 100, 0, "100x10",
         {"0,0 20x10", "30,0 70x10"}},
        {"default priority is offered the width",
         {box(20, 10), ColorView(Color::black()).frame(std::nullopt, 10)}, 100, 0, "100x20",
         {"0,0 20x10", "0,10 100x10"}},
        {"child as wide as the flow fills a row", {box(20, 10), box(100, 10), box(20, 10)}, 100, 0, "100x30",
         {"0,0 20x10", "0,10 100x10", "0,20 20x10"}},
    };
    for (const Case& c : cases) {
        // The flow is driven directly, without layoutView: it is measured with the case's width
        // and then placed at the measured size.
        RenderNodePtr root = Flow(c.children, 10, c.vertical).build(env);
        const QSizeF size = root->measure({c.width, std::nullopt});
        root->place(QRectF(QPointF(0, 0), size));
        EXPECT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), c.size) << c.name;
        EXPECT_EQ(framesOfType(*root, "Frame"), c.frames) << c.name;
    }
}

// The narrow measurement is 90x40 because the third item wraps. Placing in that 90-wide frame has
// to break rows the same way, even though a 300-wide measurement came in between.
TEST(Layout, FlowPlacesTheRowsOfItsFrameWhateverWasMeasuredLast)
{
    RenderNodePtr flow = Flow({box(40, 20), box(40, 20), box(40, 20)}, 10, 0).build(Environment{});
    const QSizeF narrow = flow->measure({100.0, std::nullopt});
    flow->measure({300.0, std::nullopt}); // wider for a while, then back: the narrow size is cached
    ASSERT_EQ(flow->measure({100.0, std::nullopt}), narrow);
    flow->place(QRectF(QPointF(0, 0), narrow));
    EXPECT_EQ(framesOfType(*flow, "Frame"), (QStringList{"0,0 40x20", "50,0 40x20", "0,20 40x20"}));
    // Fractional sizes: a row exactly as wide as the frame stays one row.
    RenderNodePtr fractional = Flow({box(10.1, 5), box(20.7, 5), box(0.3, 5)}, 0.1, 0).build(Environment{});
    const QSizeF ideal = fractional->measure({});
    fractional->place(QRectF(QPointF(0, 0), ideal));
    EXPECT_EQ(nodesOfType(*fractional, "Frame").back()->frame().top(), 0);
}

TEST(Layout, ResizeToFitShrinksToTheOfferedWidthOnly)
{
    const Environment env;
    struct Case {
        QSizeF natural;
        std::optional<double> width;
        std::optional<double> height;
        QSizeF expected;
    } cases[] = {
        {{800, 400}, 200, std::nullopt, {200, 100}},
        {{100, 50}, 300, std::nullopt, {100, 50}},
        {{100, 50}, 100, std::nullopt, {100, 50}},
        {{100, 50}, std::nullopt, std::nullopt, {100, 50}},
        {{100, 50}, 300, 10, {100, 50}},
        {{500, 0}, 100, std::nullopt, {100, 0}},
    };
    for (const Case& c : cases) {
        RenderNodePtr node = ResizeToFit(box(c.natural.width(), c.natural.height())).build(env);
        EXPECT_EQ(node->measure({c.width, c.height}), c.expected) << c.natural.width() << "x" << c.natural.height();
    }
    // Empty content measures as zero whatever width is offered.
    RenderNodePtr empty = ResizeToFit(EmptyView()).build(env);
    EXPECT_EQ(empty->measure({100.0, std::nullopt}), QSizeF(0, 0));
}

TEST(Layout, GridExposesTableBoundsAndBuildsLayersFromThem)
{
    const Environment env;
    std::vector<TableBounds> seen;
    GridOptions options;
    options.horizontalSpacing = 1;
    options.verticalSpacing = 1;
    // The background callback receives the table's geometry once per layout and returns the view
    // drawn behind the table. Here it only records the bounds.
    options.background = [&seen](const TableBounds& bounds) {
        seen.push_back(bounds);
        return EmptyView();
    };
    // The second row is short: its missing cell counts as empty.
    const auto root = layoutView(Grid({{box(40, 10), box(20, 10)}, {box(30, 25)}}, options), env, 300);
    const auto grids = nodesOfType(*root, "Grid");
    ASSERT_EQ(seen.size(), 1u);
    const TableBounds& b = seen.front();
    EXPECT_EQ(b.bounds, QRectF(0, 0, 61, 36));
    EXPECT_EQ(b.rows, (std::vector<TableBounds::Row>{{0, 10}, {11, 25}}));
    EXPECT_EQ(b.columns, (std::vector<TableBounds::Column>{{0, 40}, {41, 20}}));
    EXPECT_TRUE(dumpLayout(*root).contains("rows[0+10 11+25] columns[0+40 41+20]"));
}

TEST(Layout, GridShrinksColumnsToTheOfferedWidth)
{
    const Environment env;
    const View wide = Text(QStringLiteral("many words that wrap when the column gets narrow"));
    // The 20-wide block column keeps its width, so the text column has about 100 and wraps. The
    // half point of slack in the check below allows for rounding.
    const auto root = layoutView(Grid({{wide, box(20, 10)}}), env, 120);
    EXPECT_LE(root->frame().width(), 120);
    const auto texts = collectTextNodes(*root);
    EXPECT_LE(texts.front()->frame().right(), 100.5);
    EXPECT_GT(texts.front()->frame().height(), 20); // wrapped onto several lines

    // Short columns keep their words whole; the long one wraps in what they leave.
    const View shortText = Text(QStringLiteral("Folder"));
    // The height of one unwrapped line, measured with an open proposal.
    const double line = shortText.build(env)->measure({}).height();
    const auto table = layoutView(Grid({{shortText, wide, Text(QStringLiteral("Lines"))},
                                        {Text(QStringLiteral("platform")), Text(QStringLiteral("services")),
                                         Text(QStringLiteral("4,210"))}}),
                                  env, 200);
    EXPECT_LE(table->frame().width(), 200);
    const auto cells = collectTextNodes(*table);
    // collectTextNodes gives the cells in row-major order, so index 1 is the long text and the
    // others are the short cells.
    for (std::size_t i : {0, 2, 3, 4, 5})
        EXPECT_EQ(cells[i]->frame().height(), line) << qPrintable(cells[i]->text());
    EXPECT_GT(cells[1]->frame().height(), 2 * line);
}

namespace {

// The widths of the columns of the first grid under the root, as its dump line gives them.
std::vector<double> gridColumnWidths(const RenderNode& root)
{
    const QString dump = dumpLayout(root);
    // Takes the text from "columns[" up to the next ']', for example "columns[0+40 41+20". The
    // expression matches each start+width pair, start possibly negative, and keeps the width after
    // the '+'.
    const qsizetype from = dump.indexOf(QStringLiteral("columns["));
    const QString columns = dump.mid(from, dump.indexOf(QLatin1Char(']'), from) - from);
    std::vector<double> widths;
    static const QRegularExpression column(QStringLiteral("-?[\\d.]+\\+([\\d.]+)"));
    for (auto it = column.globalMatch(columns); it.hasNext();)
        widths.push_back(it.next().captured(1).toDouble());
    return widths;
}

} // namespace

TEST(Layout, MinimumWidthIsTheLongestWordWithWhatStandsAroundIt)
{
    const Environment env;
    // Minimum widths traced. Text needs its longest word. Padding with leading 5 and trailing 7
    // adds 12. An HStack adds its 4 of spacing and the 20-wide block, 24 in all. A VStack needs
    // the widest of its children. A background adds nothing. The grid adds the 3 of spacing and
    // the block column's 20. A fixed frame needs 40 and a fixed size needs the whole line.
    const auto ideal = [&](const QString& text) { return Text(text).build(env)->measure({}).width(); };
    const double longest = ideal(QStringLiteral("Milliseconds"));
    const View words = Text(QStringLiteral("in Milliseconds or so"));
    QImage bitmap(30, 10, QImage::Format_ARGB32);
    bitmap.fill(Qt::black);
    richtext::AttributedText withImage(QStringLiteral("in Milliseconds "));
    // The replacement character lands at index 16, just after "in Milliseconds ", which is why the
    // attachment below is keyed by 16.
    withImage.append(QString(QChar::ObjectReplacementCharacter), richtext::TextAttributes{});
    withImage.append(QStringLiteral(" or so"), richtext::TextAttributes{});
    // The image is 300 wide, yet the text's minimum width stays the longest word because the image
    // may narrow. A bitmap alone needs its 30, while a resizable image in ResizeToFit and a
    // horizontal scroll need nothing.
    const View wordsAndImage = Text(withImage, {{16, bitmap.scaled(300, 10)}});
    GridOptions spaced;
    spaced.horizontalSpacing = 3;
    const std::pair<const char*, std::pair<View, double>> cases[] = {
        {"text", {words, longest}},
        {"text with an image, which narrows", {wordsAndImage, longest}},
        {"empty text", {Text(QString()), 0}},
        {"padding", {words.padding(EdgeInsets{1, 5, 1, 7}), longest + 12}},
        {"side by side", {HStack({words, box(20, 5)}, VerticalAlignment::center, 4), longest + 24}},
        {"one below the other", {VStack({words, box(20, 5)}), longest}},
        {"fixed frame", {words.frame(40, 10), 40}},
        {"fixed size", {words.fixedSize(), ideal(QStringLiteral("in Milliseconds or so"))}},
        {"background", {words.background(box(300, 5)), longest}},
        {"grid", {Grid({{words, box(20, 5)}, {box(10, 5)}}, spaced), longest + 3 + 20}},
        {"bitmap", {Image(bitmap), 30}},
        {"scaled image", {ResizeToFit(Image(bitmap, true)), 0}},
        {"scroll", {HorizontalScroll(words, ScrollOffer::offered), 0}},
    };
    for (const auto& [name, c] : cases)
        EXPECT_NEAR(c.first.build(env)->minimumWidth(), c.second, 0.01) << name;
    // Measured for it, the text with an image still shows the image whole where there is room.
    const RenderNodePtr text = wordsAndImage.build(env);
    const double natural = text->measure({}).width();
    EXPECT_GT(natural, 300 + longest);
    // Asking for the minimum width must not leave the image narrowed. Measured at 1000 afterwards,
    // the text keeps its natural width and the image range still spans about 300.
    text->minimumWidth();
    EXPECT_EQ(text->measure({1000.0, std::nullopt}).width(), natural);
    text->place(QRectF(0, 0, natural, 100));
    EXPECT_NEAR(dynamic_cast<TextNode&>(*text).rangeRect(16, 17).width(), 300, 0.5);
}

TEST(Layout, GridColumnsTakeWhatTheirCellsNeedAndTheWidestNarrowFirst)
{
    const Environment env;
    const std::vector<std::vector<QString>> rows = {
        {"Key", "Unit", "Description"},
        {"timeout", "a few short words",
         "How long a request may wait for the upstream registry before it is abandoned and tried again"},
    };
    std::vector<std::vector<View>> cells;
    // For each column, the widest ideal width and the widest minimum width over its cells,
    // measured with fresh nodes, give the expected column widths.
    std::vector<double> ideal(3, 0), minimum(3, 0);
    for (const auto& row : rows) {
        cells.emplace_back();
        for (std::size_t c = 0; c < row.size(); ++c) {
            cells.back().push_back(Text(row[c]));
            const RenderNodePtr text = Text(row[c]).build(env);
            ideal[c] = std::max(ideal[c], text->measure({}).width());
            minimum[c] = std::max(minimum[c], text->minimumWidth());
        }
    }
    // The ASSERTs check the premises of the cases. The first column never needs to narrow, and 80
    // is a width the other two can share evenly.
    const double shared = 80; // below the second column's ideal, above every minimum and the first's ideal
    ASSERT_LT(shared, ideal[1]);
    ASSERT_GT(shared, std::max({minimum[1], minimum[2], ideal[0]}));
    const struct Case {
        const char* name;
        double width;
        std::vector<double> columns;
    } cases[] = {
        {"all fit", 5000, ideal},
        {"the widest narrows", ideal[0] + ideal[1] + 150, {ideal[0], ideal[1], 150}},
        {"the two widest narrow alike", ideal[0] + 2 * shared, {ideal[0], shared, shared}},
        // Even the minimum widths do not fit: the grid takes them, wider than offered.
        {"none fit", 10, minimum},
    };
    for (const Case& c : cases) {
        const auto root = layoutView(Grid(cells), env, c.width);
        const std::vector<double> widths = gridColumnWidths(*root);
        ASSERT_EQ(widths.size(), 3u) << c.name;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(widths[i], c.columns[i], 0.01) << c.name << ", column " << i;
        // The frame equals the sum of the columns, so with default options the columns have no
        // spacing between them.
        EXPECT_NEAR(root->frame().width(), c.columns[0] + c.columns[1] + c.columns[2], 0.01) << c.name;
        // No cell reaches past its column.
        double left = 0;
        // Columns sit side by side, each starting where the previous one ended. A cell is matched
        // to its column by its text in either row.
        for (std::size_t i = 0; i < 3; ++i) {
            for (const TextNode* text : collectTextNodes(*root)) {
                if (text->text() == rows[0][i] || text->text() == rows[1][i]) {
                    EXPECT_GE(text->frame().left(), left - 0.01) << c.name << ": " << qPrintable(text->text());
                    EXPECT_LE(text->frame().right(), left + widths[i] + 0.01) << c.name << ": " << qPrintable(text->text());
                }
            }
            left += widths[i];
        }
    }
}

TEST(Layout, HorizontalScrollOfferingItsWidthScrollsOnlyWhatCannotNarrow)
{
    const Environment env;
    const double line = Text(QStringLiteral("many")).build(env)->measure({}).height();
    const struct Case {
        const char* name;
        View content;
        bool overflows;
    } cases[] = {
        {"narrower than offered", box(60, 20), false},
        {"narrowed to the offer", Text(QStringLiteral("many words that wrap when the column gets narrow")), false},
        {"wider than it can narrow", box(300, 20), true},
    };
    for (const Case& c : cases) {
        // An offered scroll gives its content the width it was offered, 100 here. Content that
        // fits, or that can wrap to fit, makes the scroll exactly its size. A 300-wide block
        // cannot narrow, so the scroll stays 100 wide, scrolls it, and adds 8 of height below it.
        const auto root = layoutView(VStack({HorizontalScroll(c.content, ScrollOffer::offered)}), env, 100);
        const RenderNode* scroll = nodesOfType(*root, "HorizontalScroll").front();
        const QRectF content = scroll->children().front()->frame();
        if (c.overflows) {
            // As wide as offered, over content at its own width, with room for the indicator.
            EXPECT_EQ(scroll->frame().width(), 100) << c.name;
            EXPECT_EQ(content.width(), 300) << c.name;
            EXPECT_EQ(scroll->frame().height(), content.height() + 8) << c.name;
        } else {
            // As wide as its content, which took no more than the offer.
            EXPECT_LE(content.width(), 100) << c.name;
            EXPECT_EQ(scroll->frame().size(), content.size()) << c.name;
        }
    }
    // The text wrapped into lines rather than going past.
    const auto root = layoutView(VStack({HorizontalScroll(cases[1].content, ScrollOffer::offered)}), env, 100);
    EXPECT_GT(collectTextNodes(*root).front()->frame().height(), 2 * line);
}

TEST(Layout, AScrolledGridDrawsAndHitsTheCellsNowThere)
{
    // Two rows of sixty columns of 20-point boxes, 2 points apart, each column a red of its own;
    // a blue strip over the top of column 41 drawn from the grid's geometry.
    const auto red = [](int column) { return QColor(column * 4, 0, 0); };
    std::vector<View> row;
    for (int c = 0; c < 60; ++c)
        row.push_back(ColorView(Color::rgba(quint32(red(c).red()) << 24 | 0xff)).frame(20, 20).id(QString::number(c)));
    GridOptions options;
    options.horizontalSpacing = 2;
    options.verticalSpacing = 2;
    // The overlay gets the grid's geometry and draws a 4-high blue strip at column 41's left edge,
    // so the strip scrolls along with the grid.
    options.overlay = [](const TableBounds& bounds) {
        const TableBounds::Column& column = bounds.columns[41];
        return ZStack({ColorView(Color::rgba(0x0000ffff)).frame(column.width, 4).offset(column.minX, 0)},
                      Alignment::topLeading());
    };
    ViewHost host;
    host.setView(VStack({HorizontalScroll(Grid({row, row}, options), ScrollOffer::offered)}, HorizontalAlignment::leading, 0));
    host.layout(100);
    // Each column takes 20 + 2 = 22, so scrolling by 40 * 22 = 880 brings column 40's left edge to
    // x 0. The result is true because the offset moved.
    EXPECT_TRUE(host.scrollHorizontally(QPointF(50, 10), 40 * 22)); // column 40 at the left edge
    // Walks up from the deepest hit node to the first one that has an id.
    const auto idAt = [&](QPointF point) {
        for (RenderNode* node = host.root()->hitTest(point); node; node = node->parent()) {
            if (!node->id().isEmpty())
                return node->id();
        }
        return QString();
    };
    // After the scroll, x 5 lies in column 40 (0..20) and x 27 in column 41 (22..42); y 35 is in
    // the second row (22..42). x 95 lies in column 44 (88..108), and x 21 falls in the 2-point
    // gap, where no cell has an id.
    EXPECT_EQ(idAt({5, 5}), QStringLiteral("40"));
    EXPECT_EQ(idAt({27, 35}), QStringLiteral("41"));
    EXPECT_EQ(idAt({95, 35}), QStringLiteral("44"));
    EXPECT_EQ(idAt({21, 5}), QString()); // between two columns
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    host.paint(painter, QRectF(0, 0, 100, 50));
    painter.end();
    EXPECT_EQ(image.pixelColor(5, 10), red(40));
    EXPECT_EQ(image.pixelColor(30, 34), red(41));
    EXPECT_EQ(image.pixelColor(95, 10), red(44));
    // At y 1 the blue strip covers column 41 but not column 40, which shows the overlay was drawn
    // at the scrolled position.
    EXPECT_EQ(image.pixelColor(30, 1), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 1), red(40));
}

TEST(Layout, DumpShowsMarginsAndIdentifiers)
{
    const Environment env;
    // markdownMargin takes the top and then the bottom. The stack reports the larger top, max(8,
    // 12) = 12, and the only bottom, 4, while an absent side prints as "-".
    const View view = VStack({box(10, 10).markdownMargin(8, std::nullopt).id(QStringLiteral("intro")),
                              box(10, 10).markdownMargin(12, 4)}, HorizontalAlignment::leading, 0);
    const QString dump = dumpLayout(view, env, 50);
    EXPECT_TRUE(dump.startsWith("VStack 0,0 10x20 margin(12,4)\n")) << qPrintable(dump);
    EXPECT_TRUE(dump.contains("Frame 0,0 10x10 margin(8,-) id=intro")) << qPrintable(dump);
}

TEST(Layout, DecorationsTakeTheirContentsSize)
{
    const Environment env;
    // The clip and the offset take their content's 40x20 and stay at the layout origin. Inside
    // them everything is drawn moved by 5,7. A padding of -2 on the background would make it
    // larger, but the background is proposed the content's size, so it stays 40x20. The overlay
    // block aligned bottom-leading sits at y 7 + 20 - 10 = 17.
    const View view = box(40, 20)
                          .background(ColorView(Color::white()).padding(-2))
                          .overlay(box(10, 10), Alignment::bottomLeading())
                          .offset(5, 7)
                          .clipRoundedRect(4);
    const auto root = layoutView(VStack({view, box(1, 1)}, HorizontalAlignment::leading, 0), env, 100);
    EXPECT_EQ(framesOfType(*root, "Clip"), (QStringList{"0,0 40x20"}));
    EXPECT_EQ(framesOfType(*root, "Offset"), (QStringList{"0,0 40x20"}));
    EXPECT_EQ(framesOfType(*root, "Overlay"), (QStringList{"5,7 40x20"}));
    // The background is proposed the content's size; the overlay is aligned bottom-leading.
    EXPECT_EQ(framesOfType(*root, "Padding"), (QStringList{"5,7 40x20"}));
    // The 1x1 sibling starts at y 20 because the offset does not move the layout, which keeps the
    // stack 40 + 1 high.
    EXPECT_EQ(framesOfType(*root, "Frame"), (QStringList{"5,7 40x20", "5,17 10x10", "0,20 1x1"}));
    // The following sibling ignores the offset.
    EXPECT_EQ(frameOf(*root), "0,0 40x21");
}

TEST(Layout, LabelAndZStackAlignment)
{
    const Environment env;
    // Top-trailing alignment puts the 10-wide block at 50 - 10 = 40.
    const auto root = layoutView(ZStack({box(50, 30), box(10, 10)}, Alignment::topTrailing()), env, 100);
    EXPECT_EQ(framesOfType(*root, "Frame"), (QStringList{"0,0 50x30", "40,0 10x10"}));
    // The label's icon is an 8x8 block; its bottom sits on the title's first baseline and the
    // title starts at x 14.
    const auto label = layoutView(Label(Text(QStringLiteral("Title")), box(8, 8)), env, 200);
    const auto texts = collectTextNodes(*label);
    ASSERT_EQ(texts.size(), 1u);
    const double baseline = texts[0]->frame().top() + *texts[0]->firstBaseline(texts[0]->frame().size());
    EXPECT_NEAR(nodesOfType(*label, "Frame").front()->frame().bottom(), baseline, 0.01);
    EXPECT_EQ(texts[0]->frame().left(), 14);
}

TEST(Layout, HorizontalScrollOffersUnlimitedWidthAndClampsItsOffset)
{
    const Environment env;
    // Without an offer, the scroll gives its content unlimited width, so the text stays on one
    // line, wider than 200, while the scroll itself is as wide as the 100 offered.
    RenderNodePtr root = layoutView(
        VStack({HorizontalScroll(Text(QStringLiteral("a long line of code that does not wrap at all in the scroller"))),
                box(50, 5)},
               HorizontalAlignment::leading, 0),
        env, 100);
    const RenderNode* scroll = nodesOfType(*root, "HorizontalScroll").front();
    const auto texts = collectTextNodes(*root);
    EXPECT_EQ(scroll->frame().width(), 100);
    const double textWidth = texts[0]->frame().width();
    EXPECT_GT(textWidth, 200);
    EXPECT_LT(texts[0]->frame().height(), 20); // one line
    // Scrolling moves the content's frames and stops at the ends.
    ViewHost host;
    host.setView(VStack({HorizontalScroll(Text(QStringLiteral("a long line of code that does not wrap at all")))}));
    host.layout(100);
    const auto hostTexts = collectTextNodes(*host.root());
    // The point has to lie inside the scroll's frame for scrollHorizontally to find it.
    const QPointF inside(50, hostTexts[0]->frame().center().y());
    // Each call adds to the offset, which is kept between 0 and the content's overflow. Adding
    // 10000 stops at the right end, where a further 5 changes nothing and returns false.
    // Subtracting 10000 stops at the left end.
    EXPECT_TRUE(host.scrollHorizontally(inside, 30));
    EXPECT_EQ(hostTexts[0]->frame().left(), -30);
    EXPECT_TRUE(host.scrollHorizontally(inside, 10000));
    EXPECT_EQ(hostTexts[0]->frame().right(), 100);
    EXPECT_FALSE(host.scrollHorizontally(inside, 5));
    EXPECT_TRUE(host.scrollHorizontally(inside, -10000));
    EXPECT_EQ(hostTexts[0]->frame().left(), 0);
}

TEST(Layout, HitTestingFindsTheChildInALongStack)
{
    const Environment env;
    std::vector<View> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back(box(50, 10).id(QString::number(i)));
    // Rows repeat every 10 + 2 = 12, so y = i * 12 + 5 falls in the middle of row i.
    const auto root = layoutView(VStack(rows, HorizontalAlignment::leading, 2), env, 50);
    for (int i : {0, 1, 777, 1999}) {
        RenderNode* hit = root->hitTest(QPointF(25, i * 12.0 + 5));
        while (hit && hit->id().isEmpty())
            hit = hit->parent();
        ASSERT_NE(hit, nullptr) << i;
        EXPECT_EQ(hit->id(), QString::number(i));
    }
    // y 11 lies between row 0 (0..10) and row 1 (12..22), so no row is hit and the stack itself
    // is.
    EXPECT_EQ(root->hitTest(QPointF(25, 11)), root.get()); // in the spacing between rows
}

TEST(Layout, GapsBetweenBlocksComeFromTheirMargins)
{
    const Environment env;
    // The larger of the earlier bottom and the later top, never their sum.
    const GapBetween collapse = [](const BlockMargin& previous, const BlockMargin& next) {
        return std::max(previous.bottom.value_or(0), next.top.value_or(0));
    };
    // The first gap is max(16, 8) = 16, which puts the second block at 26; the EmptyView takes no
    // part. The next gap is max(2, 0) = 2, putting the third block at 38. The stack reports the
    // largest top, 8, and the largest bottom, 16.
    const auto root = layoutView(VStackByMargins({box(10, 10).markdownMargin(4, 16), EmptyView(), box(10, 10).markdownMargin(8, 2),
                                         box(10, 10)},
                                        HorizontalAlignment::leading, collapse),
                                 env, 100);
    EXPECT_EQ(framesOfType(*root, "Frame"), (QStringList{"0,0 10x10", "0,26 10x10", "0,38 10x10"}));
    EXPECT_EQ(root->blockMargin(), (BlockMargin{8, 16}));
}

TEST(Layout, TextBreaksLinesByTheWidthAloneWhateverWidthsCameBefore)
{
    const Environment env;
    const QString texts[] = {
        QStringLiteral("A paragraph of running text that wraps over several lines when the width is narrow, "
                       "with a veryveryverylongwordthatmustbreakanywhere in it."),
        QStringLiteral("Short line\nand another after a hard break\nand a third"),
        QStringLiteral("one"),
        QString(),
    };
    // The widths go up and down, repeat nearly equal values and include 0, so any result carried
    // over from an earlier width would show as a mismatch.
    const double widths[] = {800, 300, 290, 310, 500, 120, 121, 1000, 295, 0, 40, 2000};
    for (const QString& text : texts) {
        // One node is reused across every width and compared with a fresh node built for each
        // width.
        RenderNodePtr reused = Text(text).build(env);
        for (double width : widths) {
            RenderNodePtr fresh = Text(text).build(env);
            const QSizeF expected = fresh->measure({width, std::nullopt});
            EXPECT_EQ(reused->measure({width, std::nullopt}), expected) << qPrintable(text) << " at " << width;
            // Baselines and painting ask for the frame's width, which may be narrower.
            reused->place(QRectF(QPointF(0, 0), expected));
            // Placing the node and measuring it again at the width it returned must not change its
            // size.
            EXPECT_EQ(reused->measure({expected.width(), std::nullopt}), expected) << qPrintable(text) << " at " << width;
        }
        RenderNodePtr fresh = Text(text).build(env);
        EXPECT_EQ(reused->measure({}), fresh->measure({})) << qPrintable(text);
    }
}

TEST(Layout, EveryWrapperPassesItsContentsBaselineOn)
{
    const Environment env;
    const View x = Text(QStringLiteral("x"));
    GridOptions spaced;
    spaced.verticalSpacing = 3;
    // Each wrapper holds the text "x" and stands next to "reference" along the first text
    // baseline. Every wrapper has to report its content's baseline so that both texts line up, and
    // the outer stack has to report that same baseline.
    const std::pair<const char*, View> wrappers[] = {
        {"padding", x.padding(EdgeInsets{7, 3, 2, 0})},
        {"frame", x.frame(30, 50, Alignment::bottom())},
        {"flexible frame", x.frame(View::FlexibleFrame{std::nullopt, std::nullopt, 60.0, std::nullopt, Alignment::top()})},
        {"fixed size", x.fixedSize()},
        {"offset", x.offset(0, 9)},
        {"clip", x.clipRoundedRect(3)},
        {"background", x.background(ColorView(Color::black()).frame(10, 90))},
        {"overlay", x.overlay(box(10, 90))},
        {"zstack", ZStack({box(10, 60), x}, Alignment::bottom())},
        {"vstack", VStack({x, box(10, 20)}, HorizontalAlignment::leading, 5)},
        {"vstack below a box", VStack({box(10, 20), x}, HorizontalAlignment::leading, 5)},
        {"hstack", HStack({box(10, 30), x}, VerticalAlignment::center, 5)},
        {"grid", Grid({{box(10, 40), x}, {x, x}}, spaced)},
        {"scroll", HorizontalScroll(x.padding(Top, 11))},
        {"stateful", StatefulView<int>(0, [x](const Environment&, const int&, const StateHandle<int>&) { return x.padding(Top, 4); })},
    };
    for (const auto& [name, wrapper] : wrappers) {
        const auto root = layoutView(HStack({Text(QStringLiteral("reference")), wrapper}, VerticalAlignment::firstTextBaseline, 4),
                                     env, 400);
        const auto texts = collectTextNodes(*root);
        ASSERT_GE(texts.size(), 2u) << name;
        auto baseline = [](TextNode* text) { return text->frame().top() + *text->firstBaseline(text->frame().size()); };
        // The offset draws its text lower, but lays out where it would be without.
        const double shift = qstrcmp(name, "offset") == 0 ? 9 : 0;
        EXPECT_NEAR(baseline(texts[0]), baseline(texts[1]) - shift, 0.01) << name << "\n" << qPrintable(dumpLayout(*root));
        EXPECT_NEAR(*root->firstBaseline(root->frame().size()), baseline(texts[0]), 0.01) << name;
    }
}

TEST(Layout, HitTestsFindWhatIsDrawnThere)
{
    const Environment env;
    // Hit testing has to respect what is drawn. Points in the clip's cut corner miss, as do points
    // outside the block. Scroll content beyond the scroll's 100-wide frame is hidden and misses.
    // The offset block is hit where it is drawn, 50 to the right, and not where it was laid out.
    const auto root = layoutView(VStack({box(40, 40).id(QStringLiteral("clipped")).clipRoundedRect(12),
                                         HorizontalScroll(box(300, 20).id(QStringLiteral("scrolled"))),
                                         box(20, 20).id(QStringLiteral("offset")).offset(50, 0)},
                                        HorizontalAlignment::leading, 0),
                                 env, 100);
    auto idAt = [&](QPointF point) {
        for (RenderNode* node = root->hitTest(point); node; node = node->parent()) {
            if (!node->id().isEmpty())
                return node->id();
        }
        return QString();
    };
    const std::pair<QPointF, const char*> cases[] = {
        {{20, 20}, "clipped"}, {{1, 1}, ""},   // the rounded corner is cut away
        {{39, 20}, "clipped"}, {{40.5, 20}, ""},
        {{99, 50}, "scrolled"}, {{150, 50}, ""}, // beyond the scroller's frame the content is hidden
        {{60, 70}, "offset"}, {{5, 70}, ""},    // drawn moved, hit moved
    };
    for (const auto& [point, id] : cases)
        EXPECT_EQ(idAt(point).toStdString(), id) << point.x() << "," << point.y();
}

TEST(Layout, RightToLeftTextDrawsInsideItsFrame)
{
    // Laid out wide first (its ideal size), then drawn in its narrower frame.
    const View text = Text(QString::fromUtf8("שלום עולם, مرحبا بالعالم"));
    const QImage image = renderToImage(VStack({text}, HorizontalAlignment::leading), Environment{}, 400);
    const auto root = layoutView(VStack({text}, HorizontalAlignment::leading), Environment{}, 400);
    const double right = collectTextNodes(*root).front()->frame().right();
    // inkRight is the rightmost column holding a pixel darker than gray 200. It has to pass x 10,
    // so something was drawn, and must not pass the text frame's right edge by more than a pixel.
    int inkRight = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 200)
                inkRight = std::max(inkRight, x);
        }
    }
    EXPECT_GT(inkRight, 10);
    EXPECT_LE(inkRight, right + 1);
}

namespace {

// Counts the measurements it computes; its size is the width it was offered.
class MeasureCounter final : public RenderNode {
public:
    // The type name is the one nodesOfType and the layout dump would show for this node.
    const char* typeName() const override { return "MeasureCounter"; }
    // Counts every call to sizeThatFits, so a test can tell cache hits, which leave it unchanged,
    // from computations.
    int computed = 0;

protected:
    // Returns the offered width, or 0 for an open proposal, by a fixed height of 10.
    QSizeF sizeThatFits(const ProposedSize& proposal) override
    {
        ++computed;
        return {proposal.width.value_or(0), 10};
    }
};

} // namespace

TEST(Layout, ANodeKeepsItsSixMostRecentMeasurements)
{
    MeasureCounter node;
    // Measures each width in turn, checks that the result echoes it, and returns how many of them
    // had to be computed.
    const auto measure = [&](std::initializer_list<double> widths) {
        const int before = node.computed;
        for (double width : widths)
            EXPECT_EQ(node.measure({width, std::nullopt}).width(), width);
        return node.computed - before;
    };
    EXPECT_EQ(measure({1, 2, 3, 4, 5, 6}), 6);
    EXPECT_EQ(measure({1, 2, 3, 4, 5, 6}), 0);
    // The cache keeps the six most recently asked proposals. After 1..6 are asked twice, asking 7
    // pushes out 1, the oldest.
    EXPECT_EQ(measure({7}), 1);          // pushes out 1, the least recently asked
    EXPECT_EQ(measure({2, 3, 4, 5, 6, 7}), 0);
    // Asking 2 again makes 3 the oldest, so 8 pushes out 3. Then both 3 and 1 miss, which makes 2
    // computations.
    EXPECT_EQ(measure({2, 8}), 1);       // 2 was asked again: 3 goes
    EXPECT_EQ(measure({2, 4, 5, 6, 7, 8}), 0);
    EXPECT_EQ(measure({3, 1}), 2);
    // discardLayout empties the cache, so 3 is computed again.
    node.discardLayout();
    EXPECT_EQ(measure({3}), 1);
    EXPECT_EQ(node.measure({}).height(), 10); // an open proposal is an entry of its own
    EXPECT_EQ(measure({3}), 0);
}
