#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace markdown::detail {

// A long document cut into pieces of about `pieceBytes` (one piece: the whole) that parse, one by
// one, into the blocks the whole parses into, so that the parser's tree of one piece is held at a
// time, not the whole document's. A cut is made only where no block can go on across it: after a
// blank line, before a line that begins at its first column with a letter, a heading, a table row,
// a code fence, an image or an HTML tag (no list item or indented line, which may go on a list), and
// outside code fences and the HTML blocks that run over blank lines.
//
// A link reference definition holds for the whole document: each piece is parsed after the
// definitions its links may use (see Definitions). Where a reference may be defined in a way not
// read here (in a list or a quote, over lines, after a paragraph's line, in what may be a code
// block), the lines from the place to cut before it to the place to cut after it, its
// neighbourhood, go in front of the pieces that may use what it defines, and their blocks are left
// out of those pieces.
struct DocumentPieces {
    // What goes in front of a piece: the definitions its links may use, in document order, and a
    // blank line; empty when it uses none.
    struct Preamble {
        std::string text;
        // The first and last lines (counted from 1) of each neighbourhood in `text`, and of the
        // comment after the last that ends their lists and quotes: their blocks are not the
        // piece's. Any other line of `text` begins no block.
        std::vector<std::pair<int, int>> neighbourhoods;
        // The labels the piece names, as Definitions::changedKeys gives them, ascending: whatever
        // changes in the definitions of other labels leaves what goes in front of it as it is.
        std::vector<std::size_t> names;
    };

    // The document's link reference definitions: each a line of its own that begins a block at the
    // top level, or a neighbourhood that may define any reference whose label begins a line in it.
    class Definitions {
    public:
        void add(std::string_view line, std::string_view label);
        void addNeighbourhood(std::string_view text);
        std::size_t size() const { return m_entries.size(); }
        // Forgets the definitions from the `count`th on.
        void truncate(std::size_t count);
        // The first `count` definitions, read in the same bytes at `to` as at `from`.
        Definitions moved(const char* from, const char* to, std::size_t count) const;
        // The hashes of the keys whose definitions in force may differ between these and `other`'s,
        // ascending: those of the entries after the ones both begin with, but of those that define
        // only what the ones before define already (the first definition of a label holds).
        std::vector<std::size_t> changedKeys(const Definitions& other) const;
        bool isEmpty() const { return m_entries.empty(); }
        // The definitions that the links of `text`, a piece of the document, may use. Neighbourhoods
        // in the piece itself are left out where the piece defines what they define first.
        Preamble usedBy(std::string_view text) const;
        // Where the neighbourhoods that begin in `text` after its first line begin, in it: where no
        // block may go on across, for them to read in front of other pieces as where they are.
        std::vector<std::size_t> neighbourhoodsIn(std::string_view text) const;
        // The same entries: any text uses the same of either.
        bool operator==(const Definitions& other) const;

    private:
        struct Entry {
            std::string_view text;
            bool neighbourhood = false;
            std::size_t keysEnd = 0; // its keys: m_keys from the last entry's keysEnd to this
            std::size_t first = 0;   // the first entry of the same text, which defines the same
            bool operator==(const Entry& other) const = default;
        };
        void addKey(std::string key);
        void addEntry(std::string_view text, bool neighbourhood);
        // How many definitions at the start are the same as `other`'s.
        std::size_t sameLeading(const Definitions& other) const;
        // Whether the `entry`th defines only what the first `before` define already: the same text
        // as one of them, or a definition of a label one of them defines.
        bool definedBefore(std::size_t entry, std::size_t before) const;
        // Adds the hashes of the keys of the entries from the `first`th on that may define a label.
        void addKeyHashes(std::size_t first, std::vector<std::size_t>& hashes) const;

        std::vector<Entry> m_entries;
        // Labels as compared here: case folded, without white space, '>' or letters beyond ASCII,
        // so that the marks of the containers a label runs over do not matter.
        std::vector<std::string> m_keys;
        // The entries with each key, ascending: a piece looks up the labels it names, not every
        // entry.
        std::unordered_map<std::string, std::vector<std::size_t>> m_entriesByKey;
        // The first entry of each text: a document made of others joined may repeat them many times.
        std::unordered_map<std::string_view, std::size_t> m_firstOfText;
    };

    std::vector<std::string_view> pieces;
    Definitions definitions;
    // By piece, what the cut-finder knows at its start: how many definitions come before it, and
    // whether the blocks it follows are still the parser's.
    struct Start {
        std::size_t definitions = 0;
        bool inStep = true;
    };
    std::vector<Start> starts;
};
// `previous`, when given, is how an earlier version of the text was cut, the same as it for its
// first `same` bytes: the text is cut again only from the last of its pieces whose first line is
// among them.
DocumentPieces documentPieces(std::string_view text, std::size_t pieceBytes, const DocumentPieces* previous = nullptr,
                              std::size_t same = 0);

} // namespace markdown::detail
