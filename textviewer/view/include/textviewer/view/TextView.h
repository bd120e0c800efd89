#pragma once

#include "textviewer/LineIndexedText.h"
#include "textviewer/TextColours.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace textviewer {

class TextRows;

// A text file's text, read-only and selectable, in the one font the view is made with, with 24
// pixels around it, lines wrapped at the view's width; highlighted colours where given. It lays out
// and paints only the rows in view (TextRows): its cost is set by what it shows, whether the text
// is one line or ten million. It scrolls by rows; the scroll bar counts the rows not laid out yet by
// estimate and settles as they are laid out. A new text starts at its top; a new version of the one
// shown keeps the place and the selection where the text before them is unchanged, and one that
// adds to its end only lays out what it adds; a view at the end stays at the end through any
// change.
//
// Places are byte offsets into the text (LineIndexedText); selection, copy and find read the text
// itself, whatever is laid out in its place.
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int margin = 24;

    explicit TextView(const QFont& font, QWidget* parent = nullptr);
    ~TextView() override;

    // Shows a text. Another text starts at its top with nothing selected. A new version of the one
    // shown, whose first `sameAsBefore` bytes are those of the text before, keeps what they keep: the
    // row at the top where it begins in them (else the same row of the same line, as far as the new
    // text goes, with its end at the bottom at most), the selection where it ends in them (else it
    // goes), and a view at the end follows it there.
    void setText(std::shared_ptr<const LineIndexedText> text, std::shared_ptr<const TextColours> colours,
                 std::optional<qsizetype> sameAsBefore);
    // The text shown grew at its end from `oldSize` bytes and `oldLines` lines.
    void textAppended(qsizetype oldSize, qsizetype oldLines);
    const LineIndexedText& text() const;
    const std::shared_ptr<const LineIndexedText>& sharedText() const { return m_text; }

    qsizetype anchor() const { return m_anchor; }
    qsizetype position() const { return m_position; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_position); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_position); }
    bool hasSelection() const { return m_anchor != m_position; }
    void setSelection(qsizetype anchor, qsizetype position);
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // Selects the next match of `needle` (ignoring case) after the selection, or the one before it,
    // round the end of the text, and shows it; false when there is none.
    bool find(const QString& needle, bool backwards);
    // Scrolls so that the row holding `offset` is in view.
    void ensureVisible(qsizetype offset);
    void scrollToTop();
    void scrollToEnd();
    // Whether the last row of the text is in view.
    bool isAtEnd() const;

    // The row at the top: a line and a row of it.
    qsizetype topLine() const;
    qsizetype topRow() const;
    // Rows of a line at the view's width, all of them: where each starts (byte offsets).
    std::vector<qsizetype> rowStartsOf(qsizetype line);
    // The rows the last paint drew, top down: where each starts and ends in the text, its top, and
    // the width of its text.
    struct DrawnRow {
        qsizetype line = 0;
        qsizetype row = 0;
        qsizetype start = 0;
        qsizetype end = 0;
        int top = 0;
        double width = 0;
    };
    const std::vector<DrawnRow>& drawnRows() const { return m_drawn; }
    // The rectangle of the place `offset` in the viewport as last drawn; empty when not drawn.
    QRect rectOf(qsizetype offset) const;
    // The byte offset at a point of the viewport, as last drawn.
    qsizetype offsetAt(const QPoint& point) const;
    // Lines and rows laid out and kept, and bytes held for rows (for tests and measuring).
    std::size_t keptLayouts() const;
    std::size_t rowMemoryUsage() const;
    // The width rows are laid out at.
    double rowWidth() const;

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    struct Place {
        qsizetype line = 0;
        qsizetype row = 0;
    };
    // Puts `place` at the top; a place the view keeps through a resize (`keepAnchor`) keeps the text
    // it keeps there.
    void setTop(Place place, bool keepAnchor = false);
    void updateScrollBar();
    // The place `count` rows above (below, when negative) `place`, counting laid-out rows.
    Place rowsAbove(Place place, qsizetype count);
    // Whether the rows from `place` to the end of the text fit above the bottom margin (as far as
    // they are laid out): a top at or below the one the end is shown from.
    bool endFitsBelow(Place place);
    // Puts `place` at the top, or, where that would leave room below the end, the end at the bottom.
    void setTopAtMost(Place place);
    // The place as far as the text goes: its line, and a row the line has.
    Place clamped(Place place);
    // Where the row at the top begins in the text.
    qsizetype topOffset();
    int pageRows() const;
    // Rows a page up or down moves by: those the last paint showed whole, less one.
    int shownRows() const;
    void applyWidth();
    // Shows the row that holds `offset` at the top (once its line's rows are laid out so far).
    void showAtTop(qsizetype offset);
    std::optional<Place> placeOfSoon(qsizetype offset, std::optional<qsizetype>& pending);
    // Drops the moves still to come: to the end, to an offset, or back to the text kept in view
    // while resizing.
    void forgetPendingMoves();
    void autoScroll();
    // Works out more rows of the long lines shown and of the last line, a slice at a time, so that
    // the scroll bar settles on their counts and the end is at hand.
    void settleRows();
    void selectWordAt(const QPoint& point);
    // Puts what the mouse selected where a middle click pastes it from, as X11 has it.
    void offerSelection() const;

    std::unique_ptr<TextRows> m_rows;
    std::shared_ptr<const LineIndexedText> m_text;
    Place m_top;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    bool m_settingBar = false;
    bool m_selecting = false;
    std::vector<DrawnRow> m_drawn;
    // Rows of long lines still to lay out for what is asked to be shown: a paint cut short, a
    // scroll to the end.
    QTimer m_finish;
    bool m_endPending = false;
    // Scrolled to the end since the last paint: text added before the next one is followed too.
    bool m_endUnpainted = false;
    std::optional<qsizetype> m_visiblePending;
    std::optional<qsizetype> m_topPending;
    QTimer m_settle;
    // The text at the top that resizes keep there, until the view is scrolled.
    std::optional<qsizetype> m_resizeAnchor;
    QTimer m_autoScroll;
    QPoint m_lastMouse;
};

} // namespace textviewer
