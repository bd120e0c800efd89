#pragma once

// The work of building and laying out a document's blocks, estimated from the model before any
// view is built, and the blocks shown degraded when a document would pass the bound: a block
// of hostile size (a paragraph of hundreds of thousands of links, a table of a hundred
// thousand rows) is drawn as its plain text under a one-line notice, the rest as usual.

#include "BlockPlan.h"

#include "mdview/View.h"

#include "markdown/BlockNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mddoc::detail {

// Units of about half a microsecond of building and laying out on an ordinary machine: a byte
// of text is one, a run of styled text a few, a link or image more, a block view a hundred;
// text inside nested blocks counts once more per level, as each level keeps its own copy of
// its content.
std::uint64_t blockWork(const markdown::BlockNode& block);

// The work one block may take (about a second; ordinary blocks take a few thousand units, a
// 3,000-row table under a million), and the work a whole document may take before its
// costliest blocks are shown degraded too (a few times what a large ordinary document takes).
// Only blocks of at least minDegradedWork go for the document's bound: a smaller block costs
// little more than its plain text under a notice would, and a document of many small blocks
// (a long changelog, a hundred thousand headings) is laid out whole.
inline constexpr std::uint64_t maxBlockWork = 2'500'000;
// The work a paragraph that is not cut into parts may take in a document laid out lazily, a slice
// at a time (about a tenth of a second: a turn of the event loop); past it, it is shown as its
// plain text, which is cut into parts.
inline constexpr std::uint64_t maxUncutWork = 250'000;
inline constexpr std::uint64_t maxDocumentWork = 8'000'000;
inline constexpr std::uint64_t minDegradedWork = 50'000;

// A block's work (blockWork; 0 for one laid out in parts as a viewport needs them) and the most
// it may take before it is shown degraded.
struct BlockCost {
    std::uint64_t work = 0;
    std::uint64_t bound = maxBlockWork;
};

// Which blocks to show degraded (true): every block past its own bound, then, for a document laid
// out whole, the costliest others of at least minDegradedWork until the rest fit the document's
// (one laid out lazily takes a slice at a time, so only each block's own bound holds); none when
// all fit. Logs one warning naming the bound passed when it chooses any.
std::vector<bool> degradedBlocks(const std::vector<BlockCost>& costs, bool wholeDocument = true);

// A block's plain text as one paragraph: one code span when it is a code block, or a paragraph
// mostly of code spans, else one text.
markdown::BlockNode plainTextParagraph(const markdown::BlockNode& block);

// A block as its plain text (plainTextParagraph), under a notice that says why.
mdview::View DegradedBlockView(const markdown::BlockNode& block);
// The same for a block past its bound with no parts of its own: its plain text laid out in the
// parts its plan holds, a part at a time as the viewport needs them.
mdview::View DegradedBlockView(const BlockPlan& plan);

} // namespace mddoc::detail
