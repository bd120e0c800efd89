#include "TextRows.h"

#include "richtext/gui/EmojiPicture.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quillora {

namespace {

// A segment of a long line: about this many bytes from its first row, of which up to `reach` may
// lie before the row it is laid out for. Under QTextLayout's item length (4,096 characters), so
// that the layout cuts no item of its own where the whole line has none.
constexpr qsizetype segmentBytes = 3500;
constexpr qsizetype reach = 2000;
// A long line of at most this many bytes that no segment can begin in well is laid out from its
// start each time, as the whole line is: exact whatever its text.
constexpr qsizetype fromStartBytes = 64 * 1024;
// A row that runs on through spaces is cut where its segment ends only past this many bytes: a
// layout takes some 50 bytes a character.
constexpr qsizetype longestRowBytes = 64 * 1024;
// The bytes of a line before a segment that its break chances are found with, to know they are
// the line's.
constexpr qsizetype breakContextBytes = 256;
// QTextLayout's longest item, in UTF-16 units.
constexpr qsizetype qtItemLength = 4096;
// The bytes of a long line looked through at a time for QTextLayout's items.
constexpr qsizetype itemWindowBytes = 64 * 1024;
// Laid-out lines and segments kept: several screens' worth (a layout takes some 50 bytes a
// character).
constexpr std::size_t keptLaid = 256;
constexpr qsizetype keptUnits = 128 * 1024;
// Plain text is counted in rows this many bytes at a time (a few hundred microseconds).
constexpr qsizetype plainStepBytes = 64 * 1024;

// The code point that begins at byte `at` of well-formed UTF-8, and its length.
char32_t decodeAt(const char* bytes, qsizetype at, int* length = nullptr)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes) + at;
    int n = 1;
    char32_t c = b[0];
    if (c >= 0xF0) {
        n = 4;
        c = ((c & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) | (b[3] & 0x3F);
    } else if (c >= 0xE0) {
        n = 3;
        c = ((c & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    } else if (c >= 0xC0) {
        n = 2;
        c = ((c & 0x1F) << 6) | (b[1] & 0x3F);
    }
    if (length)
        *length = n;
    return c;
}

qsizetype previousStart(const char* bytes, qsizetype at)
{
    do
        --at;
    while (at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80);
    return at;
}

// Whether a character as the reader sees it may begin with `c` whatever comes before it, by
// Unicode's rules and every version of them: not a mark, joiner, selector, modifier, regional
// indicator or Hangul jamo, not a control.
bool beginsCluster(char32_t c)
{
    if (c < 0x80)
        return c >= 0x20 && c < 0x7F;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return false;
    default:
        break;
    }
    return !(c >= 0x1100 && c <= 0x11FF) && !(c >= 0xA960 && c <= 0xA97F) && !(c >= 0xD7B0 && c <= 0xD7FF)
        && !(c >= 0x1F1E6 && c <= 0x1F1FF) && !(c >= 0x1F3FB && c <= 0x1F3FF);
}

// Whether a character as the reader sees it surely ends before byte `at` of a line and another
// begins there: between two characters that each begin one (and of which the first joins nothing
// after it).
bool isClusterCut(const char* line, qsizetype length, qsizetype at)
{
    if (at <= 0 || at >= length)
        return true;
    const char32_t before = decodeAt(line, previousStart(line, at));
    const char32_t after = decodeAt(line, at);
    const bool prepends = (before >= 0x600 && before <= 0x605) || before == 0x6DD || before == 0x70F || before == 0x890
        || before == 0x891 || before == 0x8E2 || before == 0xD4E || before > 0xFFFF;
    return beginsCluster(after) && (before == u' ' || before == u'\t' || (beginsCluster(before) && !prepends));
}

// The code points of the character (as the reader sees it) that holds byte `start` of a line
// before it: those a segment begun there carries on with. 0 when a character begins there.
qsizetype codePointsBefore(QByteArrayView line, qsizetype start)
{
    if (start == 0 || isClusterCut(line.data(), line.size(), start))
        return 0;
    const qsizetype back = std::max<qsizetype>(0, start - 4096);
    const QString text = QString::fromUtf8(line.data() + back, std::min(line.size(), start + 16) - back);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    const qsizetype startUnit = QString::fromUtf8(line.data() + back, start - back).size();
    characters.setPosition(startUnit);
    const qsizetype clusterStart = characters.isAtBoundary() ? startUnit : characters.toPreviousBoundary();
    return clusterStart >= 0 ? QStringView(text).sliced(clusterStart, startUnit - clusterStart).toUcs4().size() : 0;
}

// Whether QTextLayout, laying out a line's bytes [at, to) alone, finds the break chances the whole
// line has there. It need not after a space: its line breaking carries on through spaces from
// what stands before them (an opening bracket, a number), and at a text's start it breaks a
// number's first characters apart ("$(5)", "+(5)", "1,5") where after a space it does not. The
// line's text before is seen as far back as `breakContextBytes`.
bool breaksAsInLine(QByteArrayView line, qsizetype at, qsizetype to)
{
    qsizetype from = std::max<qsizetype>(0, at - breakContextBytes);
    while (from > 0 && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80)
        --from;
    const QString text = laidOutCharacters(QString::fromUtf8(line.data() + from, to - from));
    const qsizetype before = QString::fromUtf8(line.data() + from, at - from).size();
    QTextBoundaryFinder inLine(QTextBoundaryFinder::Line, text);
    inLine.setPosition(before);
    QTextBoundaryFinder alone(QTextBoundaryFinder::Line, QStringView(text).sliced(before).toString());
    for (;;) {
        const qsizetype chance = alone.toNextBoundary();
        const qsizetype chanceInLine = inLine.toNextBoundary();
        if (chance != (chanceInLine < 0 ? -1 : chanceInLine - before))
            return false;
        if (chance < 0)
            return true;
    }
}

// A line's direction for QTextLayout: that of its first strong character. And whether it calls
// for the bidirectional algorithm at all (QTextLayout skips it for left-to-right text without a
// right-to-left or explicit directional character).
struct Direction {
    bool rightToLeft = false;
    bool bidi = false;
};

Direction directionOf(QByteArrayView line)
{
    Direction direction;
    bool strongSeen = false;
    const char* bytes = line.data();
    for (qsizetype i = 0; i < line.size();) {
        if (strongSeen) {
            // Only what begins at U+0590 or later tells more.
            while (i < line.size() && static_cast<unsigned char>(bytes[i]) < 0xD6)
                ++i;
            if (i == line.size())
                break;
        }
        if (static_cast<unsigned char>(bytes[i]) < 0xD6) { // below U+0590 but for Latin-1's few
            int length = 1;
            const char32_t c = decodeAt(bytes, i, &length);
            if (!strongSeen && c >= 0x80) {
                const QChar::Direction d = QChar::direction(c);
                strongSeen = d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
            } else if (!strongSeen && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
                strongSeen = true;
            }
            i += length;
            continue;
        }
        int length = 1;
        const char32_t c = decodeAt(bytes, i, &length);
        const QChar::Direction d = QChar::direction(c);
        switch (d) {
        case QChar::DirR:
        case QChar::DirAL:
            if (!strongSeen)
                direction.rightToLeft = true;
            Q_FALLTHROUGH();
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            direction.bidi = true;
            break;
        default:
            break;
        }
        strongSeen = strongSeen || d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
        if (direction.bidi && strongSeen)
            break;
        i += length;
    }
    direction.bidi = direction.bidi || direction.rightToLeft;
    return direction;
}

double lineHeight(const QTextLine& line)
{
    return line.height();
}

} // namespace

struct TextRows::Laid {
    LaidOutText text;
    QTextLayout layout;
    qsizetype byteBase = 0;
};

// Where the whole of a long line (of no right-to-left text) has QTextLayout start an item because
// the one before reached its longest, found as QTextLayout finds its items: a new one for a new
// script (characters of no script, marks too, go with the script before them; those the line
// begins with with the first script after them), around each tab and run of line separators, and
// after 4,096 UTF-16 units of one. Worked out as far as asked for, in windows of the line's text
// as laid out; and where the script changes, to know a segment's first characters get the script
// they have in the whole line.
struct TextRows::Items {
    qsizetype done = 0; // bytes of the line looked through
    // Where an item starts by length: a byte offset in the line, twice, plus one for a place
    // between the two halves of a surrogate pair.
    std::vector<qsizetype> lengthStarts;
    // Where the script the line's characters take changes: byte offset, script.
    std::vector<std::pair<qsizetype, QChar::Script>> scripts;
    qsizetype unitsInItem = 0;
    int startFlags = 0;
    QChar::Script startScript = QChar::Script_Unknown; // Unknown: those of no script the line begins with
    QChar::Script script = QChar::Script_Common;

    void lookThrough(QByteArrayView line, qsizetype upTo)
    {
        const auto printable = [&](qsizetype at) { return line[at] >= 0x20 && line[at] < 0x7F; };
        while (done < upTo && done < line.size()) {
            // Printable ASCII, but its last character (which may begin a cluster with what follows):
            // one item by length alone once the items run on in Latin.
            qsizetype ascii = done;
            while (ascii < line.size() && ascii < done + itemWindowBytes && printable(ascii))
                ++ascii;
            if (ascii < line.size() && ascii > done)
                --ascii;
            for (; done < ascii && !(script == QChar::Script_Latin && startScript == QChar::Script_Latin && startFlags == 0 && unitsInItem > 0);
                 ++done)
                take(char32_t(line[done]), done, false);
            if (done < ascii) {
                for (qsizetype cut = done + qtItemLength - unitsInItem; cut < ascii; cut += qtItemLength) {
                    lengthStarts.push_back(2 * cut);
                    unitsInItem = done - cut; // counts on from the cut below
                }
                unitsInItem += ascii - done;
                done = ascii;
                continue;
            }
            // A window ends where a character surely begins, so that it is laid out as in the line.
            qsizetype end = std::min(line.size(), done + itemWindowBytes);
            for (qsizetype limit = std::min(line.size(), end + 4 * itemWindowBytes); end < limit; ++end) {
                if ((static_cast<unsigned char>(line[end]) & 0xC0) != 0x80 && isClusterCut(line.data(), line.size(), end))
                    break;
            }
            while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
                ++end;
            const QString chars = laidOutCharacters(QString::fromUtf8(line.data() + done, end - done));
            qsizetype byte = done;
            for (qsizetype i = 0; i < chars.size(); ++i) {
                char32_t c = chars[i].unicode();
                const bool pair = chars[i].isHighSurrogate() && i + 1 < chars.size() && chars[i + 1].isLowSurrogate();
                if (pair)
                    c = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
                int length = 1;
                if (static_cast<unsigned char>(line[byte]) >= 0x80)
                    decodeAt(line.data(), byte, &length);
                take(c, byte, pair);
                byte += length;
                i += pair ? 1 : 0;
            }
            done = end;
        }
    }

    // One character (as laid out) of the line at byte `byte`, of two UTF-16 units when a pair.
    void take(char32_t c, qsizetype byte, bool pair)
    {
        const int flags = c == u'\t' ? 7 : c == QChar::LineSeparator ? 4 : 0;
        const QChar::Script own = c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? QChar::Script_Latin : QChar::Script_Common)
                                           : QChar::script(c);
        QChar::Script resolved = script;
        if (own > QChar::Script_Common && own != script) {
            if (script <= QChar::Script_Common) {
                script = own;
                if (startScript == QChar::Script_Unknown)
                    startScript = own; // those before it take it
                scripts.emplace_back(byte, own);
            } else if (!(QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_SpacingCombining
                         || QChar::category(c) == QChar::Mark_Enclosing)) {
                script = own;
                scripts.emplace_back(byte, own);
            }
            resolved = script;
        }
        if (script <= QChar::Script_Common)
            resolved = QChar::Script_Unknown;
        for (int unit = 0; unit < (pair ? 2 : 1); ++unit) {
            const bool same = flags == startFlags && flags < 5 && (resolved == startScript || c == u'.');
            if (unitsInItem > 0 && !(same && unitsInItem < qtItemLength)) {
                if (same)
                    lengthStarts.push_back(2 * byte + unit);
                unitsInItem = 0;
                startFlags = flags;
                startScript = resolved;
            }
            if (unitsInItem == 0) {
                startFlags = flags;
                startScript = resolved;
            }
            ++unitsInItem;
        }
    }

    // Where items begin by length after byte `from` and before `to`, from `from` on (as layOut
    // takes them).
    std::vector<qsizetype> lengthStartsIn(qsizetype from, qsizetype to) const
    {
        std::vector<qsizetype> starts(std::upper_bound(lengthStarts.begin(), lengthStarts.end(), 2 * from + 1),
                                      std::lower_bound(lengthStarts.begin(), lengthStarts.end(), 2 * to));
        for (qsizetype& start : starts)
            start -= 2 * from;
        return starts;
    }

    // Whether an item may begin in the bytes [from, to): by length, or where the script changes.
    bool mayStartIn(qsizetype from, qsizetype to) const
    {
        const auto script = std::lower_bound(scripts.begin(), scripts.end(), from,
                                             [](const std::pair<qsizetype, QChar::Script>& s, qsizetype a) { return s.first < a; });
        const auto length = std::lower_bound(lengthStarts.begin(), lengthStarts.end(), 2 * from);
        return (script != scripts.end() && script->first < to) || (length != lengthStarts.end() && *length < 2 * to);
    }

    // The script the whole line gives the characters of no script before byte `at`: that of the
    // last character of a script before it; none when there is none.
    QChar::Script scriptBefore(qsizetype at) const
    {
        const auto after = std::lower_bound(scripts.begin(), scripts.end(), at,
                                            [](const std::pair<qsizetype, QChar::Script>& s, qsizetype a) { return s.first < a; });
        return after == scripts.begin() ? QChar::Script_Common : std::prev(after)->second;
    }
};

// What of a long line holds at any width: its direction, QTextLayout's items, the break chances of
// its plain text; worked out as far as asked for.
struct TextRows::Measure {
    Direction direction;
    Items items;
    PlainBreaks breaks;
};

struct TextRows::LongLine {
    std::vector<std::uint32_t> rows{0}; // where each row starts, in bytes from the line's start
    // A segment laid out: from the row `rowOfStart` (byte `start`) to byte `end`; it draws the rows
    // from `firstDrawn` to the next segment's.
    struct Record {
        std::uint32_t rowOfStart = 0;
        std::uint32_t firstDrawn = 0;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        bool forced = false; // QTextLayout's items cut where the line has them
        // Its rows counted by QTextLayout's rules: laid out to those lengths. Alone, QTextLayout
        // may find other break chances at the segment's start than the whole line has there.
        bool counted = false;
    };
    std::vector<Record> records;
    bool complete = false;
};

TextRows::TextRows(const QFont& font)
    : m_font(font)
    , m_face(richtext::EmojiFace::forTextFont(font))
    , m_text(std::make_shared<TextLines>())
{
    m_charWidth = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
}

TextRows::~TextRows() = default;

void TextRows::setText(std::shared_ptr<const TextLines> text, std::shared_ptr<const TextColours> colours)
{
    m_text = std::move(text);
    m_colours = std::move(colours);
    m_measures.clear();
    m_textSize = m_text->size();
    layOutAnew();
}

void TextRows::layOutAnew()
{
    m_recent.clear();
    m_laid.clear();
    m_laidUnits = 0;
    m_long.clear();
    m_exact.clear();
    countAll();
}

void TextRows::forget(qsizetype line)
{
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

void TextRows::lineGrew(qsizetype line, qsizetype oldLength)
{
    const auto it = m_measures.find(line);
    if (it == m_measures.end())
        return;
    Measure& measure = *it->second;
    // Its items are looked through anew when they were to its end; its direction may change.
    if (measure.items.done >= oldLength)
        measure.items = Items();
    measure.breaks.lineGrew(oldLength);
    const qsizetype start = m_text->lineStart(line);
    measure.direction = directionOf(m_text->bytes().sliced(start, m_text->lineLength(line)));
}

void TextRows::textAppended(qsizetype oldLines)
{
    const qsizetype changed = oldLines - 1;
    // The line the text went on in is laid out anew, but for what holds at any width of what it
    // had; its rows and those after it counted again.
    const qsizetype firstBlock = changed >> blockBits;
    forget(changed);
    lineGrew(changed, m_textSize - m_text->lineStart(changed));
    m_textSize = m_text->size();
    m_blockRows.resize(std::size_t(((m_text->lineCount() - 1) >> blockBits) + 1), 0);
    for (std::size_t block = std::size_t(firstBlock); block < m_blockRows.size(); ++block) {
        m_total -= m_blockRows[block];
        qint64 rows = 0;
        const qsizetype end = std::min(m_text->lineCount(), qsizetype(block + 1) << blockBits);
        for (qsizetype line = qsizetype(block) << blockBits; line < end; ++line)
            rows += rowsOf(line);
        m_blockRows[block] = rows;
        m_total += rows;
    }
}

void TextRows::setWidth(double width)
{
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
    return std::max<qsizetype>(1, qsizetype(std::ceil(double(length) * m_charWidth / m_width)));
}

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
    const qsizetype after = rowsOf(line);
    m_blockRows[std::size_t(line >> blockBits)] += after - before;
    m_total += after - before;
}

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

std::unique_ptr<TextRows::Laid> TextRows::layOut(qsizetype textStart, qsizetype textEnd, bool rightToLeft, qsizetype codePointsBefore,
                                                 const std::vector<qsizetype>& itemStarts,
                                                 const std::vector<qsizetype>& rowStarts) const
{
    auto laid = std::make_unique<Laid>();
    laid->byteBase = textStart;
    laid->text = laidOutText(m_text->bytes().sliced(textStart, textEnd - textStart), textStart, m_colours.get(), m_font, *m_face,
                             codePointsBefore);
    QList<QTextLayout::FormatRange> formats = laid->text.formats;
    if (!itemStarts.empty()) {
        // QTextLayout starts an item at every edge of a format range: ranges cut where the whole
        // line has its items cut by length.
        std::vector<int> cuts;
        for (const qsizetype start : itemStarts)
            cuts.push_back(laid->text.positionOf(start / 2) + int(start % 2));
        QList<QTextLayout::FormatRange> cut;
        int at = 0;
        std::size_t next = 0;
        const auto plainTo = [&](int to) {
            while (next < cuts.size() && cuts[next] < to) {
                if (cuts[next] > at) {
                    cut.push_back({at, cuts[next] - at, QTextCharFormat()});
                    at = cuts[next];
                }
                ++next;
            }
            if (to > at)
                cut.push_back({at, to - at, QTextCharFormat()});
            at = std::max(at, to);
        };
        for (const QTextLayout::FormatRange& range : formats) {
            plainTo(range.start);
            int start = range.start;
            const int end = range.start + range.length;
            while (next < cuts.size() && cuts[next] <= start)
                ++next;
            while (next < cuts.size() && cuts[next] < end) {
                cut.push_back({start, cuts[next] - start, range.format});
                start = cuts[next++];
            }
            cut.push_back({start, end - start, range.format});
            at = end;
        }
        plainTo(int(laid->text.text.size()));
        formats = std::move(cut);
    }
    laid->layout.setText(laid->text.text);
    laid->layout.setFont(m_font);
    QTextOption option = rowTextOption(rightToLeft);
    if (!rowStarts.empty())
        option.setWrapMode(QTextOption::WrapAnywhere); // each row as long as it was counted
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);
    if (!formats.isEmpty())
        laid->layout.setFormats(formats);
    laid->layout.beginLayout();
    double y = 0;
    std::size_t row = 0;
    for (QTextLine line = laid->layout.createLine(); line.isValid(); line = laid->layout.createLine(), ++row) {
        line.setLeadingIncluded(true);
        if (row < rowStarts.size()) {
            const int start = laid->text.positionOf(rowStarts[row]);
            const int end = row + 1 < rowStarts.size() ? laid->text.positionOf(rowStarts[row + 1]) : int(laid->text.text.size());
            line.setNumColumns(end - start, m_width);
        } else {
            line.setLineWidth(m_width);
        }
        line.setPosition(QPointF(0, y));
        y += lineHeight(line);
    }
    laid->layout.endLayout();
    return laid;
}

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
        m_recent.splice(m_recent.begin(), m_recent, known->second);
        return *known->second->second;
    }
    const qsizetype start = m_text->lineStart(line);
    const qsizetype end = m_text->lineEnd(line);
    const Direction direction = directionOf(m_text->bytes().sliced(start, end - start));
    std::unique_ptr<Laid> laid = layOut(start, end, direction.rightToLeft, 0, {});
    noteExact(line, laid->layout.lineCount(), rowsOf(line));
    return keep(key, std::move(laid));
}

TextRows::LongLine& TextRows::longRows(qsizetype line)
{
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
        const qsizetype start = m_text->lineStart(line);
        measure->direction = directionOf(m_text->bytes().sliced(start, m_text->lineLength(line)));
    }
    return *measure;
}

bool TextRows::layOutPlain(qsizetype line, LongLine& rows, Measure& measured)
{
    if (measured.direction.bidi || (m_colours && !m_colours->runs.empty()))
        return false; // mirrored brackets, items cut where colours change
    if (!m_plain)
        m_plain = PlainCharacters::of(m_font);
    if (!m_plain->any())
        return false;
    const qsizetype lineStart = m_text->lineStart(line);
    const QByteArrayView bytes = m_text->bytes().sliced(lineStart, m_text->lineLength(line));
    const qsizetype from = rows.rows.back();
    measured.breaks.lookThrough(bytes, from + plainStepBytes + 1, *m_plain);
    const qsizetype knownTo = measured.breaks.knownTo(from);
    if (knownTo <= from)
        return false;
    const Fixed width = Fixed(m_width * 64);
    const auto itemMayStartIn = [&](qsizetype start, qsizetype end) {
        measured.items.lookThrough(bytes, end + 8);
        return measured.items.mayStartIn(start, end);
    };
    const qsizetype before = rowsOf(line);
    // Segments to draw the rows from: a few thousand bytes, under QTextLayout's item length so that
    // it cuts none.
    std::size_t first = rows.rows.size() - 1;
    const auto addSegment = [&](qsizetype end) {
        rows.records.push_back({std::uint32_t(first), std::uint32_t(first), rows.rows[first], std::uint32_t(end), false, true});
        first = rows.rows.size() - 1;
    };
    qsizetype at = from;
    while (at < from + plainStepBytes) {
        const qsizetype next = nextPlainRow(bytes, at, knownTo, width, *m_plain, measured.breaks, itemMayStartIn);
        if (next < 0 || next - at >= qtItemLength)
            break;
        if (next - qsizetype(rows.rows[first]) >= qtItemLength)
            addSegment(at);
        at = next;
        if (at == bytes.size()) {
            rows.complete = true;
            break;
        }
        rows.rows.push_back(std::uint32_t(at));
        if (at - qsizetype(rows.rows[first]) >= segmentBytes)
            addSegment(at);
    }
    if (at == from)
        return false;
    if (at > qsizetype(rows.rows[first]))
        addSegment(at);
    noteLongRows(line, rows, before);
    return true;
}

bool TextRows::layOutNext(qsizetype line, LongLine& rows)
{
    if (rows.complete)
        return false;
    Measure& measured = measure(line);
    if (layOutPlain(line, rows, measured))
        return !rows.complete;
    const qsizetype lineStart = m_text->lineStart(line);
    const qsizetype length = m_text->lineLength(line);
    const QByteArrayView bytes = m_text->bytes().sliced(lineStart, length);
    const qsizetype before = rowsOf(line);
    const qsizetype pending = rows.rows.back(); // where the first row not yet whole starts
    const std::size_t pendingRow = rows.rows.size() - 1;

    // Where the segment begins: a row known (the pending one or one shortly before it) after which
    // the line is laid out as the whole line lays it out: after a space or tab, where a character
    // surely begins and the characters get the script and the break chances they have in the line.
    // Else, when the line is not too long, the whole line at once; else at the pending row.
    std::size_t from = pendingRow;
    bool found = false;
    bool forced = false;
    if (!measured.direction.bidi) {
        measured.items.lookThrough(bytes, std::min(length, pending + segmentBytes + 8));
        for (std::size_t k = pendingRow + 1; k-- > 0 && pending - qsizetype(rows.rows[k]) <= reach;) {
            const qsizetype at = rows.rows[k];
            if (at == 0) {
                from = k;
                found = true;
                break;
            }
            const char c = bytes[at - 1];
            if ((c != ' ' && c != '\t') || !isClusterCut(bytes.data(), length, at))
                continue;
            // Characters of no script at the start take the segment's first script, in the line the
            // one before them.
            const QChar::Script inLine = measured.items.scriptBefore(at);
            QChar::Script first = QChar::Script_Common;
            for (qsizetype i = at; i < std::min(length, at + segmentBytes) && first <= QChar::Script_Common;) {
                int n = 1;
                const char32_t c32 = decodeAt(bytes.data(), i, &n);
                const QChar::Script s = QChar::script(c32);
                if (s > QChar::Script_Common)
                    first = QChar::category(c32) == QChar::Mark_NonSpacing ? QChar::Script_Inherited : s;
                i += n;
            }
            if (first == QChar::Script_Inherited || (inLine > QChar::Script_Common && first > QChar::Script_Common && first != inLine))
                continue;
            if (!breaksAsInLine(bytes, at, std::min(length, at + segmentBytes)))
                continue;
            from = k;
            found = true;
            break;
        }
        forced = true;
    }
    qsizetype start = rows.rows[from];
    if (!found && length <= fromStartBytes) {
        from = 0;
        start = 0;
        forced = false;
    }
    // Where it ends: after a space, where a character surely begins, about as far on as `limit`;
    // from the line's start, at its end.
    const auto endNear = [&](qsizetype limit) {
        qsizetype end = limit;
        if (end == length)
            return std::pair{end, true};
        qsizetype cut = end;
        while (cut > pending + 1 && !(bytes[cut - 1] == ' ' && isClusterCut(bytes.data(), length, cut)))
            --cut;
        if (cut > pending + 1 && cut > end - 1024)
            return std::pair{cut, true};
        while (end > pending + 1 && !isClusterCut(bytes.data(), length, end))
            --end;
        if (end <= pending + 1) {
            end = limit;
            while (end < length && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
                ++end;
        }
        return std::pair{end, false};
    };
    const bool fromLineStart = start == 0 && from == 0;
    qsizetype end = 0;
    bool afterSpace = false;
    std::tie(end, afterSpace) = endNear(fromLineStart && !forced ? length : std::min(length, start + segmentBytes));
    std::unique_ptr<Laid> laid;
    for (;;) {
        std::vector<qsizetype> itemStarts;
        if (forced) {
            measured.items.lookThrough(bytes, end + 8);
            itemStarts = measured.items.lengthStartsIn(start, end);
        }
        laid = layOut(lineStart + start, lineStart + end, measured.direction.rightToLeft, codePointsBefore(bytes, start), itemStarts);
        // A row that runs on past the segment's end through spaces, which a row takes whatever their
        // width, grows the segment until the row ends in it: until a row follows the pending one.
        const std::size_t lastRow = from + std::size_t(laid->layout.lineCount()) - 1;
        if (end == length || !afterSpace || lastRow > pendingRow || end - start >= longestRowBytes)
            break;
        const auto [further, furtherAfterSpace] = endNear(std::min(length, start + 2 * (end - start)));
        if (further <= end)
            break;
        end = further;
        afterSpace = furtherAfterSpace;
    }
    const int lines = laid->layout.lineCount();
    const int accepted = end == length ? lines : afterSpace ? lines - 1 : lines - 2;
    // Its lines from the segment's first row: those known already come out the same.
    const std::size_t rowOfStart = from;
    std::size_t made = rowOfStart;
    rows.rows.resize(rowOfStart + 1);
    for (int i = 1; i < std::max(accepted, 1) + (end == length ? 0 : 1) && i < lines; ++i) {
        rows.rows.push_back(std::uint32_t(start + laid->text.byteOf(laid->layout.lineAt(i).textStart())));
        ++made;
    }
    if (end == length) {
        rows.complete = true;
    } else if (made <= pendingRow) {
        // No row past the pending one (a row of more than a segment: text of no width, or spaces
        // past `longestRowBytes`): the segment's rows as they came, the last cut at its end.
        for (int i = int(made - rowOfStart) + 1; i < lines; ++i)
            rows.rows.push_back(std::uint32_t(start + laid->text.byteOf(laid->layout.lineAt(i).textStart())));
        if (rows.rows.size() - 1 <= pendingRow)
            rows.rows.push_back(std::uint32_t(end));
    }
    rows.records.push_back({std::uint32_t(rowOfStart), std::uint32_t(pendingRow), std::uint32_t(start), std::uint32_t(end), forced});
    // Kept for drawing its rows: laid out again only once let go of.
    keep(Key{line, rows.records.size() - 1}, std::move(laid));
    noteLongRows(line, rows, before);
    return !rows.complete;
}

TextRows::Laid& TextRows::segment(qsizetype line, LongLine& rows, std::size_t record)
{
    const Key key{line, record};
    if (const auto known = m_laid.find(key); known != m_laid.end()) {
        m_recent.splice(m_recent.begin(), m_recent, known->second);
        return *known->second->second;
    }
    const LongLine::Record& r = rows.records[record];
    const qsizetype lineStart = m_text->lineStart(line);
    const Measure& measured = measure(line);
    std::vector<qsizetype> itemStarts;
    if (r.forced)
        itemStarts = measured.items.lengthStartsIn(r.start, r.end);
    const QByteArrayView bytes = m_text->bytes().sliced(lineStart, m_text->lineLength(line));
    std::vector<qsizetype> rowStarts;
    for (std::size_t k = r.rowOfStart; r.counted && k < rows.rows.size() && rows.rows[k] < r.end; ++k)
        rowStarts.push_back(qsizetype(rows.rows[k]) - r.start);
    return keep(key, layOut(lineStart + r.start, lineStart + r.end, measured.direction.rightToLeft,
                            codePointsBefore(bytes, r.start), itemStarts, rowStarts));
}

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
        row.height = lineHeight(row.line);
        return row;
    };
    const qsizetype lineEnd = m_text->lineEnd(place.line);
    if (!isLong(place.line))
        return rowOf(laidLine(place.line), int(place.row), lineEnd);
    LongLine& rows = longRows(place.line);
    while (!rows.complete && qsizetype(rows.rows.size()) - 1 <= place.row) {
        if (deadline && deadline->elapsed() > budgetMs)
            return std::nullopt;
        layOutNext(place.line, rows);
    }
    if (place.row >= qsizetype(rows.rows.size()))
        return std::nullopt;
    // The segment that draws the row.
    const auto record = std::upper_bound(rows.records.begin(), rows.records.end(), std::uint32_t(place.row),
                                         [](std::uint32_t row, const LongLine::Record& r) { return row < r.firstDrawn; });
    const std::size_t index = std::size_t(record - rows.records.begin()) - 1;
    Laid& laid = segment(place.line, rows, index);
    std::optional<Row> row = rowOf(laid, int(place.row - rows.records[index].rowOfStart), lineEnd);
    if (row) {
        // Its end as the rows have it (the segment may have cut the line before it).
        row->end = place.row + 1 < qsizetype(rows.rows.size()) ? m_text->lineStart(place.line) + rows.rows[std::size_t(place.row) + 1] : lineEnd;
    }
    return row;
}

std::optional<TextRows::Place> TextRows::placeOf(qsizetype offset, const QElapsedTimer* deadline, qint64 budgetMs)
{
    offset = std::clamp<qsizetype>(offset, 0, m_text->size());
    const qsizetype line = m_text->lineAt(offset);
    const qsizetype within = std::min(offset, m_text->lineEnd(line)) - m_text->lineStart(line);
    if (!isLong(line)) {
        Laid& laid = laidLine(line);
        const int position = laid.text.positionOf(within);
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
        layOutNext(line, rows);
    }
    const auto after = std::upper_bound(rows.rows.begin(), rows.rows.end(), std::uint32_t(within));
    return Place{line, qsizetype(after - rows.rows.begin()) - 1};
}

std::optional<TextRows::Place> TextRows::lastRowOf(qsizetype line, const QElapsedTimer* deadline, qint64 budgetMs)
{
    if (!isLong(line))
        return Place{line, laidLine(line).layout.lineCount() - 1};
    LongLine& rows = longRows(line);
    while (!rows.complete) {
        if (deadline && deadline->elapsed() > budgetMs)
            return std::nullopt;
        layOutNext(line, rows);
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
    std::size_t bytes = m_blockRows.capacity() * sizeof(qint64) + m_exact.size() * 32;
    for (const auto& [line, rows] : m_long)
        bytes += rows->rows.capacity() * sizeof(std::uint32_t) + rows->records.capacity() * sizeof(LongLine::Record);
    for (const auto& [line, measured] : m_measures)
        bytes += measured->items.lengthStarts.capacity() * sizeof(qsizetype)
            + measured->items.scripts.capacity() * sizeof(measured->items.scripts[0]) + measured->breaks.memoryUsage();
    return bytes;
}

std::vector<qsizetype> TextRows::wholeLineRows(const TextLines& text, qsizetype line, double width, const QFont& font,
                                               const TextColours* colours)
{
    const qsizetype start = text.lineStart(line);
    const QByteArrayView bytes = text.bytes().sliced(start, text.lineLength(line));
    const LaidOutText laid = laidOutText(bytes, start, colours, font, *richtext::EmojiFace::forTextFont(font));
    QTextLayout layout(laid.text, font);
    layout.setTextOption(rowTextOption(directionOf(bytes).rightToLeft));
    layout.setFormats(laid.formats);
    layout.beginLayout();
    std::vector<qsizetype> rows;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        rows.push_back(start + laid.byteOf(row.textStart()));
    }
    layout.endLayout();
    return rows;
}

} // namespace quillora
