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

// A version of a document parsed a piece at a time, its pieces' blocks kept by their sources, as a
// view keeps them.
struct ParsedOldVersion {
    ParsedOldVersion(const std::string& text, std::size_t pieceBytes) : pieceBytes(pieceBytes)
    {
        const PieceSink sink{
            [&](std::vector<BlockNode> piece, PieceSource source) { pieces.emplace_back(std::move(piece), std::move(source)); },
            [&] { pieces.clear(); }};
        // The bytes shared, so that the next version is measured from the piece it changes.
        const auto bytes = std::make_shared<const std::string>(text);
        EXPECT_TRUE(detail::parseMarkdownPieces(*bytes, detail::MarkStyle::placeholders, sink, pieceBytes, bytes, nullptr, &parsed));
    }

    // A new version parsed, given the pieces whose sources are known: its blocks are those of the
    // version parsed afresh. How many pieces were parsed.
    std::size_t next(const std::string& text) const
    {
        std::vector<BlockNode> blocks;
        std::size_t at = 0;
        std::size_t parsedPieces = 0;
        const PieceSink sink{[&](std::vector<BlockNode> piece, PieceSource) {
                                 blocks.insert(blocks.end(), piece.begin(), piece.end());
                                 ++at;
                                 ++parsedPieces;
                             },
                             [&] { ADD_FAILURE() << "parsed whole"; },
                             [&](const PieceSource& source, bool last) {
                                 if (at >= pieces.size() || (at + 1 == pieces.size() && !last) || !(pieces[at].second == source))
                                     return false;
                                 blocks.insert(blocks.end(), pieces[at].first.begin(), pieces[at].first.end());
                                 ++at;
                                 return true;
                             }};
        const auto bytes = std::make_shared<const std::string>(text);
        EXPECT_TRUE(detail::parseMarkdownPieces(*bytes, detail::MarkStyle::placeholders, sink, pieceBytes, bytes, &parsed));
        const auto fresh = detail::parseMarkdownBlocks(text, detail::MarkStyle::placeholders, std::string::npos);
        EXPECT_TRUE(fresh && blocks == *fresh);
        return parsedPieces;
    }

    std::size_t pieceBytes;
    std::vector<std::pair<std::vector<BlockNode>, PieceSource>> pieces;
    ParsedVersion parsed;
};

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
        {"labels that case folding makes ASCII, or not, in definitions and in links", repeated([](int i) -> const std::string& {
             const std::string n = std::to_string(i % 30), m = std::to_string((i + 3) % 30), url = std::to_string(i);
              // Folded: the sharp s and its capital to "ss", the Kelvin sign to "k", the long s to
             // "s", the ligature to "fi"; the umlaut to one beyond ASCII.
             return unit = "See [Stra\xC3\x9F" "e " + m + "], [STRA\xE1\xBA\x9E" "E " + m + "], [\xE2\x84\xAA" "elvin " + m + "], [\xC5\xBF" "ign " + m
                        + "], [\xEF\xAC\x81" "le " + m + "] and [\xC3\x9C" "ber " + m + "].\n\n[strasse " + n + "]: /s" + url + "\n[kelvin " + n
                        + "]: /k" + url + "\n[SIGN " + n + "]: /g" + url + "\n[FILE " + n + "]: /f" + url + "\n[\xC3\xBC" "ber " + n + "]: /u"
                        + url + "\n\n";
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
        // The first definition of a label holds: those after it change nothing, however they are
        // written.
        {"definitions of labels defined before appended", before + "\n[ref 3]: /other\n[REF  1]: /a1\n[ref 0]: /a0\n", 1},
        {"the same", before, 0},
    };
    const ParsedOldVersion old(before, 1); // every paragraph a piece
    ASSERT_GT(old.pieces.size(), 100u);
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        EXPECT_EQ(old.next(version.after), version.parsed);
    }
}

// A new version of a document whose pieces need more than definition lines in front of them, or
// that begins with a byte order mark, or that is not all UTF-8, reads as it does parsed afresh, the
// pieces it shares with the old version taken over as they are, not parsed again.
TEST(DocumentPieces, ANewVersionOfADocumentReadInPiecesAfterNeighbourhoodsOrAByteOrderMarkOrIllFormedReadsAsAfresh)
{
    const auto paragraphs = [](const std::string& label) {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "Paragraph " + std::to_string(i) + " cites [" + label + "].\n\n";
        return text;
    };
    // A definition in a list item, after a paragraph line: read only with its neighbourhood.
    const std::string inAList = "- an item\n  [^note]: /n \"in a list\"\n\n" + paragraphs("^note");
    const std::string marked = "\xEF\xBB\xBF# [a]\n\n[a]: /u\n\n" + paragraphs("a");
    const struct {
        const char* name;
        std::string before;
        std::string after;
        std::size_t parsedAtMost;
    } versions[] = {
        {"a definition in a list, a line appended", inAList, inAList + "A line appended.\n", 2},
        {"a definition in a list, changed", inAList, "- an item\n  [^note]: /m\n\n" + paragraphs("^note"), SIZE_MAX},
        {"a definition in a list, the same", inAList, inAList, 0},
        {"a definition in a list, appended again", "Notes:\n\n" + inAList, "Notes:\n\n" + inAList + "Notes:\n\n" + inAList.substr(0, inAList.find("\n\n") + 2), 2},
        // The same key, another label: "[a b]" defines no "[ab]".
        {"a label with the key of one defined before appended", "[a b]: /u\n\n" + paragraphs("ab"),
         "[a b]: /u\n\n" + paragraphs("ab") + "[ab]: /v\n", SIZE_MAX},
        {"a byte order mark, a line appended", marked, marked + "A line appended.\n", 2},
        {"a byte order mark, the heading changed", marked, "\xEF\xBB\xBF# [a] changed\n\n[a]: /u\n\n" + paragraphs("a"), SIZE_MAX},
        {"a byte order mark, the same", marked, marked, 0},
        // Repaired: only what the old version, well-formed, has the same is known to be.
        {"bytes that are not UTF-8 appended", paragraphs("a"), paragraphs("a") + "Caf\xC3 \xFF\n", SIZE_MAX},
        {"a character cut short at the end", paragraphs("a") + "Caf\xC3\xA9", paragraphs("a") + "Caf\xC3", SIZE_MAX},
        {"a character cut short before a line", paragraphs("a") + "Caf\xE2\x82\xAC", paragraphs("a") + "Caf\xE2\x82\nx\n", SIZE_MAX},
    };
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        for (const std::size_t pieceBytes : {1u, 100u}) {
            SCOPED_TRACE(pieceBytes);
            const ParsedOldVersion old(version.before, pieceBytes);
            ASSERT_GT(old.pieces.size(), 5u);
            EXPECT_LE(old.next(version.after), version.parsedAtMost);
        }
    }
}

// A new version cut again only from the piece it changes is cut as it would be cut afresh: the
// same pieces, the same definitions, each piece after the same definitions.
TEST(DocumentPieces, ANewVersionCutFromThePieceItChangesIsCutAsAfresh)
{
    static std::string unit;
    // Definitions read line by line and in neighbourhoods, and in the middle a fence in a list item
    // closed by its item, after which the blocks followed are no longer the parser's.
    const auto document = [](int units) {
        std::string text;
        for (int i = 0; i < units; ++i) {
            const std::string n = std::to_string(i % 20), m = std::to_string((i + 7) % 20);
            text += "## Part " + std::to_string(i) + "\n\nSee [d" + m + "], [n" + m + "] and [^f" + m + "].\n\n[d" + n + "]: /d"
                + std::to_string(i) + "\n\n- item\n  [^f" + n + "]: /f\n- [n" + n + "]: /n\n\n<div>\n\n";
            if (i == units / 2)
                text += "- item\n  ```\n  code\nNot indented\n```\n\n";
        }
        return text;
    };
    const std::string before = document(120);
    std::string changedInTheMiddle = before;
    changedInTheMiddle.replace(changedInTheMiddle.find("## Part 80"), 10, "## Part eighty");
    // Where a piece begins: now none may.
    std::string pieceJoined = before;
    pieceJoined.replace(pieceJoined.find("## Part 90"), 2, "(");
    std::string changedAtTheStart = before;
    changedAtTheStart[3] = 'p';
    const struct {
        const char* name;
        std::string after;
    } versions[] = {
        {"a line appended", before + "A line appended.\n"},
        {"a definition appended", before + "\n[d7]: /other\n[new]: /new\n"},
        {"a neighbourhood appended", before + "\n- [n3]: /m\n"},
        {"grown by a part", document(121)},
        {"cut short", before.substr(0, before.size() * 3 / 4)},
        {"changed in the middle", changedInTheMiddle},
        {"changed where a piece begins", pieceJoined},
        {"a carriage return alone appended", before + "A line\rand another.\n"},
        {"changed at the start", changedAtTheStart},
        {"the same", before},
    };
    for (const std::size_t pieceBytes : {1u, 100u, 1000u}) {
        SCOPED_TRACE(pieceBytes);
        const detail::DocumentPieces old = detail::documentPieces(before, pieceBytes);
        ASSERT_GT(old.pieces.size(), 10u);
        for (const auto& version : versions) {
            SCOPED_TRACE(version.name);
            const std::string_view after = version.after;
            const auto same = std::size_t(std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first - before.begin());
            const detail::DocumentPieces fresh = detail::documentPieces(after, pieceBytes);
            const detail::DocumentPieces resumed = detail::documentPieces(after, pieceBytes, &old, same);
            const auto offsets = [&after](const detail::DocumentPieces& cut) {
                std::vector<std::tuple<std::size_t, std::size_t, std::size_t, bool>> pieces;
                for (std::size_t i = 0; i < cut.pieces.size(); ++i)
                    pieces.emplace_back(cut.pieces[i].data() - after.data(), cut.pieces[i].size(), cut.starts[i].definitions,
                                        cut.starts[i].inStep);
                return pieces;
            };
            EXPECT_EQ(offsets(resumed), offsets(fresh));
            EXPECT_TRUE(resumed.definitions == fresh.definitions);
            for (std::size_t i = 0; i < std::min(fresh.pieces.size(), resumed.pieces.size()); ++i) {
                const detail::DocumentPieces::Preamble a = fresh.definitions.usedBy(fresh.pieces[i]);
                const detail::DocumentPieces::Preamble b = resumed.definitions.usedBy(resumed.pieces[i]);
                EXPECT_EQ(a.text, b.text) << "piece " << i;
                EXPECT_EQ(a.neighbourhoods, b.neighbourhoods) << "piece " << i;
            }
        }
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
