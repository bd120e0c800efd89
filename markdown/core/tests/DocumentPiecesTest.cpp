// A long document parsed a piece at a time gives the blocks the whole gives, however the pieces
// fall: cuts land between blocks that nothing carries over, and a piece found to end inside a
// code fence or an HTML block is taken with the next. Each piece parses again from its source to
// the blocks it gave.

#include "DocumentPieces.h"
#include "InputGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace markdown;

namespace {

std::string repeated(const std::string& (*unit)(int), std::size_t bytes)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += unit(i);
    return text;
}

bool sameMeasures(const detail::InputMeasures& a, const detail::InputMeasures& b)
{
    const auto work = [](const detail::InlineWork& w) {
        return std::tuple(w.emphasis, w.images, w.domainScans, w.linkParentheses, w.emailScans);
    };
    return a.nesting == b.nesting && a.tables.cells == b.tables.cells && a.tables.rowWork == b.tables.rowWork
        && a.tables.headerScan == b.tables.headerScan && work(a.inlines) == work(b.inlines);
}

} // namespace

TEST(DocumentPieces, PiecesParseIntoTheBlocksOfTheWhole)
{
    static std::string unit;
    const struct {
        const char* name;
        std::string text;
        bool cut; // the pieces are more than one
    } documents[] = {
        {"sections", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "## Section " + n + "\n\nA paragraph with *emphasis*, **strong**, `code` and a [link](https://e.com/" + n
                        + ").\n\n- first\n- second\n\n| a | b |\n| --- | --- |\n| " + n + " | x |\n\n";
         }, 20000), true},
        {"nested lists, code and quotes", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "- release " + n + "\n  - fixed `x`\n    - deeper\n\n  more of the item\n- notes\n\n```cpp\nint f" + n
                        + "();\n\n# not a heading\n```\n\n> quoted\n>\n> > within\n\nAfter the quote.\n\n";
         }, 20000), true},
        {"fences and HTML over blank lines", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "Text " + n + "\n\n~~~\n```\n\n# inside a tilde fence\n~~~\n\n  ```\n\n# inside an indented fence\n  ```\n\n"
                        "<!--\n\n# inside a comment\n-->\n\n<pre>\n\nHeading in pre\n</pre>\n\n<div>\n\n# after a div\n\n";
         }, 20000), true},
        {"a fence in an item closed by its item, then a fence", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "- item " + n + "\n  ```\n  code\nNot indented\n\n```\nopened here\n\n# inside the fence\n\nText\n\n```\n\n";
         }, 20000), true},
        {"lists loose over blank lines", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "1. one " + n + "\n\n2. two\n\n   still two\n\n* star\n\n* again\n\nText\n    indented\n\n";
         }, 20000), true},
        {"link references defined at the end, twice, and used before", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 50);
             return unit = "See [the page][Ref " + n + "], [ref  " + n + "][] and [REF " + n + "] number " + std::to_string(i)
                        + ", not [ref x].\n\n";
         }, 20000) + repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 60);
             return unit = "[ref " + n + "]: https://example.com/" + std::to_string(i) + " \"Title " + n + "\"\n";
         }, 4000), true},
        {"link references defined between sections and in other scripts", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "## Release " + n + "\n\nFixed [#" + n + "] and [Ärger " + n + "] ([ärger " + n + "]).\n\n[#" + n
                        + "]: https://example.com/issues/" + n + "\n[ÄRGER " + n + "]: <https://example.com/a " + n + ">\n\n";
         }, 20000), true},
        {"a definition's title on its next line", repeated([](int i) -> const std::string& {
             return unit = "See [ref].\n\n[ref]: /url" + std::to_string(i) + "\n\"the title\"\n\nText\n\n";
         }, 20000), false},
        {"a definition in a quote", repeated([](int i) -> const std::string& {
             return unit = "See [ref " + std::to_string(i) + "].\n\n> [ref " + std::to_string(i) + "]: /url\n\nText\n\n";
         }, 20000), false},
        {"a definition before a table", repeated([](int i) -> const std::string& {
             return unit = "See [ref].\n\n[ref]: /url" + std::to_string(i) + "\n| a | b |\n| - | - |\n\nText\n\n";
         }, 20000), false},
        {"a definition after a paragraph's line", repeated([](int i) -> const std::string& {
             return unit = "See [ref].\n[ref]: /url" + std::to_string(i) + "\n\nText\n\n";
         }, 20000), false},
        {"ill-formed UTF-8, repaired", repeated([](int i) -> const std::string& {
             return unit = "Para " + std::to_string(i) + " \xff\xc3 and *\xe2\x82 emphasis*\n\n- \x80item\n\n";
         }, 20000), true},
        {"carriage returns alone", repeated([](int i) -> const std::string& {
             return unit = "Para " + std::to_string(i) + "\r\r```\r\r# in code\r```\r\r";
         }, 20000), false},
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        const std::optional<std::vector<BlockNode>> whole =
            detail::parseMarkdownBlocks(document.text, detail::MarkStyle::placeholders, std::string::npos);
        ASSERT_TRUE(whole);
        for (const std::size_t pieceBytes : {1u, 100u, 777u, 4096u}) {
            SCOPED_TRACE(pieceBytes);
            EXPECT_EQ(detail::documentPieces(document.text, pieceBytes).pieces.size() > 1, document.cut);
            // Each piece parses again from its source to the same blocks, after the parse is over
            // and the text it was given is gone: the sources keep what they need of it.
            std::vector<BlockNode> pieces;
            std::vector<std::pair<std::vector<BlockNode>, PieceSource>> sources;
            const PieceSink sink{[&](std::vector<BlockNode> piece, PieceSource source) {
                                     pieces.insert(pieces.end(), piece.begin(), piece.end());
                                     sources.emplace_back(std::move(piece), std::move(source));
                                 },
                                 [&] {
                                     pieces.clear();
                                     sources.clear();
                                 }};
            auto text = std::make_shared<const std::string>(document.text);
            ASSERT_TRUE(detail::parseMarkdownPieces(*text, detail::MarkStyle::placeholders, sink, pieceBytes,
                                                    pieceBytes % 2 ? text : nullptr)); // shared, or copied
            text.reset();
            ASSERT_EQ(pieces.size(), whole->size());
            EXPECT_TRUE(pieces == *whole);
            for (const auto& [blocks, source] : sources)
                EXPECT_TRUE(source.parse() == blocks);
            // What the guard measures of the whole is the sum of what it measures of the pieces:
            // a new version is measured from the piece it changes.
            detail::InputMeasures pieceByPiece;
            for (const std::string_view piece : detail::documentPieces(document.text, pieceBytes).pieces)
                pieceByPiece += detail::measureInput(piece);
            EXPECT_TRUE(sameMeasures(pieceByPiece, detail::measureInput(document.text)));
        }
    }
}

// A new version of a document parses only the pieces whose sources changed, given those of the
// old version by a sink that knows them: the pieces before the first changed byte are taken as
// they were unless a definition they use changed, and the blocks are those of the new version
// parsed afresh.
TEST(DocumentPieces, ANewVersionParsesOnlyThePiecesWhoseSourcesChanged)
{
    // A paragraph a piece; "ref 6" is used but defined by none, the others in the middle.
    std::string before;
    for (int i = 0; i < 100; ++i) {
        before += "Paragraph " + std::to_string(i) + " cites [ref " + std::to_string(i % 7) + "].\n\n";
        if (i == 49) {
            for (int k = 0; k < 6; ++k)
                before += "[ref " + std::to_string(k) + "]: /a" + std::to_string(k) + "\n";
            before += "\n";
        }
    }
    before += "The last paragraph.\n";
    std::string changedInTheMiddle = before;
    changedInTheMiddle.replace(changedInTheMiddle.find("Paragraph 60 "), 13, "Paragraph sixty ");
    std::string definitionChanged = before;
    definitionChanged.replace(definitionChanged.find("/a3"), 3, "/b3");
    const struct {
        const char* name;
        std::string after;
        std::size_t parsed;
    } versions[] = {
        {"a line appended to the last paragraph", before + "and a line appended\n", 1},
        {"a paragraph appended", before + "\nA paragraph appended.\n", 2}, // and the blank line before it
        {"a change in the middle", changedInTheMiddle, 1},
        {"a definition added at the end", before + "\n[ref 6]: /a6\n", 14 + 1}, // its users, and the piece it is in
        {"a definition changed", definitionChanged, 14 + 1},
        {"the same", before, 0},
    };
    constexpr std::size_t pieceBytes = 1; // every paragraph a piece
    std::vector<std::pair<std::vector<BlockNode>, PieceSource>> old;
    const PieceSink first{[&](std::vector<BlockNode> piece, PieceSource source) { old.emplace_back(std::move(piece), std::move(source)); },
                          [&] { old.clear(); }};
    ParsedVersion previous; // the bytes shared, so that the new version is measured from the piece it changes
    const auto bytes = std::make_shared<const std::string>(before);
    ASSERT_TRUE(detail::parseMarkdownPieces(*bytes, detail::MarkStyle::placeholders, first, pieceBytes, bytes, nullptr, &previous));
    ASSERT_GT(old.size(), 100u);
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        std::vector<BlockNode> blocks;
        std::size_t at = 0;
        std::size_t parsed = 0;
        const PieceSink sink{[&](std::vector<BlockNode> piece, PieceSource) {
                                 blocks.insert(blocks.end(), piece.begin(), piece.end());
                                 ++at;
                                 ++parsed;
                             },
                             [&] { ADD_FAILURE() << "parsed whole"; },
                             [&](const PieceSource& source, bool last) {
                                 if (at >= old.size() || (at + 1 == old.size() && !last) || !(old[at].second == source))
                                     return false;
                                 blocks.insert(blocks.end(), old[at].first.begin(), old[at].first.end());
                                 ++at;
                                 return true;
                             }};
        const auto after = std::make_shared<const std::string>(version.after);
        ASSERT_TRUE(detail::parseMarkdownPieces(*after, detail::MarkStyle::placeholders, sink, pieceBytes, after, &previous));
        EXPECT_EQ(parsed, version.parsed);
        const auto fresh = detail::parseMarkdownBlocks(version.after, detail::MarkStyle::placeholders, std::string::npos);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(blocks == *fresh);
    }
}

// A new version measured from the piece it changes is guarded as it would be measured whole: when
// what it adds passes a bound, as when it does not.
TEST(DocumentPieces, ANewVersionMeasuredFromWhereItChangesIsGuardedAsWhole)
{
    std::string before;
    for (int i = 0; i < 200; ++i)
        before += "## Part " + std::to_string(i) + "\n\nA *paragraph* with a [link](/u) and ![an image](/i.png).\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n";
    std::string table = "| a | b | c | d | e |\n| - | - | - | - | - |\n";
    for (int i = 0; i < 101'000; ++i)
        table += "| 1 | 2 | 3 | 4 | 5 |\n";
    std::string imageOpeners;
    for (int i = 0; i < 5'000; ++i)
        imageOpeners += "![";
    std::string changed = before;
    changed.replace(changed.find("## Part 150"), 11, "## Part one hundred and fifty");
    const struct {
        const char* name;
        std::string after;
        bool passesABound;
    } versions[] = {
        {"a paragraph appended", before + "More text.\n", false},
        {"changed near its end", changed, false},
        {"images too many to match appended", before + imageOpeners + std::string(5'000, ']') + "\n", true},
        {"too many table cells appended", before + table, true},
        {"shortened", before.substr(0, before.size() / 2), false},
    };
    const std::size_t pieceBytes = 1'000;
    const std::vector<std::string_view> pieces = detail::documentPieces(before, pieceBytes).pieces;
    ASSERT_GT(pieces.size(), 10u);
    detail::GuardedInput whole;
    detail::guardInput(before, whole);
    ASSERT_TRUE(whole.measures);
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        detail::GuardedInput fresh;
        detail::GuardedInput resumed;
        detail::guardInput(version.after, fresh);
        EXPECT_EQ(fresh.warnings.empty(), !version.passesABound);
        // From the start of the last piece before the first change.
        const auto changedAt = std::size_t(
            std::mismatch(before.begin(), before.end(), version.after.begin(), version.after.end()).first - before.begin());
        std::size_t from = 0;
        for (const std::string_view piece : pieces) {
            if (const auto start = std::size_t(piece.data() - before.data()); start + piece.find('\n') < changedAt)
                from = start;
        }
        ASSERT_GT(from, 0u);
        detail::guardInput(version.after, resumed, detail::MarkStyle::placeholders, before, *whole.measures, from);
        EXPECT_EQ(resumed.text, fresh.text);
        EXPECT_EQ(resumed.tables, fresh.tables);
        EXPECT_EQ(resumed.bareLinks, fresh.bareLinks);
        EXPECT_EQ(resumed.placeholders, fresh.placeholders);
        EXPECT_EQ(resumed.warnings, fresh.warnings);
        ASSERT_EQ(resumed.measures.has_value(), fresh.measures.has_value());
        if (fresh.measures)
            EXPECT_TRUE(sameMeasures(*resumed.measures, *fresh.measures));
    }
}
