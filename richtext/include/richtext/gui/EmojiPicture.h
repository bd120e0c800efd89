#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QChar>
#include <QStringView>

#include <memory>

class QPainter;

namespace richtext {

// Laying out an emoji in the colour emoji font costs a hundred times what a letter costs: Qt
// decodes the emoji's colour bitmap whenever it measures it, on every layout of the text that
// holds it (and QTextDocument's blocks are shaped again on every paint). Text views lay out a
// stand-in of the emoji's advance instead, and draw the emoji over it from its picture: the
// glyphs of the cluster, shaped once per cluster and size. Drawing glyphs already shaped is cheap:
// the paint engine keeps the colour bitmaps it drew.

// What a layout holds for the units of an emoji cluster after the first, behind the character
// that stands for the cluster: variation selector 1, an invisible mark without advance (no
// variation of those characters is asked for) that joins the character before it. The layout's
// characters stay the text's one for one, no cursor stands inside the cluster, a shaper takes the
// whole as one cluster, and lines break around it as around the character it joins (the combining
// grapheme joiner, say, would glue it to its neighbours).
inline constexpr QChar emojiClusterRest(0xFE00);

// What a layout holds for the first unit of such a cluster: 〓, a symbol that lines break around
// as they break around emoji, laid out in the text's font without fallback (whether that font has
// it or not), clear, and spaced out to the emoji's advance.
inline constexpr QChar emojiStandIn(0x3013);

// The stand-in's advance in `font` without fallback, as a layout measures it (with or without the
// font's design metrics); kept for the fonts of a thread used lately.
double emojiStandInAdvance(const QFont& font, bool designMetrics);

// An emoji cluster as the colour emoji font draws it at one size.
struct EmojiPicture {
    double advance = 0;
    double ascent = 0;
    double descent = 0;
    QList<QGlyphRun> glyphs; // positioned from the left end of the baseline
};

// The colour emoji font at the size of one text font (richtext::emojiFont for a run drawn in it
// alone), with the pictures of the clusters drawn in it lately. One per font and thread, shared
// by the texts of that font: use it on the thread that asked for it.
class EmojiFace {
public:
    // The face for emoji in text of `textFont`.
    static std::shared_ptr<EmojiFace> forTextFont(const QFont& textFont);

    explicit EmojiFace(QFont font);
    ~EmojiFace();
    EmojiFace(const EmojiFace&) = delete;
    EmojiFace& operator=(const EmojiFace&) = delete;

    const QFont& font() const;
    // The picture of a cluster that the colour font draws alone (EmojiRun::inEmojiFontAlone).
    EmojiPicture picture(QStringView cluster);

    // How many pictures a face keeps: far more than a screen shows, and a few hundred bytes each.
    static constexpr std::size_t capacity = 2048;

private:
    struct Pictures;
    std::unique_ptr<Pictures> m_pictures;
};

// Draws a picture with the left end of its baseline at `origin`.
void drawEmojiPicture(QPainter& painter, const QPointF& origin, const EmojiPicture& picture);

} // namespace richtext
