#pragma once

#include "LineRows.h"
#include "TextPlaces.h"

#include "richtext/gui/EmojiPicture.h"

#include <QFont>
#include <QHash>
#include <QPlainTextDocumentLayout>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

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
// lines end above it.
//
// Where each block of such a line stands at the current width (LineRows) is worked out for the
// whole line at once, from the advances of its characters measured once per block, without laying
// a block out: the edit counts each block's rows from it (its scroll bar, the place of a row far
// into the line), and a block is laid out only when it is asked for (shown, or holding the
// cursor), where these rows place it, whatever is laid out above it.
class TextDocumentLayout final : public QPlainTextDocumentLayout {
public:
    TextDocumentLayout(QTextDocument* document, const QFont& textFont, std::shared_ptr<const TextPlaces> places);
    ~TextDocumentLayout() override;

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Whether the last row of `block` is the first row of the block below: the text edit paints
    // that row only with the block below, and the end of this block on it only with this one.
    bool leavesLastRow(const QTextBlock& block) const;
    // While the document grows at its end, its last block is laid out on a row of its own, when
    // shown, not again for each piece of text it takes; and the edit hears of the document's size
    // once a turn of the event loop, not for each piece: each time, it lays out the blocks at the
    // end for its scroll bar.
    void setGrowing(bool growing);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override;
    void positionInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override;
    void drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject item, int position,
                          const QTextFormat& format) override;

private:
    struct Measure;
    // Whether `block` goes on with the line of the block above.
    bool continuesLine(const QTextBlock& block) const;
    // Where `block`, of a long line, stands at the current width.
    BlockRows rowsOf(const QTextBlock& block) const;
    // The rows of the long line that begins with block `first`, as far as it goes now, with each of
    // its blocks counting its rows for the edit.
    void workOutRows(int first) const;
    // The measure of a block of the long line that begins with block `lineFirst`.
    const Measure& measure(const QTextBlock& block, int lineFirst) const;
    // Lays `block` out: as the document's layout does, or, when it goes on with the line above,
    // where its rows place it, after the block above (with `layAbove`, laid out first when neither
    // is laid out yet).
    void lay(const QTextBlock& block, bool layAbove) const;
    // Notes the rows of a block, which the edit `counted`: its lines but a last one it leaves to the
    // block below.
    void countRows(const QTextBlock& block, int counted) const;
    // Notes the width the document's layout lays lines out at, from the lines of a block.
    void noteWidth(const QTextBlock& block) const;

    std::shared_ptr<richtext::EmojiFace> m_face;
    std::shared_ptr<const TextPlaces> m_places;
    bool m_growing = false;
    // While the document grows, the edit hears of its size once a turn of the event loop.
    QTimer m_sizeReport;
    mutable std::unique_ptr<CodePointWidths> m_widths;
    // The advances of graphemes in another font than the document's (emoji it lays out).
    mutable QHash<QString, Fixed> m_otherFontAdvances;
    mutable double m_available = 0;
    // The rows of each long line at m_rowsWidth, by the number of its first block.
    mutable Fixed m_rowsWidth = -1;
    mutable std::map<int, std::vector<BlockRows>> m_lines;
};

} // namespace quillora
