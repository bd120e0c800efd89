#include "richtext/gui/EmojiPicture.h"

#include "richtext/gui/EmojiFont.h"

#include <QHashFunctions>
#include <QPainter>
#include <QTextLayout>

#include <list>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace richtext {

namespace {

// Lets the index be searched with the caller's view without building a QString.
struct ViewHash {
    std::size_t operator()(QStringView view) const { return qHash(view); }
};

// The cluster laid out alone in the face's font, as a text lays it out.
EmojiPicture shaped(QStringView cluster, const QFont& font)
{
    QTextLayout layout(cluster.toString(), font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A width far beyond any cluster keeps the whole cluster on one line, so the line's natural
    // width is its advance.
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    EmojiPicture picture;
    if (!line.isValid())
        return picture;
    picture.advance = line.naturalTextWidth();
    picture.ascent = line.ascent();
    picture.descent = line.descent();
    picture.glyphs = layout.glyphRuns();
    // The line starts at y 0, so glyphs sit with the baseline at the ascent. Subtracting it puts
    // them relative to the baseline, as drawEmojiPicture expects: with an ascent of 12, a glyph at
    // y 12 moves to y 0.
    for (QGlyphRun& run : picture.glyphs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position.ry() -= line.ascent();
        run.setPositions(positions);
    }
    return picture;
}

} // namespace

struct EmojiFace::Pictures {
    struct Entry {
        QString cluster;
        EmojiPicture picture;
    };
    QFont font;
    std::list<Entry> entries; // the most recently used first
    // Keyed by views of the entries' own clusters, which stay where they are while listed.
    std::unordered_map<QStringView, std::list<Entry>::iterator, ViewHash> index;
};

EmojiFace::EmojiFace(QFont font)
    : m_pictures(std::make_unique<Pictures>())
{
    m_pictures->font = std::move(font);
}

EmojiFace::~EmojiFace() = default;

const QFont& EmojiFace::font() const
{
    return m_pictures->font;
}

std::shared_ptr<EmojiFace> EmojiFace::forTextFont(const QFont& textFont)
{
    // A document has a handful of text fonts; the faces of fonts no text uses any more go.
    thread_local std::vector<std::weak_ptr<EmojiFace>> faces;
    // Faces are keyed by the emoji font, so text fonts that turn into the same emoji font share
    // one face.
    const QFont font = emojiFont(textFont, true);
    std::erase_if(faces, [](const std::weak_ptr<EmojiFace>& face) { return face.expired(); });
    for (const std::weak_ptr<EmojiFace>& known : faces) {
        std::shared_ptr<EmojiFace> face = known.lock();
        if (face && face->font() == font)
            return face;
    }
    auto face = std::make_shared<EmojiFace>(font);
    faces.push_back(face);
    return face;
}

EmojiPicture EmojiFace::picture(QStringView cluster)
{
    Pictures& p = *m_pictures;
    if (const auto found = p.index.find(cluster); found != p.index.end()) {
        // Splicing moves the node without moving its string, so the index's view keys stay valid.
        p.entries.splice(p.entries.begin(), p.entries, found->second);
        return found->second->picture;
    }
    p.entries.push_front({cluster.toString(), shaped(cluster, p.font)});
    // The key views the stored copy, not the caller's view, which need not outlive this call.
    p.index.emplace(QStringView(p.entries.front().cluster), p.entries.begin());
    if (p.entries.size() > capacity) {
        // The key is erased before pop_back because it views the string of the entry being
        // dropped.
        p.index.erase(QStringView(p.entries.back().cluster));
        p.entries.pop_back();
    }
    return p.entries.front().picture;
}

void drawEmojiPicture(QPainter& painter, const QPointF& origin, const EmojiPicture& picture)
{
    for (const QGlyphRun& run : picture.glyphs)
        painter.drawGlyphRun(origin, run);
}

double emojiStandInAdvance(const QFont& font, bool designMetrics)
{
    QFont alone = font;
    alone.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    thread_local std::vector<std::tuple<QFont, bool, double>> known; // the most recent last
    for (auto it = known.rbegin(); it != known.rend(); ++it) {
        if (std::get<0>(*it) == alone && std::get<1>(*it) == designMetrics)
            return std::get<2>(*it);
    }
    // At 64 entries the oldest goes, so the 65th font evicts the first.
    if (known.size() >= 64)
        known.erase(known.begin());
    QTextLayout layout(QString(emojiStandIn), alone);
    QTextOption option;
    option.setUseDesignMetrics(designMetrics);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    known.emplace_back(alone, designMetrics, line.naturalTextWidth());
    return std::get<2>(known.back());
}

} // namespace richtext
