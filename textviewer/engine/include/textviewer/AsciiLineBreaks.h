#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace textviewer {

// Whether a text is made only of printable ASCII and tabs: the text asciiLineBreaks takes.
bool isPrintableAscii(std::string_view text);

// The line break chances QTextBoundaryFinder finds in a text of printable ASCII and tabs, found
// by the same rules from the characters' classes at a fraction of the cost: `breaks[i]` is 1
// where the text may break before byte i, for 0 <= i <= size (none at 0, one at the end). False,
// with `breaks` unknown, for a text with other bytes.
bool asciiLineBreaks(std::string_view text, std::vector<std::uint8_t>& breaks);

} // namespace textviewer
