#pragma once

// The rows of a long line as their definition gives them, worked out slowly and plainly, for the
// tests and the fuzzer to hold the viewer's rows to: the clusters and break chances that
// QTextBoundaryFinder finds in the whole line (as a view lays it out), and the width of each
// candidate row from laying that row out alone in one QTextLayout row.

#include "textviewer/LaidOutText.h"
#include "textviewer/LineIndexedText.h"
#include "textviewer/RowFill.h"
#include "textviewer/TextRows.h"

#include "richtext/gui/EmojiPicture.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace textviewer::greedy {

// The break chances QTextBoundaryFinder finds in a text of one byte a character: 1 at each place
// the text may break before, from 0 to its end.
inline std::vector<std::uint8_t> lineBreaks(std::string_view latin1)
{
    std::vector<std::uint8_t> breaks(latin1.size() + 1, 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, QString::fromLatin1(latin1.data(), qsizetype(latin1.size())));
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        breaks[std::size_t(at)] = 1;
    return breaks;
}

// Where the rows of `line` start (byte offsets in the text), filled at `width`.
inline std::vector<qsizetype> rowStarts(const LineIndexedText& text, qsizetype line, double width, const QFont& font)
{
    const qsizetype lineStart = text.lineStart(line);
    const QByteArrayView bytes = text.bytes().sliced(lineStart, text.lineLength(line));
    const bool rightToLeft = TextRows::isRightToLeft(bytes);
    const auto face = richtext::EmojiFace::forTextFont(font);
    const QString source = QString::fromUtf8(bytes);
    const QString laid = laidOutCharacters(source);
    const qsizetype n = laid.size();
    // The byte of each UTF-16 place, and how many code points of its cluster come before it.
    std::vector<qsizetype> byteAt;
    for (qsizetype at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        byteAt.push_back(at);
        if (length == 4)
            byteAt.push_back(at);
        at += length;
    }
    byteAt.push_back(bytes.size());
    std::vector<qsizetype> pointsBefore(std::size_t(n) + 1, 0);
    {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, source);
        qsizetype clusterStart = 0;
        for (qsizetype u = 0; u < n; ++u) {
            characters.setPosition(u);
            if (characters.isAtBoundary())
                clusterStart = u;
            pointsBefore[std::size_t(u)] = QStringView(source).sliced(clusterStart, u - clusterStart).toUcs4().size();
        }
    }
    std::vector<bool> cluster(std::size_t(n) + 1), chance(std::size_t(n) + 1), forced(std::size_t(n) + 1);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, laid);
    for (qsizetype u = characters.toNextBoundary(); u >= 0; u = characters.toNextBoundary())
        cluster[std::size_t(u)] = true;
    cluster[0] = true;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, laid);
    for (qsizetype u = breaks.toNextBoundary(); u >= 0; u = breaks.toNextBoundary()) {
        if (!cluster[std::size_t(u)])
            continue;
        chance[std::size_t(u)] = true;
        forced[std::size_t(u)] = breaks.boundaryReasons().testFlag(QTextBoundaryFinder::MandatoryBreak);
    }
    // The first chance at or after each place (the end where none is).
    std::vector<qsizetype> nextChance(std::size_t(n) + 2, n);
    for (qsizetype u = n - 1; u > 0; --u)
        nextChance[std::size_t(u)] = chance[std::size_t(u)] ? u : nextChance[std::size_t(u) + 1];
    // The width of the units [from, to) laid out alone as a row.
    const auto widthOf = [&](qsizetype from, qsizetype to) -> Fixed {
        const qsizetype byte = byteAt[std::size_t(from)];
        const LaidOutText row = laidOutText(bytes.sliced(byte, byteAt[std::size_t(to)] - byte), 0, nullptr, font, *face,
                                            pointsBefore[std::size_t(from)]);
        return shapedWidth(row, font, rightToLeft);
    };
    const auto isWhite = [&](qsizetype u) {
        return (laid[u] == u' ' || laid[u] == u'\t') && cluster[std::size_t(u)] && cluster[std::size_t(u) + 1];
    };
    const Fixed room = std::llround(width * 64);
    // Where the run of spaces and tabs that ends at each place begins.
    std::vector<qsizetype> whiteFrom(std::size_t(n) + 1, 0);
    for (qsizetype u = 1; u <= n; ++u)
        whiteFrom[std::size_t(u)] = isWhite(u - 1) ? whiteFrom[std::size_t(u) - 1] : u;

    std::vector<qsizetype> rows{lineStart};
    qsizetype start = 0;
    const auto fits = [&](qsizetype to) { return to - start <= rowUnits && widthOf(start, to) <= room; };
    // How many of `count` items hold `holds`, which holds for the first ones and then no more: by
    // doubling the items tried until one does not hold, then halving back.
    const auto leading = [](std::size_t count, const auto& holds) {
        std::size_t low = 0;
        std::size_t high = 1;
        while (high <= count && holds(high - 1)) {
            low = high;
            high *= 2;
        }
        high = std::min(high, count + 1) - 1;
        while (low < high) {
            const std::size_t middle = (low + high + 1) / 2;
            if (holds(middle - 1))
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    };
    // The place of the first character of [from, to) that has a script; `to` where none has.
    const auto firstScripted = [&](qsizetype from, qsizetype to) {
        for (qsizetype u = from; u < to; ++u) {
            char32_t c = laid[u].unicode();
            if (QChar::isHighSurrogate(c) && u + 1 < n && laid[u + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(laid[u], laid[u + 1]);
            if (QChar::script(c) > QChar::Script_Common)
                return u;
        }
        return to;
    };
    // A piece wider than a row, [from, to): its clusters as far as they fit, at least one. (The
    // widths grow with the clusters taken; not always past the piece, where characters of no script
    // at its end may take another font from what follows. Nor across the row's first character of
    // a script where it comes in the piece: the characters of no script the row begins with take
    // its font from there on. On its far side first, then on its near side.)
    const auto cut = [&](qsizetype from, qsizetype to) {
        std::vector<qsizetype> ends;
        for (qsizetype next = from + 1; next <= to && next - start <= rowUnits; ++next) {
            if (cluster[std::size_t(next)])
                ends.push_back(next);
        }
        const qsizetype scripted = firstScripted(start, to);
        const auto far = scripted >= from && scripted < to ? std::upper_bound(ends.begin(), ends.end(), scripted) : ends.end();
        const std::size_t beyond = leading(std::size_t(ends.end() - far), [&](std::size_t k) { return fits(far[std::ptrdiff_t(k)]); });
        if (beyond > 0)
            return far[std::ptrdiff_t(beyond) - 1];
        const std::size_t low = leading(std::size_t(far - ends.begin()), [&](std::size_t k) { return fits(ends[k]); });
        if (low > 0)
            return ends[low - 1];
        if (from > start)
            return from;
        qsizetype next = start + 1;
        while (!cluster[std::size_t(next)])
            ++next;
        return next;
    };
    while (start < n) {
        // The chances a row from here may reach, and the first of them whose piece does not fit.
        std::vector<qsizetype> chances;
        for (qsizetype at = nextChance[std::size_t(start) + 1];; at = nextChance[std::size_t(at) + 1]) {
            chances.push_back(at);
            if (at >= n || at - start > rowUnits)
                break;
        }
        const auto bodyOf = [&](qsizetype chanceAt) { return std::max(start, whiteFrom[std::size_t(chanceAt)]); };
        const std::size_t firstTooWide = leading(chances.size(), [&](std::size_t k) { return fits(bodyOf(chances[k])); });
        qsizetype fit = start; // the last chance whose piece fits
        qsizetype end = -1;
        for (std::size_t k = 0; end < 0; ++k) {
            if (k == firstTooWide) {
                end = fit > start ? fit : cut(start, bodyOf(chances[k]));
                break;
            }
            const qsizetype chanceAt = chances[k];
            const qsizetype body = bodyOf(chanceAt);
            // A run of spaces wider than a row is cut as a wider piece is.
            if (body < chanceAt && (chanceAt - start > rowUnits || widthOf(body, chanceAt) > room)) {
                end = fit > start ? fit : std::max(cut(body, chanceAt), start + 1);
                break;
            }
            if (chanceAt == n || forced[std::size_t(chanceAt)])
                end = chanceAt;
            fit = chanceAt;
        }
        if (end >= n)
            break;
        rows.push_back(lineStart + byteAt[std::size_t(end)]);
        start = end;
    }
    return rows;
}

} // namespace textviewer::greedy
