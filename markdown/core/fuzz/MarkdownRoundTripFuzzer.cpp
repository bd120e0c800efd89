// Markdown text -> model -> CommonMark, plain text and HTML; the CommonMark is parsed again.
// Nothing may crash, leak or run away on any input. The text parsed a piece at a time, cut
// wherever it may be, gives the blocks of the whole, and each piece parses again from its source
// to the same blocks; so does the text parsed as a new version of an older one (its first half, a
// file written to; its first three quarters with a byte changed), the pieces the two share taken
// over.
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

namespace {

using Pieces = std::vector<std::pair<std::vector<markdown::BlockNode>, markdown::PieceSource>>;

// The blocks of `text` parsed a piece at a time as a new version of `older`, the pieces whose
// sources are those of its pieces at the same places taken over.
std::vector<markdown::BlockNode> newVersionOf(const std::string& older, const std::shared_ptr<const std::string>& text)
{
    Pieces before;
    markdown::ParsedVersion parsed;
    const auto olderBytes = std::make_shared<const std::string>(older);
    const markdown::PieceSink olderSink{
        [&](std::vector<markdown::BlockNode> piece, markdown::PieceSource source) { before.emplace_back(std::move(piece), std::move(source)); },
        [&] { before.clear(); }};
    markdown::detail::parseMarkdownPieces(*olderBytes, markdown::detail::MarkStyle::placeholders, olderSink, 1, olderBytes,
                                          nullptr, &parsed);
    std::vector<markdown::BlockNode> blocks;
    std::size_t at = 0;
    const markdown::PieceSink sink{[&](std::vector<markdown::BlockNode> piece, markdown::PieceSource) {
                                       blocks.insert(blocks.end(), piece.begin(), piece.end());
                                       ++at;
                                   },
                                   [&] {
                                       blocks.clear();
                                       at = 0;
                                   },
                                   [&](const markdown::PieceSource& source, bool last) {
                                       if (at >= before.size() || (at + 1 == before.size() && !last) || !(before[at].second == source))
                                           return false;
                                       blocks.insert(blocks.end(), before[at].first.begin(), before[at].first.end());
                                       ++at;
                                       return true;
                                   }};
    markdown::detail::parseMarkdownPieces(*text, markdown::detail::MarkStyle::placeholders, sink, 1, text, &parsed);
    return blocks;
}

} // namespace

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
    for (std::string older : {std::string(text.substr(0, size / 2)), std::string(text.substr(0, size * 3 / 4))}) {
        if (older.size() > size / 2)
            older[size / 4] = char(older[size / 4] ^ 1);
        if (newVersionOf(older, shared) != *blocks)
            std::abort();
    }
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
