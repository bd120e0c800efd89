#include "LineRows.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
#include <span>

namespace quillora {

CodePointWidths::CodePointWidths(const QFont& font)
    : m_metrics(font)
    , m_basic(0x10000)
{
}

CodePointWidths::Entry& CodePointWidths::entry(char32_t codePoint)
{
    Entry& entry = codePoint < 0x10000 ? m_basic[codePoint] : m_other[codePoint];
    if (entry.advance >= 0)
        return entry;
    // Shapers give format characters (joiners, U+200B) and marks no advance.
    const auto category = QChar::category(codePoint);
    if (category == QChar::Other_Format || category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) {
        entry.advance = 0;
    } else if (codePoint < 0x10000) {
        entry.advance = std::int32_t(toFixed(m_metrics.horizontalAdvance(QChar(char16_t(codePoint)))));
    } else {
        entry.advance = std::int32_t(toFixed(m_metrics.horizontalAdvance(QString::fromUcs4(&codePoint, 1))));
    }
    if (codePoint < 0x10000)
        entry.overhang = std::int32_t(toFixed(std::max(0.0, -m_metrics.rightBearing(QChar(char16_t(codePoint))))));
    return entry;
}

namespace {

// A space after which QTextLayout may end a line, leaving it hanging there (a no-break space is
// part of its word).
bool isBreakingSpace(char32_t c)
{
    return QChar::isSpace(c) && QChar::decompositionTag(c) != QChar::NoBreak;
}

char32_t codePointAt(QStringView text, qsizetype i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

} // namespace

BlockMeasure measureBlock(QStringView text, CodePointWidths& widths, const OtherPlacements& others)
{
    BlockMeasure measure;
    if (text.isEmpty())
        return measure;
    // Below U+0300 every character is a grapheme of its own (a block holds no line end).
    const bool simple = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
    QTextBoundaryFinder graphemes;
    if (!simple)
        graphemes = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, text);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype nextBreak = lines.toNextBoundary();
    auto object = others.objects.begin();
    auto otherFont = others.otherFont.begin();
    std::vector<Stretch>& stretches = measure.stretches;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype j = simple ? i + 1 : graphemes.toNextBoundary();
        while (nextBreak >= 0 && nextBreak < i)
            nextBreak = lines.toNextBoundary();
        while (object != others.objects.end() && object->first < i)
            ++object;
        while (otherFont != others.otherFont.end() && otherFont->second <= i)
            ++otherFont;
        const char32_t c = codePointAt(text, i);
        Stretch stretch;
        stretch.breakBefore = i > 0 && nextBreak == i;
        stretch.count = 1;
        if (c == u'\t') {
            stretch.kind = Stretch::Kind::tab;
        } else if (c == 0x2028 || c == 0x2029) {
            stretch.kind = Stretch::Kind::lineSeparator;
        } else if (object != others.objects.end() && object->first == i) {
            stretch.kind = Stretch::Kind::object;
            stretch.advance = std::int32_t(object->second);
        } else {
            stretch.kind = (c < 0x80 ? c == u' ' || (c >= 0x09 && c <= 0x0D) : isBreakingSpace(c)) ? Stretch::Kind::spaces
                                                                                                     : Stretch::Kind::graphemes;
            Fixed advance = 0;
            if (otherFont != others.otherFont.end() && otherFont->first <= i) {
                advance = others.otherFontAdvance(int(i), int(j));
            } else {
                for (qsizetype k = i; k < j; k += text[k].isHighSurrogate() && k + 1 < j ? 2 : 1)
                    advance += widths.advance(codePointAt(text, k));
            }
            stretch.advance = std::int32_t(advance);
            stretch.overhang = std::uint16_t(std::min<Fixed>(widths.overhang(c), 0xFFFF));
        }
        Stretch* last = stretches.empty() ? nullptr : &stretches.back();
        if (last && !stretch.breakBefore && last->kind == stretch.kind && last->advance == stretch.advance
            && last->overhang == stretch.overhang)
            ++last->count;
        else
            stretches.push_back(stretch);
        i = j;
    }
    const QChar end = text.back();
    measure.endsInBreakingSpace = end == u' ' || end == u'\t' || end == QChar(0x200B);
    measure.endsInLineSeparator = end == QChar::LineSeparator;
    return measure;
}

namespace {

// A place in a block's stretches: the unit `offset` of stretch `stretch`.
struct Place {
    std::size_t stretch = 0;
    std::uint32_t offset = 0;
};

struct Line {
    Fixed natural = 0; // its width, as QTextLine::naturalTextWidth has it
    bool atBreak = true; // it ends where a line may break (not inside a word)
};

// One line from `at` of at most `width` where it can, as QTextLayout fills it in
// WrapAtWordBoundaryOrAnywhere: whole words while they fit, the spaces after the last one hanging
// past the end, a tab to the next stop from the line's start; with `anywhere`, graphemes while they
// fit. The first word (or grapheme) goes in whatever its width. `at` moves to where the next line
// begins.
Line fillLine(std::span<const Stretch> stretches, Place& at, Fixed width, Fixed tabStop, bool anywhere)
{
    Fixed text = 0; // of what the line holds so far, with the spaces between
    Fixed spaces = 0; // after that, not yet in the line
    bool holdsAny = false;
    Fixed lastOverhang = 0; // of the glyph the line ends in, when it ends in a word
    bool endsInWord = false;
    const auto fits = [&](Fixed unit, Fixed overhang) { return !holdsAny || text + spaces + unit + overhang <= width; };
    const auto take = [&](Fixed unit) {
        text += spaces + unit;
        spaces = 0;
        holdsAny = true;
    };
    const auto next = [&](std::uint32_t units) {
        at.offset += units;
        if (at.offset == stretches[at.stretch].count) {
            ++at.stretch;
            at.offset = 0;
        }
    };
    // What it measures, as it stands, at a break before what `at` stands at.
    const auto broken = [&] { return Line{text + (endsInWord && spaces == 0 ? lastOverhang : 0), true}; };
    while (at.stretch < stretches.size()) {
        const Stretch& stretch = stretches[at.stretch];
        switch (stretch.kind) {
        case Stretch::Kind::spaces:
            spaces += Fixed(stretch.count - at.offset) * stretch.advance;
            next(stretch.count - at.offset);
            break;
        case Stretch::Kind::lineSeparator:
            next(1);
            return broken();
        case Stretch::Kind::tab: {
            if (!fits(0, 0))
                return broken();
            take(0);
            // To the next stop after where it begins, counted as QTextLayout counts it: the
            // quotient of the two rounded to its unit before its whole part is taken.
            const Fixed stop = tabStop > 0 ? tabStop : 80 * 64;
            const Fixed stops = (text * 64 + stop / 2) / stop / 64;
            spaces += (stops + 1) * stop - text;
            next(1);
            endsInWord = false;
            if (!fits(0, 0))
                return broken();
            take(0);
            break;
        }
        case Stretch::Kind::object:
            if (!fits(stretch.advance, 0))
                return broken();
            take(stretch.advance);
            next(1);
            endsInWord = false;
            break;
        case Stretch::Kind::graphemes:
            if (anywhere) {
                std::uint32_t taken = 0;
                const std::uint32_t left = stretch.count - at.offset;
                if (!holdsAny) {
                    take(stretch.advance);
                    taken = 1;
                }
                // Each further grapheme while it fits with its overhang.
                const Fixed room = width - text - spaces - stretch.overhang;
                std::uint32_t fitting = left - taken;
                if (stretch.advance > 0)
                    fitting = room < 0 ? 0 : std::uint32_t(std::min<Fixed>(fitting, room / stretch.advance));
                else if (room < 0)
                    fitting = 0;
                if (fitting > 0) {
                    take(Fixed(fitting) * stretch.advance);
                    taken += fitting;
                }
                if (taken > 0) {
                    endsInWord = true;
                    lastOverhang = stretch.overhang;
                }
                next(taken);
                if (taken < left)
                    return {text + lastOverhang, false};
                break;
            }
            // The word: graphemes up to where a line may break.
            Fixed word = 0;
            Place end = at;
            Fixed overhang = 0;
            do {
                const Stretch& part = stretches[end.stretch];
                word += Fixed(part.count - end.offset) * part.advance;
                overhang = part.overhang;
                ++end.stretch;
                end.offset = 0;
            } while (end.stretch < stretches.size() && stretches[end.stretch].kind == Stretch::Kind::graphemes
                     && !stretches[end.stretch].breakBefore);
            if (!fits(word, overhang))
                return broken();
            take(word);
            at = end;
            endsInWord = true;
            lastOverhang = overhang;
            break;
        }
    }
    // The spaces the text ends in stay on the line when they fit.
    if (spaces > 0 && fits(0, 0)) {
        take(0);
        endsInWord = false;
    }
    return broken();
}

// A line as QTextLayout lays it out: by words, and by graphemes when its first word alone is
// wider than the line.
Line layLine(std::span<const Stretch> stretches, Place& at, Fixed width, Fixed tabStop)
{
    const Place start = at;
    const Line line = fillLine(stretches, at, width, tabStop, false);
    if (line.natural <= width)
        return line;
    at = start;
    return fillLine(stretches, at, width, tabStop, true);
}

struct Lines {
    int count = 0;
    Fixed last = 0; // the natural width of the last
};

// The lines of a block's text from `at`, the first of `firstWidth` (made already when `first`
// holds it), the others of `width`.
Lines layLines(const BlockMeasure& block, Place at, std::optional<Line> first, Fixed firstWidth, Fixed width, Fixed tabStop)
{
    const std::span<const Stretch> stretches = block.stretches;
    Lines lines;
    if (!first)
        first = layLine(stretches, at, firstWidth, tabStop);
    lines = {1, first->natural};
    while (at.stretch < stretches.size()) {
        lines.last = layLine(stretches, at, width, tabStop).natural;
        ++lines.count;
    }
    // A text that ends in a line separator has an empty line after it.
    if (block.endsInLineSeparator) {
        ++lines.count;
        lines.last = 0;
    }
    return lines;
}

} // namespace

BlockRows rowsOfBlock(const BlockMeasure& block, const BlockMeasure* above, const BlockRows* aboveRows, Fixed width, Fixed tabStop)
{
    BlockRows rows;
    if (above && aboveRows) {
        // After a line separator the row is empty; else it holds the end of the block above.
        const Fixed indent = above->endsInLineSeparator ? 0 : aboveRows->end;
        if (indent == 0) {
            rows.joined = true;
        } else {
            Place at;
            const Fixed room = std::max<Fixed>(0, width - indent);
            const Line first = layLine(block.stretches, at, room, tabStop);
            const bool whole = at.stretch == block.stretches.size();
            // Within half a pixel, as the layout lays it out.
            rows.joined = first.natural <= room + 32 && (whole || !above->endsInBreakingSpace || first.atBreak);
            if (rows.joined) {
                rows.indent = indent;
                const Lines lines = layLines(block, at, first, room, width, tabStop);
                rows.lines = lines.count;
                rows.end = lines.count == 1 ? indent + lines.last : lines.last;
                return rows;
            }
        }
    }
    const Lines lines = layLines(block, Place{}, std::nullopt, width, width, tabStop);
    rows.lines = lines.count;
    rows.end = lines.last;
    return rows;
}

} // namespace quillora
