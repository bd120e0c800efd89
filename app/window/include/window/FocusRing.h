#pragma once

#include <QWidget>

class QPainter;

namespace quillora {

// A ring in the accent colour just inside a widget's edges while the widget has the keyboard
// focus: for the panes and controls whose own look does not show it. It lies over the widget
// and its children, takes no input, and covers only the ring, so what the widget paints
// beneath it (a caret, a scroll) does not repaint it.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int strokeWidth = 2;
    // The band inside the target's edges that the ring covers: the stroke and its smoothed edge.
    static constexpr int reach = strokeWidth + 1;

    // Puts a ring on `target`, owned by it; `cornerRadius` follows the target's own corners.
    static FocusRing* attach(QWidget* target, qreal cornerRadius = 4);
    // Paints the ring just inside `area`: for a widget that draws the ring of a part of itself.
    static void paint(QPainter& painter, const QRectF& area, qreal cornerRadius, const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusRing(QWidget* target, qreal cornerRadius);
    void follow();

    QWidget* m_target;
    qreal m_cornerRadius;
};

} // namespace quillora
