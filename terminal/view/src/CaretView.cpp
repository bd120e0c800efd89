/*
 * Draws the text caret in a cell in its cursor style, and fades a blinking caret on the frame
 * clock the animations share. The blink's times and opacities are computed once into a static
 * table. The frame loop is given those times and, on each frame, copies that frame's opacity into
 * opacity_ and asks for an immediate repaint. setStyle goes through applyStyle, which stops the
 * loop, resets the opacity and restarts the loop only for a blinking style.
 */
#include "terminal/view/CaretView.h"

#include <platform/FrameLoop.h>

#include <QPainter>

#include <cmath>

namespace terminal {

namespace {

// One period: from opaque to clear in 0.7 s with an ease-in (opacity 1 - t², t the share of the
// half period gone), then back the same way, drawn at each tick of the frame clock that the
// animations share.
constexpr double halfPeriodMs = 700;

std::vector<CaretView::BlinkFrame> makeBlinkFrames()
{
    std::vector<CaretView::BlinkFrame> frames;
    // Frames run one slot apart up to 1400 ms. At 350 ms, t = 0.5 and the opacity is 0.75; at 1050
    // ms, t = (1400 - 1050) / 700 = 0.5 again, so the second half mirrors the first.
    for (double at = platform::FrameLoop::slotMs; at <= 2 * halfPeriodMs; at += platform::FrameLoop::slotMs) {
        const double t = (at <= halfPeriodMs ? at : 2 * halfPeriodMs - at) / halfPeriodMs;
        frames.push_back({at, 1 - t * t});
    }
    return frames;
}

std::vector<double> frameTimes()
{
    std::vector<double> times;
    for (const CaretView::BlinkFrame& frame : CaretView::blinkFrames())
        times.push_back(frame.atMs);
    return times;
}

} // namespace

const std::vector<CaretView::BlinkFrame>& CaretView::blinkFrames()
{
    // Built on first use. frameTimes() reads this same table, so the loop's frame index picks the
    // matching opacity here.
    static const std::vector<BlinkFrame> frames = makeBlinkFrames();
    return frames;
}

CaretView::CaretView(CursorStyle style, std::function<void(Repaint)> repaint)
    : style_(style)
    , repaint_(std::move(repaint))
    , blink_(std::make_unique<platform::FrameLoop>(frameTimes(), [this](std::size_t frame) {
        opacity_ = blinkFrames()[frame].opacity;
        repaint_(Repaint::now);
    }))
{
}

CaretView::~CaretView() = default;

bool CaretView::isBlinking(CursorStyle style)
{
    return style == CursorStyle::blinkBlock || style == CursorStyle::blinkUnderline || style == CursorStyle::blinkBar;
}

bool CaretView::isBlock(CursorStyle style)
{
    return style == CursorStyle::blinkBlock || style == CursorStyle::steadyBlock;
}

void CaretView::setStyle(CursorStyle style)
{
    style_ = style;
    applyStyle();
}

void CaretView::applyStyle()
{
    setBlinking(isBlinking(style_));
    repaint_(Repaint::later);
}

void CaretView::setBlinking(bool on)
{
    blink_->stop();
    // Stopping resets the opacity to 1, so a caret that stops mid-fade is never left partly faded.
    opacity_ = 1;
    if (on)
        blink_->start();
    repaint_(Repaint::later);
}

bool CaretView::blinking() const
{
    return blink_->state() == platform::FrameLoop::State::running;
}

void CaretView::paint(QPainter& painter, const QRectF& cell, bool focused,
                      const std::function<void(QPainter&, QColor)>& drawCharacter) const
{
    painter.save();
    painter.setClipRect(cell, Qt::IntersectClip);
    painter.setOpacity(opacity_);
    // An unfocused caret is a 3-pixel outline of the cell, whatever its style.
    if (!focused) {
        painter.setPen(QPen(caretColor, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell);
        painter.restore();
        return;
    }
    switch (style_) {
    case CursorStyle::blinkBlock:
    case CursorStyle::steadyBlock:
        painter.fillRect(cell, caretColor);
        break;
    case CursorStyle::blinkUnderline:
    case CursorStyle::steadyUnderline:
        painter.fillRect(QRectF(cell.left(), cell.bottom() - 2, cell.width(), 2), caretColor);
        break;
    case CursorStyle::blinkBar:
    case CursorStyle::steadyBar:
        painter.fillRect(QRectF(cell.left(), cell.top(), 2, cell.height()), caretColor);
        break;
    }
    // Only a block covers the character, so the character is drawn again over the fill, in
    // caretTextColor or a default QColor when none is set.
    if (isBlock(style_) && drawCharacter)
        drawCharacter(painter, caretTextColor.value_or(QColor()));
    painter.restore();
}

} // namespace terminal
