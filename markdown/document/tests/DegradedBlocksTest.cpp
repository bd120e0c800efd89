// A block too large to lay out in time is shown as its plain text under a notice; the other
// blocks of the document are drawn as usual.

#include "BlockBudget.h"
#include "BlockParts.h"

#include "mddoc/MarkdownView.h"
#include "mddoc/Themes.h"

#include "mdview/Environment.h"
#include "mdview/Host.h"
#include "mdview/TextNode.h"

#include "richtext/gui/GlyphRunFont.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

using namespace mddoc;
using markdown::BlockNode;
using markdown::InlineNode;

namespace {

BlockNode table(int rows)
{
    std::vector<markdown::RawTableRow> body;
    for (int r = 0; r < rows; ++r)
        body.push_back({{{{InlineNode::emphasis({InlineNode::text("e")})}}, {{InlineNode::link("u", {InlineNode::text("x")})}}}});
    return BlockNode::table({markdown::RawTableColumnAlignment::none, markdown::RawTableColumnAlignment::none},
                            std::move(body));
}

BlockNode paragraphOfLinks(int links)
{
    std::vector<InlineNode> inlines;
    for (int i = 0; i < links; ++i) {
        inlines.push_back(InlineNode::link("u", {InlineNode::text("link")}));
        inlines.push_back(InlineNode::text(" "));
    }
    return BlockNode::paragraph(std::move(inlines));
}

BlockNode deepQuote(int depth, std::string text)
{
    BlockNode block = BlockNode::paragraph({InlineNode::text(std::move(text))});
    for (int i = 0; i < depth; ++i)
        block = BlockNode::blockquote({std::move(block)});
    return block;
}

std::vector<detail::BlockCost> costs(const std::vector<BlockNode>& blocks)
{
    std::vector<detail::BlockCost> result;
    for (const BlockNode& block : blocks)
        result.push_back({detail::blockWork(block)});
    return result;
}

} // namespace

// The estimate grows with what building and laying out do: rows and cells, links, text inside
// nested blocks once per level, and marks the colour emoji font draws (which Qt measures in it on
// each layout) many times a letter; ordinary blocks stay far below the bound.
TEST(DegradedBlocks, TheEstimateFollowsRowsLinksAndNesting)
{
    using detail::blockWork;
    EXPECT_LT(blockWork(table(3'000)), detail::maxBlockWork); // an ordinary long table
    EXPECT_GT(blockWork(table(20'000)), detail::maxBlockWork);
    EXPECT_GT(blockWork(table(2'000)), 2 * blockWork(table(1'000)) * 9 / 10);
    EXPECT_LT(blockWork(paragraphOfLinks(1'000)), detail::maxBlockWork / 10);
    EXPECT_GT(blockWork(paragraphOfLinks(100'000)), detail::maxBlockWork);
    const std::string text(100'000, 'b');
    EXPECT_GT(blockWork(deepQuote(30, text)), 10 * blockWork(deepQuote(1, text)));
    const auto underMarks = [](const char* mark) {
        std::string pile = "a";
        for (int i = 0; i < 10'000; ++i)
            pile += mark;
        return BlockNode::paragraph({InlineNode::text(pile)});
    };
    EXPECT_GT(blockWork(underMarks("\xE2\x83\xA3")), 20 * blockWork(underMarks("\xCC\x81"))); // U+20E3, U+0301
}

TEST(DegradedBlocks, OnlyTheCostlyBlocksAreShownAsPlainText)
{
    LogCapture capture;
    std::vector<BlockNode> blocks = {BlockNode::paragraph({InlineNode::emphasis({InlineNode::text("before")})}),
                                     table(20'000), BlockNode::paragraph({InlineNode::text("after")})};
    EXPECT_EQ(detail::degradedBlocks(costs(blocks)), (std::vector<bool>{false, true, false}));
    const auto warnings = capture.messages(markdown::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("at most " + std::to_string(detail::maxBlockWork)), std::string::npos) << warnings[0];

    // Drawn: the notice and the table's text, rows as lines and cells apart, between the others.
    mdview::Environment environment;
    environment.setTheme(themes::basic());
    mdview::ViewHost host;
    host.setEnvironment(environment);
    host.setView(MarkdownView(markdown::MarkdownContent(std::move(blocks))));
    host.layout(900);
    QStringList texts;
    for (const mdview::TextNode* text : mdview::collectTextNodes(*host.root()))
        texts << text->text();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("before"));
    EXPECT_EQ(texts[1], QStringLiteral("This table is shown as plain text: it is too large to lay out in time."));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("e\tx\ne\tx\n"))) << qPrintable(texts[2].left(40));
    EXPECT_EQ(texts[2].count(QLatin1Char('\n')), 19'999);
    EXPECT_EQ(texts[3], QStringLiteral("after"));
}

// Many blocks each within its bound can still pass the document's: the largest go first.
TEST(DegradedBlocks, ADocumentPastItsBoundLosesItsLargestBlocksFirst)
{
    LogCapture capture;
    std::vector<BlockNode> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(table(6'000 + 100 * i));
    blocks.push_back(BlockNode::paragraph({InlineNode::text("small")}));
    const std::vector<bool> degraded = detail::degradedBlocks(costs(blocks));
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < degraded.size(); ++i)
        kept += degraded[i] ? 0 : detail::blockWork(i < 8 ? table(6'000 + 100 * int(i)) : BlockNode::paragraph({}));
    EXPECT_LE(kept, detail::maxDocumentWork);
    EXPECT_TRUE(degraded[7]);
    EXPECT_FALSE(degraded[0]);
    EXPECT_FALSE(degraded[8]);
    EXPECT_EQ(capture.messages(markdown::LogLevel::warning).size(), 1u);
}

// A document shown lazily is laid out a slice at a time, so only each block's own bound holds:
// the blocks it shows keep their Markdown where the whole document would pass its bound. (Lines
// of links with a space between them are cut into parts between them.)
TEST(DegradedBlocks, ALazilyShownDocumentIsHeldOnlyToEachBlocksBound)
{
    LogCapture capture;
    std::vector<BlockNode> blocks;
    for (int i = 0; i < 9; ++i)
        blocks.push_back(paragraphOfLinks(20'000 + 100 * i));
    EXPECT_TRUE(detail::degradedBlocks(costs(blocks), true).back()) << "laid out whole, the largest goes";
    const std::size_t warnings = capture.messages(markdown::LogLevel::warning).size();
    EXPECT_EQ(warnings, 1u);
    for (const BlockNode& block : blocks)
        EXPECT_TRUE(detail::blockParts(block));

    mdview::Environment environment;
    environment.setTheme(themes::basic());
    mdview::ViewHost host;
    host.setEnvironment(environment);
    host.setViewportHeight(600);
    host.setView(MarkdownView(markdown::MarkdownContent(std::move(blocks))));
    host.layout(900);
    host.scrollTo(0, true);
    const std::vector<mdview::TextNode*> texts = mdview::collectTextNodes(*host.root());
    ASSERT_FALSE(texts.empty());
    for (const mdview::TextNode* text : texts)
        EXPECT_FALSE(text->text().startsWith(QStringLiteral("This paragraph is shown as plain text")));
    EXPECT_EQ(capture.messages(markdown::LogLevel::warning).size(), warnings);
}

// Past the document's bound by the number of its blocks alone, a document of small blocks loses
// none of them: each would cost about as much as its plain text under a notice.
TEST(DegradedBlocks, ManySmallBlocksAreNeverShownAsPlainText)
{
    LogCapture capture;
    std::vector<BlockNode> blocks(100'000, BlockNode::heading(1, {InlineNode::text("Heading")}));
    blocks.push_back(table(6'000));
    std::uint64_t total = 0;
    for (const BlockNode& block : blocks)
        total += detail::blockWork(block);
    ASSERT_GT(total - detail::blockWork(blocks.back()), detail::maxDocumentWork);
    std::vector<bool> expected(blocks.size(), false);
    expected.back() = true; // the one large block still goes
    EXPECT_EQ(detail::degradedBlocks(costs(blocks)), expected);
    EXPECT_EQ(capture.messages(markdown::LogLevel::warning).size(), 1u);
}

namespace {

// The font family most glyphs of the beginning of a laid-out text are drawn in (the runs come in
// no particular order; a break the text adds inside a long run may take a glyph of another).
QString drawnFamily(mdview::TextNode& text)
{
    QString family;
    qsizetype most = 0;
    for (const QGlyphRun& run : text.glyphRuns(0, int(std::min<qsizetype>(text.text().size(), 40)))) {
        if (run.glyphIndexes().size() > most) {
            most = run.glyphIndexes().size();
            family = richtext::familyOf(run.rawFont());
        }
    }
    return family;
}

// The texts of a view laid out alone, at 900 pixels, in the basic theme (a viewport of 600 when
// `lazily`).
std::vector<mdview::TextNode*> laidOutTexts(mdview::ViewHost& host, mdview::View view, bool lazily = false)
{
    mdview::Environment environment;
    environment.setTheme(themes::basic());
    host.setEnvironment(environment);
    if (lazily)
        host.setViewportHeight(600);
    host.setView(std::move(view));
    host.layout(900);
    if (lazily)
        host.scrollTo(0, true);
    return mdview::collectTextNodes(*host.root());
}

QString familyOf(const BlockNode& block)
{
    mdview::ViewHost host;
    const auto texts = laidOutTexts(host, MarkdownView(markdown::MarkdownContent({block})));
    return texts.empty() ? QString() : drawnFamily(*texts.front());
}

} // namespace

// Shown as plain text, a block keeps the face of what it is: code (a code block, a paragraph that
// is mostly code spans) in the code face, the rest in the text's.
TEST(DegradedBlocks, PlainTextKeepsTheCodeFaceOfCode)
{
    const QString codeFamily = familyOf(BlockNode::paragraph({InlineNode::code("x")}));
    const QString textFamily = familyOf(BlockNode::paragraph({InlineNode::text("x")}));
    ASSERT_FALSE(codeFamily.isEmpty());
    ASSERT_NE(codeFamily, textFamily);
    const struct {
        const char* name;
        BlockNode block;
        bool code;
    } cases[] = {
        {"one code span", BlockNode::paragraph({InlineNode::code("let x = 1; let y = 2;")}), true},
        {"mostly code spans",
         BlockNode::paragraph({InlineNode::text("see "), InlineNode::code("first_call()"), InlineNode::text(" and "),
                               InlineNode::code("second_call()")}),
         true},
        {"a code block", BlockNode::codeBlock("cpp", "int main()\n{\n}\n"), true},
        {"text with a code span",
         BlockNode::paragraph({InlineNode::text("a sentence of words around "), InlineNode::code("x")}), false},
        {"a table", table(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mdview::ViewHost host;
        const auto texts = laidOutTexts(host, detail::DegradedBlockView(c.block));
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_TRUE(texts[0]->text().startsWith(QStringLiteral("This "))) << qPrintable(texts[0]->text());
        EXPECT_EQ(drawnFamily(*texts[1]), c.code ? codeFamily : textFamily);
    }
    // The lines of a code block stay lines.
    mdview::ViewHost host;
    const auto texts = laidOutTexts(host, detail::DegradedBlockView(BlockNode::codeBlock("", "a\nb\nc\n")));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_GE(texts[1]->frame().height(), 2.5 * texts[0]->frame().height());
}

// A line of one code span too long to lay out at once is cut into parts, as a line of words is:
// shown lazily it is laid out a slice at a time, as code, not as plain text.
TEST(DegradedBlocks, ALongLineOfOneCodeSpanIsShownLazilyAsCode)
{
    LogCapture capture;
    std::string code;
    while (code.size() < 2 * detail::maxBlockWork)
        code += "code words ";
    const BlockNode block = BlockNode::paragraph({InlineNode::code(code)});
    const std::optional<detail::BlockParts> parts = detail::blockParts(block);
    ASSERT_TRUE(parts);
    ASSERT_GT(parts->count(), 100u);
    std::string joined;
    for (std::size_t i = 0; i < parts->count(); ++i) {
        for (const InlineNode& node : detail::partInlines(block.as<BlockNode::Paragraph>()->content, *parts, i)) {
            ASSERT_TRUE(node.is<InlineNode::Code>());
            joined += node.as<InlineNode::Code>()->code;
        }
    }
    EXPECT_EQ(joined, code);

    const QString codeFamily = familyOf(BlockNode::paragraph({InlineNode::code("x")}));
    mdview::ViewHost host;
    const auto texts = laidOutTexts(host, MarkdownView(markdown::MarkdownContent({block})), true);
    ASSERT_FALSE(texts.empty());
    EXPECT_LT(texts.size(), parts->count());
    EXPECT_TRUE(texts.front()->text().startsWith(QStringLiteral("code words"))) << qPrintable(texts.front()->text().left(40));
    EXPECT_EQ(drawnFamily(*texts.front()), codeFamily);
    EXPECT_TRUE(capture.messages(markdown::LogLevel::warning).empty());
}

// A paragraph that cannot be cut into parts (links with nothing between them, one link of a long
// text) is laid out whole up to the bound of a slice of a lazy layout; past it, shown lazily, it
// is its plain text cut into parts, laid out a part at a time and copied whole, in the face of what
// it is. Laid out whole (no viewport), it keeps its Markdown up to the bound of a whole block, as
// a list does either way: as its plain text it would lose what it is.
TEST(DegradedBlocks, AnUncutBlockPastTheBoundOfALazyLayoutIsItsPlainTextInParts)
{
    std::vector<InlineNode> links, codeLinks;
    std::string linkTexts, codeTexts;
    for (int i = 0; i < 10'000; ++i) {
        const std::string word = "link" + std::to_string(i);
        links.push_back(InlineNode::link("u", {InlineNode::text(word)}));
        linkTexts += word;
        codeLinks.push_back(InlineNode::link("u", {InlineNode::code(word)}));
        codeTexts += word;
    }
    std::string longText;
    while (longText.size() < 2 * detail::maxUncutWork)
        longText += "long link text ";
    const QString codeFamily = familyOf(BlockNode::paragraph({InlineNode::code("x")}));
    const QString textFamily = familyOf(BlockNode::paragraph({InlineNode::text("x")}));
    const struct {
        const char* name;
        BlockNode block;
        std::string text;
        bool code;
    } cases[] = {
        {"links with nothing between them", BlockNode::paragraph(links), linkTexts, false},
        {"links around code spans", BlockNode::paragraph(codeLinks), codeTexts, true},
        {"one link of a long text", BlockNode::paragraph({InlineNode::link("u", {InlineNode::text(longText)})}), longText,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        ASSERT_FALSE(detail::blockParts(c.block));
        ASSERT_GT(detail::blockWork(c.block), detail::maxUncutWork);
        ASSERT_LT(detail::blockWork(c.block), detail::maxBlockWork);
        const markdown::MarkdownContent content({BlockNode::paragraph({InlineNode::text("Before.")}), c.block});

        mdview::ViewHost whole;
        const auto wholeTexts = laidOutTexts(whole, MarkdownView(content));
        ASSERT_EQ(wholeTexts.size(), 2u);
        EXPECT_EQ(wholeTexts[1]->text().toStdString(), c.text);

        // Its first screen.
        mdview::ViewHost lazy;
        mdview::Environment environment;
        environment.setTheme(themes::basic());
        lazy.setEnvironment(environment);
        lazy.setViewportHeight(600);
        lazy.setView(MarkdownView(content));
        lazy.layout(900);
        const auto lazyTexts = mdview::collectTextNodes(*lazy.root());
        ASSERT_GE(lazyTexts.size(), 3u);
        EXPECT_TRUE(lazyTexts[1]->text().startsWith(QStringLiteral("This paragraph is shown as plain text")));
        EXPECT_LT(lazyTexts[2]->text().size(), qsizetype(c.text.size() / 4)) << "laid out a part at a time";
        EXPECT_EQ(drawnFamily(*lazyTexts[2]), c.code ? codeFamily : textFamily);
        lazy.selectAll();
        EXPECT_EQ(lazy.selectedText().toStdString(), "Before.\n" + lazyTexts[1]->text().toStdString() + "\n" + c.text);
        EXPECT_EQ(capture.messages(markdown::LogLevel::warning).size(), 1u);
    }

    std::vector<markdown::RawListItem> items;
    for (std::size_t i = 0; i < 2'000; ++i)
        items.push_back({{BlockNode::paragraph({links[i]})}});
    const BlockNode list = BlockNode::bulletedList(true, std::move(items));
    ASSERT_GT(detail::blockWork(list), detail::maxUncutWork);
    ASSERT_LT(detail::blockWork(list), detail::maxBlockWork);
    mdview::ViewHost host;
    const auto texts = laidOutTexts(host, MarkdownView(markdown::MarkdownContent({list})), true);
    ASSERT_FALSE(texts.empty());
    for (const mdview::TextNode* text : texts)
        EXPECT_FALSE(text->text().startsWith(QStringLiteral("This list is shown as plain text")));
}
