/*
 * Draws a focus outline over a target widget's edge while that widget has keyboard focus, as a
 * child widget of the target rather than inside the target's own painting. An event filter on the
 * target calls follow() on focus changes, resizes and new children; follow() hides the ring when
 * focus is gone, and otherwise matches the target's rect, masks to an edge band, raises and shows
 * it. Mouse clicks pass through to the target. The static paint() draws the strokes and can be
 * called with any painter, area and palette.
 */
#include "window/FocusRing.h"

#include "window/SymbolIcons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillora {

FocusRing* FocusRing::attach(QWidget* target, qreal cornerRadius)
{
    return new FocusRing(target, cornerRadius);
}

FocusRing::FocusRing(QWidget* target, qreal cornerRadius)
    : QWidget(target)
    , m_target(target)
    , m_cornerRadius(cornerRadius)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // The filter is installed before the first follow(), so a target that already has focus shows
    // the ring at once, and later changes keep it in step.
    target->installEventFilter(this);
    follow();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        // follow() raises the ring again, so it stays above the new child.
        case QEvent::ChildAdded: // a child made later would lie over the ring
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow()
{
    if (!m_target->hasFocus()) {
        hide();
        return;
    }
    const QRect area = m_target->rect();
    if (geometry() != area) {
        setGeometry(area);
        // The mask keeps only a band `reach` wide along the edges, so the target's inside stays
        // visible and takes no paint. The mask is reset only when the geometry changes.
        setMask(QRegion(area) - QRegion(area.adjusted(reach, reach, -reach, -reach)));
    }
    raise();
    show();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_cornerRadius, palette());
}

void FocusRing::paint(QPainter& painter, const QRectF& area, qreal cornerRadius, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const auto stroke = [&](qreal inset, qreal penWidth, const QColor& colour) {
        QPainterPath ring;
        // Each stroke's radius shrinks by its inset so both strokes stay concentric, and it is
        // clamped at 0. For example, cornerRadius 6 and inset 1 give a radius of 6.
        const qreal radius = std::max(0.0, cornerRadius - inset + 1);
        ring.addRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius, radius);
        painter.setPen(QPen(colour, penWidth));
        painter.drawPath(ring);
    };
    // This stroke is centred half its width in, so the whole pen falls inside the area.
    stroke(strokeWidth / 2.0, strokeWidth, WindowColors::accent(palette));
    // A line of the base colour inside it, so that the ring shows on the accent colour too (a
    // button on a selected row).
    stroke(strokeWidth + 0.5, 1, palette.color(QPalette::Base));
    painter.restore();
}

} // namespace quillora
