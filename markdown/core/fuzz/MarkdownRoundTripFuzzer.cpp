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
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto blocks = markdown::parseMarkdownBlocks(text);
    if (!blocks)
        return 0;
    // Cut wherever it may be; each piece's source parses again to the piece's blocks once the
    // parse is over and the text it shared is let go of.
    std::vector<markdown::BlockNode> pieces;
    std::vector<std::pair<std::vector<markdown::BlockNode>, markdown::PieceSource>> sources;
    const markdown::PieceSink sink{[&](std::vector<markdown::BlockNode> piece, markdown::PieceSource source) {
                                       pieces.insert(pieces.end(), piece.begin(), piece.end());
                                       sources.emplace_back(std::move(piece), std::move(source));
                                   },
                                   [&] {
                                       pieces.clear();
                                       sources.clear();
                                   }};
    auto shared = std::make_shared<const std::string>(text);
    if (!markdown::detail::parseMarkdownPieces(*shared, markdown::detail::MarkStyle::placeholders, sink, 1, shared)
        || pieces != *blocks)
        std::abort();
    shared.reset();
    for (const auto& [piece, source] : sources) {
        if (source.parse() != piece)
            std::abort();
    }
    const auto commonMark = markdown::renderBlocksAsCommonMark(*blocks);
    markdown::renderBlocksAsPlainText(*blocks);
    markdown::renderBlocksAsHTML(*blocks);
    if (commonMark)
        markdown::parseMarkdownBlocks(*commonMark);
    return 0;
}
