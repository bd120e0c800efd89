// Markdown text -> model -> CommonMark, plain text and HTML; the CommonMark is parsed again.
// Nothing may crash, leak or run away on any input. The text parsed a piece at a time, cut
// wherever it may be, gives the blocks of the whole, and each piece parses again from its source
// to the same blocks.
#include "InputGuard.h"
#include "markdown/MarkdownParser.h"
#include "markdown/MarkdownRenderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto blocks = markdown::parseMarkdownBlocks(text);
    if (!blocks)
        return 0;
    // Cut wherever it may be; each piece's source parses again to the piece's blocks.
    std::vector<markdown::BlockNode> pieces;
    const markdown::PieceSink sink{[&](std::vector<markdown::BlockNode> piece, markdown::PieceSource source) {
                                       if (source.parse() != piece)
                                           std::abort();
                                       pieces.insert(pieces.end(), piece.begin(), piece.end());
                                   },
                                   [&] { pieces.clear(); }};
    if (!markdown::detail::parseMarkdownPieces(text, markdown::detail::MarkStyle::placeholders, sink, 1)
        || pieces != *blocks)
        std::abort();
    const auto commonMark = markdown::renderBlocksAsCommonMark(*blocks);
    markdown::renderBlocksAsPlainText(*blocks);
    markdown::renderBlocksAsHTML(*blocks);
    if (commonMark)
        markdown::parseMarkdownBlocks(*commonMark);
    return 0;
}
