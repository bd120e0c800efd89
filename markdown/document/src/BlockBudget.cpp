/*
 * Estimates how much layout work each top-level block costs and decides which blocks are shown as
 * plain text instead. blockWork walks a block tree without recursion and weights inline text by
 * how deeply it is nested. degradedBlocks takes the per-block costs: it degrades every block past
 * its own bound and, for a whole document still over maxDocumentWork, the largest remaining blocks
 * until the total fits, logging one warning. plainTextParagraph flattens a block into a single
 * text or code paragraph, and DegradedBlockView shows that under a short notice naming the block's
 * kind.
 */
#include "BlockBudget.h"

#include "BlockParts.h"
#include "TopLevelBlocks.h"

#include "mddoc/BlockViews.h"

#include "mdview/TextStyle.h"

#include "markdown/Log.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

namespace mddoc::detail {

using markdown::BlockNode;
using markdown::InlineNode;
using namespace mdview;

namespace {

// The cost of one view node: each block, each table row and each child list adds it once, however
// much text it holds.
constexpr std::uint64_t blockViewWork = 100;
// A combining enclosing keycap, drawn by the colour emoji font: Qt measures its picture whenever it
// lays it out.
constexpr std::uint64_t keycapWork = 128;
constexpr std::uint64_t tableCellWork = 60;
constexpr std::uint64_t runWork = 5;
constexpr std::uint64_t linkWork = 40;

// A byte of text is a unit (a combining mark, of two or three, laid out in a piece of its cluster
// about what it costs); a keycap mark many.
std::uint64_t textWork(std::string_view utf8)
{
    // One unit per UTF-8 byte plus keycapWork per enclosing keycap: 10 bytes holding one keycap
    // count 10 + 128 = 138.
    return utf8.size() + enclosingKeycaps(utf8) * keycapWork;
}

// Text, code and HTML runs cost runWork plus their bytes, so the text "hello" is 5 + 5 = 10; links
// and images cost a flat linkWork, and any other inline costs runWork.
std::uint64_t inlineWork(const std::vector<InlineNode>& inlines)
{
    std::uint64_t work = 0;
    forEachInline(inlines, [&work](const InlineNode& node) {
        if (const auto* t = node.as<InlineNode::Text>())
            work += runWork + textWork(t->text);
        else if (const auto* c = node.as<InlineNode::Code>())
            work += runWork + textWork(c->code);
        else if (const auto* h = node.as<InlineNode::Html>())
            work += runWork + textWork(h->html);
        else
            work += node.is<InlineNode::Link>() || node.is<InlineNode::Image>() ? linkWork : runWork;
        return true;
    });
    return work;
}

// Names the block in the plain-text notice; all three list kinds read "list", and any kind not
// matched here reads "block".
const char* kindName(const BlockNode& block)
{
    if (block.is<BlockNode::Paragraph>())
        return "paragraph";
    if (block.is<BlockNode::Heading>())
        return "heading";
    if (block.is<BlockNode::Blockquote>())
        return "quote";
    if (block.is<BlockNode::Table>())
        return "table";
    if (block.is<BlockNode::CodeBlock>())
        return "code block";
    if (block.is<BlockNode::HtmlBlock>())
        return "HTML block";
    if (block.is<BlockNode::BulletedList>() || block.is<BlockNode::NumberedList>() || block.is<BlockNode::TaskList>())
        return "list";
    return "block";
}

// A code block, or a paragraph whose text is code spans more than anything else: its plain text
// keeps the code face.
bool isMostlyCode(const BlockNode& block)
{
    if (block.is<BlockNode::CodeBlock>())
        return true;
    const auto* p = block.as<BlockNode::Paragraph>();
    if (!p)
        return false;
    // Compares the byte counts of code spans and text runs; on a tie, such as 10 bytes of each,
    // the paragraph is not mostly code.
    std::size_t code = 0;
    std::size_t other = 0;
    forEachInline(p->content, [&](const InlineNode& node) {
        if (const auto* c = node.as<InlineNode::Code>())
            code += c->code.size();
        else if (const auto* t = node.as<InlineNode::Text>())
            other += t->text.size();
        return true;
    });
    return code > other;
}

} // namespace

// `copies` starts at 1 for the root and is one more for each level of children, so a paragraph's
// text counts once at the top and twice inside a quote. Each block still adds blockViewWork only
// once.
std::uint64_t blockWork(const BlockNode& root)
{
    std::uint64_t work = 0;
    // A block and its copies; kept from call to call, as a document asks once per block.
    thread_local std::vector<std::pair<const BlockNode*, std::uint64_t>> stack;
    stack.assign(1, {&root, 1});
    while (!stack.empty()) {
        // Named apart, not bound as a pair: clang 14, which builds the fuzzers, captures no binding.
        const BlockNode* block = stack.back().first;
        const std::uint64_t copies = stack.back().second;
        stack.pop_back();
        work += blockViewWork;
        if (const auto* p = block->as<BlockNode::Paragraph>()) {
            work += copies * inlineWork(p->content);
        } else if (const auto* h = block->as<BlockNode::Heading>()) {
            work += copies * inlineWork(h->content);
        } else if (const auto* c = block->as<BlockNode::CodeBlock>()) {
            work += copies * textWork(c->content);
        } else if (const auto* html = block->as<BlockNode::HtmlBlock>()) {
            work += copies * textWork(html->content);
        } else if (const auto* t = block->as<BlockNode::Table>()) {
            for (const auto& row : t->rows) {
                work += blockViewWork;
                for (const auto& cell : row.cells)
                    work += tableCellWork + copies * inlineWork(cell.content);
            }
        }
        forEachChildList(*block, [&](const std::vector<BlockNode>& children) {
            work += blockViewWork; // the list item or the quote's sequence
            for (const BlockNode& child : children)
                stack.emplace_back(&child, copies + 1);
        });
    }
    return work;
}

std::vector<bool> degradedBlocks(const std::vector<BlockCost>& costs, bool wholeDocument)
{
    std::vector<std::uint64_t> works;
    works.reserve(costs.size());
    for (const BlockCost& cost : costs)
        works.push_back(cost.work);
    const std::uint64_t total = std::accumulate(works.begin(), works.end(), std::uint64_t(0));
    std::vector<bool> degraded(works.size(), false);
    std::uint64_t left = total;
    std::size_t count = 0;
    const auto degrade = [&](std::size_t i) {
        left -= works[i];
        degraded[i] = true;
        ++count;
    };
    // The largest block past its bound, and that bound.
    std::optional<BlockCost> passed;
    // First pass: every block past its own bound is degraded, whatever the document's total.
    for (std::size_t i = 0; i < costs.size(); ++i) {
        if (costs[i].work <= costs[i].bound)
            continue;
        degrade(i);
        if (!passed || costs[i].work > passed->work)
            passed = costs[i];
    }
    // Only for a whole document: the blocks are visited largest first, and the loop stops at the
    // first one under minDegradedWork, since every block after it is smaller still.
    if (wholeDocument && left > maxDocumentWork) {
        std::vector<std::size_t> order(works.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return works[a] > works[b]; });
        for (const std::size_t i : order) {
            if (left <= maxDocumentWork || works[i] < minDegradedWork)
                break;
            if (!degraded[i])
                degrade(i);
        }
    }
    // Nothing degraded means no warning.
    if (count == 0)
        return degraded;
    // The message quotes the largest block that passed its own bound; when none did, it quotes the
    // document's total against maxDocumentWork.
    const std::string measure = passed
        ? "the largest block about " + std::to_string(passed->work) + " units of work, at most " + std::to_string(passed->bound)
        : "about " + std::to_string(total) + " units of work, at most " + std::to_string(maxDocumentWork);
    markdown::log(markdown::LogLevel::warning, "MarkdownView",
                  "The document is too large to lay out in time (" + measure + "); " + std::to_string(count)
                      + (count == 1 ? " block is" : " blocks are") + " shown as plain text.");
    return degraded;
}

BlockNode plainTextParagraph(const BlockNode& block)
{
    // A block made mostly of code becomes a single code span, keeping the code face; any other
    // block becomes a single text run.
    std::string flat = flattenedText(block).toStdString();
    return BlockNode::paragraph({isMostlyCode(block) ? InlineNode::code(std::move(flat)) : InlineNode::text(std::move(flat))});
}

namespace {

View underNotice(const BlockNode& block, View text)
{
    const QString notice = QStringLiteral("This %1 is shown as plain text: it is too large to lay out in time.")
                               .arg(QLatin1String(kindName(block)));
    // The notice sits above the text at 0.85 em in the secondary colour, leading-aligned, with 4
    // points between them.
    return VStack({Text(notice).markdownTextStyle([] {
                       return textStyle(FontSize(RelativeSize::em(0.85)), ForegroundColor(Color::secondary()));
                   }),
                   std::move(text)},
                  HorizontalAlignment::leading, 4);
}

} // namespace

View DegradedBlockView(const BlockNode& block)
{
    // From a bare block, the plain text is flattened here, on the caller's thread.
    return underNotice(block, BlockNodeView(std::make_shared<const BlockNode>(plainTextParagraph(block))));
}

View DegradedBlockView(const BlockPlan& plan)
{
    // From a plan, the plain text and its parts were worked out ahead, so nothing is flattened
    // here and a long block is laid out in parts.
    return underNotice(*plan.block, PartedBlockView(plan.plainText, plan.plainTextParts));
}

} // namespace mddoc::detail
