#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFont>
#include <QHash>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace richtext {
class EmojiFace;
}

namespace textviewer {

struct LaidOutText;

// The rows of a long line, filled greedily at a width: a row ends at the last of the line's break
// chances before the next piece would pass the width; a piece wider than a row is cut between
// clusters; spaces and tabs at a row's end hang, but a run of them wider than a row is cut as a
// wider piece is; a row holds at most `rowUnits` UTF-16 units (text of no width would be one row
// however long). Clusters and break chances are those QTextBoundaryFinder finds in the line as a
// view lays it out (laidOutCharacters: a long cluster parted into pieces, a line separator a break
// a row must take). A row is as wide as the row laid out alone: summed from its words (what lies
// between spaces, tabs and break chances) each shaped alone, its spaces at their advance and its
// tabs to the next stop, characters of no script in the font of the script QTextLayout gives them
// there (that of the row before them, or at its start the first after them).

// Widths in QTextLayout's own unit, 1/64 of a pixel, so that sums and comparisons are its own.
using Fixed = std::int64_t;

constexpr qsizetype rowUnits = 2048;
// Tab stops, as rowTextOption sets them, in Fixed.
constexpr Fixed tabStop = 80 * 64;

// The printable ASCII characters (and the space) that a font lays out in QTextLayout each at an
// advance of its own: drawn by the font itself, one glyph a character, and found so in every pair
// of them (no kerning, no ligature, no contextual form among them). Worked out once a font.
class PlainCharacters {
public:
    static std::shared_ptr<const PlainCharacters> of(const QFont& font);

    bool isPlain(char c) const { return m_advance[index(c)] > 0; }
    Fixed advance(char c) const { return m_advance[index(c)]; }
    // By byte.
    const Fixed* advances() const { return m_advance.data(); }
    // Plain, and neither a space nor a tab.
    bool isPlainInWord(char c) const { return m_inWord[index(c)]; }
    // The advance every plain character has, where they all have one (a monospaced font); else 0.
    Fixed uniformAdvance() const { return m_uniformAdvance; }

private:
    explicit PlainCharacters(const QFont& font);
    static std::size_t index(char c) { return static_cast<unsigned char>(c); }

    // By byte: 0 for one not plain, as for every byte of a character beyond ASCII.
    std::array<Fixed, 256> m_advance{};
    std::array<bool, 256> m_inWord{};
    Fixed m_uniformAdvance = 0;
};

// The width of a stretch of text as laid out, shaped alone in one QTextLayout row.
Fixed shapedWidth(const LaidOutText& text, const QFont& font, bool rightToLeft);

// Where a long line's clusters begin and where it may break, found in windows of the line as far
// as asked for, one bit a byte each; width-independent. A window begins where a character surely
// begins, and the finder sees some text on either side of it (a run of spaces before it as one
// space: the rules that look back through spaces ask only whether there are any).
class LineChances {
public:
    void lookThrough(QByteArrayView line, qsizetype upTo);
    // Up to where the bits are known (the line's length once it is looked through).
    qsizetype knownTo() const { return m_done; }
    bool beginsCluster(qsizetype at) const { return bit(m_clusters, at); }
    bool breaksBefore(qsizetype at) const { return bit(m_breaks, at); }
    // The first place in [from, to) the line may break before; `to` where there is none.
    qsizetype nextBreak(qsizetype from, qsizetype to) const;
    // A line or paragraph separator ends a row.
    bool forcesBreakBefore(qsizetype at) const;
    // The line was `oldLength` bytes long and has grown: what was found near its end is found
    // again. Returns from where.
    qsizetype lineGrew(qsizetype oldLength);
    std::size_t memoryUsage() const;
    // The code points of the character (as the reader sees it) that holds byte `at` of the line
    // before it: those a stretch begun there carries on with (see richtext::partedForLayout); 0
    // where a character begins. Counted on from the place last asked about, in a long character.
    qsizetype codePointsBefore(QByteArrayView line, qsizetype at) const;

private:
    static bool bit(const std::vector<std::uint64_t>& bits, qsizetype at)
    {
        return (bits[std::size_t(at >> 6)] >> (at & 63)) & 1;
    }
    void lookAt(QByteArrayView line, qsizetype start, qsizetype end);

    std::vector<std::uint64_t> m_breaks;
    std::vector<std::uint64_t> m_clusters;
    std::vector<qsizetype> m_forced;
    std::vector<qsizetype> m_windowStarts;
    qsizetype m_done = 0;
    // A place inside a character and the code points of it before that place.
    mutable qsizetype m_insideAt = -1;
    mutable qsizetype m_insidePoints = 0;
};

// The widths of words as shaped alone, kept by their text; plain ones summed from advances.
class WordWidths {
public:
    WordWidths(const QFont& font, std::shared_ptr<richtext::EmojiFace> face);
    Fixed width(QByteArrayView word, bool rightToLeft, qsizetype codePointsBefore);
    const PlainCharacters& plain() const { return *m_plain; }
    // Where a tab at `x` takes the text: to the next stop after `x`, which QTextLayout takes in
    // whole pixels with some fonts (found once, with a tab just short of a stop).
    Fixed nextTabStop(Fixed x) const;

private:
    QFont m_font;
    std::shared_ptr<richtext::EmojiFace> m_face;
    std::shared_ptr<const PlainCharacters> m_plain;
    bool m_tabsFromWholePixels = false;
    std::unordered_map<std::uint64_t, Fixed> m_characters; // code point, direction
    QHash<QByteArray, Fixed> m_words[2];
};

// Fills the rows of one line at one width.
class RowFiller {
public:
    RowFiller(QByteArrayView line, const LineChances& chances, Fixed width, WordWidths& words, bool rightToLeft);
    // Where the row that begins at `start` ends: the line's length for its last. The line's
    // chances must be known some `lookahead` bytes on.
    qsizetype rowAfter(qsizetype start);
    static constexpr qsizetype lookahead = 4 * rowUnits + 64;

private:
    // A space or tab that is a cluster of its own.
    bool isWhite(qsizetype at) const
    {
        const char c = m_line.data()[at];
        return (c == ' ' || c == '\t') && m_chances.beginsCluster(at) && m_chances.beginsCluster(at + 1);
    }
    // The end of the word at `at` (to the next space, tab or break chance, the line's end, or past
    // `unitsLeft`), its units and, for a plain one, its width as far as it stays within `room`.
    struct Word {
        qsizetype end = 0;
        qsizetype units = 0;
        Fixed width = 0;
        // What it takes with more after it: a soft hyphen at its end is drawn only at a row's.
        Fixed advance = 0;
        // Characters of no script, or marks, it begins with take the script before it, which
        // another font may draw: measured after a character of that script, this one (none where
        // they need not be).
        QByteArray after;
        // Of plain characters: where its characters stop fitting in the room (its end if they all do).
        bool plain = false;
        qsizetype fitsTo = 0;
    };
    Word word(qsizetype at, qsizetype unitsLeft, Fixed room);
    // The script QTextLayout gives the characters of no script that follow [from, to), as it goes
    // on from `m_script`; kept with a character of it.
    void takeScripts(qsizetype from, qsizetype to);
    // The first character of [from, to) that has a script: its place, length and script; at `to`,
    // none long and of Common, where none has.
    struct Scripted {
        qsizetype at = 0;
        int length = 0;
        QChar::Script script = QChar::Script_Common;
    };
    Scripted firstScripted(qsizetype from, qsizetype to) const;
    // Where a row from `start` cut inside the word at `at` (begun `x` into the row, `units` in)
    // ends: after its last cluster that fits, at least one cluster into the row. Short of
    // `scripted`, where the characters of no script the row begins with take another font, the
    // row is `plainX` wide before the word.
    qsizetype cutWord(qsizetype start, qsizetype at, const Word& word, Fixed x, qsizetype units, qsizetype scripted,
                      Fixed plainX);
    // Where a row cut in a run of spaces wider than a row alone ends, which holds the run up to `at`
    // (`x` wide, `units` in there): as far on as it goes on holding its spaces. In the font of the
    // row's script they may be narrower than alone, in the text's font.
    qsizetype spacesHeld(qsizetype at, Fixed x, qsizetype units);
    // The end of the run of spaces from `at`, or `to` where it goes on that far. What is found is
    // kept for the rows that begin further in the same run, so each of its bytes is read once.
    qsizetype spacesEnd(qsizetype at, qsizetype to);
    // The width of the bytes [from, to) of the line as a word of their own, or after `after`.
    Fixed partWidth(qsizetype from, qsizetype to, const QByteArray& after);
    Fixed spaceWidth();

    QByteArrayView m_line;
    const LineChances& m_chances;
    Fixed m_width;
    WordWidths& m_words;
    const PlainCharacters& m_plain;
    bool m_rightToLeft;
    Fixed m_space = 0; // in the text's own font
    QChar::Script m_script = QChar::Script_Common;
    QByteArray m_anchor; // a character of m_script
    std::unordered_map<int, Fixed> m_spaces; // by script
    // A stretch of the line found to be spaces (spacesEnd).
    qsizetype m_spacesFrom = 0;
    qsizetype m_spacesTo = 0;
};

} // namespace textviewer
