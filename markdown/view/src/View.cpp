/*
 * Builds trees of render nodes from view values. Each View holds a shared const Impl, and each
 * modifier or container returns a new BuiltView whose lambda keeps the views it is made from by
 * copy. When build runs with an Environment, that lambda builds the inner views first and then
 * wraps or adjusts the nodes they return. The environment flows downward: transformEnvironment
 * edits a copy, and stacks set stackAxis so spacers and dividers take their direction from it.
 * Block margins flow upward, merged from each child into its wrapper or container. Stateful views
 * keep their state in a StateNode, which rebuilds its child when queued changes run on the Qt
 * event loop.
 */
#include "mdview/View.h"

#include "mdview/Environment.h"
#include "mdview/TextNode.h"

#include "Nodes.h"

#include "richtext/gui/QtConversions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace mdview {

using namespace detail;

// Returns the top-left position of inner within outer. For an outer width of 100 and an inner
// width of 40, center gives x = 30 and trailing gives x = 60. The result is negative when inner is
// the larger one, and firstTextBaseline is placed like top here.
QPointF alignedOffset(const QSizeF& outer, const QSizeF& inner, Alignment alignment)
{
    double x = 0, y = 0;
    switch (alignment.horizontal) {
    case HorizontalAlignment::leading: break;
    case HorizontalAlignment::center: x = (outer.width() - inner.width()) / 2; break;
    case HorizontalAlignment::trailing: x = outer.width() - inner.width(); break;
    }
    switch (alignment.vertical) {
    case VerticalAlignment::top:
    case VerticalAlignment::firstTextBaseline: break;
    case VerticalAlignment::center: y = (outer.height() - inner.height()) / 2; break;
    case VerticalAlignment::bottom: y = outer.height() - inner.height(); break;
    }
    return {x, y};
}

// Each edge named in edges gets length and every other edge gets 0, in the order top, leading,
// bottom, trailing. For example, Top | Bottom with 4 gives {4, 0, 4, 0}.
EdgeInsets EdgeInsets::uniform(Edges edges, double length)
{
    return {edges & Top ? length : 0, edges & Leading ? length : 0, edges & Bottom ? length : 0,
            edges & Trailing ? length : 0};
}

namespace {

// Builds children for a container; empty views take no place (and no spacing) in stacks.
void addChildren(RenderNode& parent, const std::vector<View>& children, const Environment& environment)
{
    parent.reserveChildren(children.size());
    for (const View& child : children) {
        RenderNodePtr node = child.build(environment);
        if (node->isEmpty())
            continue;
        // The margin is read before the node is moved into the parent, which leaves the local
        // pointer empty.
        parent.mergeBlockMargin(node->blockMargin());
        parent.addChild(std::move(node));
    }
}

// Wraps one built child into a node that reports the child's margins as its own.
template <typename Node>
RenderNodePtr wrap(std::unique_ptr<Node> node, RenderNodePtr child)
{
    // The child's margin must be merged before the child is moved into the wrapper. Merging it at
    // all lets stacks and gap functions see an inner margin through any number of modifiers.
    node->mergeBlockMargin(child->blockMargin());
    node->addChild(std::move(child));
    return node;
}

// Used when a stack is given no spacing. VStackByMargins uses 0 instead and takes its gaps from
// margins.
constexpr double defaultStackSpacing = 8;

} // namespace

// A default View shares EmptyView's Impl, so its m_impl is non-null.
View::View() : View(EmptyView()) {}

View::View(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}

RenderNodePtr View::build(const Environment& environment) const
{
    // A View made from a null Impl pointer builds an empty node, as EmptyView does.
    if (!m_impl)
        return std::make_unique<EmptyNode>();
    return m_impl->build(environment);
}

View EmptyView()
{
    // This function-local static is created once. Every call returns a copy that shares the same
    // Impl.
    static const View empty = BuiltView([](const Environment&) -> RenderNodePtr { return std::make_unique<EmptyNode>(); });
    return empty;
}

namespace detail {

// The token points back to this node before the body first runs, because the body receives the
// token and any update made through it needs the node.
StateNode::StateNode(std::any state, Body body, Environment environment)
    : m_state(std::move(state))
    , m_body(std::move(body))
    , m_environment(std::move(environment))
    , m_token(std::make_shared<StateToken>())
{
    m_token->node = this;
    RenderNodePtr child = m_body(m_environment, m_state, m_token).build(m_environment);
    mergeBlockMargin(child->blockMargin());
    addChild(std::move(child));
}

// The new child is built before the old one is cleared, so the body still runs against the kept
// state and environment. invalidateLayout makes the owner lay the tree out again.
void StateNode::rebuild()
{
    RenderNodePtr child = m_body(m_environment, m_state, m_token).build(m_environment);
    m_children.clear();
    addChild(std::move(child));
    invalidateLayout();
}

QSizeF StateNode::sizeThatFits(const ProposedSize& proposal)
{
    // front() relies on the constructor always adding exactly one child, and rebuild keeping it
    // that way.
    return m_children.front()->measure(proposal);
}

std::optional<double> StateNode::firstBaseline(const QSizeF& size)
{
    return m_children.front()->firstBaseline(size);
}

// Batches state changes into one rebuild per turn of the event loop. The first change pushed while
// pending is empty posts a queued call, and later changes only join the list. For example, two
// updates in a row give pending sizes 1 and then 2, so one call applies both and rebuilds once. If
// the token has expired, or no application exists, the change is dropped.
void scheduleStateUpdate(const std::weak_ptr<StateToken>& weak, std::function<void(std::any&)> change)
{
    const auto token = weak.lock();
    if (!token || !QCoreApplication::instance())
        return;
    token->pending.push_back(std::move(change));
    if (token->pending.size() > 1)
        return; // already scheduled: the changes apply together
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            const auto token = weak.lock();
            if (!token || !token->node)
                return;
            // The list is taken out before the changes run. If a change schedules another update,
            // pending starts from size 1 again and posts its own call instead of being lost in
            // this batch.
            const auto changes = std::move(token->pending);
            // A moved-from vector is valid but has unspecified contents. Clearing it keeps the
            // size test above exact.
            token->pending.clear();
            for (const auto& apply : changes)
                apply(token->node->state());
            token->node->rebuild();
        },
        Qt::QueuedConnection);
}

// makeState runs on every build. Each built StateNode, for instance after the environment changes,
// starts from fresh state rather than the previous node's.
View statefulView(std::function<std::any()> makeState, StateNode::Body body)
{
    return BuiltView([makeState = std::move(makeState), body = std::move(body)](const Environment& environment) {
        return RenderNodePtr(std::make_unique<StateNode>(makeState(), body, environment));
    });
}

} // namespace detail

View View::padding(const EdgeInsets& insets) const
{
    // Only the fields for this kind are set. The ModifierNode reads the ones its Kind needs.
    ModifierNode::Params params;
    params.insets = insets;
    // self is captured by value, so the receiving view stays unchanged and can be built again any
    // number of times.
    return BuiltView([self = *this, params](const Environment& environment) {
        return wrap(std::make_unique<ModifierNode>(ModifierNode::Kind::padding, params), self.build(environment));
    });
}

View View::padding(Edges edges, double length) const
{
    return padding(EdgeInsets::uniform(edges, length));
}

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const
{
    ModifierNode::Params params;
    params.width = width;
    params.height = height;
    params.alignment = alignment;
    return BuiltView([self = *this, params](const Environment& environment) {
        return wrap(std::make_unique<ModifierNode>(ModifierNode::Kind::frame, params), self.build(environment));
    });
}

View View::frame(const FlexibleFrame& flexible) const
{
    ModifierNode::Params params;
    params.flexible = flexible;
    return BuiltView([self = *this, params](const Environment& environment) {
        return wrap(std::make_unique<ModifierNode>(ModifierNode::Kind::flexibleFrame, params),
                    self.build(environment));
    });
}

View View::fixedSize(bool horizontal, bool vertical) const
{
    ModifierNode::Params params;
    params.fixedHorizontal = horizontal;
    params.fixedVertical = vertical;
    return BuiltView([self = *this, params](const Environment& environment) {
        return wrap(std::make_unique<ModifierNode>(ModifierNode::Kind::fixedSize, params), self.build(environment));
    });
}

View View::offset(double x, double y) const
{
    ModifierNode::Params params;
    params.offset = QPointF(x, y);
    return BuiltView([self = *this, params](const Environment& environment) {
        return wrap(std::make_unique<ModifierNode>(ModifierNode::Kind::offset, params), self.build(environment));
    });
}

View View::clipRoundedRect(double cornerRadius) const
{
    ModifierNode::Params params;
    params.cornerRadius = cornerRadius;
    return BuiltView([self = *this, params](const Environment& environment) {
        return wrap(std::make_unique<ModifierNode>(ModifierNode::Kind::clip, params), self.build(environment));
    });
}

View View::layoutPriority(double priority) const
{
    // No wrapper node is added: the priority is set on the node the view builds.
    return BuiltView([self = *this, priority](const Environment& environment) {
        RenderNodePtr node = self.build(environment);
        node->setLayoutPriority(priority);
        return node;
    });
}

View View::background(const View& background, Alignment alignment) const
{
    return BuiltView([self = *this, background, alignment](const Environment& environment) {
        // The content is always added as the first child, and the decoration second. The flag is
        // false here and true in overlay, and it is the only difference between the two node
        // setups.
        auto node = std::make_unique<DecorationNode>(false, alignment);
        RenderNodePtr content = self.build(environment);
        // Only the content's margin is merged. The decoration adds no margin of its own.
        node->mergeBlockMargin(content->blockMargin());
        node->addChild(std::move(content));
        node->addChild(background.build(environment));
        return RenderNodePtr(std::move(node));
    });
}

View View::background(const Color& color) const
{
    return background(ColorView(color));
}

View View::overlay(const View& overlay, Alignment alignment) const
{
    return BuiltView([self = *this, overlay, alignment](const Environment& environment) {
        auto node = std::make_unique<DecorationNode>(true, alignment);
        RenderNodePtr content = self.build(environment);
        node->mergeBlockMargin(content->blockMargin());
        node->addChild(std::move(content));
        node->addChild(overlay.build(environment));
        return RenderNodePtr(std::move(node));
    });
}

View View::id(const QString& identifier) const
{
    // As with layoutPriority and accessibilityLabel, the identifier is set on the built node
    // itself, with no wrapper.
    return BuiltView([self = *this, identifier](const Environment& environment) {
        RenderNodePtr node = self.build(environment);
        node->setId(identifier);
        return node;
    });
}

View View::link(const QUrl& url) const
{
    return BuiltView([self = *this, url](const Environment& environment) {
        return wrap(std::make_unique<LinkNode>(url), self.build(environment));
    });
}

View View::accessibilityLabel(const QString& label) const
{
    return BuiltView([self = *this, label](const Environment& environment) {
        RenderNodePtr node = self.build(environment);
        node->setAccessibilityLabel(label);
        return node;
    });
}

View View::markdownMargin(std::optional<double> top, std::optional<double> bottom) const
{
    return BuiltView([self = *this, margin = BlockMargin{top, bottom}](const Environment& environment) {
        RenderNodePtr node = self.build(environment);
        // The margin merges into whatever margin the built node already reports, including margins
        // it took from its children.
        node->mergeBlockMargin(margin);
        return node;
    });
}

View View::transformEnvironment(std::function<void(Environment&)> transform) const
{
    return BuiltView([self = *this, transform = std::move(transform)](const Environment& environment) {
        // The transform edits a copy, so the change reaches only this view's subtree and not its
        // siblings.
        Environment changed = environment;
        transform(changed);
        return self.build(changed);
    });
}

View View::foregroundColor(const Color& color) const
{
    return transformEnvironment([color](Environment& environment) { environment.foregroundColor = color; });
}

View View::lineSpacing(double spacing) const
{
    return transformEnvironment([spacing](Environment& environment) { environment.lineSpacing = spacing; });
}

View View::multilineTextAlignment(HorizontalAlignment alignment) const
{
    return transformEnvironment(
        [alignment](Environment& environment) { environment.multilineTextAlignment = alignment; });
}

View Spacer(double minLength)
{
    return BuiltView([minLength](const Environment& environment) -> RenderNodePtr {
        // The direction comes from the nearest enclosing stack, through the environment it passes
        // down.
        return std::make_unique<SpacerNode>(minLength, environment.stackAxis);
    });
}

namespace {

View stack(Axis axis, std::vector<View> children, Alignment alignment, std::optional<double> spacing)
{
    return BuiltView([axis, children = std::move(children), alignment, spacing](const Environment& environment) {
        auto node = std::make_unique<StackNode>(axis, alignment, spacing.value_or(defaultStackSpacing));
        // Only the children see the stack's axis. The node itself is built with the axis passed
        // in.
        Environment inner = environment;
        inner.stackAxis = axis;
        addChildren(*node, children, inner);
        return RenderNodePtr(std::move(node));
    });
}

} // namespace

View VStack(std::vector<View> children, HorizontalAlignment alignment, std::optional<double> spacing)
{
    return stack(Axis::vertical, std::move(children), {alignment, VerticalAlignment::center}, spacing);
}

View VStackByMargins(std::vector<View> children, HorizontalAlignment alignment, GapBetween gap)
{
    return BuiltView([children = std::move(children), alignment, gap = std::move(gap)](const Environment& environment) {
        // The spacing is 0 because every gap comes from setGaps, which runs after all children are
        // added so each adjacent pair is known.
        auto node = std::make_unique<StackNode>(Axis::vertical, Alignment{alignment, VerticalAlignment::center}, 0);
        Environment inner = environment;
        inner.stackAxis = Axis::vertical;
        addChildren(*node, children, inner);
        node->setGaps(gap);
        return RenderNodePtr(std::move(node));
    });
}

namespace detail {

void StackNode::setGaps(const GapBetween& gap)
{
    m_gaps.clear();
    // Gaps are recomputed from scratch, one per adjacent pair of children. Three children give two
    // gaps, and zero or one child gives none.
    for (std::size_t i = 0; i + 1 < m_children.size(); ++i)
        m_gaps.push_back(gap(m_children[i]->blockMargin(), m_children[i + 1]->blockMargin()));
}

} // namespace detail

void replaceStackChildren(RenderNode& stack, std::size_t from, std::vector<RenderNodePtr> children,
                          const GapBetween& gap)
{
    // The cast to a reference throws std::bad_cast if the node is not a StackNode.
    auto& node = dynamic_cast<StackNode&>(stack);
    // Children before from are kept. New empty children are skipped, as addChildren does, and gaps
    // are then recomputed across the whole stack, because the first new child borders a kept one.
    node.truncate(from);
    for (RenderNodePtr& child : children) {
        if (child->isEmpty())
            continue;
        node.mergeBlockMargin(child->blockMargin());
        node.addChild(std::move(child));
    }
    node.setGaps(gap);
    node.invalidateLayout();
}

View HStack(std::vector<View> children, VerticalAlignment alignment, std::optional<double> spacing)
{
    return stack(Axis::horizontal, std::move(children), {HorizontalAlignment::center, alignment}, spacing);
}

View ZStack(std::vector<View> children, Alignment alignment)
{
    return BuiltView([children = std::move(children), alignment](const Environment& environment) {
        auto node = std::make_unique<ZStackNode>(alignment);
        addChildren(*node, children, environment);
        return RenderNodePtr(std::move(node));
    });
}

View Flow(std::vector<View> children, double horizontalSpacing, double verticalSpacing)
{
    return BuiltView([children = std::move(children), horizontalSpacing, verticalSpacing](const Environment& environment) {
        auto node = std::make_unique<FlowNode>(horizontalSpacing, verticalSpacing);
        Environment inner = environment;
        inner.stackAxis = Axis::horizontal; // spacers and dividers run along the rows
        // Unlike addChildren, this loop keeps empty children.
        for (const View& child : children) {
            RenderNodePtr built = child.build(inner);
            node->mergeBlockMargin(built->blockMargin());
            node->addChild(std::move(built));
        }
        return RenderNodePtr(std::move(node));
    });
}

View Grid(std::vector<std::vector<View>> rows, GridOptions options)
{
    return BuiltView([rows = std::move(rows), options = std::move(options)](const Environment& environment) {
        std::vector<std::vector<RenderNodePtr>> built;
        // The raw pointers are taken before ownership moves to the node. Moving a unique_ptr does
        // not move the object it points to, so the pointers stay valid.
        std::vector<std::vector<RenderNode*>> cells;
        for (const auto& row : rows) {
            built.emplace_back();
            cells.emplace_back();
            for (const View& cell : row) {
                built.back().push_back(cell.build(environment));
                cells.back().push_back(built.back().back().get());
            }
        }
        auto node = std::make_unique<GridNode>(std::move(cells), options, environment);
        // Children are added row by row in the same order as the cells, so each child lines up
        // with its place in cells.
        for (auto& row : built) {
            for (auto& cell : row)
                node->addChild(std::move(cell));
        }
        return RenderNodePtr(std::move(node));
    });
}

View PartedGrid(GridParts parts, GridOptions options)
{
    return BuiltView([parts = std::move(parts), options = std::move(options)](const Environment& environment) {
        // The columns: the cells of the rows chosen, each built and measured alone.
        auto widths = std::make_shared<GridColumnWidths>();
        for (const std::size_t row : parts.widthRows) {
            // Rows at or past the last boundary lie outside the table and are skipped.
            if (row >= parts.starts.back())
                continue;
            const std::vector<View> cells = parts.row(row);
            for (std::size_t c = 0; c < cells.size(); ++c)
                widenColumn(*widths, c, *cells[c].build(environment));
        }
        GridOptions partOptions = options;
        // The parts get no background or overlay. The outer node receives the full options.
        partOptions.background = nullptr;
        partOptions.overlay = nullptr;
        partOptions.columnWidths = std::move(widths);
        LazyStackContent content;
        // starts holds the part boundaries, and part i covers rows starts[i] up to starts[i + 1].
        // For example, starts {0, 3, 5} gives two parts: rows 0 to 2 and rows 3 to 4.
        content.count = parts.starts.empty() ? 0 : parts.starts.size() - 1;
        content.build = [parts, partOptions, environment](std::size_t part) {
            std::vector<std::vector<View>> rows;
            for (std::size_t row = parts.starts[part]; row < parts.starts[part + 1]; ++row)
                rows.push_back(parts.row(row));
            return Grid(std::move(rows), partOptions).build(environment);
        };
        content.estimate = parts.estimate;
        const double spacing = options.verticalSpacing;
        auto node = std::make_unique<PartedGridNode>(parts.starts, options, environment);
        node->addChild(std::make_unique<LazyStackNode>(std::move(content), HorizontalAlignment::leading,
                                                       [spacing](const BlockMargin&, const BlockMargin&) { return spacing; }));
        return RenderNodePtr(std::move(node));
    });
}

View ResizeToFit(View content)
{
    return BuiltView([content = std::move(content)](const Environment& environment) {
        return wrap(std::make_unique<ResizeToFitNode>(), content.build(environment));
    });
}

View HorizontalScroll(View content, ScrollOffer offer)
{
    return BuiltView([content = std::move(content), offer](const Environment& environment) {
        return wrap(std::make_unique<HorizontalScrollNode>(offer), content.build(environment));
    });
}

View Label(View title, View icon, double spacing)
{
    // The icon comes first, and both are aligned on their first text baseline.
    return HStack({std::move(icon), std::move(title)}, VerticalAlignment::firstTextBaseline, spacing);
}

namespace {

TextNode::Style textStyleFor(const Environment& environment)
{
    TextNode::Style style;
    const AttributeContainer attributes = environment.textStyle.attributes();
    // Text without font properties uses a default-constructed FontProperties.
    style.font = TextNode::fontFor(resolveFontProperties(attributes.fontProperties.value_or(FontProperties{})));
    style.color = toQColor(defaultForeground(environment), environment.colorScheme);
    style.lineSpacing = environment.lineSpacing;
    style.alignment = environment.multilineTextAlignment;
    // The selection colour is fixed per colour scheme and does not follow the environment's
    // foreground colour.
    style.selectionColor = environment.colorScheme == ColorScheme::light ? QColor(179, 215, 255) : QColor(63, 99, 139);
    return style;
}

} // namespace

View Text(richtext::AttributedText text, std::vector<InlineImage> images, TextContinuation continuation)
{
    // Shared with every node built from the view, never copied.
    return BuiltView([text = std::make_shared<const richtext::AttributedText>(std::move(text)), images = std::move(images),
                     continuation](const Environment& environment) -> RenderNodePtr {
        return std::make_unique<TextNode>(text, textStyleFor(environment), images, continuation);
    });
}

View Text(const QString& text)
{
    return Text(richtext::AttributedText(text));
}

View Image(const QImage& image, bool resizable)
{
    return BuiltView([image, resizable](const Environment&) -> RenderNodePtr {
        return std::make_unique<ImageNode>(image, resizable);
    });
}

View Symbol(const QString& name, double pointSize, std::optional<Color> color)
{
    return BuiltView([name, pointSize, color](const Environment& environment) -> RenderNodePtr {
        // Without a colour of its own, the symbol takes the environment's default foreground,
        // resolved for the current scheme. A negative point size is clamped to 0.
        const Color c = color.value_or(defaultForeground(environment));
        return std::make_unique<SymbolNode>(name, std::max(0.0, pointSize), toQColor(c, environment.colorScheme));
    });
}

View Shape(ShapeKind kind, ShapeStyle style)
{
    return BuiltView([kind, style](const Environment& environment) -> RenderNodePtr {
        // Only the colour scheme is taken from the environment. The style is kept as given.
        return std::make_unique<ShapeNode>(kind, style, environment.colorScheme);
    });
}

View Rectangle(const Color& fill)
{
    return Shape(ShapeKind::rectangle, {fill, std::nullopt});
}

View RoundedRectangle(double cornerRadius, const Color& fill)
{
    ShapeStyle style;
    style.fill = fill;
    style.cornerRadius = cornerRadius;
    return Shape(ShapeKind::roundedRectangle, style);
}

View ColorView(const Color& color)
{
    return Rectangle(color);
}

View Divider(std::optional<Color> color, double thickness)
{
    return BuiltView([color, thickness](const Environment& environment) -> RenderNodePtr {
        // Thickness is passed on unchanged, and only the colour has a default.
        const Color c = color.value_or(Color::secondary());
        // Outside a stack a divider runs horizontally.
        const Axis axis = environment.stackAxis == Axis::horizontal ? Axis::horizontal : Axis::vertical;
        return std::make_unique<DividerNode>(toQColor(c, environment.colorScheme), thickness, axis);
    });
}

} // namespace mdview
