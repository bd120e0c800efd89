/*
 * A PreparedDocument holds its planned blocks behind a shared pointer to const, so copies share
 * one set of plans. An optional Disposal chooses when the plans are deleted once the last holder
 * lets go. Documents are planned from parsed content, from text, or from shared bytes, passing the
 * previous document's plans when one is given.
 */
#include "mddoc/PreparedDocument.h"

#include "BlockPlan.h"

#include <algorithm>

namespace mddoc {

PreparedDocument::PreparedDocument() : PreparedDocument(markdown::MarkdownContent()) {}

namespace {

std::shared_ptr<const detail::DocumentPlans> held(detail::DocumentPlans plans, PreparedDocument::Disposal disposal)
{
    auto* made = new detail::DocumentPlans(std::move(plans));
    if (!disposal)
        return std::shared_ptr<const detail::DocumentPlans>(made);
    // The deleter does not delete: it hands disposal a function that does, and the plans live
    // until disposal runs it.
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
    : m_plans(held(detail::planDocument(markdown, previous ? previous->m_plans.get() : nullptr, nullptr, disposal),
                   disposal))
{
}

PreparedDocument::PreparedDocument(std::shared_ptr<const QByteArray> markdown, const PreparedDocument* previous,
                                   Disposal disposal)
    : m_plans(held(detail::planDocument(std::string_view(markdown->constData(), std::size_t(markdown->size())),
                                        previous ? previous->m_plans.get() : nullptr, markdown, disposal),
                   disposal))
{
}

const markdown::MarkdownContent& PreparedDocument::content() const
{
    return m_plans->content();
}

// Counts from the blocks of the same pieces, then one block at a time while both hold the same
// one. With 10 and 12 blocks, 4 from the same pieces, and blocks 4 and 5 also the same but not 6,
// it returns 6.
std::size_t PreparedDocument::sharedLeadingBlocks(const PreparedDocument& other) const
{
    const std::size_t count = std::min(m_plans->light.size(), other.m_plans->light.size());
    std::size_t same = m_plans->leadingBlocksOfTheSamePieces(*other.m_plans);
    while (same < count && m_plans->holdsTheSameBlock(same, *other.m_plans))
        ++same;
    return same;
}

} // namespace mddoc
