#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace richtext {

// A stretch of a text, in UTF-16 code units.
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The grapheme clusters of a text that Unicode's emoji rules (UTS #51) draw in emoji presentation,
// in order: an emoji modifier sequence, a ZWJ sequence of pictographs, a keycap sequence, a flag
// (a pair of regional indicators, or a tag sequence), a character followed by U+FE0F, or a
// character whose default presentation is emoji and that U+FE0E does not follow. Everything else
// is text: ©, ™, ↔, digits and `#` unless U+FE0F follows them. The emoji properties and the
// cluster boundaries are ICU's.
//
// Linear in the text's length; text without a character that may begin an emoji (ASCII but for a
// digit, `#` or `*` before U+FE0F or U+20E3) is only looked at.
std::vector<TextSpan> emojiClusters(QStringView text);

// A grapheme cluster of more code points than this is laid out in pieces (partedForLayout): it is
// longer than any of Unicode's recommended emoji sequences (ten at most) and than a character with
// the 30 marks Unicode's Stream-Safe Text Format lets follow it. A shaper takes a cluster whole:
// as one glyph cluster, which no line breaks and which its mark positioning searches back through
// for every mark, so that a long one costs many times what other text of its length costs.
inline constexpr qsizetype longestPictureCluster = 32;
// The pieces of a cluster go on one line this many code points at a time: a line holds a bounded
// amount of text to draw whatever the width of the pieces (marks have none).
inline constexpr qsizetype longestClusterLine = 256;

// What a text view lays out in place of the character where a piece of a long cluster begins,
// so that the cluster parts there: a zero width space, or a line separator where a line of its
// pieces ends. Both are of the text's length; a character beyond the first plane is two of them.
inline constexpr QChar pieceBreak(0x200B);
inline constexpr QChar pieceLineBreak(0x2028);

// `text` with each grapheme cluster of more than longestPictureCluster code points parted for
// layout, of the same length, so that offsets in it are the text's. In such a cluster:
// - the joiners of a chain of pictographs become pieceBreak: the joiner draws as nothing, the
//   chain parts into its pictographs (each with its modifiers and selectors) and a line may break
//   between them;
// - what lies between those joiners (all of a cluster of marks) is cut every
//   longestPictureCluster code points: the code point that ends each such stretch becomes
//   pieceBreak, or pieceLineBreak at every longestClusterLine.
// A view lays out and draws the text it shows from this, while the text itself (its selection,
// copy and search) stays as it is; each piece is to be shaped apart (see isPieceBreak). Text
// without a long cluster comes back as it is, shared.
//
// `codePointsBefore` belong to the text's first cluster already: those of a longer text this one is
// the rest of; the places of the cuts count them, so that the rest is parted as the whole is.
QString partedForLayout(QString text, qsizetype codePointsBefore = 0);

// Whether the character `laidOut` that partedForLayout put in place of `original` cuts a cluster
// between pieces to shape apart (the joiners of a chain are not: its pictographs are apart).
inline bool isPieceBreak(QChar laidOut, QChar original)
{
    return laidOut != original && laidOut == pieceBreak && original != QChar(0x200D);
}

} // namespace richtext
