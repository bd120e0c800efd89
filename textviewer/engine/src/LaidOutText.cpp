#include "textviewer/LaidOutText.h"

#include "richtext/EmojiPresentation.h"
#include "richtext/gui/EmojiFont.h"
#include "richtext/gui/EmojiPicture.h"

#include <QFontMetricsF>

#include <algorithm>

namespace textviewer {

namespace {

// A format of no effect that tells the pieces of a long cluster apart, every other one in it: the
// layout shapes one format at a time, so each piece is shaped alone.
constexpr int otherPieceProperty = QTextFormat::UserProperty + 2;

bool isReplaced(char16_t u)
{
    return (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F) || u == 0xFFFC || u == 0xFDD0 || u == 0xFDD1;
}

// Format ranges in order, each from where the one before ends: one for a stretch of the same
// format as the one before it grows that one.
class Formats {
public:
    explicit Formats(QList<QTextLayout::FormatRange>& ranges) : m_ranges(ranges) {}
    void add(int start, int end, const QTextCharFormat& format)
    {
        if (end <= start)
            return;
        if (!m_ranges.isEmpty() && m_ranges.back().start + m_ranges.back().length == start && m_ranges.back().format == format)
            m_ranges.back().length += end - start;
        else
            m_ranges.push_back({start, end - start, format});
    }

private:
    QList<QTextLayout::FormatRange>& m_ranges;
};

} // namespace

int LaidOutText::positionOf(qsizetype byte) const
{
    if (bytes.empty())
        return int(byte);
    return int(std::lower_bound(bytes.begin(), bytes.end(), int(byte)) - bytes.begin());
}

QTextOption rowTextOption(bool rightToLeft)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setTabStopDistance(80);
    return option;
}

QString laidOutCharacters(const QString& source, qsizetype codePointsBefore)
{
    QString text = richtext::partedForLayout(source, codePointsBefore);
    const QChar* c = text.constData();
    QChar* writable = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (c[i].isHighSurrogate() && i + 1 < text.size() && c[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (isReplaced(c[i].unicode()) || c[i].isSurrogate()) {
            if (!writable)
                c = writable = text.data();
            writable[i] = QChar::ReplacementCharacter;
        }
    }
    return text;
}

LaidOutText laidOutText(QByteArrayView utf8, qsizetype textOffset, const TextColours* colours, const QFont& font,
                        richtext::EmojiFace& face, qsizetype codePointsBefore)
{
    LaidOutText laidOut;
    const QString source = QString::fromUtf8(utf8);
    const bool ascii = source.size() == utf8.size();
    if (!ascii) {
        laidOut.bytes.reserve(std::size_t(source.size()) + 1);
        const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
        for (qsizetype i = 0; i < utf8.size();) {
            const int length = b[i] < 0x80 ? 1 : b[i] < 0xE0 ? 2 : b[i] < 0xF0 ? 3 : 4;
            laidOut.bytes.push_back(int(i));
            if (length == 4)
                laidOut.bytes.push_back(int(i)); // the low surrogate: inside the character
            i += length;
        }
        laidOut.bytes.push_back(int(utf8.size()));
        // Inside a character, a place is its start's.
        for (std::size_t k = 1; k + 1 < laidOut.bytes.size(); ++k) {
            if (source[qsizetype(k)].isLowSurrogate())
                laidOut.bytes[k] = laidOut.bytes[k - 1];
        }
    }
    QString text = laidOutCharacters(source, codePointsBefore);

    // Formats, position by position: the colour of the run there, but over the emoji; pieces of a
    // long cluster in turns of two formats.
    Formats formats(laidOut.formats);
    QTextCharFormat otherPiece;
    otherPiece.setProperty(otherPieceProperty, true);
    std::vector<QTextCharFormat> colourFormats;
    if (colours) {
        for (const QRgb rgb : colours->palette) {
            QTextCharFormat format;
            format.setForeground(QColor::fromRgba(rgb));
            colourFormats.push_back(format);
        }
    }
    bool other = false;
    // The formats of [from, to) of plain text: colour runs, pieces.
    const auto addText = [&](int from, int to) {
        while (from < to) {
            QTextCharFormat format;
            int end = to;
            if (colours && !colours->runs.empty()) {
                const std::uint32_t byte = std::uint32_t(textOffset + laidOut.byteOf(from));
                const std::size_t run = colours->runAt(byte);
                if (run < colours->runs.size()) {
                    if (colours->runs[run].colour != TextColours::noColour)
                        format = colourFormats[colours->runs[run].colour];
                    const qsizetype runEnd = qsizetype(colours->runs[run].end) - textOffset;
                    end = std::min(end, std::max(from + 1, laidOut.positionOf(std::min<qsizetype>(runEnd, utf8.size()))));
                }
            }
            if (text.constData() != source.constData()) {
                // A piece ends after the stand-in that parts the cluster.
                for (int i = from; i < end; ++i) {
                    if (richtext::isPieceBreak(text[i], source[i])) {
                        end = i + 1;
                        break;
                    }
                }
            }
            if (other)
                format.merge(otherPiece);
            formats.add(from, end, format);
            if (text.constData() != source.constData() && richtext::isPieceBreak(text[end - 1], source[end - 1]))
                other = !other;
            from = end;
        }
    };

    int done = 0;
    std::optional<QTextCharFormat> inEmojiFont;
    QTextCharFormat standIn;
    bool standInMade = false;
    for (const richtext::EmojiRun& cluster : richtext::emojiClusterRuns(text)) {
        const int start = int(cluster.start);
        int stop = int(cluster.start + cluster.length);
        if (start < done)
            continue;
        addText(done, start);
        if (!cluster.inEmojiFontAlone) {
            if (!inEmojiFont)
                inEmojiFont = richtext::emojiFormat(QTextCharFormat(), font, false);
            formats.add(start, stop, *inEmojiFont);
            done = stop;
            continue;
        }
        // The joiner after a piece of a chain too long to be one picture goes with its stand-in.
        const bool joiner = stop < text.size() && text[stop] == richtext::pieceBreak && source[stop] == QChar(0x200D);
        const QString clusterText = source.mid(start, stop - start);
        const richtext::EmojiPicture picture = face.picture(clusterText);
        if (!standInMade) {
            standIn.setFontStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
            standIn.setForeground(Qt::transparent);
            standIn.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            standInMade = true;
        }
        QTextCharFormat spaced = standIn;
        spaced.setFontLetterSpacing(picture.advance - richtext::emojiStandInAdvance(font, false));
        stop += joiner;
        text[start] = richtext::emojiStandIn;
        for (int i = start + 1; i < stop; ++i)
            text[i] = richtext::emojiClusterRest;
        // The rest of the cluster is shaped with the stand-in, one glyph: spaced out once.
        formats.add(start, stop, spaced);
        laidOut.emoji.push_back({start, clusterText});
        done = stop;
    }
    addText(done, int(text.size()));
    laidOut.text = std::move(text);
    return laidOut;
}

} // namespace textviewer
