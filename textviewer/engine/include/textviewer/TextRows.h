#pragma once

#include "textviewer/LaidOutText.h"
#include "textviewer/LineIndexedText.h"
#include "textviewer/RowFill.h"
#include "textviewer/TextColours.h"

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

namespace textviewer {

// The rows of a text's lines at one width, laid out only where asked for: a line is laid out by
// one QTextLayout when it is shown; a line longer than `longLineBytes` bytes is filled greedily
// (RowFiller) from its start on, as far as it is asked for, each of its rows then laid out alone
// to be drawn. Rows not known yet are estimated from the bytes of their lines, so that the whole
// can be scrolled through; knowing rows makes those of their lines exact.
//
// Laid-out lines and rows are kept in small caches; the rows of long lines (their starts, four
// bytes a row) as long as the width stays; what holds at any width of a long line (its clusters
// and break chances, two bits a byte) as long as the line stays or only grows.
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

    void setText(std::shared_ptr<const LineIndexedText> text, std::shared_ptr<const TextColours> colours);
    // The text grew at its end from `oldLines` lines: the last of them, and those after it, are new.
    void textAppended(qsizetype oldLines);
    const LineIndexedText& text() const { return *m_text; }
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

    // Whether the line is filled row by row.
    bool isLong(qsizetype line) const { return m_text->lineLength(line) > longLineBytes; }

    // A line's direction as a view lays it out: that of its first strong character.
    static bool isRightToLeft(QByteArrayView line);

    // For tests and measuring: laid-out lines and rows kept, and bytes held by the rows of long
    // lines.
    std::size_t keptLayouts() const;
    std::size_t memoryUsage() const;

private:
    struct Laid;
    struct LongLine;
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
    // Fills the next rows of a long line, some tens of kilobytes of it; false when it is whole.
    bool fillNext(qsizetype line, LongLine& rows);
    // The row `row` of a long line, laid out alone.
    Laid& longRow(qsizetype line, const LongLine& rows, qsizetype row);
    // Lays out [textStart, textEnd) at the rows' width, or all of it in one row.
    std::unique_ptr<Laid> layOut(qsizetype textStart, qsizetype textEnd, bool rightToLeft, qsizetype codePointsBefore,
                                 bool oneRow) const;
    void forget(qsizetype line);
    Measure& measure(qsizetype line);

    QFont m_font;
    std::shared_ptr<richtext::EmojiFace> m_face;
    std::shared_ptr<const LineIndexedText> m_text;
    std::shared_ptr<const TextColours> m_colours;
    double m_width = 0;
    double m_charWidth = 8;
    // Rows by blocks of lines, estimated but where known; exact counts that differ from the estimate.
    static constexpr int blockBits = 10;
    std::vector<qint64> m_blockRows;
    qint64 m_total = 0;
    std::unordered_map<qsizetype, qsizetype> m_exact;
    // Laid-out lines (whole short lines and rows of long ones), the most recently used first.
    struct Key {
        qsizetype line;
        std::size_t row; // of a long line; ~0 for a whole line
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return std::hash<qsizetype>()(key.line) * 31 + key.row; }
    };
    std::list<std::pair<Key, std::unique_ptr<Laid>>> m_recent;
    // Keeps a layout as the most recently used, letting go of the least recently used beyond the
    // caches' bounds.
    Laid& keep(const Key& key, std::unique_ptr<Laid> laid);
    std::unordered_map<Key, decltype(m_recent)::iterator, KeyHash> m_laid;
    qsizetype m_laidUnits = 0;
    std::unordered_map<qsizetype, std::unique_ptr<LongLine>> m_long;
    std::unordered_map<qsizetype, std::unique_ptr<Measure>> m_measures;
    std::unique_ptr<WordWidths> m_words; // made with the first long line
    qsizetype m_textSize = 0; // as last set or appended to
};

} // namespace textviewer
