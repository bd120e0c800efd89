#pragma once

#include "markdown/MarkdownContent.h"

#include <functional>
#include <memory>

namespace mddoc {

namespace detail {
struct DocumentPlans;
}

// A document with what showing it works out from its blocks alone, before any view is built:
// for each top-level block in either colour scheme, the block as shown, its parts when it is too
// long to lay out at once, how much it holds and the work it takes. For a long document that is a
// walk over all of it, as long as a good share of its parse; it touches no widget, so it is made
// on any thread, beside the parse, and the Markdown widget then shows the document without the
// walk (Markdown::setContent). Immutable; copies share.
class PreparedDocument {
public:
    // Where the document is destroyed: handed its destruction, on the thread that lets go of it
    // last (a copy, or a view built from it), to run there or on a thread of its own. Destroying
    // a long document frees millions of allocations.
    using Disposal = std::function<void(std::function<void()> destroy)>;

    // The empty document.
    PreparedDocument();
    explicit PreparedDocument(markdown::MarkdownContent content, Disposal disposal = {});

    const markdown::MarkdownContent& content() const;
    const std::shared_ptr<const detail::DocumentPlans>& plans() const { return m_plans; }

private:
    std::shared_ptr<const detail::DocumentPlans> m_plans;
};

} // namespace mddoc
