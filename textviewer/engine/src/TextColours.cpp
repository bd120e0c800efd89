/*
 * Turns a highlighted text's styles and runs into a compact colour table for its UTF-8 bytes. Each
 * distinct foreground colour gets one palette entry. Each run is stored only by the byte offset
 * where it ends, with neighbouring runs of the same colour merged, so runAt can find the run for
 * any byte by binary search.
 */
#include "textviewer/TextColours.h"

#include "richtext/gui/QtConversions.h"

#include <algorithm>

namespace textviewer {

TextColours TextColours::of(const richtext::AttributedText& highlighted, QByteArrayView utf8)
{
    TextColours colours;
    // Palette index for each style, in the order of highlighted.styles(); styles without a
    // foreground colour map to noColour.
    std::vector<std::uint32_t> styleColour;
    for (const richtext::TextAttributes& style : highlighted.styles()) {
        if (!style.foregroundColor) {
            styleColour.push_back(noColour);
            continue;
        }
        const QRgb rgb = richtext::toQColor(*style.foregroundColor).rgba();
        auto known = std::find(colours.palette.begin(), colours.palette.end(), rgb);
        // Only a new RGBA value is appended, so the palette never holds a colour twice.
        if (known == colours.palette.end())
            known = colours.palette.insert(known, rgb);
        styleColour.push_back(std::uint32_t(known - colours.palette.begin()));
    }
    // The byte offset of each run's end: UTF-16 units counted off the UTF-8 bytes as they go.
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    qsizetype byte = 0;
    qsizetype unit = 0;
    for (const richtext::TextRun& run : highlighted.runs()) {
        const qsizetype end = run.start + run.length;
        while (unit < end && byte < utf8.size()) {
            const unsigned char c = bytes[byte];
            // The lead byte gives the sequence length. A four-byte character is a surrogate pair
            // of two UTF-16 units, so "é" (C3 A9) adds 2 bytes and 1 unit, and an emoji (F0 …)
            // adds 4 bytes and 2 units.
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            byte += length;
            unit += length == 4 ? 2 : 1;
        }
        const std::uint32_t colour = styleColour[run.style];
        // Runs whose colours match are merged by moving the previous run's end, so runs stays
        // sorted by end with no two neighbours alike.
        if (!colours.runs.empty() && colours.runs.back().colour == colour)
            colours.runs.back().end = std::uint32_t(byte);
        else
            colours.runs.push_back({std::uint32_t(byte), colour});
    }
    colours.runs.shrink_to_fit();
    return colours;
}

std::size_t TextColours::runAt(std::uint32_t offset) const
{
    // Finds the first run whose end is past offset, which is the run holding that byte. With ends
    // {5, 12}, offset 5 gives 1, and any offset of 12 or more gives runs.size().
    return std::size_t(std::upper_bound(runs.begin(), runs.end(), offset, [](std::uint32_t at, const Run& run) { return at < run.end; })
                       - runs.begin());
}

} // namespace textviewer
