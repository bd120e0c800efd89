#include "mddoc/PreparedDocument.h"

#include "BlockPlan.h"

namespace mddoc {

PreparedDocument::PreparedDocument() : PreparedDocument(markdown::MarkdownContent()) {}

namespace {

std::shared_ptr<const detail::DocumentPlans> held(detail::DocumentPlans plans, PreparedDocument::Disposal disposal)
{
    auto* made = new detail::DocumentPlans(std::move(plans));
    if (!disposal)
        return std::shared_ptr<const detail::DocumentPlans>(made);
    return std::shared_ptr<const detail::DocumentPlans>(made, [disposal = std::move(disposal)](const detail::DocumentPlans* gone) {
        disposal([gone] { delete gone; });
    });
}

} // namespace

PreparedDocument::PreparedDocument(markdown::MarkdownContent content, Disposal disposal)
    : m_plans(held(detail::planDocument(std::move(content)), std::move(disposal)))
{
}

PreparedDocument::PreparedDocument(std::string_view markdown, const PreparedDocument* previous, Disposal disposal)
    : m_plans(held(detail::planDocument(markdown, previous ? previous->m_plans.get() : nullptr), std::move(disposal)))
{
}

const markdown::MarkdownContent& PreparedDocument::content() const
{
    return m_plans->content();
}

std::size_t PreparedDocument::sharedLeadingBlocks(const PreparedDocument& other) const
{
    const auto& mine = m_plans->light;
    const auto& theirs = other.m_plans->light;
    std::size_t same = 0;
    while (same < mine.size() && same < theirs.size() && mine[same].block == theirs[same].block)
        ++same;
    return same;
}

} // namespace mddoc
