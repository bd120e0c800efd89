#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quillora {

// The rows of a line too long to lay out at once, which the text viewer's document holds as
// several blocks, worked out at a width without laying the blocks out: from the advances of their
// characters, measured once, the way QTextLayout fills lines. A block is laid out only when shown,
// where these rows place it.

// Widths in QTextLayout's own units, 1/64 of a pixel, so that sums and comparisons are its own.
using Fixed = std::int64_t;
// As QTextLayout takes a width in pixels: cut to its unit.
inline Fixed toFixed(double pixels)
{
    return Fixed(pixels * 64);
}
inline double toPixels(Fixed width)
{
    return double(width) / 64;
}

// The advance of each code point in a font as QTextLayout shapes it, and how far its glyph reaches
// past that on the right (a negative right bearing, which QTextLayout keeps within a line), asked
// of the font once each.
class CodePointWidths {
public:
    explicit CodePointWidths(const QFont& font);

    Fixed advance(char32_t codePoint) { return entry(codePoint).advance; }
    Fixed overhang(char32_t codePoint) { return entry(codePoint).overhang; }

private:
    struct Entry {
        std::int32_t advance = -1; // -1: not asked yet
        std::int32_t overhang = 0;
    };
    Entry& entry(char32_t codePoint);

    QFontMetricsF m_metrics;
    std::vector<Entry> m_basic; // of the first plane, by code point
    QHash<char32_t, Entry> m_other;
};

// What a block's text is made of for filling lines, worked out once whatever the width: runs of
// graphemes of one advance between places where a line may break, spaces (which hang at the end of
// a line), tabs, objects and line separators.
struct Stretch {
    enum class Kind : std::uint8_t { graphemes, spaces, tab, object, lineSeparator };
    Kind kind = Kind::graphemes;
    bool breakBefore = false; // a line may break before it: a word begins with it
    std::uint16_t overhang = 0; // of each grapheme's glyph
    std::uint32_t count = 0;
    std::int32_t advance = 0; // of each
};

struct BlockMeasure {
    std::vector<Stretch> stretches;
    bool endsInBreakingSpace = false; // a space or tab, or U+200B
    bool endsInLineSeparator = false;
};

// What of a block's text is not laid out in the document's font: objects (by position, ascending,
// with their advance) and stretches of text in another font ([start, end), ascending), whose
// graphemes `otherFontAdvance` measures.
struct OtherPlacements {
    std::vector<std::pair<int, Fixed>> objects;
    std::vector<std::pair<int, int>> otherFont;
    std::function<Fixed(int start, int end)> otherFontAdvance;
};

BlockMeasure measureBlock(QStringView text, CodePointWidths& widths, const OtherPlacements& others = {});

// Where a block of a long line stands at one width: its first line on the last row of the block
// above (joined), beginning `indent` from the left margin, or on a row of its own; the lines it lays
// out; where its last line ends, from the left margin.
struct BlockRows {
    bool joined = false;
    Fixed indent = 0;
    int lines = 1;
    Fixed end = 0;
};

// The rows of a block at `width` (lines `tabStop` apart for tabs) after the block above (none for
// the first block of the line), as the text viewer lays it out: its first line goes on the last row
// of the one above, after what that row holds, when what it begins with fits there as in the line
// laid out whole, and a word that the space the block above ends in lets go to the next row is not
// broken there.
BlockRows rowsOfBlock(const BlockMeasure& block, const BlockMeasure* above, const BlockRows* aboveRows, Fixed width, Fixed tabStop);

} // namespace quillora
