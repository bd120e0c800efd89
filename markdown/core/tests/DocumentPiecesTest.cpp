// A long document parsed a piece at a time gives the blocks the whole gives, however the pieces
// fall: cuts land between blocks that nothing carries over, and a piece found to end inside a
// code fence or an HTML block is taken with the next. Each piece parses again from its source to
// the blocks it gave. Definitions that cannot be read line by line keep only their neighbourhood
// uncut.

#include "DocumentPieces.h"
#include "InputGuard.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The sizes of the pieces a text is cut into.
std::vector<std::size_t> cuts(std::string_view text, std::size_t pieceBytes)
{
    std::vector<std::size_t> sizes;
    for (const std::string_view piece : detail::documentPieces(text, pieceBytes).pieces)
        sizes.push_back(piece.size());
    return sizes;
}

// Cut where the text would be cut if it defined no reference: its brackets made parentheses,
// which no cut depends on.
void expectCutAsWithoutDefinitions(std::string text, std::size_t pieceBytes)
{
    const std::vector<std::size_t> sizes = cuts(text, pieceBytes);
    std::replace(text.begin(), text.end(), '[', '(');
    EXPECT_EQ(sizes, cuts(text, pieceBytes));
}

// The text parsed a piece at a time gives the blocks of the whole, and each piece parses again
// from its source to the same blocks, after the parse is over and the text it was given is gone:
// the sources keep what they need of it.
// Whether the parse had to start again over the whole.
bool expectPiecesReadAsTheWhole(const std::string& markdown, std::size_t pieceBytes)
{
    bool restarted = false;
    const std::optional<std::vector<BlockNode>> whole =
        detail::parseMarkdownBlocks(markdown, detail::MarkStyle::placeholders, std::string::npos);
    EXPECT_TRUE(whole);
    if (!whole)
        return restarted;
    std::vector<BlockNode> pieces;
    std::vector<std::pair<std::vector<BlockNode>, PieceSource>> sources;
    const PieceSink sink{[&](std::vector<BlockNode> piece, PieceSource source) {
                             pieces.insert(pieces.end(), piece.begin(), piece.end());
                             sources.emplace_back(std::move(piece), std::move(source));
                         },
                         [&] {
                             restarted = true;
                             pieces.clear();
                             sources.clear();
                         }};
    auto text = std::make_shared<const std::string>(markdown);
    EXPECT_TRUE(detail::parseMarkdownPieces(*text, detail::MarkStyle::placeholders, sink, pieceBytes,
                                            pieceBytes % 2 ? text : nullptr)); // shared, or copied
    text.reset();
    EXPECT_EQ(pieces.size(), whole->size());
    EXPECT_TRUE(pieces == *whole);
    for (const auto& [blocks, source] : sources)
        EXPECT_TRUE(source.parse() == blocks);
    return restarted;
}

} // namespace

TEST(DocumentPieces, PiecesParseIntoTheBlocksOfTheWhole)
{
    enum class Read {
        whole,            // not cut
        inPieces,         // parsed a piece at a time
        wholeAfterPieces, // found to parse only whole, after some pieces
    };
    static std::string unit;
    const struct {
        const char* name;
        std::string text;
        Read read;
    } documents[] = {
        {"sections", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "## Section " + n + "\n\nA paragraph with *emphasis*, **strong**, `code` and a [link](https://e.com/" + n
                        + ").\n\n- first\n- second\n\n| a | b |\n| --- | --- |\n| " + n + " | x |\n\n";
         }, 20000), Read::inPieces},
        {"nested lists, code and quotes", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "- release " + n + "\n  - fixed `x`\n    - deeper\n\n  more of the item\n- notes\n\n```cpp\nint f" + n
                        + "();\n\n# not a heading\n```\n\n> quoted\n>\n> > within\n\nAfter the quote.\n\n";
         }, 20000), Read::inPieces},
        {"fences and HTML over blank lines", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "Text " + n + "\n\n~~~\n```\n\n# inside a tilde fence\n~~~\n\n  ```\n\n# inside an indented fence\n  ```\n\n"
                        "<!--\n\n# inside a comment\n-->\n\n<pre>\n\nHeading in pre\n</pre>\n\n<div>\n\n# after a div\n\n";
         }, 20000), Read::inPieces},
        {"a fence in an item closed by its item, then a fence", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "- item " + n + "\n  ```\n  code\nNot indented\n\n```\nopened here\n\n# inside the fence\n\nText\n\n```\n\n";
         }, 20000), Read::inPieces},
        {"lists loose over blank lines", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "1. one " + n + "\n\n2. two\n\n   still two\n\n* star\n\n* again\n\nText\n    indented\n\n";
         }, 20000), Read::inPieces},
        {"link references defined at the end, twice, and used before", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 50);
             return unit = "See [the page][Ref " + n + "], [ref  " + n + "][] and [REF " + n + "] number " + std::to_string(i)
                        + ", not [ref x].\n\n";
         }, 20000) + repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 60);
             return unit = "[ref " + n + "]: https://example.com/" + std::to_string(i) + " \"Title " + n + "\"\n";
         }, 4000), Read::inPieces},
        {"link references defined between sections and in other scripts", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i);
             return unit = "## Release " + n + "\n\nFixed [#" + n + "] and [Ärger " + n + "] ([ärger " + n + "]).\n\n[#" + n
                        + "]: https://example.com/issues/" + n + "\n[ÄRGER " + n + "]: <https://example.com/a " + n + ">\n\n";
         }, 20000), Read::inPieces},
        {"a definition's title on its next line", repeated([](int i) -> const std::string& {
             return unit = "See [ref].\n\n[ref]: /url" + std::to_string(i) + "\n\"the title\"\n\nText\n\n";
         }, 20000), Read::inPieces},
        {"a definition in a quote", repeated([](int i) -> const std::string& {
             return unit = "See [ref " + std::to_string(i) + "].\n\n> [ref " + std::to_string(i) + "]: /url\n\nText\n\n";
         }, 20000), Read::inPieces},
        {"a definition before a table", repeated([](int i) -> const std::string& {
             return unit = "See [ref].\n\n[ref]: /url" + std::to_string(i) + "\n| a | b |\n| - | - |\n\nText\n\n";
         }, 20000), Read::inPieces},
        {"a definition after a paragraph's line", repeated([](int i) -> const std::string& {
             return unit = "See [ref].\n[ref]: /url" + std::to_string(i) + "\n\nText\n\n";
         }, 20000), Read::inPieces},
        {"labels over the marks of quotes, defined after a paragraph", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 50);
             return unit = "> See [foo " + n + "\n> bar].\n\nx\n\n[foo " + n + " bar]: /u" + std::to_string(i) + "\n\n";
         }, 20000), Read::inPieces},
        {"labels over the lines of list items and nested containers, used before and after", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 40), m = std::to_string((i + 7) % 40), url = std::to_string(i);
             return unit = "- See [foo " + m + "\n  bar] and\n  > [baz\n  > qux " + n + "]\n\n> - [deep " + m + "\n>   > - ly]\n\nText\n\n"
                        "- item\n\n  [foo " + n + " bar]: /f" + url + "\n\n> 1. [baz qux " + n + "]: /q" + url + "\n>    [deep " + n
                        + "\n>    ly]: /d" + url + "\n\nText\n\n";
         }, 20000), Read::inPieces},
        {"definitions after a paragraph's line in list items, as footnotes are written", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30);
             return unit = "## " + std::to_string(i) + "\n\n- Fixed a thing[^f" + n + "], see [^f" + m + "].\n  [^f" + n
                        + "]: https://e.com/" + n + "\n- Another\n\n  [^g" + n + "]: /g\n\nSee [^g" + m + "].\n\n";
         }, 20000), Read::inPieces},
        {"list items beginning with a bracket not closed", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30);
             return unit = "- [ ] task\n- [draft " + n + "\n  goes on\n\nSee [draft " + n + "] and [x].\n\n- [x\n  ]: /x\n\n";
         }, 20000), Read::inPieces},
        {"definition lines in code blocks, in and out of list items", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 11) % 30);
             return unit = "- item\n  ```\n  code\n[fence " + n + "]: /f\n\nSee [fence " + m + "] and [code " + m + "].\n\n```\n[code "
                        + n + "]: /c\n```\n\n~~~\n[\n  1,\n]\n~~~\n\n    [indented " + n + "]: /i\n\nText\n\n";
         }, 20000), Read::inPieces},
        {"a fence in an item closed by its item, then one taken for its end", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 11) % 30);
             return unit = "- item\n  ```\n  code\n[fence " + n + "]: /f\n\nText\n\n```\n[code " + n + "]: /c\n\n# in code\n```\n\nSee [code "
                        + m + "] and [fence " + m + "].\n\n";
         }, 20000), Read::wholeAfterPieces},
        {"a fence in an item closed by a fence that opens another, last in its piece", repeated([](int i) -> const std::string& {
             return unit = "- item " + std::to_string(i) + "\n  ```\n  code\n```\n\nText in code\n\n```\n\n";
         }, 20000), Read::inPieces},
        {"definitions after a task's box", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30), url = std::to_string(i);
             return unit = "See [t" + m + "] and [u" + m + "].\n\n- [ ] [t" + n + "]: /t" + url + "\n- [x]\t[u" + n + "]: /u" + url + "\n\n";
         }, 20000), Read::inPieces},
        {"raw HTML blocks ended by another one's end tag", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30);
             return unit = "See [r" + m + "].\n\n<style>\n\n</script>\n- [r" + n + "]: /r" + std::to_string(i) + "\n\nText\n\n";
         }, 20000), Read::inPieces},
        {"a pre block not ended by a textarea's end tag, and a textarea block ended by a blank line", repeated([](int i) -> const std::string& {
             return unit = "Text " + std::to_string(i) + "\n\n<pre></textarea>\n\nl\n\n# in pre\n</pre>\n\n<textarea>\n\n# after a textarea\n\n";
         }, 20000), Read::inPieces},
        {"declarations opened only by an upper case letter, before definitions", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30);
             return unit = "[l" + m + "]\n\n<!i\n\n[l" + n + "]::\n\n<!I\n\n[k" + n + "]: /k\n>\n\nSee [k" + m + "].\n\n";
         }, 20000), Read::inPieces},
        {"code blocks after one in an item closed by its item, or in an HTML block", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30), url = std::to_string(i);
             return unit = "See [h" + m + "] and [k" + m + "].\n\n<div>\n```\n[h" + n + "]: /h" + url + "\n\nA\n  ```\n  code\n\n```\n\n<!--\n\n[k" + n
                        + "]: /k" + url + "\n\n-->\n\n";
         }, 20000), Read::wholeAfterPieces},
        {"a definition line in a code block the cut-finder takes as closed", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30);
             return unit = "See [d" + m + "].\n\n- item\n  ```\n  code\nText\n\n```\n\n[d" + n + "]: /d" + std::to_string(i) + "\n\n```\n\n";
         }, 20000), Read::wholeAfterPieces},
        {"labels with escapes and other scripts in neighbourhoods", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 5) % 30);
             return unit = "- [a\\]b " + n + "]: /e\n- [Ärger\\\\ " + n + "]: /a\n\nSee [a\\]b " + m + "], [ärger\\\\ " + m
                        + "] and [a\\\\]b].\n\n";
         }, 20000), Read::inPieces},
        {"tables that take a paragraph's last line, beside neighbourhoods", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30), url = std::to_string(i);
             return unit = "Text " + url + "\n| a | b |\n| - | - |\n| 1 | 2 |\n\n- [t" + n + "]: /t" + url + "\n\nSee [t" + m
                        + "].\nAnd\n| c |\n| - |\n\n";
         }, 20000), Read::inPieces},
        {"a byte order mark before a heading that uses a definition", "\xEF\xBB\xBF# [a]\n\n" + repeated([](int i) -> const std::string& {
             return unit = "Text " + std::to_string(i) + "\n\n";
         }, 20000) + "[a]: /u\n", Read::inPieces},
        {"byte order marks on a line of their own before a neighbourhood", "\xEF\xBB\xBF\xEF\xBB\xBF\n\n" + repeated([](int i) -> const std::string& {
             return unit = "T " + std::to_string(i) + "\n[\n]\n\n";
         }, 20000), Read::inPieces},
        {"a neighbourhood at the end, in a fence it opens", repeated([](int i) -> const std::string& {
             return unit = "See [z] " + std::to_string(i) + ".\n\n";
         }, 20000) + "- [z]: /z\n```\nopen", Read::wholeAfterPieces},
        {"ill-formed UTF-8, repaired", repeated([](int i) -> const std::string& {
             return unit = "Para " + std::to_string(i) + " \xff\xc3 and *\xe2\x82 emphasis*\n\n- \x80item\n\n";
         }, 20000), Read::inPieces},
        {"carriage returns alone", repeated([](int i) -> const std::string& {
             return unit = "Para " + std::to_string(i) + "\r\r```\r\r# in code\r```\r\r";
         }, 20000), Read::whole},
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        for (const std::size_t pieceBytes : {1u, 100u, 777u, 4096u}) {
            SCOPED_TRACE(pieceBytes);
            EXPECT_EQ(detail::documentPieces(document.text, pieceBytes).pieces.size() > 1, document.read != Read::whole);
            expectCutAsWithoutDefinitions(document.text, pieceBytes);
            EXPECT_EQ(expectPiecesReadAsTheWhole(document.text, pieceBytes), document.read == Read::wholeAfterPieces);
        }
    }
}

// Ordinary documents, cut small: however they define references, they are cut where they would be
// if they defined none, and their pieces read as the whole.
TEST(DocumentPieces, OrdinaryDocumentsAreCutAsWithoutDefinitionsAndReadAsTheWhole)
{
    const std::string folder = test::documentsFolder();
    if (folder.empty())
        GTEST_SKIP() << test::documentsVariable << " is not set: " << test::fetchDocumentsHint;
    const auto documents = test::loadMarkdownDocuments(folder);
    ASSERT_GT(documents.size(), 60u) << "too few Markdown documents under " << folder;
    for (const auto& [path, markdown] : documents) {
        SCOPED_TRACE(path);
        expectCutAsWithoutDefinitions(markdown, 1024);
        EXPECT_FALSE(expectPiecesReadAsTheWhole(markdown, 1024)) << "parsed whole after all";
    }
}
