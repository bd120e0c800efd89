#include "textviewer/RowFill.h"

#include "textviewer/AsciiLineBreaks.h"
#include "textviewer/LaidOutText.h"

#include "richtext/EmojiPresentation.h"

#include <QGlyphRun>
#include <QMutex>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

namespace textviewer {

namespace {

// Chances are found this many bytes at a time, each window seeing this many code points on either
// side of it.
constexpr qsizetype windowBytes = 64 * 1024;
constexpr int contextPoints = 64;
// Words of at most this many bytes keep their widths.
constexpr qsizetype keptWordBytes = 64;
constexpr int keptWords = 64 * 1024;
// A word's end is looked for this many bytes at a time.
constexpr qsizetype breakStretch = 256;

bool isLetter(char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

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
    while (at > 0 && isContinuation(bytes[at]));
    return at;
}

// Whether a character as the reader sees it may begin with `c` whatever comes before it, by
// Unicode's rules and every version of them: not a mark, joiner, selector, modifier, regional
// indicator or Hangul jamo, not a control.
bool beginsAnyCluster(char32_t c)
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

// Whether a character as the reader sees it surely ends before byte `at` (a code point's start) of
// a line and another begins there: between two characters that each begin one (and of which the
// first joins nothing after it).
bool isClusterCut(const char* line, qsizetype length, qsizetype at)
{
    if (at <= 0 || at >= length)
        return true;
    const char32_t before = decodeAt(line, previousStart(line, at));
    const char32_t after = decodeAt(line, at);
    const bool prepends = (before >= 0x600 && before <= 0x605) || before == 0x6DD || before == 0x70F || before == 0x890
        || before == 0x891 || before == 0x8E2 || before == 0xD4E || before > 0xFFFF;
    return beginsAnyCluster(after) && (before == u' ' || before == u'\t' || (beginsAnyCluster(before) && !prepends));
}

void setBit(std::vector<std::uint64_t>& bits, qsizetype at)
{
    bits[std::size_t(at >> 6)] |= std::uint64_t(1) << (at & 63);
}

// Sets the bits of the places [from, to) whose bytes `flags` (from `from` on) are 1.
void setBits(std::vector<std::uint64_t>& bits, qsizetype from, qsizetype to, const std::uint8_t* flags)
{
    qsizetype at = from;
    for (; at < to && (at & 7) != 0; ++at)
        bits[std::size_t(at >> 6)] |= std::uint64_t(*flags++) << (at & 63);
    for (; at + 8 <= to; at += 8, flags += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, flags, 8);
        // Eight bytes of 0 or 1 gathered into the bits of a byte, the first lowest.
        bits[std::size_t(at >> 6)] |= ((eight * 0x0102040810204080) >> 56) << (at & 63);
    }
    for (; at < to; ++at)
        bits[std::size_t(at >> 6)] |= std::uint64_t(*flags++) << (at & 63);
}

// Sets or clears the bits of the places (from, to].
void fillBits(std::vector<std::uint64_t>& bits, qsizetype from, qsizetype to, bool on)
{
    const auto put = [&](std::size_t word, std::uint64_t mask) {
        bits[word] = on ? bits[word] | mask : bits[word] & ~mask;
    };
    qsizetype at = from + 1;
    for (; at <= to && (at & 63) != 0; ++at)
        put(std::size_t(at >> 6), std::uint64_t(1) << (at & 63));
    for (; at + 63 <= to; at += 64)
        bits[std::size_t(at >> 6)] = on ? ~std::uint64_t(0) : 0;
    for (; at <= to; ++at)
        put(std::size_t(at >> 6), std::uint64_t(1) << (at & 63));
}

} // namespace

std::shared_ptr<const PlainCharacters> PlainCharacters::of(const QFont& font)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const PlainCharacters>> known;
    const QMutexLocker lock(&mutex);
    std::shared_ptr<const PlainCharacters>& plain = known[font.key()];
    if (!plain)
        plain.reset(new PlainCharacters(font));
    return plain;
}

PlainCharacters::PlainCharacters(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    QString candidates;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        if (raw.supportsCharacter(QChar(c)))
            candidates += QChar(c);
    }
    const QList<quint32> glyphs = raw.glyphIndexesForString(candidates);
    std::array<quint32, 128> glyphOf{};
    for (qsizetype i = 0; i < candidates.size(); ++i)
        glyphOf[candidates[i].unicode()] = glyphs[i];

    // Each candidate laid out alone for its advance, then before and after every other: "ab ac ad
    // ..." without the spaces. In those, a glyph not the character's own, or not its advance after
    // the one before, is a pair (or more) that the font does not lay out at their own advances.
    std::array<bool, 128> clean{};
    std::array<Fixed, 128> advance{};
    const auto laidOut = [&](const QString& text) {
        auto layout = std::make_unique<QTextLayout>(text, font);
        layout->setTextOption(rowTextOption(false));
        layout->beginLayout();
        layout->createLine().setLineWidth(1e6);
        layout->endLayout();
        return layout;
    };
    for (const QChar c : candidates) {
        clean[c.unicode()] = true;
        advance[c.unicode()] = std::llround(laidOut(QString(c))->lineAt(0).cursorToX(1) * 64);
    }
    for (const QChar first : candidates) {
        QString pairs;
        for (const QChar second : candidates) {
            pairs += first;
            pairs += second;
        }
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (const QGlyphRun& run : laidOut(pairs)->glyphRuns()) {
            indexes += run.glyphIndexes();
            positions += run.positions();
        }
        if (indexes.size() != pairs.size()) {
            clean[first.unicode()] = false; // joined with another: unknown which, found again in its own
            continue;
        }
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const bool own = indexes[i] == glyphOf[pairs[i].unicode()];
            const bool advanced = i + 1 == pairs.size()
                || std::llround((positions[i + 1].x() - positions[i].x()) * 64) == advance[pairs[i].unicode()];
            if (own && advanced)
                continue;
            for (qsizetype k = std::max<qsizetype>(0, i - (own ? 0 : 1)); k <= std::min(pairs.size() - 1, i + 1); ++k)
                clean[pairs[k].unicode()] = false;
        }
    }
    for (const QChar c : candidates) {
        if (clean[c.unicode()] && advance[c.unicode()] > 0)
            m_advance[c.unicode()] = advance[c.unicode()];
    }
    std::set<Fixed> advances;
    for (std::size_t c = 0; c < m_advance.size(); ++c) {
        m_inWord[c] = m_advance[c] > 0 && c != ' ' && c != '\t';
        if (m_advance[c] > 0)
            advances.insert(m_advance[c]);
    }
    if (advances.size() == 1)
        m_uniformAdvance = *advances.begin();
}

Fixed shapedWidth(const LaidOutText& text, const QFont& font, bool rightToLeft)
{
    QTextLayout layout(text.text, font);
    QTextOption option = rowTextOption(rightToLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    if (!text.formats.isEmpty())
        layout.setFormats(text.formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return std::llround(line.horizontalAdvance() * 64);
}

qsizetype LineChances::codePointsBefore(QByteArrayView line, qsizetype at) const
{
    if (at == 0 || isClusterCut(line.data(), line.size(), at))
        return 0;
    // The characters' boundaries from a little before the place last asked about (or some way
    // back) to this one; its character began at the last of them, or, where none is, goes on from
    // that place.
    const bool onFrom = m_insideAt >= 0 && m_insideAt < at && at - m_insideAt <= 1024;
    qsizetype back = std::max<qsizetype>(0, (onFrom ? m_insideAt : at) - (onFrom ? 64 : 4096));
    while (back > 0 && isContinuation(line[back]))
        --back;
    qsizetype ahead = std::min(line.size(), at + 16);
    while (ahead < line.size() && isContinuation(line[ahead]))
        ++ahead;
    const QString text = QString::fromUtf8(line.data() + back, ahead - back);
    const qsizetype atUnit = QString::fromUtf8(line.data() + back, at - back).size();
    const qsizetype fromUnit = onFrom ? QString::fromUtf8(line.data() + back, m_insideAt - back).size() : 0;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(atUnit);
    const qsizetype clusterStart = characters.isAtBoundary() ? atUnit : characters.toPreviousBoundary();
    qsizetype points = 0;
    if (onFrom && clusterStart <= fromUnit)
        points = m_insidePoints + QStringView(text).sliced(fromUnit, atUnit - fromUnit).toUcs4().size();
    else if (clusterStart >= 0)
        points = QStringView(text).sliced(clusterStart, atUnit - clusterStart).toUcs4().size();
    m_insideAt = points > 0 ? at : -1;
    m_insidePoints = points;
    return points;
}

void LineChances::lookThrough(QByteArrayView line, qsizetype upTo)
{
    const qsizetype length = line.size();
    const std::size_t words = std::size_t(length >> 6) + 1;
    m_breaks.resize(words);
    m_clusters.resize(words);
    setBit(m_clusters, 0);
    const char* bytes = line.data();
    while (m_done < std::min(upTo, length)) {
        const qsizetype start = m_done;
        qsizetype end = start + windowBytes;
        if (end >= length) {
            end = length;
        } else {
            // Between two letters shortly on, where no rule looks further; else where a character
            // surely begins (in a run of spaces too: the finder sees the run before as one space).
            const qsizetype far = std::min(length, end + 4096);
            while (end < far && !(isLetter(bytes[end - 1]) && isLetter(bytes[end])))
                ++end;
            if (end == far) {
                end = start + windowBytes;
                while (end < length && (isContinuation(bytes[end]) || !isClusterCut(bytes, length, end)))
                    ++end;
            }
        }
        lookAt(line, start, end);
        m_windowStarts.push_back(start);
        m_done = end;
    }
}

void LineChances::lookAt(QByteArrayView line, qsizetype start, qsizetype end)
{
    const char* bytes = line.data();
    const qsizetype length = line.size();
    // What the finder sees before the window: the letter before, or some code points back with
    // each run of spaces as one.
    std::u32string before;
    if (start > 0 && isLetter(bytes[start - 1]) && start < length && isLetter(bytes[start])) {
        before = char32_t(bytes[start - 1]);
    } else {
        int points = 0;
        for (qsizetype at = start; at > 0 && points < contextPoints;) {
            at = previousStart(bytes, at);
            const char32_t c = decodeAt(bytes, at);
            if (c == u' ' || c == u'\t') {
                if (before.empty() || before.back() != u' ')
                    before.push_back(u' ');
                continue;
            }
            before.push_back(c);
            ++points;
        }
        std::reverse(before.begin(), before.end());
    }
    qsizetype afterEnd = end;
    for (int points = 0; afterEnd < length && points < contextPoints; ++points) {
        int n = 1;
        decodeAt(bytes, afterEnd, &n);
        afterEnd += n;
    }
    fillBits(m_breaks, start, end, false);
    m_forced.erase(std::lower_bound(m_forced.begin(), m_forced.end(), start + 1), m_forced.end());
    if (std::all_of(before.begin(), before.end(), [](char32_t c) { return c >= 0x20 && c < 0x7F; })) {
        // The same text the finder would see, its chances found by the finder's rules for ASCII.
        std::string text(before.begin(), before.end());
        text.append(bytes + start, std::size_t(afterEnd - start));
        std::vector<std::uint8_t> breaks;
        if (asciiLineBreaks(text, breaks)) {
            fillBits(m_clusters, start, end, true);
            setBits(m_breaks, start + 1, std::min(end, length - 1) + 1, breaks.data() + before.size() + 1);
            return;
        }
    }
    const bool printable = isPrintableAscii(std::string_view(bytes + start, std::size_t(end - start)));
    const QString window = QString::fromUtf8(bytes + start, end - start);
    const QString context = laidOutCharacters(QString::fromUcs4(before.data(), qsizetype(before.size())));
    const QString text = context + (printable ? window : laidOutCharacters(window))
        + laidOutCharacters(QString::fromUtf8(bytes + end, afterEnd - end));
    const qsizetype offset = context.size();
    const bool ascii = window.size() == end - start;
    // The byte of each UTF-16 place of the window (and of its end).
    std::vector<qsizetype> byteAt;
    if (!ascii) {
        byteAt.reserve(std::size_t(window.size()) + 1);
        for (qsizetype at = start; at < end;) {
            int n = 1;
            decodeAt(bytes, at, &n);
            byteAt.push_back(at);
            if (n == 4)
                byteAt.push_back(at); // inside the pair: no boundary
            at += n;
        }
        byteAt.push_back(end);
    }
    const auto byteOf = [&](qsizetype unit) { return ascii ? start + unit : byteAt[std::size_t(unit)]; };

    fillBits(m_clusters, start, end, ascii);
    const qsizetype lastUnit = offset + window.size();
    if (!ascii) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
        characters.setPosition(offset);
        for (qsizetype unit = characters.toNextBoundary(); unit >= 0 && unit <= lastUnit; unit = characters.toNextBoundary())
            setBit(m_clusters, byteOf(unit - offset));
    }
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    breaks.setPosition(offset);
    for (qsizetype unit = breaks.toNextBoundary(); unit >= 0 && unit <= lastUnit; unit = breaks.toNextBoundary()) {
        const qsizetype at = byteOf(unit - offset);
        if (!beginsCluster(at) || at >= length)
            continue;
        setBit(m_breaks, at);
        if (breaks.boundaryReasons().testFlag(QTextBoundaryFinder::MandatoryBreak))
            m_forced.push_back(at);
    }
}

qsizetype LineChances::nextBreak(qsizetype from, qsizetype to) const
{
    if (from >= to)
        return to;
    std::size_t word = std::size_t(from >> 6);
    std::uint64_t bits = m_breaks[word] & (~std::uint64_t(0) << (from & 63));
    for (;;) {
        if (bits != 0)
            return std::min(to, qsizetype(word << 6) + std::countr_zero(bits));
        if (qsizetype(++word << 6) >= to)
            return to;
        bits = m_breaks[word];
    }
}

bool LineChances::forcesBreakBefore(qsizetype at) const
{
    return std::binary_search(m_forced.begin(), m_forced.end(), at);
}

qsizetype LineChances::lineGrew(qsizetype oldLength)
{
    m_insideAt = -1;
    // The windows whose last chances were found looking on to the end that is no more.
    while (!m_windowStarts.empty() && m_done + 4 * contextPoints >= oldLength) {
        m_done = m_windowStarts.back();
        m_windowStarts.pop_back();
    }
    return m_done;
}

std::size_t LineChances::memoryUsage() const
{
    return (m_breaks.capacity() + m_clusters.capacity()) * sizeof(std::uint64_t)
        + (m_forced.capacity() + m_windowStarts.capacity()) * sizeof(qsizetype);
}

WordWidths::WordWidths(const QFont& font, std::shared_ptr<richtext::EmojiFace> face)
    : m_font(font)
    , m_face(std::move(face))
    , m_plain(PlainCharacters::of(font))
{
    // A run of letters that ends less than half a pixel short of a stop, and a tab after it.
    const Fixed advance = m_plain->advance('a');
    for (qsizetype count = 1; advance > 0 && count < 4096; ++count) {
        const Fixed x = count * advance;
        const Fixed stop = (x / tabStop + 1) * tabStop;
        if (stop - x >= 32)
            continue;
        const QByteArray text = QByteArray(count, 'a') + '\t';
        m_tabsFromWholePixels = shapedWidth(laidOutText(text, 0, nullptr, m_font, *m_face), m_font, false) > stop;
        break;
    }
}

Fixed WordWidths::nextTabStop(Fixed x) const
{
    const Fixed from = m_tabsFromWholePixels ? (x + 32) / 64 * 64 : x;
    return (from / tabStop + 1) * tabStop;
}

Fixed WordWidths::width(QByteArrayView word, bool rightToLeft, qsizetype codePointsBefore)
{
    const auto shaped = [&] {
        return shapedWidth(laidOutText(word, 0, nullptr, m_font, *m_face, codePointsBefore), m_font, rightToLeft);
    };
    if (word.size() > keptWordBytes)
        return shaped();
    int n = 0;
    const char32_t first = decodeAt(word.data(), 0, &n);
    if (n == word.size() && codePointsBefore == 0) {
        const std::uint64_t key = std::uint64_t(first) * 2 + (rightToLeft ? 1 : 0);
        const auto known = m_characters.find(key);
        if (known != m_characters.end())
            return known->second;
        if (m_characters.size() >= std::size_t(keptWords))
            m_characters.clear();
        return m_characters[key] = shaped();
    }
    // Inside a long character, its pieces are cut by the code points before, a line of them (see
    // richtext::partedForLayout) at most.
    QByteArray key = word.toByteArray();
    if (codePointsBefore > 0) {
        const qsizetype line = richtext::longestClusterLine;
        key += '\xFF' + QByteArray::number(codePointsBefore < line ? codePointsBefore : line + codePointsBefore % line);
    }
    QHash<QByteArray, Fixed>& words = m_words[rightToLeft ? 1 : 0];
    const auto known = words.constFind(key);
    if (known != words.constEnd())
        return *known;
    if (words.size() >= keptWords)
        words.clear();
    const Fixed width = shaped();
    words.insert(key, width);
    return width;
}

RowFiller::RowFiller(QByteArrayView line, const LineChances& chances, Fixed width, WordWidths& words, bool rightToLeft)
    : m_line(line)
    , m_chances(chances)
    , m_width(width)
    , m_words(words)
    , m_plain(words.plain())
    , m_rightToLeft(rightToLeft)
{
    m_space = m_plain.isPlain(' ') ? m_plain.advance(' ') : m_words.width(" ", rightToLeft, 0);
}

namespace {

// Whether QTextLayout draws text of the two scripts in the same font: the text's own font draws
// Latin and what is of no script.
bool sameFont(QChar::Script a, QChar::Script b)
{
    const auto own = [](QChar::Script s) { return s <= QChar::Script_Common || s == QChar::Script_Latin; };
    return a == b || (own(a) && own(b));
}

QChar::Script scriptOf(char32_t c)
{
    if (c < 0x80)
        return isLetter(char(c)) ? QChar::Script_Latin : QChar::Script_Common;
    return QChar::script(c);
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

} // namespace

void RowFiller::takeScripts(qsizetype from, qsizetype to)
{
    // As QTextLayout itemizes: a character of no script goes on in the script before it (at the
    // start, the first one after it); a mark stays in its base's.
    for (qsizetype at = from; at < to;) {
        int n = 1;
        const char32_t c = decodeAt(m_line.data(), at, &n);
        const QChar::Script script = scriptOf(c);
        if (script != m_script && script > QChar::Script_Common && (m_script <= QChar::Script_Common || !isMark(c))) {
            m_script = script;
            m_anchor = m_line.sliced(at, n).toByteArray();
        }
        at += n;
    }
}

RowFiller::Scripted RowFiller::firstScripted(qsizetype from, qsizetype to) const
{
    for (qsizetype at = from; at < to;) {
        int n = 1;
        const QChar::Script script = scriptOf(decodeAt(m_line.data(), at, &n));
        if (script > QChar::Script_Common)
            return {at, n, script};
        at += n;
    }
    return {to, 0, QChar::Script_Common};
}

Fixed RowFiller::partWidth(qsizetype from, qsizetype to, const QByteArray& after)
{
    if (after.isEmpty())
        return m_words.width(m_line.sliced(from, to - from), m_rightToLeft, m_chances.codePointsBefore(m_line, from));
    return m_words.width(after + m_line.sliced(from, to - from).toByteArray(), m_rightToLeft, 0)
        - m_words.width(after, m_rightToLeft, 0);
}

Fixed RowFiller::spaceWidth()
{
    if (sameFont(m_script, QChar::Script_Common))
        return m_space;
    const auto known = m_spaces.find(int(m_script));
    if (known != m_spaces.end())
        return known->second;
    const Fixed width = m_words.width(m_anchor + ' ', m_rightToLeft, 0) - m_words.width(m_anchor, m_rightToLeft, 0);
    m_spaces.emplace(int(m_script), width);
    return width;
}

RowFiller::Word RowFiller::word(qsizetype at, qsizetype unitsLeft, Fixed room)
{
    Word word;
    qsizetype end = at;
    bool plain = true;
    // Kept in locals while the bytes are walked: the compiler keeps them in registers.
    Fixed width = 0;
    qsizetype units = 0;
    qsizetype fitsTo = -1; // until a character does not fit or is not plain
    const char* const bytes = m_line.data();
    const Fixed* const advances = m_plain.advances();
    // (Past as many bytes as a row's units may take, the word passes them anyway.) The next break
    // chance is looked for a stretch at a time: most words end at the room long before.
    const qsizetype limit = std::min(m_line.size(), at + 4 * rowUnits + 4);
    qsizetype searched = std::min(limit, at + 1 + breakStretch);
    qsizetype stop = m_chances.nextBreak(at + 1, searched);
    const auto within = [&] {
        while (end >= stop && stop == searched && searched < limit) {
            searched = std::min(limit, searched + breakStretch);
            stop = m_chances.nextBreak(stop, searched);
        }
        return end < stop;
    };
    const Fixed uniform = m_plain.uniformAdvance();
    // Plain characters fit as far as they are walked: the walk stops at the first that does not.
    // Its first character is the word's even where it is white.
    for (bool first = true; first || (within() && !isWhite(end)); first = false) {
        if (uniform > 0 && plain) {
            // Plain characters all as wide (a monospaced font): a run of them that fits, up to the
            // next break chance known, counted rather than summed.
            const qsizetype most = std::min({stop, end + unitsLeft - units, end + std::max<Fixed>(0, room - width) / uniform});
            const qsizetype from = end;
            while (end < most && m_plain.isPlainInWord(bytes[end]))
                ++end;
            if (end > from) {
                width += (end - from) * uniform;
                units += end - from;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(bytes[end]);
        const Fixed advance = advances[c];
        if (advance <= 0) [[unlikely]] {
            if (plain)
                fitsTo = end;
            plain = false;
        }
        if (c >= 0x80) [[unlikely]] {
            int n = 1;
            decodeAt(bytes, end, &n);
            end += n;
            units += n == 4 ? 2 : 1;
        } else {
            width += advance;
            ++end;
            ++units;
        }
        if (units > unitsLeft || (plain && width > room)) [[unlikely]] {
            if (plain)
                fitsTo = end - 1;
            break;
        }
    }
    if (fitsTo < 0)
        fitsTo = end;
    word.width = width;
    word.units = units;
    word.fitsTo = fitsTo > at ? fitsTo : 0;
    word.end = end;
    word.plain = plain;
    word.advance = word.width;
    if (plain && sameFont(m_script, QChar::Script_Common)) {
        // Its letters are Latin, the rest of no script: all in the text's own font.
        if (m_script != QChar::Script_Latin) {
            const char* letter = std::find_if(std::make_reverse_iterator(bytes + end), std::make_reverse_iterator(bytes + at), isLetter).base();
            if (letter != bytes + at) {
                m_script = QChar::Script_Latin;
                m_anchor = QByteArray(1, letter[-1]);
            }
        }
        return word;
    }
    // Leading characters of no script, and marks of any (kept in the run before them, as
    // takeScripts keeps them), take the script before the word; alone, the word's first (a mark
    // then drawn on a dotted circle). Where those differ in font, it is measured after a
    // character of the script before it.
    const char32_t leading = decodeAt(m_line.data(), at);
    if ((scriptOf(leading) <= QChar::Script_Common || isMark(leading)) && m_script > QChar::Script_Common
        && !sameFont(m_script, firstScripted(at, end).script))
        word.after = m_anchor;
    takeScripts(at, end);
    if (plain && word.after.isEmpty())
        return word;
    word.plain = false;
    // Shaped: a long word as far as it is known to pass the room, in stretches twice as long each
    // from about what the room holds in characters of the text's font. Spaces before the word may
    // have taken the row past its width: no room then, but the stretches still begin past `at`.
    const qsizetype first = 16 + 4 * qsizetype(std::max<Fixed>(room, 0) / std::max<Fixed>(m_space, 64));
    for (qsizetype probe = at + first; probe < end; probe = at + 2 * (probe - at)) {
        while (!m_chances.beginsCluster(probe))
            ++probe;
        if (probe >= end)
            break;
        word.width = partWidth(at, probe, word.after);
        if (word.width > room) {
            word.end = probe;
            word.advance = word.width;
            return word;
        }
    }
    word.width = partWidth(at, end, word.after);
    const bool softHyphen = end - at > 2 && m_line[end - 2] == '\xC2' && m_line[end - 1] == '\xAD';
    word.advance = softHyphen ? partWidth(at, end - 2, word.after) : word.width;
    return word;
}

qsizetype RowFiller::cutWord(qsizetype start, qsizetype at, const Word& word, Fixed x, qsizetype units, qsizetype scripted,
                             Fixed plainX)
{
    if (word.plain)
        return std::max(word.fitsTo, at > start ? at : start + 1);
    // The places a cluster of the word ends, as far as the row holds the units.
    std::vector<qsizetype> ends;
    qsizetype unitsTo = units;
    for (qsizetype p = at; p < word.end;) {
        int n = 1;
        decodeAt(m_line.data(), p, &n);
        unitsTo += n == 4 ? 2 : 1;
        p += n;
        if (unitsTo > rowUnits)
            break;
        if (m_chances.beginsCluster(p))
            ends.push_back(p);
    }
    // How many of the ends [from, to) fit after `before`, taken while they do (widths grow with
    // the clusters taken, on either side of `scripted`).
    const auto fitting = [&](std::size_t from, std::size_t to, Fixed before) {
        std::size_t low = from;
        std::size_t high = to;
        while (low < high) {
            const std::size_t middle = (low + high + 1) / 2;
            if (before + partWidth(at, ends[middle - 1], word.after) <= m_width)
                low = middle;
            else
                high = middle - 1;
        }
        return low - from;
    };
    // Those past `scripted` first, then those short of it, in the text's font.
    const auto near = std::size_t(std::upper_bound(ends.begin(), ends.end(), scripted) - ends.begin());
    if (const std::size_t far = fitting(near, ends.size(), x); far > 0)
        return ends[near + far - 1];
    if (const std::size_t held = fitting(0, near, plainX); held > 0)
        return ends[held - 1];
    if (at > start)
        return at;
    // Not one cluster fits: the row holds the first.
    qsizetype next = start + 1;
    while (next < m_line.size() && !m_chances.beginsCluster(next))
        ++next;
    return next;
}

qsizetype RowFiller::spacesHeld(qsizetype at, Fixed x, qsizetype units)
{
    const Fixed space = spaceWidth();
    for (; at < m_line.size() && m_line[at] == ' ' && isWhite(at) && x + space <= m_width && units < rowUnits; ++at) {
        x += space;
        ++units;
    }
    return at;
}

qsizetype RowFiller::spacesEnd(qsizetype at, qsizetype to)
{
    if (at < m_spacesFrom || at > m_spacesTo)
        m_spacesFrom = m_spacesTo = at;
    // Space bytes eight at a time; of them only the last may not be a space of its own (a mark
    // after it joins it).
    const qsizetype last = std::min(to, m_line.size());
    const char* const bytes = m_line.data();
    std::uint64_t eight = 0;
    while (m_spacesTo + 8 <= last && (std::memcpy(&eight, bytes + m_spacesTo, 8), eight == 0x2020202020202020))
        m_spacesTo += 8;
    while (m_spacesTo < last && bytes[m_spacesTo] == ' ')
        ++m_spacesTo;
    const qsizetype end = std::min(m_spacesTo, to);
    return end > at && !isWhite(end - 1) ? end - 1 : end;
}

qsizetype RowFiller::rowAfter(qsizetype start)
{
    const qsizetype length = m_line.size();
    Fixed x = 0;
    qsizetype units = 0;
    qsizetype fit = start; // the last break chance whose piece fits
    qsizetype fitsTo = start; // the last place up to which the row fits
    qsizetype whiteStart = -1;
    Fixed whiteAlone = 0;
    m_script = QChar::Script_Common;
    m_anchor.clear();
    for (qsizetype at = start; at < length;) {
        if (at > start && m_chances.breaksBefore(at)) {
            fit = at;
            if (m_chances.forcesBreakBefore(at))
                return at;
        }
        if (isWhite(at)) {
            if (whiteStart < 0) {
                whiteStart = at;
                whiteAlone = 0;
            }
            if (m_line[at] == ' ') {
                // A run of spaces at once: as far as it stays within a row alone and the row within
                // its units (counted no further).
                qsizetype over = rowUnits - units + 1; // spaces taken when it passes
                if (m_space > 0)
                    over = std::min(over, qsizetype((m_width - whiteAlone) / m_space + 1));
                qsizetype run = 1;
                while (run < over && at + run < length && m_line[at + run] == ' ' && isWhite(at + run))
                    ++run;
                const Fixed space = spaceWidth();
                // Takes `count` spaces of the run into the row, noting how far the row holds them.
                const auto take = [&](qsizetype count) {
                    qsizetype fitting = std::min(count, rowUnits - units);
                    if (space > 0)
                        fitting = std::min(fitting, x <= m_width ? qsizetype((m_width - x) / space) : qsizetype(0));
                    if (fitting > 0)
                        fitsTo = at + fitting;
                    x += count * space;
                    whiteAlone += count * m_space;
                    units += count;
                    at += count;
                };
                const qsizetype taken = std::min(run, over);
                take(taken);
                if (taken == over) {
                    // A run the line may not break after does not hang: it is inside a piece, which
                    // the row may hold whole all the same (its spaces in the font of the script that
                    // comes after them, narrower than alone). Taken whole where the row's units
                    // reach its end, the piece fits or not as a word does.
                    const qsizetype end = spacesEnd(at, at + rowUnits - units + 1);
                    if (end - at <= rowUnits - units && end < length && !m_chances.breaksBefore(end)) {
                        take(end - at);
                        continue;
                    }
                    return fit > start ? fit : std::max(fitsTo < at ? fitsTo : spacesHeld(at, x, units), start + 1);
                }
                continue;
            }
            const bool tab = m_line[at] == '\t';
            x = tab ? m_words.nextTabStop(x) : x + spaceWidth();
            whiteAlone = tab ? m_words.nextTabStop(whiteAlone) : whiteAlone + m_space;
            ++units;
            ++at;
            if (x <= m_width && units <= rowUnits)
                fitsTo = at;
            // A run of spaces wider than a row is a piece wider than a row.
            if (whiteAlone > m_width || units > rowUnits)
                return fit > start ? fit : std::max(fitsTo, start + 1);
            continue;
        }
        whiteStart = -1;
        const bool ofNoScript = m_script <= QChar::Script_Common;
        const Word word = this->word(at, rowUnits - units, m_width - x);
        // Characters of no script a row begins with take the first script that comes, in its font:
        // the word's first, whatever scripts follow in it (a plain word's are the text's own). Cut
        // short of it, they keep the text's font.
        qsizetype scripted = -1;
        const Fixed plainX = x;
        if (ofNoScript && !word.plain) {
            const Scripted first = firstScripted(at, word.end);
            if (!sameFont(QChar::Script_Common, first.script)) {
                scripted = first.at;
                const QByteArray anchor = m_line.sliced(first.at, first.length).toByteArray();
                if (at > start)
                    x = m_words.width(m_line.sliced(start, at - start).toByteArray() + anchor, m_rightToLeft, 0)
                        - m_words.width(anchor, m_rightToLeft, 0);
            }
        }
        if (x + word.width > m_width || units + word.units > rowUnits) {
            if (fit > start)
                return fit;
            // Spaces inside the piece took the row past the width: cut among them.
            if (std::min(x, plainX) > m_width)
                return std::max(fitsTo, start + 1);
            // Cut before the word, the characters the row begins with keep the text's font, in
            // which it held them up to `fitsTo`.
            const qsizetype cut = cutWord(start, at, word, x, units, scripted, plainX);
            return cut == at && scripted >= 0 ? std::max(fitsTo, start + 1) : cut;
        }
        x += word.advance;
        units += word.units;
        at = word.end;
        fitsTo = at;
    }
    return length;
}

} // namespace textviewer
