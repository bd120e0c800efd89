#pragma once

#include "richtext/AttributedText.h"

#include <QByteArrayView>
#include <QRgb>

#include <cstdint>
#include <vector>

namespace textviewer {

// The colours of a highlighted text over byte ranges of its UTF-8 text: a run of a colour, or of
// none (the text's own), ends where the next begins. Eight bytes a run and none for the text,
// which the text body holds once already.
struct TextColours {
    static constexpr std::uint32_t noColour = ~std::uint32_t(0);
    struct Run {
        std::uint32_t end = 0;
        std::uint32_t colour = noColour; // into `palette`
        friend bool operator==(const Run&, const Run&) = default;
    };
    std::vector<QRgb> palette;
    std::vector<Run> runs;

    // The colours of a highlighter's output whose text is `utf8` decoded; runs of one colour side by
    // side are one.
    static TextColours of(const richtext::AttributedText& highlighted, QByteArrayView utf8);
    // The run that holds `offset`; `runs.size()` past the last.
    std::size_t runAt(std::uint32_t offset) const;

    friend bool operator==(const TextColours&, const TextColours&) = default;
};

} // namespace textviewer
