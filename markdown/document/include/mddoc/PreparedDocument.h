#pragma once

#include "markdown/MarkdownContent.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string_view>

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
    // Parses Markdown text and plans it a piece at a time, never holding all of the text's blocks
    // as parsed beside their plans: it keeps each piece's text, and its blocks only while they are
    // read (shown), parsing them again when they are read after they went. A new version of a
    // document shown (`previous`) takes over the leading pieces that did not change (a document
    // that grew, or changed further on), plans and all, instead of holding them twice; `previous`
    // is only read, here and meanwhile elsewhere.
    PreparedDocument(std::string_view markdown, const PreparedDocument* previous, Disposal disposal = {});
    // The same, keeping the text's own bytes rather than a copy of each piece's.
    PreparedDocument(std::shared_ptr<const QByteArray> markdown, const PreparedDocument* previous, Disposal disposal = {});

    // The document as parsed; made of a copy of the blocks when first asked for, for one made from text.
    const markdown::MarkdownContent& content() const;
    // How many blocks at its start it holds in common with `other`: the same blocks, not copies.
    std::size_t sharedLeadingBlocks(const PreparedDocument& other) const;
    const std::shared_ptr<const detail::DocumentPlans>& plans() const { return m_plans; }

private:
    std::shared_ptr<const detail::DocumentPlans> m_plans;
};

} // namespace mddoc
