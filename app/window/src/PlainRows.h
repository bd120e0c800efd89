#pragma once

#include <QByteArrayView>
#include <QFont>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quillora {

// Rows of a long line's plain text counted without laying it out: where each printable ASCII
// character is laid out at an advance of its own whatever stands around it, a row holds what
// QTextLayout's fill rules put on it, summed from those advances and the line's break chances.

// Widths in QTextLayout's own unit, 1/64 of a pixel, so that sums and comparisons are its own.
using Fixed = std::int64_t;

// The printable ASCII characters (and the space) that a font lays out in QTextLayout each at an
// advance of its own: drawn by the font itself, one glyph a character, and found so in every pair
// of them (no kerning, no ligature, no contextual form among them); their advances and how far
// their glyphs reach past them on the right, as the layout measures them. Worked out once a font.
class PlainCharacters {
public:
    static std::shared_ptr<const PlainCharacters> of(const QFont& font);

    bool isPlain(char c) const { return m_advance[index(c)] > 0; }
    Fixed advance(char c) const { return m_advance[index(c)]; }
    // The negative right bearing of its glyph, as a positive width.
    Fixed overhang(char c) const { return m_overhang[index(c)]; }
    // The largest overhang of any glyph of the font, by which QTextLayout decides whether to ask
    // for a glyph's own.
    Fixed fontOverhang() const { return m_fontOverhang; }
    bool any() const { return isPlain('a'); }

private:
    explicit PlainCharacters(const QFont& font);
    static std::size_t index(char c) { return static_cast<unsigned char>(c); }

    // By byte: 0 for one not plain, as for every byte of a character beyond ASCII.
    std::array<Fixed, 256> m_advance{};
    std::array<Fixed, 256> m_overhang{};
    Fixed m_fontOverhang = 0;
};

// Where a long line may break in its stretches of plain characters, as QTextLayout finds it in the
// whole line: found in windows of the line that begin and end between two ASCII letters (where no
// break rule looks further back or on), one bit a byte. Width-independent: kept for the line's
// version, and for a line that grows, kept but for its last window.
class PlainBreaks {
public:
    // Finds the break chances as far as `upTo` (at least).
    void lookThrough(QByteArrayView line, qsizetype upTo, const PlainCharacters& plain);
    // Up to where, from `from` on, the characters are plain and their break chances known (the
    // character at the place returned is too, but at the line's end); `from` when they are not.
    qsizetype knownTo(qsizetype from) const;
    bool breaksBefore(qsizetype at) const { return (m_bits[std::size_t(at >> 6)] >> (at & 63)) & 1; }
    // The line was `oldLength` bytes long and has grown.
    void lineGrew(qsizetype oldLength);
    std::size_t memoryUsage() const;

private:
    // Break chances known for the places (start, end] (those at `start` are not).
    struct Window {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    std::vector<Window> m_windows;
    std::vector<std::uint64_t> m_bits;
    qsizetype m_done = 0; // looked through; a window may begin there
    qsizetype m_lastStart = 0; // of the last window (the last of those `m_windows.back()` joins)
};

// Where the row after the one that starts at `start` begins at `width`, the rows filled as
// QTextLayout fills them with WrapAtWordBoundaryOrAnywhere: whole words while they fit (the
// spaces after the last hanging), or, when the first word alone is wider, characters while they
// fit. The line's length for its last row; -1 when that depends on more than the plain text known
// from `start` on up to `knownTo` (or on a run of spaces wider than the row), or on where
// QTextLayout's items begin: `itemMayStartIn(from, to)` tells whether one may begin in [from, to)
// (where a word begins in a new item, QTextLayout takes the overhang of a glyph of that item's
// rather than the one before the word when it decides whether the row before it is too wide).
qsizetype nextPlainRow(QByteArrayView line, qsizetype start, qsizetype knownTo, Fixed width, const PlainCharacters& plain,
                       const PlainBreaks& breaks, const std::function<bool(qsizetype from, qsizetype to)>& itemMayStartIn);

} // namespace quillora
