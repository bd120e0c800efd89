#include "TextDocumentLayout.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillora {

// A block's measure, and the first block of its long line.
struct TextDocumentLayout::Measure final : QTextBlockUserData {
    BlockMeasure measure;
    int lineFirst = 0;
};

namespace {

// The height a line takes, as the document's layout counts it.
double lineHeight(const QTextLine& line)
{
    return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
}

// Where the last line of a block laid out ends.
double lineEnd(const QTextBlock& block)
{
    const QTextLayout* layout = block.layout();
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return last.x() + last.naturalTextWidth();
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
    m_sizeReport.setSingleShot(true);
    m_sizeReport.setInterval(0);
    connect(&m_sizeReport, &QTimer::timeout, this, [this] { emit documentSizeChanged(documentSize()); });
}

TextDocumentLayout::~TextDocumentLayout() = default;

bool TextDocumentLayout::continuesLine(const QTextBlock& block) const
{
    return m_places && block.previous().isValid() && m_places->isCut(block.position() - 1)
        && !(m_growing && !block.next().isValid());
}

void TextDocumentLayout::setGrowing(bool growing)
{
    if (!std::exchange(m_growing, growing) || growing)
        return;
    m_sizeReport.stop();
    requestUpdate();
    emit documentSizeChanged(documentSize());
}

void TextDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (!m_growing)
        return QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    QTextBlock last = document()->lastBlock();
    if (document()->findBlock(from) == last) {
        last.clearLayout(); // laid out when shown
    } else {
        const QSignalBlocker quiet(this);
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
    requestUpdate();
    m_sizeReport.start();
}

void TextDocumentLayout::noteWidth(const QTextBlock& block) const
{
    // The document's layout lays every line of a block out at its width (this layout the first
    // line of a block that goes on with the line above narrower, after that line).
    const QTextLayout* layout = block.layout();
    const int lines = layout->lineCount();
    if (lines > 1 || (lines == 1 && layout->lineAt(0).x() == document()->documentMargin()))
        m_available = layout->lineAt(lines - 1).width();
}

const TextDocumentLayout::Measure& TextDocumentLayout::measure(const QTextBlock& block, int lineFirst) const
{
    if (const auto* measured = static_cast<const Measure*>(block.userData()))
        return *measured;
    if (!m_widths)
        m_widths = std::make_unique<CodePointWidths>(document()->defaultFont());
    // Where the objects and the text in another font stand.
    OtherPlacements others;
    std::vector<QFont> fonts; // of others.otherFont
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        const int start = fragment.position() - block.position();
        if (format.objectType() == emojiObject) {
            const Fixed advance = toFixed(m_face->picture(format.stringProperty(emojiCluster)).advance);
            const QString text = fragment.text();
            for (int i = 0; i < text.size(); ++i) {
                if (text[i] == QChar::ObjectReplacementCharacter)
                    others.objects.emplace_back(start + i, advance);
            }
        } else if (format.hasProperty(QTextFormat::FontFamilies)) {
            others.otherFont.emplace_back(start, start + fragment.length());
            fonts.push_back(format.font().resolve(document()->defaultFont()));
        }
    }
    const QString text = block.text();
    others.otherFontAdvance = [&](int start, int end) {
        const auto in = std::partition_point(others.otherFont.begin(), others.otherFont.end(),
                                             [start](const std::pair<int, int>& range) { return range.second <= start; });
        const QFont& font = fonts[std::size_t(in - others.otherFont.begin())];
        const QString grapheme = text.mid(start, end - start);
        const QString key = font.key() + u'\n' + grapheme;
        auto known = m_otherFontAdvances.find(key);
        if (known == m_otherFontAdvances.end())
            known = m_otherFontAdvances.insert(key, toFixed(QFontMetricsF(font).horizontalAdvance(grapheme)));
        return *known;
    };
    auto* measured = new Measure;
    measured->measure = measureBlock(text, *m_widths, others);
    measured->lineFirst = lineFirst;
    QTextBlock(block).setUserData(measured);
    return *measured;
}

BlockRows TextDocumentLayout::rowsOf(const QTextBlock& block) const
{
    const Fixed width = toFixed(m_available);
    if (width != m_rowsWidth) {
        m_lines.clear();
        m_rowsWidth = width;
    }
    // The first block of the line, from the nearest block measured already.
    QTextBlock first = block;
    const auto* measured = static_cast<const Measure*>(first.userData());
    while (!measured && continuesLine(first)) {
        first = first.previous();
        measured = static_cast<const Measure*>(first.userData());
    }
    const int firstNumber = measured ? measured->lineFirst : first.blockNumber();
    const std::size_t index = std::size_t(block.blockNumber() - firstNumber);
    auto line = m_lines.find(firstNumber);
    if (line == m_lines.end() || index >= line->second.size()) {
        workOutRows(firstNumber);
        line = m_lines.find(firstNumber);
    }
    return index < line->second.size() ? line->second[index] : BlockRows{};
}

void TextDocumentLayout::workOutRows(int first) const
{
    std::vector<BlockRows>& rows = m_lines[first];
    // From the last block worked out: whether the one below joins it is new.
    const std::size_t from = rows.empty() ? 0 : rows.size() - 1;
    const Fixed tabStop = toFixed(document()->defaultTextOption().tabStopDistance());
    QTextBlock block = document()->findBlockByNumber(first + int(rows.size()));
    const BlockMeasure* above = rows.empty() ? nullptr : &measure(block.previous(), first).measure;
    for (; block.isValid() && (rows.empty() || continuesLine(block)); block = block.next()) {
        const BlockMeasure& measured = measure(block, first).measure;
        const BlockRows next = rowsOfBlock(measured, above, rows.empty() ? nullptr : &rows.back(), m_rowsWidth, tabStop);
        rows.push_back(next);
        above = &measured;
    }
    // The edit counts the rows of each block: those it lays out once it is laid out, else those it
    // will, but for a last one it leaves to the block below.
    bool counted = false;
    block = document()->findBlockByNumber(first + int(from));
    for (std::size_t k = from; k < rows.size() && block.isValid(); ++k, block = block.next()) {
        const int lines = block.layout()->lineCount() ? block.layout()->lineCount() : rows[k].lines;
        const int count = lines - (k + 1 < rows.size() && rows[k + 1].joined ? 1 : 0);
        if (block.lineCount() != count) {
            block.setLineCount(count);
            counted = true;
        }
    }
    if (counted)
        emit const_cast<TextDocumentLayout*>(this)->documentSizeChanged(documentSize());
}

bool TextDocumentLayout::leavesLastRow(const QTextBlock& block) const
{
    const QTextBlock next = block.next();
    return next.isValid() && continuesLine(next) && rowsOf(next).joined;
}

QRectF TextDocumentLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!m_places || m_places->cuts.empty() || !block.isValid() || !block.isVisible())
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    lay(block, true);
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (leavesLastRow(block)) {
        const QTextLayout* layout = block.layout();
        rect.setHeight(layout->lineAt(layout->lineCount() - 1).y());
    }
    return rect;
}

void TextDocumentLayout::lay(const QTextBlock& block, bool layAbove) const
{
    QTextLayout* layout = block.layout();
    const int counted = block.lineCount();
    const bool anew = !layout->lineCount();
    if (anew) {
        // The edit hears of the block's rows once they are counted below, and only when they are
        // not what it counted already (the rows of a long line are counted before it is laid out):
        // each time, it lays out the blocks at the end for its scroll bar.
        const QSignalBlocker quiet(const_cast<TextDocumentLayout*>(this));
        ensureBlockLayout(block);
    }
    noteWidth(block);
    if (continuesLine(block)) {
        const BlockRows rows = rowsOf(block);
        const double margin = document()->documentMargin();
        double indent = 0;
        if (rows.joined) {
            // After the block above as it is laid out (laid out first for a block laid out anew),
            // so that the two meet where they are shown together; else where its rows place it:
            // the same, but for text whose advances its measure misjudges.
            const QTextBlock above = block.previous();
            if (layAbove && anew && !above.layout()->lineCount())
                lay(above, false);
            indent = above.layout()->lineCount() ? lineEnd(above) - margin : toPixels(rows.indent);
        }
        const QTextLine first = layout->lineAt(0);
        if (first.x() != margin + indent || first.width() != m_available - indent) {
            layout->beginLayout();
            QTextLine line = layout->createLine();
            line.setLeadingIncluded(true);
            line.setLineWidth(m_available - indent);
            line.setPosition(QPointF(margin + indent, 0));
            layLines(*layout, m_available, margin, lineHeight(line));
            layout->endLayout();
        }
    }
    countRows(block, counted);
}

void TextDocumentLayout::countRows(const QTextBlock& block, int counted) const
{
    // The edit scrolls by the rows blocks count: a row shared with the block below is that one's.
    const int rows = block.layout()->lineCount() - (leavesLastRow(block) ? 1 : 0);
    QTextBlock(block).setLineCount(rows);
    if (rows != counted)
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
