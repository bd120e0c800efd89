/*
 * Counts how many display rows each line of a LineIndexedText wraps into at a width, maps global
 * row indices to line-and-row places and back, and lays rows out on demand. Row counts start as
 * estimates from the width of '0' and are summed per block of lines in m_blockRows and in m_total.
 * They are corrected in place as lines are laid out: whole in a QTextLayout (m_exact), or, for
 * long lines, row by row by a RowFiller in time-bounded steps (m_long). Layouts are kept in an LRU
 * list (m_recent, indexed by m_laid) bounded by count and UTF-16 units. setText and setWidth
 * discard layouts and recount; textAppended keeps what still holds of the line the text was added
 * to.
 */
#include "textviewer/TextRows.h"

#include "richtext/gui/EmojiPicture.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace textviewer {

namespace {

// Laid-out lines and rows kept: several screens' worth (a layout takes some 50 bytes a character).
constexpr std::size_t keptLaid = 256;
constexpr qsizetype keptUnits = 128 * 1024;
// A long line's rows are filled this many bytes at a time (a few milliseconds).
constexpr qsizetype fillStepBytes = 64 * 1024;
// fillNext ends a step once it has covered fillStepBytes of the line or spent this many
// milliseconds.
constexpr qint64 fillStepMs = 4;

} // namespace

// One laid-out piece of text: a whole line, or one row of a long line. byteBase is where that
// piece starts in the whole text; it is added to positions mapped back through text.byteOf.
struct TextRows::Laid {
    LaidOutText text;
    QTextLayout layout;
    qsizetype byteBase = 0;
};

// What of a long line holds at any width.
struct TextRows::Measure {
    bool rightToLeft = false;
    // Break chances are looked through a little further by each fillNext step; after an append,
    // lineGrew reports how far they still hold.
    LineChances chances;
};

struct TextRows::LongLine {
    // Where each row starts, in bytes from the line's start; the last's end is not known until the
    // rows are complete.
    std::vector<std::uint32_t> rows{0};
    // Set once rowAfter reaches the line's end. Until then rows.back() starts a row whose end is
    // not yet known.
    bool complete = false;
};

// The first strong character decides the direction, so "123 abc" is left-to-right at 'a'; a line
// with no L, R or AL character counts as left-to-right. Slices of about 4096 bytes are widened
// past continuation bytes (10xxxxxx) so that no character is split between slices.
bool TextRows::isRightToLeft(QByteArrayView line)
{
    // Stretch by stretch, as far as a strong character comes.
    for (qsizetype from = 0; from < line.size();) {
        qsizetype to = std::min(line.size(), from + 4096);
        while (to < line.size() && (static_cast<unsigned char>(line[to]) & 0xC0) == 0x80)
            ++to;
        for (const char32_t c : QString::fromUtf8(line.sliced(from, to - from)).toUcs4()) {
            const QChar::Direction d = QChar::direction(c);
            if (d == QChar::DirL)
                return false;
            if (d == QChar::DirR || d == QChar::DirAL)
                return true;
        }
        from = to;
    }
    return false;
}

TextRows::TextRows(const QFont& font)
    : m_font(font)
    , m_face(richtext::EmojiFace::forTextFont(font))
    , m_text(std::make_shared<LineIndexedText>())
{
    // The width of one digit is the per-byte width that estimate and rowsOf assume.
    m_charWidth = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
}

TextRows::~TextRows() = default;

void TextRows::setText(std::shared_ptr<const LineIndexedText> text, std::shared_ptr<const TextColours> colours)
{
    m_text = std::move(text);
    m_colours = std::move(colours);
    // Measures belong to the old text's lines, so they go here. layOutAnew itself leaves them, so
    // a width change keeps them.
    m_measures.clear();
    m_textSize = m_text->size();
    layOutAnew();
}

void TextRows::layOutAnew()
{
    // Every layout, long-line row list and exact count depends on the width and the text, so all
    // are dropped before the rows are recounted.
    m_recent.clear();
    m_laid.clear();
    m_laidUnits = 0;
    m_long.clear();
    m_exact.clear();
    countAll();
}

void TextRows::forget(qsizetype line)
{
    // Drops every cached layout of the line, the whole-line one and each long row, keeping
    // m_laidUnits in step. Block sums are left for the caller to recount.
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        if (it->first.line == line) {
            m_laidUnits -= it->second->text.text.size();
            m_laid.erase(it->first);
            it = m_recent.erase(it);
        } else {
            ++it;
        }
    }
    m_long.erase(line);
    m_exact.erase(line);
}

void TextRows::textAppended(qsizetype oldLines)
{
    // Expects m_text to hold the grown text while m_textSize still holds the old size. The old
    // last line is where the new text began, and oldLength is its length before the append.
    const qsizetype changed = oldLines - 1;
    const qsizetype oldLength = m_textSize - m_text->lineStart(changed);
    // The line the text went on in keeps what holds at any width and its rows, but for those that
    // were worked out looking on to its old end; the lines after it are new.
    const auto measured = m_measures.find(changed);
    const auto rows = m_long.find(changed);
    if (measured != m_measures.end() && rows != m_long.end()) {
        const bool rightToLeft = isRightToLeft(m_text->bytes().sliced(m_text->lineStart(changed), m_text->lineLength(changed)));
        // A changed direction invalidates all the chances, so nothing is kept and the measure
        // goes.
        const qsizetype kept = rightToLeft == measured->second->rightToLeft ? measured->second->chances.lineGrew(oldLength) : 0;
        std::unique_ptr<LongLine> grown = std::move(rows->second);
        forget(changed);
        if (kept == 0)
            m_measures.erase(changed);
        // For example, with kept 1000, every row starting at 1000 - lookahead or later is dropped,
        // because placing its start looked at bytes that no longer hold. Row 0 always stays.
        while (grown->rows.size() > 1 && qsizetype(grown->rows.back()) + RowFiller::lookahead >= kept)
            grown->rows.pop_back();
        grown->complete = false;
        m_long[changed] = std::move(grown);
    } else {
        forget(changed);
        m_measures.erase(changed);
    }
    m_textSize = m_text->size();
    // Counted again from the changed line's block on.
    const qsizetype firstBlock = changed >> blockBits;
    // New blocks start at 0. Each block from the changed one on has its old sum taken out of
    // m_total and is recounted with rowsOf; earlier blocks keep their sums.
    m_blockRows.resize(std::size_t(((m_text->lineCount() - 1) >> blockBits) + 1), 0);
    for (std::size_t block = std::size_t(firstBlock); block < m_blockRows.size(); ++block) {
        m_total -= m_blockRows[block];
        qint64 count = 0;
        const qsizetype end = std::min(m_text->lineCount(), qsizetype(block + 1) << blockBits);
        for (qsizetype line = qsizetype(block) << blockBits; line < end; ++line)
            count += rowsOf(line);
        m_blockRows[block] = count;
        m_total += count;
    }
}

void TextRows::setWidth(double width)
{
    // A floor of 1 keeps the estimates from dividing by zero; an unchanged width keeps every
    // cache.
    width = std::max(width, 1.0);
    if (width == m_width)
        return;
    m_width = width;
    layOutAnew();
}

qsizetype TextRows::estimate(qsizetype line) const
{
    const qsizetype length = m_text->lineLength(line);
    if (length == 0 || m_width <= 0)
        return 1;
    // Counts bytes, not characters: 250 bytes at 8 px a digit in 800 px gives ceil(2.5) = 3 rows.
    return std::max<qsizetype>(1, qsizetype(std::ceil(double(length) * m_charWidth / m_width)));
}

// Looks first at an exact count, then at a long line's known rows plus an estimate of the rest,
// then at the plain estimate. With rows {0, 120, 240} in a 300-byte line, 8 px a digit and 800 px,
// the 60 bytes left give 1 more row: 2 + 1 = 3.
qsizetype TextRows::rowsOf(qsizetype line) const
{
    if (const auto exact = m_exact.find(line); exact != m_exact.end())
        return exact->second;
    if (const auto it = m_long.find(line); it != m_long.end()) {
        const LongLine& rows = *it->second;
        const qsizetype remaining = m_text->lineLength(line) - rows.rows.back();
        return qsizetype(rows.rows.size()) - 1
            + std::max<qsizetype>(1, qsizetype(std::ceil(double(remaining) * m_charWidth / std::max(m_width, 1.0))));
    }
    return estimate(line);
}

bool TextRows::rowsAreExact(qsizetype line) const
{
    if (m_exact.count(line))
        return true;
    if (const auto it = m_long.find(line); it != m_long.end())
        return it->second->complete;
    // A laid-out line whose count matched the estimate is not kept in m_exact, so it counts as
    // exact only while its whole-line layout stays cached.
    return m_laid.count(Key{line, ~std::size_t(0)}) > 0;
}

qsizetype TextRows::rowsLaidOut(qsizetype line) const
{
    if (const auto it = m_long.find(line); it != m_long.end())
        return qsizetype(it->second->rows.size()) - (it->second->complete ? 0 : 1);
    return rowsOf(line);
}

void TextRows::countAll()
{
    const qsizetype lines = m_text->lineCount();
    m_blockRows.assign(std::size_t(((lines - 1) >> blockBits) + 1), 0);
    m_total = 0;
    // Most lines are short and of one row: the estimate alone.
    const double perRow = m_width > 0 ? m_width / m_charWidth : 1e9;
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype length = m_text->lineLength(line);
        const qsizetype rows = length <= perRow ? 1 : estimate(line);
        m_blockRows[std::size_t(line >> blockBits)] += rows;
        m_total += rows;
    }
}

void TextRows::noteExact(qsizetype line, qsizetype rows, qsizetype before)
{
    // before must be the count the block sums hold now. The exact count is kept only where rowsOf
    // would otherwise give something else, which keeps m_exact small.
    m_exact.erase(line);
    if (rows != rowsOf(line))
        m_exact[line] = rows;
    const qsizetype delta = rows - before;
    m_blockRows[std::size_t(line >> blockBits)] += delta;
    m_total += delta;
}

// A long line's rows after more of it is known: exact once all are, else its known rows and an
// estimate of the rest.
void TextRows::noteLongRows(qsizetype line, const LongLine& rows, qsizetype before)
{
    if (rows.complete) {
        noteExact(line, qsizetype(rows.rows.size()), before);
        return;
    }
    // The grown row list changes what rowsOf gives, so the difference from before moves the block
    // sum and the total.
    const qsizetype after = rowsOf(line);
    m_blockRows[std::size_t(line >> blockBits)] += after - before;
    m_total += after - before;
}

// index counts rows across the whole text. Whole blocks are skipped while their sum fits below
// index, but never the last block; then lines are walked one by one. An index past the total
// clamps to the last row of the last line. With block sums {10, 5}, index 12 skips block 0 and
// walks block 1 from before = 10.
TextRows::Place TextRows::placeAt(qint64 index) const
{
    const qsizetype lines = m_text->lineCount();
    if (index <= 0)
        return {};
    std::size_t block = 0;
    qint64 before = 0;
    while (block + 1 < m_blockRows.size() && before + m_blockRows[block] <= index)
        before += m_blockRows[block++];
    qsizetype line = qsizetype(block) << blockBits;
    for (; line + 1 < lines; ++line) {
        const qsizetype rows = rowsOf(line);
        if (before + rows > index)
            break;
        before += rows;
    }
    return {line, std::clamp<qsizetype>(index - before, 0, rowsOf(line) - 1)};
}

// The inverse of placeAt: the sums of earlier blocks, then the rows of earlier lines in the same
// block, plus place.row. place.row is not checked against the line's row count.
qint64 TextRows::indexOf(const Place& place) const
{
    qint64 index = 0;
    const std::size_t block = std::size_t(place.line >> blockBits);
    for (std::size_t b = 0; b < block && b < m_blockRows.size(); ++b)
        index += m_blockRows[b];
    for (qsizetype line = qsizetype(block) << blockBits; line < place.line; ++line)
        index += rowsOf(line);
    return index + place.row;
}

// Lays out bytes [textStart, textEnd) at m_width with their colours, stacking rows by height
// including leading. With oneRow, a single QTextLine holding the whole slice is made, since the
// slice is one row chosen by RowFiller. codePointsBefore is passed on to laidOutText.
std::unique_ptr<TextRows::Laid> TextRows::layOut(qsizetype textStart, qsizetype textEnd, bool rightToLeft, qsizetype codePointsBefore,
                                                 bool oneRow) const
{
    auto laid = std::make_unique<Laid>();
    laid->byteBase = textStart;
    laid->text = laidOutText(m_text->bytes().sliced(textStart, textEnd - textStart), textStart, m_colours.get(), m_font, *m_face,
                             codePointsBefore);
    laid->layout.setText(laid->text.text);
    laid->layout.setFont(m_font);
    laid->layout.setTextOption(rowTextOption(rightToLeft));
    laid->layout.setCacheEnabled(true);
    if (!laid->text.formats.isEmpty())
        laid->layout.setFormats(laid->text.formats);
    laid->layout.beginLayout();
    double y = 0;
    for (QTextLine line = laid->layout.createLine(); line.isValid(); line = laid->layout.createLine()) {
        line.setLeadingIncluded(true);
        if (oneRow)
            line.setNumColumns(int(laid->text.text.size()), m_width); // its spaces at the end hang
        else
            line.setLineWidth(m_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (oneRow)
            break; // a row of a long line ends at most in a separator
    }
    laid->layout.endLayout();
    return laid;
}

// New entries go to the front and are evicted from the back while over either bound, but the entry
// just added is never evicted. A returned reference stays valid only until a later keep evicts it.
TextRows::Laid& TextRows::keep(const Key& key, std::unique_ptr<Laid> laid)
{
    m_laidUnits += laid->text.text.size();
    m_recent.emplace_front(key, std::move(laid));
    m_laid[key] = m_recent.begin();
    while (m_recent.size() > 1 && (m_recent.size() > keptLaid || m_laidUnits > keptUnits)) {
        m_laidUnits -= m_recent.back().second->text.text.size();
        m_laid.erase(m_recent.back().first);
        m_recent.pop_back();
    }
    return *m_recent.front().second;
}

TextRows::Laid& TextRows::laidLine(qsizetype line)
{
    const Key key{line, ~std::size_t(0)};
    if (const auto known = m_laid.find(key); known != m_laid.end()) {
        // splice moves the node without invalidating the iterators stored in m_laid.
        m_recent.splice(m_recent.begin(), m_recent, known->second);
        return *known->second->second;
    }
    const qsizetype start = m_text->lineStart(line);
    const qsizetype end = m_text->lineEnd(line);
    std::unique_ptr<Laid> laid = layOut(start, end, isRightToLeft(m_text->bytes().sliced(start, end - start)), 0, false);
    // rowsOf is read before noteExact runs, so it gives the count the block sums held before this
    // layout.
    noteExact(line, laid->layout.lineCount(), rowsOf(line));
    return keep(key, std::move(laid));
}

TextRows::LongLine& TextRows::longRows(qsizetype line)
{
    // A new entry starts with one row at byte 0 and is not complete.
    auto& rows = m_long[line];
    if (!rows)
        rows = std::make_unique<LongLine>();
    return *rows;
}

TextRows::Measure& TextRows::measure(qsizetype line)
{
    auto& measure = m_measures[line];
    if (!measure) {
        measure = std::make_unique<Measure>();
        // Direction is worked out once per line and reused at every width.
        measure->rightToLeft = isRightToLeft(m_text->bytes().sliced(m_text->lineStart(line), m_text->lineLength(line)));
    }
    return *measure;
}

bool TextRows::fillNext(qsizetype line, LongLine& rows)
{
    if (rows.complete)
        return false;
    Measure& measured = measure(line);
    if (!m_words)
        m_words = std::make_unique<WordWidths>(m_font, m_face);
    const QByteArrayView bytes = m_text->bytes().sliced(m_text->lineStart(line), m_text->lineLength(line));
    // The width goes to RowFiller in 64ths, rounded: 800.5 px becomes 51232.
    RowFiller filler(bytes, measured.chances, std::llround(m_width * 64), *m_words, measured.rightToLeft);
    const qsizetype before = rowsOf(line);
    const qsizetype from = rows.rows.back();
    QElapsedTimer clock;
    clock.start();
    // The clock is read every few rows: most rows take far less than reading it.
    for (qsizetype start = from, filled = 0; start < from + fillStepBytes && (++filled % 16 != 0 || clock.elapsed() < fillStepMs);) {
        measured.chances.lookThrough(bytes, start + RowFiller::lookahead);
        start = filler.rowAfter(start);
        // A start at or past the line's end closes the last row; that start is not pushed.
        if (start >= bytes.size()) {
            rows.complete = true;
            break;
        }
        rows.rows.push_back(std::uint32_t(start));
    }
    noteLongRows(line, rows, before);
    // Returns whether rows remain to fill.
    return !rows.complete;
}

// The row runs from its start to the next known start, or to the line's end for the last row. It
// is laid out as one row with the line's direction and the count of code points before it that
// chances give.
TextRows::Laid& TextRows::longRow(qsizetype line, const LongLine& rows, qsizetype row)
{
    const Key key{line, std::size_t(row)};
    if (const auto known = m_laid.find(key); known != m_laid.end()) {
        m_recent.splice(m_recent.begin(), m_recent, known->second);
        return *known->second->second;
    }
    const qsizetype lineStart = m_text->lineStart(line);
    const QByteArrayView bytes = m_text->bytes().sliced(lineStart, m_text->lineLength(line));
    const qsizetype start = rows.rows[std::size_t(row)];
    const qsizetype end = row + 1 < qsizetype(rows.rows.size()) ? qsizetype(rows.rows[std::size_t(row) + 1]) : bytes.size();
    const Measure& measured = measure(line);
    return keep(key, layOut(lineStart + start, lineStart + end, measured.rightToLeft, measured.chances.codePointsBefore(bytes, start), true));
}

// Gives nothing for a place outside the text, a row past a short line's layout, a row past a
// complete long line, or a deadline passed before enough rows are filled. The Row points into a
// cached layout and stays valid only while that layout is kept.
std::optional<TextRows::Row> TextRows::row(const Place& place, const QElapsedTimer* deadline, qint64 budgetMs)
{
    if (place.line < 0 || place.line >= m_text->lineCount() || place.row < 0)
        return std::nullopt;
    const auto rowOf = [&](Laid& laid, int index, qsizetype lineEnd) -> std::optional<Row> {
        if (index >= laid.layout.lineCount())
            return std::nullopt;
        Row row;
        row.layout = &laid.layout;
        row.line = laid.layout.lineAt(index);
        row.text = &laid.text;
        row.byteBase = laid.byteBase;
        row.start = laid.byteBase + laid.text.byteOf(row.line.textStart());
        row.end = index + 1 < laid.layout.lineCount() ? laid.byteBase + laid.text.byteOf(laid.layout.lineAt(index + 1).textStart()) : lineEnd;
        row.height = row.line.height();
        return row;
    };
    const qsizetype lineEnd = m_text->lineEnd(place.line);
    if (!isLong(place.line))
        return rowOf(laidLine(place.line), int(place.row), lineEnd);
    LongLine& rows = longRows(place.line);
    // Row place.row has a known end only once a later start exists, so filling continues until
    // rows.size() - 1 passes place.row.
    while (!rows.complete && qsizetype(rows.rows.size()) - 1 <= place.row) {
        if (deadline && deadline->elapsed() > budgetMs)
            return std::nullopt;
        fillNext(place.line, rows);
    }
    if (place.row >= qsizetype(rows.rows.size()))
        return std::nullopt;
    std::optional<Row> row = rowOf(longRow(place.line, rows, place.row), 0, lineEnd);
    // A long row's one-line layout ends at its slice's end; the next known row start gives the
    // same byte in the whole text.
    if (row && place.row + 1 < qsizetype(rows.rows.size()))
        row->end = m_text->lineStart(place.line) + rows.rows[std::size_t(place.row) + 1];
    return row;
}

std::optional<TextRows::Place> TextRows::placeOf(qsizetype offset, const QElapsedTimer* deadline, qint64 budgetMs)
{
    offset = std::clamp<qsizetype>(offset, 0, m_text->size());
    const qsizetype line = m_text->lineAt(offset);
    // An offset on a line's terminator maps to that line's end.
    const qsizetype within = std::min(offset, m_text->lineEnd(line)) - m_text->lineStart(line);
    if (!isLong(line)) {
        Laid& laid = laidLine(line);
        const int position = laid.text.positionOf(within);
        // The last layout line starting at or before the position holds it; row 0 when none past
        // the first does.
        for (int i = laid.layout.lineCount() - 1; i > 0; --i) {
            if (laid.layout.lineAt(i).textStart() <= position)
                return Place{line, i};
        }
        return Place{line, 0};
    }
    LongLine& rows = longRows(line);
    while (!rows.complete && qsizetype(rows.rows.back()) <= within) {
        if (deadline && deadline->elapsed() > budgetMs)
            return std::nullopt;
        fillNext(line, rows);
    }
    // With rows {0, 120, 240}, within 130 gives the start 240 at index 2, so row 1.
    const auto after = std::upper_bound(rows.rows.begin(), rows.rows.end(), std::uint32_t(within));
    return Place{line, qsizetype(after - rows.rows.begin()) - 1};
}

std::optional<TextRows::Place> TextRows::lastRowOf(qsizetype line, const QElapsedTimer* deadline, qint64 budgetMs)
{
    if (!isLong(line))
        return Place{line, laidLine(line).layout.lineCount() - 1};
    LongLine& rows = longRows(line);
    // The last row is known only once the rows are complete, so filling runs until then, checking
    // the deadline before each step.
    while (!rows.complete) {
        if (deadline && deadline->elapsed() > budgetMs)
            return std::nullopt;
        fillNext(line, rows);
    }
    return Place{line, qsizetype(rows.rows.size()) - 1};
}

std::vector<qsizetype> TextRows::rowStarts(qsizetype line)
{
    const qsizetype lineStart = m_text->lineStart(line);
    std::vector<qsizetype> starts;
    if (!isLong(line)) {
        const Laid& laid = laidLine(line);
        for (int i = 0; i < laid.layout.lineCount(); ++i)
            starts.push_back(lineStart + laid.text.byteOf(laid.layout.lineAt(i).textStart()));
        return starts;
    }
    // Called for the rows it fills before their starts are read.
    lastRowOf(line);
    for (const std::uint32_t start : m_long[line]->rows)
        starts.push_back(lineStart + start);
    return starts;
}

std::size_t TextRows::keptLayouts() const
{
    return m_recent.size();
}

std::size_t TextRows::memoryUsage() const
{
    // A rough count: each exact entry is taken as 32 bytes, and cached layouts are not counted.
    std::size_t bytes = m_blockRows.capacity() * sizeof(qint64) + m_exact.size() * 32;
    for (const auto& [line, rows] : m_long)
        bytes += rows->rows.capacity() * sizeof(std::uint32_t);
    for (const auto& [line, measured] : m_measures)
        bytes += measured->chances.memoryUsage();
    return bytes;
}

} // namespace textviewer
