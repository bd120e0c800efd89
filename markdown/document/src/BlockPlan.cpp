/*
 * Plans each top-level block of a document: the blocks each colour scheme shows, the parts a long
 * block is laid out in, an estimated extent and work, and for a costly paragraph with no parts a
 * plain-text paragraph cut into parts. DocumentPlans keeps one compact Record per block for the
 * light scheme, a full BlockPlan only for records that hold something, and the dark plans that
 * differ sorted by index. Planned from text, blocks are held weakly by their PlannedPiece, parsed
 * again when needed, and a previous version's pieces are reused where their source matches.
 * SchemePlans reads one scheme's plans from a document, or holds its own.
 */
#include "BlockPlan.h"

#include "BlockBudget.h"
#include "TopLevelBlocks.h"

#include "mdview/InlineRendering.h"

#include "markdown/InlineRewrite.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace mddoc::detail {

using markdown::BlockNode;
using markdown::InlineNode;

namespace {

// The entry of `index` in a list ascending by index, if any.
template <typename T>
const T* entryAt(const std::vector<std::pair<std::size_t, T>>& list, std::size_t index)
{
    // Binary search on the index, so `list` must stay ascending; the pointer is only good while
    // `list` is unchanged.
    const auto found = std::lower_bound(list.begin(), list.end(), index,
                                        [](const auto& entry, std::size_t i) { return entry.first < i; });
    return found != list.end() && found->first == index ? &found->second : nullptr;
}

bool hasImage(const std::vector<InlineNode>& inlines)
{
    // The visitor answers false at the first image, so the walk reports an image only when it was
    // stopped early.
    return !forEachInline(inlines, [](const InlineNode& node) { return !node.is<InlineNode::Image>(); });
}

bool hasImage(const BlockNode& root)
{
    // An explicit stack rather than recursion; only paragraphs, headings and table cells are
    // searched for inlines, while every block's child lists are pushed.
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
    // Text and code bytes count as characters, a hard line break as a line, a soft break as one
    // character (a space); returning true visits every inline.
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
    // A paragraph thus starts at 1.5 lines and a heading at 2, before its characters and hard
    // breaks are added.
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
            // The content's line feeds plus two: "a\nb\n" gives 4 lines. An HTML block adds one
            // line plus its line feeds, a table row 1.2 lines plus its cells' characters.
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
        // Nested blocks add their own extents to the same total, so a list counts every item's
        // text.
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
    // Null for a block laid out whole, which is what BlockPlan::parts and partCount test for.
    return parts ? std::make_shared<const BlockParts>(std::move(*parts)) : nullptr;
}

template <typename T>
std::shared_ptr<const T> alias(const std::shared_ptr<const void>& owner, const std::shared_ptr<const T>& pointer)
{
    // The aliasing constructor: the result keeps `owner` alive instead of what kept `pointer`
    // alive; an absent member stays null and holds no owner.
    return pointer ? std::shared_ptr<const T>(owner, pointer.get()) : nullptr;
}

} // namespace

std::size_t BlockPlan::partCount(bool lazily) const
{
    // A degraded paragraph laid out lazily is shown as its plain text, in that text's parts;
    // otherwise the block's own parts, 0 when it is laid out whole.
    if (lazily && plainTextParts)
        return plainTextParts->count();
    return parts ? parts->count() : 0;
}

BlockPlan BlockPlan::sharing(const std::shared_ptr<const void>& owner) const
{
    // Each member is re-pointed to be kept by `owner`, so whoever keeps the copy keeps `owner`
    // rather than the members' first owners.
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
    // Both schemes see the capped block when capping changed anything.
    const BlockNode& shallow = capped ? *capped : *block;
    if (hasImage(shallow)) {
        ShownBlocks shown;
        // With an image, each scheme gets its own rewritten block, even when the filter leaves
        // both alike; addPlans then plans the dark one separately.
        for (const mdview::ColorScheme scheme : {mdview::ColorScheme::light, mdview::ColorScheme::dark}) {
            const markdown::InlineRewriter filter = [scheme](InlineNode node) {
                return mdview::filterImagesByColorScheme(node, scheme);
            };
            shown[schemeIndex(scheme)] = std::make_shared<const BlockNode>(shallow.rewriteInlines(filter).front());
        }
        return shown;
    }
    // Without images both schemes share one pointer, which addPlans takes to mean no dark plan is
    // needed. A capped copy is owned by this pointer, not by the parsed piece.
    const auto same = capped ? std::make_shared<const BlockNode>(std::move(*capped)) : block;
    return {same, same};
}

BlockPlan planBlock(std::shared_ptr<const BlockNode> shown)
{
    // Parts, extent and work all come from the shown block; the plain text is left to
    // workOutPlainText.
    BlockPlan plan;
    plan.block = std::move(shown);
    plan.parts = partsOf(*plan.block);
    plan.extent = extentOf(*plan.block);
    plan.work = blockWork(*plan.block);
    return plan;
}

void workOutPlainText(BlockPlan& plan)
{
    // Runs once per plan: the flag is set before anything else, so a second call returns at once.
    if (std::exchange(plan.plainTextWorkedOut, true))
        return;
    // Only a paragraph: a list or a quote as its plain text would lose what it is.
    if (plan.parts || plan.work <= maxUncutWork || !plan.block->is<BlockNode::Paragraph>())
        return;
    // For a paragraph of, say, 300,000 units of work with no parts of its own; the text is kept
    // only when it has parts, else both plain-text members stay null.
    auto text = std::make_shared<const BlockNode>(plainTextParagraph(*plan.block));
    if ((plan.plainTextParts = partsOf(*text)))
        plan.plainText = std::move(text);
}

namespace {

// Plans a block as each scheme shows it, after the document's others; the light plan without its
// block when `parsed` is that block, held by its piece.
void addPlans(DocumentPlans& document, const ShownBlocks& shown, const BlockNode* parsed = nullptr)
{
    // The block's index once addLight appends it; dark plans are keyed by it and so stay
    // ascending.
    const std::size_t index = document.light.size();
    BlockPlan plan = planBlock(shown[0]);
    workOutPlainText(plan);
    if (shown[1] != shown[0]) {
        BlockPlan dark = planBlock(shown[1]);
        workOutPlainText(dark);
        document.darkDifferences.emplace_back(index, std::move(dark));
    }
    // A block held by its piece is not kept in the plan: lightBlock finds it in the piece, parsed
    // again if it was let go of. A capped or rewritten copy is not the parsed block, so it stays.
    if (plan.block.get() == parsed)
        plan.block = nullptr;
    document.addLight(std::move(plan));
}

} // namespace

// The blocks are only held weakly (blocks() locks them), so they live as long as a plan, a view or
// the recent list keeps them.
PlannedPiece::PlannedPiece(markdown::PieceSource source, const std::shared_ptr<const Blocks>& blocks, Disposal disposal)
    : m_source(std::move(source)), m_disposal(std::move(disposal)), m_blocks(blocks)
{
}

bool PlannedPiece::adopt(const markdown::PieceSource& source) const
{
    // Under the lock, as blocks() reads the source at the same time; on a match the equal source
    // given replaces the one held.
    std::lock_guard lock(m_mutex);
    if (!(m_source == source))
        return false;
    m_source = source;
    return true;
}

std::shared_ptr<const PlannedPiece::Blocks> PlannedPiece::held(Blocks blocks, const Disposal& disposal)
{
    // With a disposal, deleting the blocks is handed to it as a callable, so where and when they
    // are deleted is its choice.
    blocks.shrink_to_fit();
    auto* made = new Blocks(std::move(blocks));
    if (!disposal)
        return std::shared_ptr<const Blocks>(made);
    return std::shared_ptr<const Blocks>(made, [disposal](const Blocks* gone) { disposal([gone] { delete gone; }); });
}

std::shared_ptr<const PlannedPiece::Blocks> PlannedPiece::blocks() const
{
    std::lock_guard lock(m_mutex);
    auto blocks = m_blocks.lock();
    // Once everyone let go of the blocks, the source is parsed again; the lock keeps two threads
    // from parsing the same piece at once.
    if (!blocks) {
        blocks = held(m_source.parse(), m_disposal);
        m_blocks = blocks;
    }
    return blocks;
}

namespace {
// How many pieces read last a document keeps parsed: those about the viewport, and the end,
// which is measured early.
constexpr std::size_t recentPieces = 4;
} // namespace

// std::once_flag and std::mutex can be neither copied nor moved, so they live behind a pointer and
// DocumentPlans stays movable. `recent` holds strong references that keep up to recentPieces
// pieces parsed.
struct DocumentPlans::Parsed {
    std::once_flag made;
    std::optional<markdown::MarkdownContent> content;
    std::mutex recentMutex;
    std::deque<std::shared_ptr<const std::vector<BlockNode>>> recent; // the latest last
};

DocumentPlans::DocumentPlans() : m_parsed(std::make_unique<Parsed>()) {}

DocumentPlans::~DocumentPlans() = default;
DocumentPlans::DocumentPlans(DocumentPlans&&) noexcept = default;
DocumentPlans& DocumentPlans::operator=(DocumentPlans&&) noexcept = default;

// With content given, content() returns it rather than joining the pieces' blocks.
DocumentPlans::DocumentPlans(markdown::MarkdownContent content) : DocumentPlans()
{
    m_parsed->content = std::move(content);
}

void DocumentPlans::addLight(BlockPlan plan)
{
    // Work past UINT32_MAX is clamped to it to fit the record.
    Record record{plan.extent, std::uint32_t(std::min<std::uint64_t>(plan.work, UINT32_MAX))};
    // Only a plan holding a block, parts or plain text gets a full BlockPlan; a block held by its
    // piece with no parts keeps just its extent and work.
    if (plan.block || plan.parts || plan.plainText || plan.plainTextParts) {
        record.whole = std::uint32_t(wholePlans.size());
        wholePlans.push_back(std::move(plan));
    }
    light.push_back(record);
}

void DocumentPlans::addLight(const DocumentPlans& from, std::size_t index)
{
    Record record = from.light[index];
    // The whole plan is copied into this document and the record re-pointed at its new place.
    if (record.whole != Record::none) {
        wholePlans.push_back(from.wholePlans[record.whole]);
        record.whole = std::uint32_t(wholePlans.size() - 1);
    }
    light.push_back(record);
}

BlockPlan DocumentPlans::lightPlan(std::size_t index) const
{
    const Record& record = light[index];
    if (record.whole != Record::none)
        return wholePlans[record.whole];
    BlockPlan plan;
    plan.extent = record.extent;
    plan.work = record.work;
    // Such a record had workOutPlainText run when it was planned and nothing came of it, so it is
    // not run again.
    plan.plainTextWorkedOut = true; // planned with it
    return plan;
}

std::pair<const PlannedPiece*, std::size_t> DocumentPlans::pieceOf(std::size_t index) const
{
    // pieceEnds holds the index past each piece's last block: with ends {3, 7}, index 3 gives
    // piece 1, whose first block is 3; index 7 gives no piece.
    const auto end = std::upper_bound(pieceEnds.begin(), pieceEnds.end(), index);
    if (end == pieceEnds.end())
        return {nullptr, 0};
    const auto piece = std::size_t(end - pieceEnds.begin());
    return {pieces[piece].get(), piece == 0 ? 0 : pieceEnds[piece - 1]};
}

void DocumentPlans::keepRecent(std::shared_ptr<const std::vector<BlockNode>> blocks) const
{
    std::lock_guard lock(m_parsed->recentMutex);
    auto& recent = m_parsed->recent;
    // Already the latest: skips the search. Otherwise the piece moves to the back and the oldest
    // beyond recentPieces is let go of.
    if (!recent.empty() && recent.back() == blocks)
        return;
    recent.erase(std::remove(recent.begin(), recent.end(), blocks), recent.end());
    recent.push_back(std::move(blocks));
    if (recent.size() > recentPieces)
        recent.pop_front();
}

std::shared_ptr<const BlockNode> DocumentPlans::lightBlock(std::size_t index) const
{
    if (const Record& record = light[index]; record.whole != Record::none && wholePlans[record.whole].block)
        return wholePlans[record.whole].block;
    const auto [piece, first] = pieceOf(index);
    auto blocks = piece ? piece->blocks() : nullptr;
    if (!blocks || index - first >= blocks->size()) {
        // Only if parsing again gave other blocks than the first time, which it does not.
        static const auto none = std::make_shared<const BlockNode>(BlockNode::paragraph({}));
        return none;
    }
    keepRecent(blocks);
    const BlockNode* block = &(*blocks)[index - first];
    // Aliasing keeps the piece's whole vector alive as long as the block is held.
    return std::shared_ptr<const BlockNode>(std::move(blocks), block);
}

bool DocumentPlans::holdsTheSameBlock(std::size_t index, const DocumentPlans& other) const
{
    const auto mine = lightPlan(index).block;
    const auto theirs = other.lightPlan(index).block;
    // A held block is compared by pointer; two records without one hold the same block when they
    // are at the same place of the same piece object.
    if (mine || theirs)
        return mine == theirs;
    const auto piece = pieceOf(index);
    return piece.first && piece == other.pieceOf(index);
}

std::size_t DocumentPlans::leadingBlocksOfTheSamePieces(const DocumentPlans& other) const
{
    std::size_t piece = 0;
    // Pieces count as the same only when they are the same object ending at the same index; the
    // result is the blocks they cover, e.g. 7 when the first two are the same and end at 3 and 7.
    while (piece < pieces.size() && piece < other.pieces.size() && pieces[piece] == other.pieces[piece]
           && pieceEnds[piece] == other.pieceEnds[piece])
        ++piece;
    return piece == 0 ? 0 : pieceEnds[piece - 1];
}

const markdown::MarkdownContent& DocumentPlans::content() const
{
    // Joined once, thread-safely: every piece is parsed again if needed and its blocks copied in
    // order.
    std::call_once(m_parsed->made, [this] {
        if (m_parsed->content)
            return;
        std::vector<BlockNode> blocks;
        blocks.reserve(light.size());
        for (const auto& piece : pieces) {
            const auto parsed = piece->blocks();
            blocks.insert(blocks.end(), parsed->begin(), parsed->end());
        }
        m_parsed->content = markdown::MarkdownContent(std::move(blocks));
    });
    return *m_parsed->content;
}

DocumentPlans planDocument(markdown::MarkdownContent content)
{
    DocumentPlans document(std::move(content));
    // The plans' blocks are shared with a copy of the document (which shares its storage).
    const auto owner = std::make_shared<const markdown::MarkdownContent>(document.content());
    for (const BlockNode& block : owner->blocks())
        addPlans(document, shownBlocks(std::shared_ptr<const BlockNode>(owner, &block)));
    return document;
}

namespace {

// Takes over the plans of `previous`'s blocks from `begin` to `end`, after `document`'s.
void takeOver(DocumentPlans& document, const DocumentPlans& previous, std::size_t begin, std::size_t end)
{
    const std::size_t at = document.light.size();
    const auto first = std::lower_bound(previous.darkDifferences.begin(), previous.darkDifferences.end(), begin,
                                        [](const auto& entry, std::size_t i) { return entry.first < i; });
    for (auto entry = first; entry != previous.darkDifferences.end() && entry->first < end; ++entry)
        document.darkDifferences.emplace_back(at + entry->first - begin, entry->second);
    for (std::size_t i = begin; i < end; ++i)
        document.addLight(previous, i);
}

} // namespace

DocumentPlans planDocument(std::string_view markdown, const DocumentPlans* previous, std::shared_ptr<const void> owner,
                           const PlannedPiece::Disposal& disposal)
{
    DocumentPlans document;
    document.heldApart = true;
    // A document planned from content has plans that each hold its whole copy of the content, so
    // its plans are not reused.
    if (previous && !previous->heldApart)
        previous = nullptr; // its plans would keep all of it
    const auto addPiece = [&](std::shared_ptr<const PlannedPiece> piece) {
        document.pieces.push_back(std::move(piece));
        document.pieceEnds.push_back(document.light.size());
    };
    const markdown::PieceSink sink{
        [&](std::vector<BlockNode> blocks, markdown::PieceSource source) {
            // A newly parsed piece: its blocks are planned, kept recent, and held from then on
            // only by the piece's weak reference and whatever takes them.
            const auto parsed = PlannedPiece::held(std::move(blocks), disposal);
            for (const BlockNode& block : *parsed)
                addPlans(document, shownBlocks(std::shared_ptr<const BlockNode>(parsed, &block)), &block);
            document.keepRecent(parsed);
            addPiece(std::make_shared<const PlannedPiece>(std::move(source), parsed, disposal));
        },
        [&] {
            // Parsing started over: everything planned so far is dropped.
            document = DocumentPlans();
            document.heldApart = true;
        },
        // A piece parsed from the same source as the old version's at the same place is the same
        // blocks; the old version's last piece was taken as it parsed, which another may not be.
        [&](const markdown::PieceSource& source, bool last) {
            const std::size_t at = document.pieces.size();
            // Reused only when the previous version has a piece at this place, that piece was not
            // its last unless this one is the last too, and its source matches.
            if (!previous || at >= previous->pieces.size() || (at + 1 == previous->pieces.size() && !last)
                || !previous->pieces[at]->adopt(source))
                return false;
            // The previous piece's records and dark plans are copied, then the same PlannedPiece
            // object is shared, which leadingBlocksOfTheSamePieces and holdsTheSameBlock compare
            // by pointer.
            takeOver(document, *previous, at == 0 ? 0 : previous->pieceEnds[at - 1], previous->pieceEnds[at]);
            addPiece(previous->pieces[at]);
            return true;
        }};
    markdown::parseMarkdownPieces(markdown, sink, std::move(owner), previous ? &previous->parsedVersion : nullptr,
                                  &document.parsedVersion);
    return document;
}

SchemePlans::SchemePlans(std::shared_ptr<const DocumentPlans> document, std::size_t scheme)
    : m_document(std::move(document))
    , m_dark(scheme == schemeIndex(mdview::ColorScheme::dark) && !m_document->darkDifferences.empty())
{
}

SchemePlans::SchemePlans(std::vector<BlockPlan> own) : m_own(std::move(own)) {}

BlockPlan SchemePlans::operator[](std::size_t index) const
{
    if (!m_document)
        return m_own[index];
    // Binary search in darkDifferences; a block without an entry looks the same in both schemes.
    if (const BlockPlan* dark = m_dark ? entryAt(m_document->darkDifferences, index) : nullptr)
        return *dark;
    return m_document->lightPlan(index);
}

std::shared_ptr<const BlockNode> SchemePlans::block(std::size_t index) const
{
    const BlockPlan& plan = (*this)[index];
    // A plan without a block takes it from its piece, which may parse it again.
    return plan.block || !m_document ? plan.block : m_document->lightBlock(index);
}

bool SchemePlans::sameBlock(std::size_t index, const SchemePlans& other) const
{
    const BlockPlan mine = (*this)[index];
    const BlockPlan theirs = other[index];
    // Quick tests first, by pointer or by place in the same piece; only then are both blocks
    // fetched and compared by value.
    if (mine.block && mine.block == theirs.block)
        return true;
    if (!mine.block && !theirs.block && m_document->holdsTheSameBlock(index, *other.m_document))
        return true;
    const auto before = block(index);
    const auto after = other.block(index);
    return before == after || *before == *after;
}

std::size_t SchemePlans::sameLeadingBlocks(const SchemePlans& other) const
{
    const std::size_t count = std::min(size(), other.size());
    // Blocks of the same leading pieces are the same without looking at them; the search goes on
    // block by block from there.
    std::size_t same = m_document && other.m_document ? m_document->leadingBlocksOfTheSamePieces(*other.m_document) : 0;
    while (same < count && sameBlock(same, other))
        ++same;
    return same;
}

BlockPlan SchemePlans::held(std::size_t index) const
{
    if (!m_document)
        return m_own[index];
    BlockPlan plan = (*this)[index];
    // The plan is re-pointed to be kept by the document, as its blocks are the document's.
    if (!m_document->heldApart)
        return plan.sharing(m_document);
    // Planned from text, a block is held by its piece, whose blocks go to the disposal however
    // they go: a view keeps that and the plan, not the document, which a new version replacing it
    // then lets go of at once, though the blocks it begins with stay built.
    if (!plan.block)
        plan.block = m_document->lightBlock(index);
    return plan;
}

void SchemePlans::workOutPlainText(std::size_t index)
{
    // Plans in a document had this done when they were planned.
    if (!m_document)
        detail::workOutPlainText(m_own[index]);
}

} // namespace mddoc::detail
