/*
 * Implements measuring, placement, hit testing and drawing for wrapper render nodes. These are
 * modifier nodes (padding, fixed and flexible frames, fixed size, offset, clip), decoration nodes
 * that pair a primary child with a background or overlay, a node that scales its child down to the
 * proposed width, and a horizontal scroll container. Layout takes two passes: sizeThatFits
 * measures a child under a proposal derived from the parent's proposal, then placeChildren derives
 * each child's frame from the node's own frame, often re-measuring first. An absent width or
 * height in a proposal means that axis is unconstrained. The scroll node stores content size and
 * offset during placement, and its scrolling and indicator geometry read those stored values.
 */
#include "Nodes.h"

#include <QPainterPath>

#include <algorithm>

namespace mdview::detail {

namespace {

// An absent proposal stays absent; otherwise the insets are subtracted, floored at zero, so 10
// shrunk by 16 gives 0.
std::optional<double> shrink(std::optional<double> value, double by)
{
    if (!value)
        return value;
    return std::max(0.0, *value - by);
}

// The upper bound is applied before the lower, so when they conflict the lower wins: 50 with low
// 80 and high 60 gives 80.
double clampOptional(double value, std::optional<double> low, std::optional<double> high)
{
    if (high)
        value = std::min(value, *high);
    if (low)
        value = std::max(value, *low);
    return value;
}

// The size a flexible frame takes along one axis.
double flexibleLength(std::optional<double> proposed, std::optional<double> low, std::optional<double> high,
                      double child)
{
    // Without bounds the frame hugs its child; with only a minimum it is at least that minimum and
    // otherwise follows the child, ignoring the proposal.
    if (!low && !high)
        return child;
    if (!high)
        return std::max(*low, child);
    // With a maximum, a finite proposal is clamped; otherwise the child's size is clamped. For
    // example, a proposal of 500 with max 300 gives 300, and an infinite proposal with a child of
    // 120 gives 120.
    const double base = proposed && std::isfinite(*proposed) ? *proposed : child;
    return clampOptional(base, low, high);
}

} // namespace

const char* ModifierNode::typeName() const
{
    switch (m_kind) {
    case Kind::padding: return "Padding";
    case Kind::frame: return "Frame";
    case Kind::flexibleFrame: return "FlexibleFrame";
    case Kind::fixedSize: return "FixedSize";
    case Kind::offset: return "Offset";
    case Kind::clip: return "Clip";
    }
    return "Modifier";
}

QString ModifierNode::describe() const
{
    if (m_kind == Kind::padding) {
        const EdgeInsets& i = m_params.insets;
        return QStringLiteral("insets(%1,%2,%3,%4)").arg(i.top).arg(i.leading).arg(i.bottom).arg(i.trailing);
    }
    return {};
}

// A flexible frame counts as fixed when its min and max width are equal, or when a finite max
// wraps a fixed-width child.
bool ModifierNode::hasFixedWidth() const
{
    switch (m_kind) {
    case Kind::frame: return m_params.width || child().hasFixedWidth();
    case Kind::flexibleFrame: {
        const View::FlexibleFrame& f = m_params.flexible;
        if (f.maxWidth)
            return f.minWidth == f.maxWidth || (std::isfinite(*f.maxWidth) && child().hasFixedWidth());
        return child().hasFixedWidth();
    }
    case Kind::fixedSize: return m_params.fixedHorizontal || child().hasFixedWidth();
    case Kind::padding:
    case Kind::offset:
    case Kind::clip: return child().hasFixedWidth();
    }
    return false;
}

// Padding shrinks the offer, a frame replaces the axes it sets, and a flexible frame clamps only
// the axes that were offered. Fixed size withdraws the fixed axes so the child reports its ideal
// size there.
ProposedSize ModifierNode::childProposal(const ProposedSize& proposal) const
{
    switch (m_kind) {
    case Kind::padding: {
        const EdgeInsets& i = m_params.insets;
        return {shrink(proposal.width, i.leading + i.trailing), shrink(proposal.height, i.top + i.bottom)};
    }
    case Kind::frame:
        return {m_params.width ? m_params.width : proposal.width,
                m_params.height ? m_params.height : proposal.height};
    case Kind::flexibleFrame: {
        const View::FlexibleFrame& f = m_params.flexible;
        ProposedSize result = proposal;
        if (result.width)
            result.width = clampOptional(*result.width, f.minWidth, f.maxWidth);
        if (result.height)
            result.height = clampOptional(*result.height, f.minHeight, f.maxHeight);
        return result;
    }
    case Kind::fixedSize:
        return {m_params.fixedHorizontal ? std::nullopt : proposal.width,
                m_params.fixedVertical ? std::nullopt : proposal.height};
    case Kind::offset:
    case Kind::clip: return proposal;
    }
    return proposal;
}

QSizeF ModifierNode::sizeThatFits(const ProposedSize& proposal)
{
    const QSizeF child = this->child().measure(childProposal(proposal));
    switch (m_kind) {
    case Kind::padding: {
        const EdgeInsets& i = m_params.insets;
        return {child.width() + i.leading + i.trailing, child.height() + i.top + i.bottom};
    }
    case Kind::frame:
        // A set frame dimension overrides whatever the child reported on that axis.
        return {m_params.width.value_or(child.width()), m_params.height.value_or(child.height())};
    case Kind::flexibleFrame: {
        const View::FlexibleFrame& f = m_params.flexible;
        return {flexibleLength(proposal.width, f.minWidth, f.maxWidth, child.width()),
                flexibleLength(proposal.height, f.minHeight, f.maxHeight, child.height())};
    }
    // Fixed size reports the child's size even when it exceeds the proposal.
    case Kind::fixedSize:
    case Kind::offset:
    case Kind::clip: return child;
    }
    return child;
}

QRectF ModifierNode::childFrame(const QRectF& frame)
{
    switch (m_kind) {
    case Kind::padding: {
        const EdgeInsets& i = m_params.insets;
        return frame.adjusted(i.leading, i.top, -i.trailing, -i.bottom);
    }
    case Kind::frame:
    case Kind::flexibleFrame: {
        // The child is measured again with the node's own frame as the proposal, and the result is
        // aligned inside the frame, because the child may be smaller than the frame.
        const QSizeF size = child().measure(childProposal({frame.width(), frame.height()}));
        const Alignment alignment = m_kind == Kind::frame ? m_params.alignment : m_params.flexible.alignment;
        return {frame.topLeft() + alignedOffset(frame.size(), size, alignment), size};
    }
    case Kind::fixedSize: {
        const QSizeF size = child().measure(childProposal({frame.width(), frame.height()}));
        // The child is pinned to the top-left and may extend past the frame.
        return {frame.topLeft(), size};
    }
    case Kind::offset: return frame.translated(m_params.offset);
    case Kind::clip: return frame;
    }
    return frame;
}

void ModifierNode::placeChildren()
{
    child().place(childFrame(frame()));
}

std::optional<double> ModifierNode::firstBaseline(const QSizeF& size)
{
    // Laying out on a frame at the origin makes inner.top() the child's distance from this node's
    // top, so a top padding of 8 and a child baseline of 12 give 20.
    const QRectF inner = childFrame(QRectF(QPointF(0, 0), size));
    const auto baseline = child().firstBaseline(inner.size());
    if (!baseline)
        return std::nullopt;
    // An offset moves the drawing, not the layout: its baseline stays where layout put it.
    return *baseline + (m_kind == Kind::offset ? 0 : inner.top());
}

double ModifierNode::minimumWidth()
{
    switch (m_kind) {
    case Kind::padding: return child().minimumWidth() + m_params.insets.leading + m_params.insets.trailing;
    case Kind::frame: return m_params.width ? *m_params.width : child().minimumWidth();
    case Kind::flexibleFrame:
        return clampOptional(child().minimumWidth(), m_params.flexible.minWidth, m_params.flexible.maxWidth);
    case Kind::fixedSize:
        // A horizontally fixed child cannot be narrower than its ideal width, measured under an
        // empty proposal.
        return m_params.fixedHorizontal ? child().measure(childProposal({})).width() : child().minimumWidth();
    case Kind::offset:
    case Kind::clip: return child().minimumWidth();
    }
    return child().minimumWidth();
}

RenderNode* ModifierNode::hitTest(const QPointF& point)
{
    // Points outside the rounded clip miss even where the child's frames extend past it.
    if (m_kind == Kind::clip) {
        QPainterPath clip;
        clip.addRoundedRect(frame(), m_params.cornerRadius, m_params.cornerRadius);
        if (!clip.contains(point))
            return nullptr;
    }
    return RenderNode::hitTest(point);
}

void ModifierNode::draw(QPainter& painter, const QRectF& exposed)
{
    if (m_kind != Kind::clip) {
        drawChildren(painter, exposed);
        return;
    }
    // Saving and restoring confines the rounded clip to this subtree, and the exposed area is
    // narrowed to the frame.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(frame(), m_params.cornerRadius, m_params.cornerRadius);
    painter.setClipPath(clip, Qt::IntersectClip);
    drawChildren(painter, exposed.intersected(frame()));
    painter.restore();
}

QSizeF DecorationNode::sizeThatFits(const ProposedSize& proposal)
{
    // Only the primary child (index 0) decides the size; the decoration never enlarges the node.
    return m_children.front()->measure(proposal);
}

void DecorationNode::placeChildren()
{
    m_children[0]->place(frame());
    // The decoration is offered the primary's frame and aligned within it.
    const QSizeF size = m_children[1]->measure({frame().width(), frame().height()});
    m_children[1]->place(QRectF(frame().topLeft() + alignedOffset(frame().size(), size, m_alignment), size));
}

void DecorationNode::draw(QPainter& painter, const QRectF& exposed)
{
    // An overlay paints after the primary so it lies on top; a background paints first.
    if (m_isOverlay) {
        m_children[0]->paint(painter, exposed);
        m_children[1]->paint(painter, exposed);
    } else {
        m_children[1]->paint(painter, exposed);
        m_children[0]->paint(painter, exposed);
    }
}

// The child painted last is tested first. The node itself answers only for points inside its frame
// that no child claims.
RenderNode* DecorationNode::hitTest(const QPointF& point)
{
    if (!visualRect().contains(point))
        return nullptr;
    RenderNode* top = m_children[m_isOverlay ? 1 : 0].get();
    RenderNode* below = m_children[m_isOverlay ? 0 : 1].get();
    if (RenderNode* hit = top->hitTest(point))
        return hit;
    if (RenderNode* hit = below->hitTest(point))
        return hit;
    return frame().contains(point) ? this : nullptr;
}

std::optional<double> DecorationNode::firstBaseline(const QSizeF& size)
{
    return m_children.front()->firstBaseline(size);
}

QSizeF ResizeToFitNode::sizeThatFits(const ProposedSize& proposal)
{
    if (m_children.empty())
        return {0, 0};
    const QSizeF natural = m_children.front()->measure({});
    // The child is only scaled down, keeping its aspect ratio: a natural size of 800×400 with a
    // proposed width of 200 gives 200×100.
    if (proposal.width && natural.width() > *proposal.width) {
        const double ratio = natural.width() / natural.height();
        return {*proposal.width, *proposal.width / ratio};
    }
    return natural;
}

void ResizeToFitNode::placeChildren()
{
    if (m_children.empty())
        return;
    // The child is measured with the final frame before it is placed in that frame.
    m_children.front()->measure({frame().width(), frame().height()});
    m_children.front()->place(frame());
}

ProposedSize HorizontalScrollNode::contentProposal(std::optional<double> width, std::optional<double> height) const
{
    // Unless the width is offered, content is measured at its natural width, which is what lets it
    // overflow and scroll.
    return {m_offer == ScrollOffer::offered ? width : std::nullopt, height};
}

QSizeF HorizontalScrollNode::sizeThatFits(const ProposedSize& proposal)
{
    const QSizeF content = m_children.front()->measure(contentProposal(proposal.width, proposal.height));
    double width = content.width();
    // A finite proposal caps an offered width, while other offers take exactly the proposed width.
    if (proposal.width && std::isfinite(*proposal.width))
        width = m_offer == ScrollOffer::offered ? std::min(width, *proposal.width) : *proposal.width;
    // Content wider than the frame gets room for the indicator below it, so no line is hidden
    // under the indicator and the reader sees that there is more.
    const bool overflows = content.width() > width + 0.5;
    return {width, content.height() + (overflows ? indicatorHeight : 0)};
}

void HorizontalScrollNode::placeChildren()
{
    // Height is left open so the content measures its full height for the chosen width.
    m_contentSize = m_children.front()->measure(contentProposal(frame().width(), std::nullopt));
    // Unlimited content is stretched to at least fill the frame.
    if (m_offer == ScrollOffer::unlimited)
        m_contentSize.setWidth(std::max(m_contentSize.width(), frame().width()));
    // The content may have shrunk since the last scroll, so the stored offset is clamped again
    // before use.
    m_offset = std::clamp(m_offset, 0.0, maximumOffset());
    m_children.front()->place(QRectF(frame().topLeft() - QPointF(m_offset, 0), m_contentSize));
}

// An excess of half a point or less counts as no overflow, so rounding alone does not make a view
// scrollable.
double HorizontalScrollNode::maximumOffset() const
{
    const double excess = m_contentSize.width() - frame().width();
    return excess > 0.5 ? excess : 0;
}

bool HorizontalScrollNode::scrollBy(double delta)
{
    // At either end the clamp leaves the offset unchanged, and false reports that nothing moved.
    const double offset = std::clamp(m_offset + delta, 0.0, maximumOffset());
    if (offset == m_offset)
        return false;
    // The content moves as a whole, its frames true in document coordinates for hit tests and
    // selection, without being laid out again: a table of thousands of cells scrolls as fast as
    // a line of code.
    m_children.front()->translate(QPointF(m_offset - offset, 0));
    m_offset = offset;
    return true;
}

QRectF HorizontalScrollNode::indicatorTrack() const
{
    // An empty track means there is nothing to scroll. That hides the thumb and makes dragThumbBy
    // refuse.
    if (maximumOffset() <= 0)
        return {};
    return {frame().left(), frame().bottom() - indicatorHeight, frame().width(), indicatorHeight};
}

QRectF HorizontalScrollNode::indicatorThumb() const
{
    const QRectF track = indicatorTrack();
    if (track.isEmpty())
        return {};
    // The thumb's length is the visible fraction of the track, at least 24. With a frame of 300
    // and content of 900, the thumb is 100 long with 200 of travel.
    const double length = std::max(24.0, track.width() * frame().width() / m_contentSize.width());
    const double travel = track.width() - length;
    // Offset over maximum offset places the thumb proportionally, so an offset of 300 out of 600
    // puts it 100 from the left.
    const double x = track.left() + travel * m_offset / maximumOffset();
    return QRectF(x, track.top() + 2, length, track.height() - 4);
}

bool HorizontalScrollNode::dragThumbBy(double distance)
{
    const QRectF track = indicatorTrack();
    const double travel = track.width() - indicatorThumb().width();
    if (travel <= 0)
        return false;
    // Thumb travel maps to content offset, so with 200 of travel and a maximum of 600, dragging 10
    // scrolls 30.
    return scrollBy(distance * maximumOffset() / travel);
}

QString HorizontalScrollNode::describe() const
{
    return QStringLiteral("content=%1 offset=%2").arg(m_contentSize.width()).arg(m_offset);
}

RenderNode* HorizontalScrollNode::hitTest(const QPointF& point)
{
    if (!frame().contains(point))
        return nullptr;
    // Points inside the frame that the content misses still hit the scroll node itself.
    if (RenderNode* hit = m_children.front()->hitTest(point))
        return hit;
    return this;
}

void HorizontalScrollNode::draw(QPainter& painter, const QRectF& exposed)
{
    painter.save();
    // Content scrolled out of view is clipped to the frame; the thumb is then painted over the
    // content inside the same saved state.
    painter.setClipRect(frame(), Qt::IntersectClip);
    drawChildren(painter, exposed.intersected(frame()));
    const QRectF thumb = indicatorThumb();
    if (!thumb.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Mid grey shows on light and dark backgrounds alike.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128, 150));
        painter.drawRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);
    }
    painter.restore();
}

std::optional<double> HorizontalScrollNode::firstBaseline(const QSizeF& size)
{
    // The baseline comes from the content measured at its own size, not at the scroll frame's
    // size.
    const QSizeF content = m_children.front()->measure(contentProposal(size.width(), size.height()));
    return m_children.front()->firstBaseline(content);
}

} // namespace mdview::detail
