#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace markdown::detail {

// A long document cut into pieces of about `pieceBytes` (one piece: the whole) that parse, one by
// one, into the blocks the whole parses into, so that the parser's tree of one piece is held at a
// time, not the whole document's. A cut is made only where no block can go on across it: after a
// blank line, before a line that begins at its first column with a letter, a heading, a table row,
// a code fence, an image or an HTML tag (no list item or indented line, which may go on a list), and
// outside code fences and the HTML blocks that run over blank lines. A document that defines a
// link reference anywhere is one piece: a definition holds for the whole document.
std::vector<std::string_view> documentPieces(std::string_view text, std::size_t pieceBytes);

} // namespace markdown::detail
