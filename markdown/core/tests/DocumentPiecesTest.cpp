// A long document parsed a piece at a time gives the blocks the whole gives, however the pieces
// fall: cuts land between blocks that nothing carries over, and a piece found to end inside a
// code fence or an HTML block is taken with the next. Each piece parses again from its source to
// the blocks it gave.

#include "DocumentPieces.h"
#include "InputGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
        }
    }
}
