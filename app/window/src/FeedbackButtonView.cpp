#include "window/FeedbackButtonView.h"

#include "window/SymbolIcons.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace quillora {
namespace {

constexpr int paddingX = 14;
constexpr int paddingY = 8;
constexpr int iconSpacing = 6;
constexpr int cornerRadius = 8;
constexpr int glimmerMilliseconds = 6000;
// The band moves by this share of the label's width from frame to frame, about 11 pixels: its
// colours change gently over 1.5 widths, so each step is slight, however fast the band goes.
constexpr qreal phaseStep = 1.0 / 12;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Edge colour at 0 and 1, the middle colour at 0.5, running from (phase - 3) to phase widths
// of `area`; beyond that span the nearer edge colour goes on.
QLinearGradient glimmerGradient(const QRectF& area, qreal phase, const QColor& edge, const QColor& middle)
{
    QLinearGradient gradient(area.left() + (phase - 3) * area.width(), 0, area.left() + phase * area.width(), 0);
    gradient.setColorAt(0, edge);
    gradient.setColorAt(0.5, middle);
    gradient.setColorAt(1, edge);
    return gradient;
}

QColor bandColor(bool dark)
{
    return dark ? QColor(10, 132, 255) : QColor(50, 173, 230); // blue in the dark, cyan in the light
}

// The label's shape (the back copy fills it with the base colour, the front one with the
// gradient, so the band shows only inside the glyphs).
QImage filledShape(const QImage& shape, const QRegion& area, const QBrush& brush)
{
    QImage image = shape;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    for (const QRect& rect : area)
        painter.fillRect(rect, brush);
    return image;
}

// The sweep eases in and out: the phase runs from -1 to 4 along this curve over the period.
QEasingCurve glimmerEasing()
{
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return easeInOut;
}

// One frame for each step of the band while it overlaps the label (phase 0 to 4: at -1 to 0
// the label shows the edge colour, as it does at 4); the last frame, at 4, ends the period.
} // namespace

std::vector<qreal> FeedbackButtonView::sweepPhases()
{
    std::vector<qreal> phases;
    for (int step = 1; step * phaseStep <= 4; ++step)
        phases.push_back(step * phaseStep);
    return phases;
}

namespace {

std::vector<double> glimmerTimes(const std::vector<qreal>& phases)
{
    const QEasingCurve easing = glimmerEasing();
    std::vector<double> times;
    for (const qreal phase : phases) {
        // The curve rises monotonically: the progress at which it reaches the phase, by halving.
        const qreal wanted = (phase + 1) / 5;
        qreal low = 0, high = 1;
        for (int i = 0; i < 40; ++i) {
            const qreal middle = (low + high) / 2;
            (easing.valueForProgress(middle) < wanted ? low : high) = middle;
        }
        times.push_back(high * glimmerMilliseconds);
    }
    return times;
}

} // namespace

FeedbackButtonView::FeedbackButtonView(QWidget* parent)
    : QAbstractButton(parent)
    , m_phases(sweepPhases())
    , m_glimmer(glimmerTimes(m_phases), [this](std::size_t frame) { setGlimmerPhase(m_phases[frame]); })
{
    setText(title());
    setAccessibleName(title());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // It stands on the window's background and fills it in itself: a frame of the sweep then
    // repaints the button alone, not the sidebar and window beneath it.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

void FeedbackButtonView::setGlimmerPhase(qreal phase)
{
    m_phase = phase;
    // Only the label and the border change. A frame is drawn at once: posting an update would
    // wake the event loop a second time for each.
    repaint(measures().changing);
}

const FeedbackButtonView::Measures& FeedbackButtonView::measures() const
{
    // Measured once per font and size: a frame of the sweep must not shape the title again.
    if (!m_measures.labelSize.isValid()) {
        const QFontMetrics metrics(font());
        const int icon = metrics.height();
        m_measures.labelSize = {icon + iconSpacing + metrics.horizontalAdvance(text()), metrics.height()};
        m_measures.size = QSize();
    }
    if (m_measures.size != size()) {
        const QSize label = m_measures.labelSize;
        m_measures.size = size();
        m_measures.labelRect = {QPoint((width() - label.width()) / 2, (height() - label.height()) / 2), label};
        m_measures.border = QRegion(rect()) - QRegion(rect().adjusted(borderReach, borderReach, -borderReach, -borderReach));
        m_measures.changing = m_measures.border + m_measures.labelRect;
    }
    return m_measures;
}

QSize FeedbackButtonView::sizeHint() const
{
    return measures().labelSize + QSize(2 * paddingX, 2 * paddingY);
}

const FeedbackButtonView::Masks& FeedbackButtonView::masks(qreal ratio, bool dark)
{
    const Measures& measures = this->measures();
    if (!m_masks.label.isNull() && m_masks.size == size() && m_masks.labelSize == measures.labelSize
        && m_masks.ratio == ratio && m_masks.dark == dark)
        return m_masks;
    const QSize label = measures.labelSize;
    QImage shape(label * ratio, QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(QRect(0, 0, label.height(), label.height()),
                           symbolPixmap(QStringLiteral("lightbulb"), Qt::black, label.height(), ratio));
        painter.setFont(font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(label.height() + iconSpacing, 0, label.width(), label.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    // The border, stroked inside the button's rounded rectangle.
    QImage border(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    border.setDevicePixelRatio(ratio);
    border.fill(Qt::transparent);
    {
        QPainter painter(&border);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPath(path);
    }
    m_masks.base = filledShape(shape, QRect(QPoint(0, 0), label), dark ? Qt::white : Qt::black);
    m_masks.label = std::move(shape);
    m_masks.border = std::move(border);
    m_masks.size = size();
    m_masks.labelSize = label;
    m_masks.ratio = ratio;
    m_masks.dark = dark;
    return m_masks;
}

void FeedbackButtonView::paintEvent(QPaintEvent*)
{
    const bool dark = WindowColors::isDark(palette());
    const Measures& measures = this->measures();
    const Masks& masks = this->masks(devicePixelRatioF(), dark);
    const QColor base = dark ? Qt::white : Qt::black;
    const QLinearGradient textGradient = glimmerGradient(QRectF(QPointF(0, 0), QSizeF(measures.labelSize)), m_phase,
                                                         withAlpha(base, dark ? 0.15 : 0.2), bandColor(dark));
    const QLinearGradient stroke =
        glimmerGradient(QRectF(rect()), m_phase, withAlpha(base, dark ? 0.2 : 0.25), bandColor(dark));

    // Each frame only fills the masks made once: stroking the rounded border with a gradient
    // pen would rasterise its path again, in spans enough to be spread over threads.
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    painter.drawImage(measures.labelRect.topLeft(), masks.base);
    painter.drawImage(measures.labelRect.topLeft(), filledShape(masks.label, QRect(QPoint(0, 0), measures.labelSize), textGradient));
    // The border's mask is empty inside its ring: the gradient is computed on the ring alone.
    painter.drawImage(QPoint(0, 0), filledShape(masks.border, measures.border, stroke));
}

void FeedbackButtonView::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measures = {};
        m_masks = {};
        updateGeometry();
    }
}

void FeedbackButtonView::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // The window's exposure tells when it is minimised or covered.
    if (QWindow* window = this->window()->windowHandle(); window && window != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        window->installEventFilter(this);
        m_watchedWindow = window;
    }
    followVisibility();
}

void FeedbackButtonView::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    followVisibility();
}

bool FeedbackButtonView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Expose)
        QMetaObject::invokeMethod(this, &FeedbackButtonView::followVisibility, Qt::QueuedConnection);
    return QAbstractButton::eventFilter(watched, event);
}

// The sweep runs while the button can be seen, and otherwise waits where it is.
void FeedbackButtonView::followVisibility()
{
    const bool seen = isVisible() && m_watchedWindow && m_watchedWindow->isExposed();
    if (!seen)
        m_glimmer.pause();
    else if (m_glimmer.state() == platform::FrameLoop::State::paused)
        m_glimmer.resume();
    else if (m_glimmer.state() == platform::FrameLoop::State::stopped)
        m_glimmer.start();
}

} // namespace quillora
