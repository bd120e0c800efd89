#include "PlainRows.h"

#include "LaidOutText.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// Break chances are found this many bytes at a time (to the next pair of letters).
constexpr qsizetype windowBytes = 4096;

// As QTextLayout takes a length in pixels into its unit: cut towards zero.
Fixed toFixed(double pixels)
{
    return Fixed(pixels * 64);
}

bool isLetter(char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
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
    const QFontMetricsF metrics(font);
    for (const QChar c : candidates) {
        if (!clean[c.unicode()] || advance[c.unicode()] <= 0)
            continue;
        m_advance[c.unicode()] = advance[c.unicode()];
        m_overhang[c.unicode()] = std::max<Fixed>(0, -toFixed(metrics.rightBearing(c)));
    }
    m_fontOverhang = std::max<Fixed>(0, -toFixed(metrics.minRightBearing()));
}

void PlainBreaks::lookThrough(QByteArrayView line, qsizetype upTo, const PlainCharacters& plain)
{
    const char* text = line.data();
    const qsizetype length = line.size();
    m_bits.resize(std::size_t(length >> 6) + 1);
    // Where break rules look no further back than the two letters before.
    const auto betweenLetters = [&](qsizetype at) {
        return at > 0 && at < length && isLetter(text[at - 1]) && isLetter(text[at]) && plain.isPlain(text[at - 1])
            && plain.isPlain(text[at]);
    };
    while (m_done < std::min(upTo, length)) {
        qsizetype start = m_done;
        while (start < length && !(start == 0 ? plain.isPlain(text[0]) : betweenLetters(start)))
            ++start;
        if (start >= length) {
            m_done = length;
            break;
        }
        // To the first place between letters a window's length on, or to the line's end, or to
        // the last place between letters before a character that is not plain.
        qsizetype end = start;
        const qsizetype far = start + windowBytes;
        while (end < length && plain.isPlain(text[end]) && !(end >= far && betweenLetters(end)))
            ++end;
        m_done = end;
        if (end < length && !plain.isPlain(text[end])) {
            m_done = end + 1;
            do
                --end;
            while (end > start && !betweenLetters(end));
        }
        if (end <= start)
            continue;
        // The finder sees the letter before the window too, and the one it ends at.
        const qsizetype from = std::max<qsizetype>(0, start - 1);
        const qsizetype to = std::min(length, end + 1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, QString::fromLatin1(text + from, to - from));
        finder.setPosition(start - from);
        for (qsizetype at = finder.toNextBoundary(); at >= 0 && from + at <= end && from + at < length; at = finder.toNextBoundary())
            m_bits[std::size_t((from + at) >> 6)] |= std::uint64_t(1) << ((from + at) & 63);
        if (!m_windows.empty() && m_windows.back().end == start) {
            m_lastStart = start;
            m_windows.back().end = end;
        } else {
            m_lastStart = start;
            m_windows.push_back({start, end});
        }
    }
}

qsizetype PlainBreaks::knownTo(qsizetype from) const
{
    const auto after = std::upper_bound(m_windows.begin(), m_windows.end(), from,
                                        [](qsizetype at, const Window& window) { return at < window.start; });
    if (after == m_windows.begin())
        return from;
    const Window& window = *std::prev(after);
    return from < window.end ? window.end : from;
}

void PlainBreaks::lineGrew(qsizetype oldLength)
{
    // The last window's breaks were found at the line's end, which is no more.
    if (!m_windows.empty() && m_windows.back().end >= oldLength) {
        if (m_lastStart > m_windows.back().start)
            m_windows.back().end = m_lastStart;
        else
            m_windows.pop_back();
        m_done = m_lastStart;
    }
    m_done = std::min(m_done, oldLength);
    // The bits past it are found again.
    const std::size_t word = std::size_t(m_done >> 6);
    if (word < m_bits.size()) {
        m_bits[word] &= (std::uint64_t(2) << (m_done & 63)) - 1;
        std::fill(m_bits.begin() + qsizetype(word) + 1, m_bits.end(), 0);
    }
}

std::size_t PlainBreaks::memoryUsage() const
{
    return m_bits.capacity() * sizeof(std::uint64_t) + m_windows.capacity() * sizeof(Window);
}

namespace {

constexpr qsizetype undecided = -1;
constexpr qsizetype tooWide = -2;

struct RowFill {
    const char* text;
    qsizetype length;
    qsizetype knownTo;
    Fixed width;
    const PlainCharacters& plain;
    const PlainBreaks& breaks;
    const std::function<bool(qsizetype, qsizetype)>& itemMayStartIn;
};

// One row from `start`, by words or (`anywhere`) by characters, as QTextLayout::createLine fills
// it: `tooWide` when, by words, what it holds is wider than the row.
qsizetype fillRow(const RowFill& f, qsizetype start, bool anywhere)
{
    Fixed line = 0; // what the row holds, the spaces between its words included
    Fixed spaces = 0; // after that
    bool holds = false;
    qsizetype at = start;
    while (at < f.length) {
        if (at > f.knownTo)
            return undecided;
        qsizetype end = at + 1;
        if (f.text[at] == ' ') {
            while (end < f.length && f.text[end] == ' ')
                ++end;
            spaces += (end - at) * f.plain.advance(' ');
            // QTextLayout ends a row in a run of spaces wider than it where one of its items ends.
            if (spaces > f.width || (end < f.length && end > f.knownTo))
                return undecided;
            at = end;
            continue;
        }
        Fixed word = f.plain.advance(f.text[at]);
        if (!anywhere) {
            while (end < f.length && end <= f.knownTo && f.text[end] != ' ' && !f.breaks.breaksBefore(end))
                word += f.plain.advance(f.text[end++]);
            if (end < f.length && end > f.knownTo)
                return undecided;
        }
        // The overhang of the word's last glyph counts when it may reach past the row.
        Fixed wide = line + spaces + word;
        if (wide + f.plain.fontOverhang() > f.width)
            wide += f.plain.overhang(f.text[end - 1]);
        if (holds && wide > f.width) {
            if (anywhere || line + f.plain.fontOverhang() <= f.width)
                return at;
            if (line > f.width)
                return tooWide;
            // With the overhang of the glyph before the word: which one that is depends on items.
            if (f.itemMayStartIn(at, end))
                return undecided;
            return line + f.plain.overhang(f.text[at - 1]) > f.width ? tooWide : at;
        }
        line += spaces + word;
        spaces = 0;
        holds = true;
        at = end;
    }
    // The text's end: spaces it ends in stay on the row when they fit.
    const bool endsInWord = spaces == 0 && holds;
    if (!anywhere && (line > f.width || (endsInWord && line + f.plain.overhang(f.text[f.length - 1]) > f.width)))
        return tooWide;
    return f.length;
}

} // namespace

qsizetype nextPlainRow(QByteArrayView line, qsizetype start, qsizetype knownTo, Fixed width, const PlainCharacters& plain,
                       const PlainBreaks& breaks, const std::function<bool(qsizetype from, qsizetype to)>& itemMayStartIn)
{
    const RowFill fill{line.data(), line.size(), knownTo, width, plain, breaks, itemMayStartIn};
    const qsizetype next = fillRow(fill, start, false);
    return next == tooWide ? fillRow(fill, start, true) : next;
}

} // namespace quillora
