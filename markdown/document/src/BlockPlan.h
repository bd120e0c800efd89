#pragma once

// What the document works out about a top-level block from the model alone, before any view of
// it is built and the same at every width: the block as shown in a colour scheme, its parts when
// it is too long to lay out at once, how much it holds (its height until it is measured) and the
// work it takes. A paragraph past its bound that cannot be cut into parts (links with nothing
// between them, one link of megabytes of text) is shown as its plain text, and that is cut into
// parts instead. Each walks the whole block: a prepared document (mddoc/PreparedDocument.h)
// makes the plans of a long one off the GUI thread.

#include "BlockParts.h"

#include "mdview/Color.h"

#include "markdown/BlockNode.h"
#include "markdown/MarkdownContent.h"
#include "markdown/MarkdownParser.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace mddoc::detail {

// How much a block holds, in lines of the base font: lines it takes at any width, and
// characters that wrap by the width.
struct BlockExtent {
    double lines = 0;
    double characters = 0;
};

struct BlockPlan {
    std::shared_ptr<const markdown::BlockNode> block; // as shown
    std::shared_ptr<const BlockParts> parts;          // absent: laid out whole
    BlockExtent extent;
    std::uint64_t work = 0; // see blockWork
    // A paragraph with no parts of its own, past the bound of a lazily laid out block
    // (maxUncutWork): its plain text as one paragraph, and the parts of that, which it is shown as
    // then.
    std::shared_ptr<const markdown::BlockNode> plainText;
    std::shared_ptr<const BlockParts> plainTextParts;
    bool plainTextWorkedOut = false; // see workOutPlainText

    // How many parts the stack of the document's blocks lays the block out in (0: whole), when it
    // lays them out lazily or whole.
    std::size_t partCount(bool lazily) const;
    // The same plan with every pointer sharing the ownership of `owner` instead of its own: a
    // view that keeps a block keeps the document it came from.
    BlockPlan sharing(const std::shared_ptr<const void>& owner) const;
};

// The block as shown in each colour scheme, by schemeIndex: nesting past the cap flattened into
// its text, images meant for the other scheme (or that make no URL) left out; `block` itself where
// neither changes anything, and one block for both when it holds no image.
using ShownBlocks = std::array<std::shared_ptr<const markdown::BlockNode>, 2>;
ShownBlocks shownBlocks(const std::shared_ptr<const markdown::BlockNode>& block);
constexpr std::size_t schemeIndex(mdview::ColorScheme scheme)
{
    return scheme == mdview::ColorScheme::dark ? 1 : 0;
}

// The plan of a block as shown, but for its plain text.
BlockPlan planBlock(std::shared_ptr<const markdown::BlockNode> shown);
// Works out the plain text of a plan's block and its parts where it has one, once: only a lazy
// layout needs it, and it takes a walk and a copy of all the block's text.
void workOutPlainText(BlockPlan& plan);

// A piece of a document planned from text (see markdown::PieceSink): what it was parsed from, and
// its blocks as parsed while anything reads them, parsed again when asked for after they went. A
// long document so holds its text, not its blocks, away from what is shown of it.
class PlannedPiece {
public:
    // Where blocks let go of are destroyed, handed their destruction (see
    // mddoc::PreparedDocument::Disposal); without one, where they are let go of.
    using Disposal = std::function<void(std::function<void()> destroy)>;
    using Blocks = std::vector<markdown::BlockNode>;

    PlannedPiece(markdown::PieceSource source, const std::shared_ptr<const Blocks>& blocks, Disposal disposal);
    // True when `source` is the piece's own: the piece then parses from it from now on, so that a
    // new version of the document that takes the piece over keeps its own bytes, not the old ones.
    bool adopt(const markdown::PieceSource& source) const;
    std::shared_ptr<const Blocks> blocks() const;
    // Blocks held so that they are destroyed by `disposal`: the last view of a piece's blocks may
    // let go of them on the GUI thread, and a long piece frees many allocations.
    static std::shared_ptr<const Blocks> held(Blocks blocks, const Disposal& disposal);

private:
    mutable markdown::PieceSource m_source; // the same text whichever version's bytes hold it
    Disposal m_disposal;
    mutable std::mutex m_mutex;
    mutable std::weak_ptr<const std::vector<markdown::BlockNode>> m_blocks;
};

// The plans of a document's top-level blocks, plain text included: as the light scheme shows
// them, and apart the few that the dark one shows otherwise (those with images), so that a long
// document holds one plan a block.
struct DocumentPlans {
    // A light plan as held for every block: how much the block holds and its work; the few plans
    // with more (a block of their own, parts, plain text) are held apart, whole.
    struct Record {
        BlockExtent extent;
        std::uint32_t work = 0; // at most the largest that fits, far past every bound
        std::uint32_t whole = none; // in `wholePlans`
        static constexpr std::uint32_t none = UINT32_MAX;
    };
    // Grown as the pieces of a document are planned, never moved: a list grown so would take up to
    // twice its room.
    std::deque<Record> light;
    std::deque<BlockPlan> wholePlans;
    std::vector<std::pair<std::size_t, BlockPlan>> darkDifferences; // by block index, ascending
    // Planned from text: the blocks are held by their pieces, and a plan holds its block only where
    // the light scheme shows it otherwise than parsed (nesting capped, images left out). A new
    // version takes over the pieces that did not change. Where each piece ends, in blocks, and the
    // pieces.
    bool heldApart = false;
    std::vector<std::size_t> pieceEnds;
    std::vector<std::shared_ptr<const PlannedPiece>> pieces;
    markdown::ParsedVersion parsedVersion; // for the next version

    DocumentPlans();
    explicit DocumentPlans(markdown::MarkdownContent content);
    ~DocumentPlans();
    DocumentPlans(DocumentPlans&&) noexcept;
    DocumentPlans& operator=(DocumentPlans&&) noexcept;
    // The document as parsed. Planned from text, it is made from the pieces' blocks the first time
    // it is asked for (a copy of them all).
    const markdown::MarkdownContent& content() const;
    void addLight(BlockPlan plan);
    void addLight(const DocumentPlans& from, std::size_t index);
    BlockPlan lightPlan(std::size_t index) const;
    // The block at `index` as the light scheme shows it; parsed again with its piece when no one
    // holds that. The few pieces read last are kept parsed: reading goes from block to block.
    std::shared_ptr<const markdown::BlockNode> lightBlock(std::size_t index) const;
    // Whether the block at `index` is the one `other` has there, not a copy, as far as the light
    // scheme shows it: told without parsing anything again.
    bool holdsTheSameBlock(std::size_t index, const DocumentPlans& other) const;
    // How many blocks at the start are those of the very pieces `other` has at the same places,
    // and so the same blocks in either scheme: told a piece at a time.
    std::size_t leadingBlocksOfTheSamePieces(const DocumentPlans& other) const;
    // Remembers a piece's blocks as read last.
    void keepRecent(std::shared_ptr<const std::vector<markdown::BlockNode>> blocks) const;

private:
    // The piece that holds the block at `index`, and the piece's first block; none but for a
    // document planned from text.
    std::pair<const PlannedPiece*, std::size_t> pieceOf(std::size_t index) const;

    struct Parsed;
    std::unique_ptr<Parsed> m_parsed;
};
DocumentPlans planDocument(markdown::MarkdownContent content);
// Parses and plans Markdown text a piece at a time. A piece that `previous` has at the same place
// from the same source (before the first changed byte of a document that grew or changed further
// on, and where the definitions it uses did not change) is taken over from it, plans and all,
// neither parsed nor planned again nor held twice; a piece is taken whole or not at all, so that
// no block that is not shown is kept by one that is. `previous` is only read, and may be read
// elsewhere at the same time. `owner`, when given, keeps the bytes of `markdown`, which the
// pieces then keep rather than copies of them, the pieces taken over too.
// The blocks of its pieces are destroyed by `disposal`.
DocumentPlans planDocument(std::string_view markdown, const DocumentPlans* previous, std::shared_ptr<const void> owner = {},
                           const PlannedPiece::Disposal& disposal = {});

// The plans of a document's blocks in one scheme, as a shown document reads them: a prepared
// document's read where it holds them (a long document's plans are not copied beside it, nor held
// twice while a new version replaces it), or plans of its own.
class SchemePlans {
public:
    SchemePlans() = default;
    SchemePlans(std::shared_ptr<const DocumentPlans> document, std::size_t scheme);
    explicit SchemePlans(std::vector<BlockPlan> own);

    std::size_t size() const { return m_document ? m_document->light.size() : m_own.size(); }
    // The plan; its block may be held by its piece instead (see block).
    BlockPlan operator[](std::size_t index) const;
    // The block as shown.
    std::shared_ptr<const markdown::BlockNode> block(std::size_t index) const;
    // Whether the block at `index` is the one that `other` has there, or a copy of it (compared
    // then).
    bool sameBlock(std::size_t index, const SchemePlans& other) const;
    // How many blocks at the start are the same as `other`'s (sameBlock), told for the blocks of the
    // pieces the two documents share a piece at a time.
    std::size_t sameLeadingBlocks(const SchemePlans& other) const;
    // The plan for a view of the block to keep, its block with it. One read from a document planned
    // from text keeps the block's piece, not the document; else it shares the ownership of the
    // prepared document it is read from, so that the view keeps that.
    BlockPlan held(std::size_t index) const;
    // workOutPlainText for a plan of its own (a prepared document's has it worked out).
    void workOutPlainText(std::size_t index);

private:
    std::shared_ptr<const DocumentPlans> m_document;
    bool m_dark = false;
    std::vector<BlockPlan> m_own;
};

} // namespace mddoc::detail
