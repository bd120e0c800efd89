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

// The label's shape filled with its base colour: the back copy of the label.
QImage filledShape(const QImage& shape, const QColor& color)
{
    QImage image = shape;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), shape.deviceIndependentSize()), color);
    return image;
}

// Qt's own product of a premultiplied colour and an alpha, so that a shape filled column by column
// comes out as the same shape filled with the gradient in the source-in mode.
QRgb byteMul(QRgb color, uint alpha)
{
    uint t = (color & 0xff00ff) * alpha;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    color = ((color >> 8) & 0xff00ff) * alpha;
    color = (color + ((color >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return color | t;
}

// `area` of `shape`, in its pixels, filled with one colour per column, the shape's alpha kept.
void fillByColumn(QImage& into, const QImage& shape, const QRgb* colors, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(into.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            // Most of a shape is clear or solid, where the product is known.
            const uint alpha = qAlpha(from[x]);
            to[x] = alpha == 0 ? 0 : alpha == 255 ? colors[x] : byteMul(colors[x], alpha);
        }
    }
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

FeedbackButtonView::Masks& FeedbackButtonView::masks(qreal ratio, bool dark)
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
    m_masks.base = filledShape(shape, dark ? Qt::white : Qt::black);
    m_masks.front = shape.copy();
    m_masks.stroke = QImage(border.size(), QImage::Format_ARGB32_Premultiplied);
    m_masks.stroke.setDevicePixelRatio(ratio);
    m_masks.stroke.fill(Qt::transparent);
    m_masks.gradients = QImage(std::max(shape.width(), border.width()), 2, QImage::Format_ARGB32_Premultiplied);
    // The ring in the border's pixels, whole pixels covering it.
    m_masks.ring.clear();
    for (const QRect& rect : measures.border)
        m_masks.ring.push_back(QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect() & border.rect());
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
    Masks& masks = this->masks(devicePixelRatioF(), dark);
    const QColor base = dark ? Qt::white : Qt::black;
    const QLinearGradient textGradient = glimmerGradient(QRectF(QPointF(0, 0), QSizeF(measures.labelSize)), m_phase,
                                                         withAlpha(base, dark ? 0.15 : 0.2), bandColor(dark));
    const QLinearGradient stroke =
        glimmerGradient(QRectF(rect()), m_phase, withAlpha(base, dark ? 0.2 : 0.25), bandColor(dark));

    // Both gradients run across, so a pixel's colour is its column's: each is computed once
    // along a row, then laid on the masks made once, column by column. Filling the masks with
    // the gradients would compute it again for every pixel, and stroking the rounded border with
    // a gradient pen would rasterise its path again, in spans enough to be spread over threads.
    {
        QPainter rows(&masks.gradients);
        rows.setCompositionMode(QPainter::CompositionMode_Source);
        rows.scale(masks.ratio, 1);
        const qreal across = qreal(masks.gradients.width()) / masks.ratio;
        rows.fillRect(QRectF(0, 0, across, 1), textGradient);
        rows.fillRect(QRectF(0, 1, across, 1), stroke);
    }
    const auto* textColors = reinterpret_cast<const QRgb*>(masks.gradients.constScanLine(0));
    const auto* strokeColors = reinterpret_cast<const QRgb*>(masks.gradients.constScanLine(1));
    fillByColumn(masks.front, masks.label, textColors, masks.front.rect());
    for (const QRect& rect : masks.ring)
        fillByColumn(masks.stroke, masks.border, strokeColors, rect);

    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    painter.drawImage(measures.labelRect.topLeft(), masks.base);
    painter.drawImage(measures.labelRect.topLeft(), masks.front);
    // Clear but on its ring; and the painter is clipped to what this frame repaints.
    painter.drawImage(QPointF(0, 0), masks.stroke);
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
