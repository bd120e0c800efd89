#pragma once

#include "TextPlaces.h"

#include "richtext/gui/EmojiPicture.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QTimer>

#include <memory>
#include <set>

namespace quillora {

// An emoji the colour font draws alone goes into the text viewer's document as an object, the
// object replacement character followed by richtext::emojiClusterRest for the rest of its
// cluster, in a format of this object type holding the cluster (emojiCluster): the document's
// layout gives it the emoji's advance and draws its picture (richtext::EmojiPicture). The
// document's blocks are shaped again on every paint: an emoji laid out in the colour font would
// have its bitmap decoded each time.
inline constexpr int emojiObject = QTextFormat::UserObject + 1;
inline constexpr int emojiCluster = QTextFormat::UserProperty + 1;

// The layout of the text viewer's document: emoji as objects, and a line too long to lay out at
// once, which the document holds as several blocks (TextPlaces::cuts), laid out as one wrapped
// line. A block that goes on with the line of the block above begins its first line where the
// last line of that one ends, on the same row, when what it begins with fits there as it would
// in the line laid out whole; the block above then leaves that row to it: its height and its
// lines end above it. Each such block needs the one above laid out: one far into a line not laid
// out above it (the end of the document the edit measures for its scroll bar, the first block
// shown far down a long line after a resize or a new version of the file) is laid out on a row of
// its own at first (the rows it shows are full: it only leaves the last row of the block above,
// which is not shown, short) and, once shown, again when the blocks above it are laid out, a
// block per turn of the event loop.
class TextDocumentLayout final : public QPlainTextDocumentLayout {
public:
    TextDocumentLayout(QTextDocument* document, const QFont& textFont, std::shared_ptr<const TextPlaces> places);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Whether the last row of `block` is the first row of the block below: the text edit paints
    // that row only with the block below, and the end of this block on it only with this one.
    bool leavesLastRow(const QTextBlock& block) const;
    // A block shown: laid out after a block on a row of its own for want of the blocks above, it
    // takes its place once they are laid out.
    void settleShown(const QTextBlock& block) const;
    // While the document grows at its end, its last block is laid out on a row of its own, not
    // again for each piece of text it takes.
    void setGrowing(bool growing);

protected:
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override;
    void positionInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override;
    void drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject item, int position,
                          const QTextFormat& format) override;

private:
    // Whether `block` goes on with the line of the block above.
    bool continuesLine(const QTextBlock& block) const;
    // Lays `block` out, as the rest of the line above when it is, laying out for it the blocks
    // above until the deadline.
    void lay(const QTextBlock& block, QDeadlineTimer deadline) const;
    void continueLine(const QTextBlock& block, QDeadlineTimer deadline) const;
    // Notes the rows of a block: its lines but a last one it leaves to the block below.
    void countRows(const QTextBlock& block) const;
    // Whether a block is laid out as its whole line lays it out: it begins the line, or goes on
    // from a block so laid out (or from a line separator, after which a row begins anyway).
    bool laidOutExactly(const QTextBlock& block) const;
    void settle();

    std::shared_ptr<richtext::EmojiFace> m_face;
    std::shared_ptr<const TextPlaces> m_places;
    bool m_growing = false;
    // Blocks shown not laid out as their whole line lays them out, for want of the blocks above,
    // by number.
    mutable std::set<int> m_waiting;
    mutable QTimer m_settling;
};

} // namespace quillora
