#pragma once

#include "textviewer/TextColours.h"

#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace richtext {
class EmojiFace;
}

namespace textviewer {

// A stretch of a line of text as the text viewer lays it out with QTextLayout, of the stretch's
// length in UTF-16 units, so that a place in one is the same place in the other:
// - a grapheme cluster too long to lay out whole in its pieces (richtext::partedForLayout), each
//   piece in a format of its own (the layout shapes one format at a time);
// - control characters (but the tab), surrogates not in a pair and the characters QTextLayout
//   takes for an object or that no font draws as a character (U+FFFC, U+FDD0, U+FDD1) as the
//   replacement character, drawn where they stand;
// - an emoji the colour font draws alone as a stand-in of its advance (〓, clear, in the text's
//   font alone, spaced out to the emoji's advance, then richtext::emojiClusterRest for the rest of
//   its cluster) over which its picture is drawn: QTextLayout would decode its colour bitmap
//   whenever it measures it; another emoji laid out in the colour font;
// - the colours of highlighted text on their characters.
// Copy and find read the text itself, never this.
struct LaidOutText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    // An emoji drawn over its stand-in: where it stands in `text`, and its cluster.
    struct Emoji {
        int position = 0;
        QString cluster;
    };
    std::vector<Emoji> emoji;
    // The byte offset of each UTF-16 position (and of the end) from the stretch's start; empty
    // when the stretch is ASCII, one byte a position.
    std::vector<int> bytes;

    qsizetype byteOf(int position) const { return bytes.empty() ? position : bytes[std::size_t(position)]; }
    // The position of a byte offset (at a character's start) in the stretch.
    int positionOf(qsizetype byte) const;
};

// The stretch [from, to) of `utf8` (whose byte 0 is the text's byte `textOffset`, for the colours)
// laid out. `codePointsBefore` belong to a cluster the stretch begins inside of (see
// richtext::partedForLayout).
LaidOutText laidOutText(QByteArrayView utf8, qsizetype textOffset, const TextColours* colours, const QFont& font,
                        richtext::EmojiFace& face, qsizetype codePointsBefore = 0);

// The characters of a stretch of text as laidOutText lays them out, but for emoji (which it lays
// out as characters of their kind: of no script, parting nothing).
QString laidOutCharacters(const QString& source, qsizetype codePointsBefore = 0);

// The text option every row is laid out with: wrapped at words, else anywhere; the direction of
// the whole line (its first strong character's), whatever stretch of it is laid out; tab stops
// every 80 pixels.
QTextOption rowTextOption(bool rightToLeft);

} // namespace textviewer
