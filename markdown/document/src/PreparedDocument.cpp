#include "mddoc/PreparedDocument.h"

#include "BlockPlan.h"

namespace mddoc {

PreparedDocument::PreparedDocument() : PreparedDocument(markdown::MarkdownContent()) {}

PreparedDocument::PreparedDocument(markdown::MarkdownContent content, Disposal disposal)
{
    auto* plans = new detail::DocumentPlans(detail::planDocument(std::move(content)));
    if (!disposal) {
        m_plans.reset(plans);
        return;
    }
    m_plans.reset(plans, [disposal = std::move(disposal)](const detail::DocumentPlans* gone) {
        disposal([gone] { delete gone; });
    });
}

const markdown::MarkdownContent& PreparedDocument::content() const
{
    return m_plans->content;
}

} // namespace mddoc
