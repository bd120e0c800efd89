#include "BlockPlan.h"

#include "BlockBudget.h"
#include "TopLevelBlocks.h"

#include "mdview/InlineRendering.h"

#include "markdown/InlineRewrite.h"

#include <algorithm>
#include <utility>

namespace mddoc::detail {

using markdown::BlockNode;
using markdown::InlineNode;

namespace {

bool hasImage(const std::vector<InlineNode>& inlines)
{
    return !forEachInline(inlines, [](const InlineNode& node) { return !node.is<InlineNode::Image>(); });
}

bool hasImage(const BlockNode& root)
{
    std::vector<const BlockNode*> stack{&root};
    while (!stack.empty()) {
        const BlockNode* block = stack.back();
        stack.pop_back();
        if (const auto* p = block->as<BlockNode::Paragraph>()) {
            if (hasImage(p->content))
                return true;
        } else if (const auto* h = block->as<BlockNode::Heading>()) {
            if (hasImage(h->content))
                return true;
        } else if (const auto* t = block->as<BlockNode::Table>()) {
            for (const auto& row : t->rows)
                for (const auto& cell : row.cells)
                    if (hasImage(cell.content))
                        return true;
        }
        forEachChildList(*block, [&stack](const std::vector<BlockNode>& children) {
            for (const BlockNode& child : children)
                stack.push_back(&child);
        });
    }
    return false;
}

void addInlines(const std::vector<InlineNode>& inlines, BlockExtent& extent)
{
    forEachInline(inlines, [&extent](const InlineNode& node) {
        if (const auto* text = node.as<InlineNode::Text>())
            extent.characters += double(text->text.size());
        else if (const auto* code = node.as<InlineNode::Code>())
            extent.characters += double(code->code.size());
        else if (node.is<InlineNode::LineBreak>())
            extent.lines += 1;
        else if (node.is<InlineNode::SoftBreak>())
            extent.characters += 1;
        return true;
    });
}

// A text wraps onto a line more than its characters fill, half of one on average.
void addText(const std::vector<InlineNode>& inlines, double lines, BlockExtent& extent)
{
    extent.lines += lines + 0.5;
    addInlines(inlines, extent);
}

BlockExtent extentOf(const BlockNode& root)
{
    BlockExtent extent;
    std::vector<const BlockNode*> stack{&root};
    while (!stack.empty()) {
        const BlockNode* block = stack.back();
        stack.pop_back();
        if (const auto* p = block->as<BlockNode::Paragraph>()) {
            addText(p->content, 1, extent);
        } else if (const auto* h = block->as<BlockNode::Heading>()) {
            addText(h->content, 1.5, extent);
        } else if (const auto* c = block->as<BlockNode::CodeBlock>()) {
            extent.lines += 2 + double(std::count(c->content.begin(), c->content.end(), '\n'));
        } else if (const auto* html = block->as<BlockNode::HtmlBlock>()) {
            extent.lines += 1 + double(std::count(html->content.begin(), html->content.end(), '\n'));
        } else if (const auto* t = block->as<BlockNode::Table>()) {
            for (const auto& row : t->rows) {
                extent.lines += 1.2;
                for (const auto& cell : row.cells)
                    addInlines(cell.content, extent);
            }
        } else if (block->is<BlockNode::ThematicBreak>()) {
            extent.lines += 1;
        }
        forEachChildList(*block, [&stack](const std::vector<BlockNode>& children) {
            for (const BlockNode& child : children)
                stack.push_back(&child);
        });
    }
    return extent;
}

std::shared_ptr<const BlockParts> partsOf(const BlockNode& block)
{
    auto parts = blockParts(block);
    return parts ? std::make_shared<const BlockParts>(std::move(*parts)) : nullptr;
}

template <typename T>
std::shared_ptr<const T> alias(const std::shared_ptr<const void>& owner, const std::shared_ptr<const T>& pointer)
{
    return pointer ? std::shared_ptr<const T>(owner, pointer.get()) : nullptr;
}

} // namespace

std::size_t BlockPlan::partCount(bool lazily) const
{
    if (lazily && plainTextParts)
        return plainTextParts->count();
    return parts ? parts->count() : 0;
}

BlockPlan BlockPlan::sharing(const std::shared_ptr<const void>& owner) const
{
    BlockPlan plan = *this;
    plan.block = alias(owner, block);
    plan.parts = alias(owner, parts);
    plan.plainText = alias(owner, plainText);
    plan.plainTextParts = alias(owner, plainTextParts);
    return plan;
}

ShownBlocks shownBlocks(const std::shared_ptr<const BlockNode>& block)
{
    // Nesting past the cap (content built in code) is flattened before anything copies it.
    std::optional<BlockNode> capped = cappedBlock(*block);
    const BlockNode& shallow = capped ? *capped : *block;
    if (hasImage(shallow)) {
        ShownBlocks shown;
        for (const mdview::ColorScheme scheme : {mdview::ColorScheme::light, mdview::ColorScheme::dark}) {
            const markdown::InlineRewriter filter = [scheme](InlineNode node) {
                return mdview::filterImagesByColorScheme(node, scheme);
            };
            shown[schemeIndex(scheme)] = std::make_shared<const BlockNode>(shallow.rewriteInlines(filter).front());
        }
        return shown;
    }
    const auto same = capped ? std::make_shared<const BlockNode>(std::move(*capped)) : block;
    return {same, same};
}

BlockPlan planBlock(std::shared_ptr<const BlockNode> shown)
{
    BlockPlan plan;
    plan.block = std::move(shown);
    plan.parts = partsOf(*plan.block);
    plan.extent = extentOf(*plan.block);
    plan.work = blockWork(*plan.block);
    return plan;
}

void workOutPlainText(BlockPlan& plan)
{
    if (std::exchange(plan.plainTextWorkedOut, true))
        return;
    // Only a paragraph: a list or a quote as its plain text would lose what it is.
    if (plan.parts || plan.work <= maxUncutWork || !plan.block->is<BlockNode::Paragraph>())
        return;
    auto text = std::make_shared<const BlockNode>(plainTextParagraph(*plan.block));
    if ((plan.plainTextParts = partsOf(*text)))
        plan.plainText = std::move(text);
}

DocumentPlans planDocument(markdown::MarkdownContent content)
{
    DocumentPlans document{std::move(content), {}};
    // The plans' blocks are shared with a copy of the document (which shares its storage).
    const auto owner = std::make_shared<const markdown::MarkdownContent>(document.content);
    document.light.reserve(owner->blocks().size());
    for (const BlockNode& block : owner->blocks()) {
        const ShownBlocks shown = shownBlocks(std::shared_ptr<const BlockNode>(owner, &block));
        BlockPlan light = planBlock(shown[0]);
        workOutPlainText(light);
        if (shown[1] != shown[0]) {
            BlockPlan dark = planBlock(shown[1]);
            workOutPlainText(dark);
            document.darkDifferences.emplace_back(document.light.size(), std::move(dark));
        }
        document.light.push_back(std::move(light));
    }
    return document;
}

SchemePlans::SchemePlans(std::shared_ptr<const DocumentPlans> document, std::size_t scheme)
    : m_document(std::move(document))
    , m_dark(scheme == schemeIndex(mdview::ColorScheme::dark) && !m_document->darkDifferences.empty())
{
}

SchemePlans::SchemePlans(std::vector<BlockPlan> own) : m_own(std::move(own)) {}

const BlockPlan& SchemePlans::operator[](std::size_t index) const
{
    if (!m_document)
        return m_own[index];
    if (m_dark) {
        const auto& dark = m_document->darkDifferences;
        const auto found = std::lower_bound(dark.begin(), dark.end(), index,
                                            [](const auto& difference, std::size_t i) { return difference.first < i; });
        if (found != dark.end() && found->first == index)
            return found->second;
    }
    return m_document->light[index];
}

BlockPlan SchemePlans::held(std::size_t index) const
{
    return m_document ? (*this)[index].sharing(m_document) : m_own[index];
}

void SchemePlans::workOutPlainText(std::size_t index)
{
    if (!m_document)
        detail::workOutPlainText(m_own[index]);
}

} // namespace mddoc::detail
