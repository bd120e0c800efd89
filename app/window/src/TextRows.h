#pragma once

#include "LaidOutText.h"
#include "PlainRows.h"

#include "window/TextColours.h"
#include "window/TextLines.h"

#include <QElapsedTimer>
#include <QFont>
#include <QTextLayout>

#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace richtext {
class EmojiFace;
}

namespace quillora {

// The rows of a text's lines at one width, laid out only where asked for: a line is laid out by
// one QTextLayout when it is shown; a line longer than `longLineBytes` bytes row by row from its
// start on, as far as it is asked for. Every row of a long line is a row the line laid out whole
// by one QTextLayout has (as laidOutText has its text):
// - where its text is plain (PlainCharacters: printable ASCII in a font that lays each character
//   out at its own advance), its rows are counted from the advances and the line's break chances
//   (PlainBreaks), found once whatever the width, without laying it out; they are drawn from
//   stretches of a few thousand characters (segments) laid out from a row on;
// - elsewhere segments are laid out as they are asked for: each begins at a row already known and
//   its last row, which its end cuts, is laid out again as the first of the next (a row that runs
//   on through spaces past the end, as a row takes them whatever their width, grows the segment
//   until it ends in it); and QTextLayout's own cuts of a long run into items of 4,096 characters
//   (shaped apart) are made where the whole line has them.
// Rows not laid out yet are estimated from the bytes of their lines, so that the whole can be
// scrolled through; laying rows out makes those of their lines exact.
//
// Laid-out lines and segments are kept in small caches; the rows of long lines (their starts, four
// bytes a row) as long as the width stays; what holds at any width of a long line (its break
// chances, a bit a byte) as long as the line stays or only grows.
class TextRows {
public:
    static constexpr qsizetype longLineBytes = 4096;
    // A row's place: a line and a row of it.
    struct Place {
        qsizetype line = 0;
        qsizetype row = 0;
    };
    // A row laid out: its line in the layout that holds it, whose position 0 is the text's byte
    // `byteBase`.
    struct Row {
        QTextLayout* layout = nullptr;
        QTextLine line;
        const LaidOutText* text = nullptr;
        qsizetype byteBase = 0;
        qsizetype start = 0; // bytes of the text [start, end) on the row
        qsizetype end = 0;
        double height = 0;
    };

    explicit TextRows(const QFont& font);
    ~TextRows();

    void setText(std::shared_ptr<const TextLines> text, std::shared_ptr<const TextColours> colours);
    // The text grew at its end from `oldLines` lines: the last of them, and those after it, are new.
    void textAppended(qsizetype oldLines);
    const TextLines& text() const { return *m_text; }
    const QFont& font() const { return m_font; }
    richtext::EmojiFace& emojiFace() const { return *m_face; }

    // The width rows are laid out at; a new one lays out again.
    void setWidth(double width);
    double width() const { return m_width; }

    // How many rows a line has: exact when laid out, else estimated.
    qsizetype rowsOf(qsizetype line) const;
    bool rowsAreExact(qsizetype line) const;
    // The rows of a line laid out so far: all of a short line's; those of a long line known whole.
    qsizetype rowsLaidOut(qsizetype line) const;
    qint64 totalRows() const { return m_total; }
    // The place `index` rows from the top, by the rows known or estimated; and back.
    Place placeAt(qint64 index) const;
    qint64 indexOf(const Place& place) const;

    // The row at `place`, laid out; none past the line's rows. A long line's rows are laid out as
    // far as `place` while time is left before `deadline` (when given): none when it ran out.
    std::optional<Row> row(const Place& place, const QElapsedTimer* deadline = nullptr, qint64 budgetMs = 0);
    // The place of the row that holds the byte `offset` (laying out as `row` does).
    std::optional<Place> placeOf(qsizetype offset, const QElapsedTimer* deadline = nullptr, qint64 budgetMs = 0);
    // The last row of a line (all of a long line's laid out, within the time given).
    std::optional<Place> lastRowOf(qsizetype line, const QElapsedTimer* deadline = nullptr, qint64 budgetMs = 0);

    // Where a line's rows start (byte offsets): all of a long line's, counted or laid out (within
    // no time limit); a short line's laid out.
    std::vector<qsizetype> rowStarts(qsizetype line);

    // Whether the line is laid out in segments.
    bool isLong(qsizetype line) const { return m_text->lineLength(line) > longLineBytes; }

    // The rows one QTextLayout gives a whole line laid out as a view lays it out, at `width`: where
    // each starts. What the rows of a long line laid out in segments are (the tests' and the
    // fuzzer's measure; a long line laid out whole costs what its length costs).
    static std::vector<qsizetype> wholeLineRows(const TextLines& text, qsizetype line, double width, const QFont& font,
                                                const TextColours* colours = nullptr);

    // For tests and measuring: laid-out lines and segments kept, and bytes held by the rows of long
    // lines.
    std::size_t keptLayouts() const;
    std::size_t memoryUsage() const;

private:
    struct Laid;
    struct LongLine;
    struct Items;
    struct Measure;

    qsizetype estimate(qsizetype line) const;
    // Lets go of all laid out and counts the rows again by estimate.
    void layOutAnew();
    void countAll();
    // A line's rows are now known to be `rows`, or (for a long line) known further; the counts
    // held `before` for it.
    void noteExact(qsizetype line, qsizetype rows, qsizetype before);
    void noteLongRows(qsizetype line, const LongLine& rows, qsizetype before);
    Laid& laidLine(qsizetype line);
    LongLine& longRows(qsizetype line);
    // Lays out the next segment of a long line; false when it is whole.
    bool layOutNext(qsizetype line, LongLine& rows);
    Laid& segment(qsizetype line, LongLine& rows, std::size_t record);
    // Lays out [textStart, textEnd) at the rows' width, or in rows that start where `rowStarts`
    // (bytes from `textStart`) says.
    std::unique_ptr<Laid> layOut(qsizetype textStart, qsizetype textEnd, bool rightToLeft, qsizetype codePointsBefore,
                                 const std::vector<qsizetype>& itemStarts, const std::vector<qsizetype>& rowStarts = {}) const;
    void forget(qsizetype line);
    // The line was `oldLength` bytes long and has grown.
    void lineGrew(qsizetype line, qsizetype oldLength);
    Measure& measure(qsizetype line);
    // Counts rows of a long line's plain text from its first row not yet whole on; false when
    // that row is not one of plain text.
    bool layOutPlain(qsizetype line, LongLine& rows, Measure& measured);

    QFont m_font;
    std::shared_ptr<richtext::EmojiFace> m_face;
    std::shared_ptr<const TextLines> m_text;
    std::shared_ptr<const TextColours> m_colours;
    double m_width = 0;
    double m_charWidth = 8;
    // Rows by blocks of lines, estimated but where known; exact counts that differ from the estimate.
    static constexpr int blockBits = 10;
    std::vector<qint64> m_blockRows;
    qint64 m_total = 0;
    std::unordered_map<qsizetype, qsizetype> m_exact;
    // Laid-out lines (whole short lines and segments of long ones), the most recently used first.
    struct Key {
        qsizetype line;
        std::size_t segment; // of a long line; ~0 for a whole line
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return std::hash<qsizetype>()(key.line) * 31 + key.segment; }
    };
    std::list<std::pair<Key, std::unique_ptr<Laid>>> m_recent;
    // Keeps a layout as the most recently used, letting go of the least recently used beyond the
    // caches' bounds.
    Laid& keep(const Key& key, std::unique_ptr<Laid> laid);
    std::unordered_map<Key, decltype(m_recent)::iterator, KeyHash> m_laid;
    qsizetype m_laidUnits = 0;
    std::unordered_map<qsizetype, std::unique_ptr<LongLine>> m_long;
    std::unordered_map<qsizetype, std::unique_ptr<Measure>> m_measures;
    std::shared_ptr<const PlainCharacters> m_plain; // asked for with the first long line
    qsizetype m_textSize = 0; // as last set or appended to
};

} // namespace quillora
