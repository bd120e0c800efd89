// A long document parsed a piece at a time gives the blocks the whole gives, however the pieces
// fall: cuts land between blocks that nothing carries over, and a piece found to end inside a
// code fence or an HTML block is taken with the next.

#include "DocumentPieces.h"
#include "InputGuard.h"

#include <gtest/gtest.h>

#include <string>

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
        {"a link reference defined at the end", repeated([](int i) -> const std::string& {
             return unit = "See [the page][ref] number " + std::to_string(i) + ".\n\n";
         }, 20000) + "[ref]: https://example.com\n", false},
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
            EXPECT_EQ(detail::documentPieces(document.text, pieceBytes).size() > 1, document.cut);
            const std::optional<std::vector<BlockNode>> pieces =
                detail::parseMarkdownBlocks(document.text, detail::MarkStyle::placeholders, pieceBytes);
            ASSERT_TRUE(pieces);
            ASSERT_EQ(pieces->size(), whole->size());
            EXPECT_TRUE(*pieces == *whole);
        }
    }
}
