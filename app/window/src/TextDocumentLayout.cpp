#include "TextDocumentLayout.h"

#include <QDeadlineTimer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <optional>
#include <utility>

namespace quillora {

namespace {

// How long the blocks above one that goes on with their line are laid out for it at once; past
// that it is laid out on a row of its own until they are.
constexpr int laidOutAboveMilliseconds = 8;

// What a block that goes on with the line of the block above knows of how it was laid out.
struct Continuation final : QTextBlockUserData {
    double width = 0;           // the width there was for its lines
    double firstLineWidth = -1; // the width its first line was laid out at
    double rowEnd = 0;          // of the block above then (see rowEnd)
    bool joined = false;        // its first line is on the last row of the block above
    bool provisional = false;   // on a row of its own for want of the block above laid out
    bool exact = false;         // laid out as the whole line lays it out: so was the block above
};

Continuation& continuationOf(const QTextBlock& block)
{
    auto* continuation = static_cast<Continuation*>(block.userData());
    if (!continuation) {
        continuation = new Continuation;
        QTextBlock(block).setUserData(continuation);
    }
    return *continuation;
}

// A space or tab after which a line may break where the block above was cut; U+200B parts
// clusters too long to lay out whole.
bool breaksAfter(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0x200B);
}

// Where the last row of a block laid out ends, from the left margin.
double rowEnd(const QTextBlock& block, double margin)
{
    const QTextLayout* layout = block.layout();
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return last.x() - margin + last.naturalTextWidth();
}

// The height a line takes, as the document's layout counts it.
double lineHeight(const QTextLine& line)
{
    return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
}

// Lays the rest of a layout's lines out as the document's layout does, from a height.
void layLines(QTextLayout& layout, double width, double margin, double height)
{
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, height));
        height += lineHeight(line);
    }
}

} // namespace

TextDocumentLayout::TextDocumentLayout(QTextDocument* document, const QFont& textFont, std::shared_ptr<const TextPlaces> places)
    : QPlainTextDocumentLayout(document)
    , m_face(richtext::EmojiFace::forTextFont(textFont))
    , m_places(std::move(places))
{
    m_settling.setSingleShot(true);
    m_settling.setInterval(0);
    connect(&m_settling, &QTimer::timeout, this, &TextDocumentLayout::settle);
}

bool TextDocumentLayout::continuesLine(const QTextBlock& block) const
{
    return m_places && block.previous().isValid() && m_places->isCut(block.position() - 1)
        && !(m_growing && !block.next().isValid());
}

bool TextDocumentLayout::laidOutExactly(const QTextBlock& block) const
{
    if (!block.layout()->lineCount())
        return false;
    const auto* continuation = static_cast<const Continuation*>(block.userData());
    return !continuesLine(block) || (continuation && continuation->exact);
}

void TextDocumentLayout::settleShown(const QTextBlock& block) const
{
    if (!continuesLine(block) || laidOutExactly(block))
        return;
    m_waiting.insert(block.blockNumber());
    m_settling.start();
}

void TextDocumentLayout::settle()
{
    if (m_waiting.empty())
        return;
    const QTextBlock waiting = document()->findBlockByNumber(*m_waiting.begin());
    if (!waiting.isValid() || !continuesLine(waiting)) {
        m_waiting.erase(m_waiting.begin());
    } else {
        // The first block of its line, up from it, not laid out as the whole line lays it out,
        // laid out this turn.
        QTextBlock first = waiting;
        for (QTextBlock above = waiting; continuesLine(above);) {
            above = above.previous();
            if (!laidOutExactly(above))
                first = above;
        }
        blockBoundingRect(first);
        if (first == waiting && laidOutExactly(waiting)) {
            m_waiting.erase(waiting.blockNumber());
            requestUpdate();
        }
    }
    if (!m_waiting.empty())
        m_settling.start();
}

void TextDocumentLayout::setGrowing(bool growing)
{
    if (std::exchange(m_growing, growing) && !growing)
        requestUpdate();
}

bool TextDocumentLayout::leavesLastRow(const QTextBlock& block) const
{
    const QTextBlock next = block.next();
    if (!next.isValid() || !continuesLine(next))
        return false;
    lay(next, QDeadlineTimer(laidOutAboveMilliseconds));
    const auto* continuation = static_cast<const Continuation*>(next.userData());
    return continuation && continuation->joined;
}

QRectF TextDocumentLayout::blockBoundingRect(const QTextBlock& block) const
{
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!m_places || m_places->cuts.empty() || !block.isValid() || !block.isVisible())
        return rect;
    if (continuesLine(block)) {
        continueLine(block, QDeadlineTimer(laidOutAboveMilliseconds));
        rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    }
    if (leavesLastRow(block)) {
        const QTextLayout* layout = block.layout();
        rect.setHeight(layout->lineAt(layout->lineCount() - 1).y());
    }
    countRows(block);
    return rect;
}

void TextDocumentLayout::lay(const QTextBlock& block, QDeadlineTimer deadline) const
{
    if (!block.layout()->lineCount())
        ensureBlockLayout(block);
    if (continuesLine(block))
        continueLine(block, deadline);
}

void TextDocumentLayout::continueLine(const QTextBlock& block, QDeadlineTimer deadline) const
{
    QTextLayout* layout = block.layout();
    if (!layout->lineCount())
        ensureBlockLayout(block);
    Continuation& continuation = continuationOf(block);
    const QTextLine first = layout->lineAt(0);
    const double margin = document()->documentMargin();
    const QTextBlock above = block.previous();
    // A block that ends in a line separator has an empty last row, whatever its lines.
    const QChar aboveEnds = document()->characterAt(block.position() - 2);
    const bool emptyRowAbove = aboveEnds == QChar::LineSeparator;
    // Laid out as the rest of the line already (or as the document's layout lays it out, when that
    // is what it comes to), after the last row of the block above as it is.
    if (!first.isValid())
        return;
    if (!continuation.provisional && first.width() == continuation.firstLineWidth
        && (emptyRowAbove || !above.layout()->lineCount() || rowEnd(above, margin) == continuation.rowEnd)) {
        continuation.exact = emptyRowAbove || laidOutExactly(above);
        return;
    }
    // The width there is: that of every line but a first one laid out here.
    const double available = layout->lineCount() > 1 ? layout->lineAt(1).width()
        : first.width() == continuation.firstLineWidth ? continuation.width
                                                       : first.width();
    bool provisional = false;
    std::optional<double> indent;
    if (emptyRowAbove) {
        indent = 0.0;
    } else if (!above.layout()->lineCount() && deadline.hasExpired()) {
        provisional = true;
    } else {
        lay(above, deadline);
        indent = rowEnd(above, margin);
    }
    bool joined = indent.has_value();
    // The document's layout lays it out so when it begins on a row of its own or at the start of
    // one: it stands unless laid out here before.
    if (!joined || *indent == 0) {
        if (first.width() != available || first.x() != margin) {
            layout->beginLayout();
            layLines(*layout, available, margin, 0);
            layout->endLayout();
        }
    } else {
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max(0.0, available - *indent));
        // What the line laid out whole holds on that row: all that fits there, but for a word it
        // moves to the next row after the space the block above ends in.
        const QString text = block.text();
        const int end = line.textStart() + line.textLength();
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
        lines.setPosition(end);
        const bool fits = line.naturalTextWidth() <= available - *indent + 0.5;
        const bool wordKept = end >= text.size() || !breaksAfter(aboveEnds) || lines.isAtBoundary();
        joined = fits && wordKept;
        if (!joined)
            line.setLineWidth(available);
        line.setPosition(QPointF(margin + (joined ? *indent : 0), 0));
        layLines(*layout, available, margin, lineHeight(line));
        layout->endLayout();
    }
    continuation.width = available;
    continuation.firstLineWidth = layout->lineAt(0).width();
    continuation.rowEnd = indent.value_or(-1);
    continuation.joined = joined;
    continuation.provisional = provisional;
    continuation.exact = !provisional && (emptyRowAbove || laidOutExactly(above));
}

void TextDocumentLayout::countRows(const QTextBlock& block) const
{
    // The edit scrolls by the rows blocks count: a row shared with the block below is that one's.
    const int rows = block.layout()->lineCount() - (leavesLastRow(block) ? 1 : 0);
    if (block.lineCount() == rows)
        return;
    QTextBlock(block).setLineCount(rows);
    emit const_cast<TextDocumentLayout*>(this)->documentSizeChanged(documentSize());
}

void TextDocumentLayout::resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format)
{
    if (format.objectType() != emojiObject)
        return QPlainTextDocumentLayout::resizeInlineObject(item, position, format);
    const richtext::EmojiPicture picture = m_face->picture(format.stringProperty(emojiCluster));
    item.setWidth(picture.advance);
    item.setAscent(picture.ascent);
    item.setDescent(picture.descent);
}

void TextDocumentLayout::positionInlineObject(QTextInlineObject item, int position, const QTextFormat& format)
{
    if (format.objectType() != emojiObject)
        QPlainTextDocumentLayout::positionInlineObject(item, position, format);
}

void TextDocumentLayout::drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject item, int position,
                                          const QTextFormat& format)
{
    if (format.objectType() != emojiObject)
        return QPlainTextDocumentLayout::drawInlineObject(painter, rect, item, position, format);
    richtext::drawEmojiPicture(*painter, QPointF(rect.left(), rect.top() + item.ascent()),
                               m_face->picture(format.stringProperty(emojiCluster)));
}

} // namespace quillora
