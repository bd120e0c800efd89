#pragma once

#include "markdown/BlockNode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace markdown {

// Nesting kept as structure; deeper blocks or inlines are lifted into their ancestor at
// the cap with all their text, so hostile nesting cannot exhaust the stack.
inline constexpr int maxBlockDepth = 128;
inline constexpr int maxInlineDepth = 128;

// Above this many estimated table cells, or this much work on wide table lines or on
// table headers, a document is parsed without the table extension (its text still shows):
// cmark-gfm pads every row to the header's width, so a wide header over many short lines
// costs seconds and gigabytes; it takes time quadratic in the cells written on one line;
// and each line that looks like a delimiter row rescans the whole paragraph above it, in
// time that grows with the paragraph's lines times its bytes.
inline constexpr std::uint64_t maxTableCells = 500'000;
inline constexpr std::uint64_t maxTableRowWork = 100'000'000; // sum of squared cells per line
inline constexpr std::uint64_t maxTableHeaderScan = 100'000'000; // lines times bytes of paragraphs rescanned

// Bounds of the rest of cmark-gfm's work that grows faster than the text, estimated before
// parsing. Past one, the parser rewrites the costliest paragraphs so that their marks of that
// kind show as text (emphasis, images), parses without bare links (domain, parenthesis and
// address scans), or caps the depth of containers (nesting); the text always shows.
// Emphasis: the steps of cmark-gfm's delimiter matching (closers walking back to their openers)
// and of the links made walking the pending delimiters, per paragraph, summed.
inline constexpr std::uint64_t maxEmphasisWork = 50'000'000;
// Links walk the pending image openers: "![" times "]", per paragraph, summed.
inline constexpr std::uint64_t maxImageWork = 20'000'000;
// Failed "www." links rescan the domain after them: bytes scanned.
inline constexpr std::uint64_t maxDomainScanWork = 50'000'000;
// Bare links trim closing parentheses one at a time, counting them anew: parentheses times length.
inline constexpr std::uint64_t maxLinkParenthesisWork = 50'000'000;
// Each "@" scans the address characters after it: bytes scanned.
inline constexpr std::uint64_t maxEmailScanWork = 50'000'000;
// Each line walks its open block quotes and list items: containers summed over lines.
inline constexpr std::uint64_t maxNestingWork = 10'000'000;

// Parses UTF-8 Markdown (CommonMark with the autolink, strikethrough, tagfilter, tasklist
// and table extensions) into the document model. Absent only when cmark-gfm yields no
// document. Safe to call from any number of threads at once.
std::optional<std::vector<BlockNode>> parseMarkdownBlocks(std::string_view markdown);

// What a piece of a document was parsed from, handed over with its blocks (PieceSink): it parses
// again to the very same blocks, so that a caller may keep the text of a long document rather than
// its blocks.
class PieceSource {
public:
    PieceSource() = default;
    // The piece's blocks, as first parsed; empty when cmark-gfm yields no document.
    std::vector<BlockNode> parse() const;
    // Sources that are the same parse to the same blocks.
    bool operator==(const PieceSource& other) const;

private:
    friend struct PieceSourceAccess;
    // As handed to cmark-gfm: the piece after the definitions it uses, those not read line by line
    // with the blocks around them. The piece is in the document's own bytes when their owner was
    // given, else in a copy; the definitions in a string of their own, put in front of it only
    // while it is parsed: a copy of every piece beside the document's bytes would hold the
    // document twice over.
    std::shared_ptr<const void> m_owner;
    std::string_view m_text;
    std::shared_ptr<const std::string> m_definitions; // none when it uses none
    std::size_t m_leftOut = 0; // the first blocks, not the piece's: made by what went in front of it
    unsigned m_extensions = 0;
    bool m_placeholders = false;
};

// Where the blocks of a document parsed a piece at a time go (a long document is parsed a few
// hundred kilobytes at a time): each piece's top-level blocks, in document order; `restart` when
// the document turns out to parse only whole, after some pieces: the blocks had so far are to be
// forgotten, and the whole document's come after. Each piece comes with its source.
struct PieceSink {
    std::function<void(std::vector<BlockNode> blocks, PieceSource source)> piece;
    std::function<void()> restart;
    // When given, asked before a piece is parsed: true when the sink holds the blocks its source
    // parses into already (from an earlier version of the document), which it then takes in place
    // of `piece`, and the piece is not parsed. `last`: the document's last piece, which is taken as
    // it parses even where it ends inside a code fence or an HTML block; another one is not.
    std::function<bool(const PieceSource& source, bool last)> known;
};
// What parsing a document a piece at a time leaves for parsing a new version of it sooner: for a
// document parsed as it is from bytes whose owner was given, those bytes, where its pieces begin
// and what was measured of it before the parse; nothing otherwise.
class ParsedVersion {
public:
    struct State;

private:
    friend struct PieceSourceAccess;
    std::shared_ptr<const State> m_state;
};

// parseMarkdownBlocks() handing the blocks over a piece at a time as they are read, so that a
// caller that makes something smaller of them never holds all of them. False only when
// cmark-gfm yields no document.
// `owner`, when given, keeps the bytes of `markdown`: the pieces' sources then share them rather
// than copy them, where a piece is parsed from those bytes as they are.
// `previous`, when given, is what the version before left: what the two have the same at their
// start, up to a piece's start, is not measured again. What this version leaves goes to `parsed`.
bool parseMarkdownPieces(std::string_view markdown, const PieceSink& sink, std::shared_ptr<const void> owner = {},
                         const ParsedVersion* previous = nullptr, ParsedVersion* parsed = nullptr);

} // namespace markdown
