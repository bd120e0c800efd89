#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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
// definitions its links may use (see Definitions). A document that may define a reference in a way
// not read here (in a list or a quote, over lines, after a paragraph's line) is one piece.
struct DocumentPieces {
    // The document's link reference definitions, each a line of its own that begins a block at the
    // top level, in document order.
    class Definitions {
    public:
        void add(std::string_view line, std::string label);
        bool isEmpty() const { return m_lines.empty(); }
        // The definitions whose labels a text may use, each on a line, in document order, and a
        // blank line; empty when it uses none.
        std::string usedBy(std::string_view text) const;
        // The same lines: any text uses the same of either.
        bool operator==(const Definitions& other) const { return m_lines == other.m_lines; }

    private:
        std::vector<std::string_view> m_lines;
        std::vector<std::string> m_labels; // normalised: ASCII lower case, spaces collapsed; empty
                                           // for a label that is not ASCII, which any text may use
    };

    std::vector<std::string_view> pieces;
    Definitions definitions;
};
DocumentPieces documentPieces(std::string_view text, std::size_t pieceBytes);

} // namespace markdown::detail
