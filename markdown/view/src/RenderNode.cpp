/*
 * Gives every render node its shared behaviour. measure() clamps each proposal, looks it up in a
 * small recently used cache, and asks sizeThatFits() only on a miss. place() clamps the frame,
 * returns early when nothing changed, then lets placeChildren() position the children and widens
 * the visual rect over theirs. Painting and hit testing are cut short by the visual rect before
 * they descend, and hit testing walks children from last to first, so the child drawn last wins.
 * discardLayout() and invalidateLayout() clear caches and placement all the way up the parent
 * chain, and only invalidateLayout() and requestRepaint() call the root's change handler.
 */
#include "mdview/RenderNode.h"

#include "mdview/TextNode.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mdview {

// A handful of proposals per node is all a layout pass asks for (ideal, smallest, largest,
// the offered width); more would only hold stale widths after a resize. The least recently
// used goes first, so that the proposals every pass asks for outlive a resize.
void RenderNode::MeasureCache::push(const CacheEntry& entry)
{
    // When the cache is full, the front entry is the least recently used: every entry shifts one
    // place toward the front and the new one takes the back. Entries therefore run from oldest to
    // newest.
    if (m_size == capacity) {
        std::move(begin() + 1, end(), begin());
        --m_size;
    } else if (m_size == local && !m_heap) {
        // The first `local` entries fit inline. The entry past them makes a heap array of the full
        // capacity and copies the inline entries into it.
        m_heap = std::make_unique<CacheEntry[]>(capacity);
        std::copy(m_local, m_local + local, m_heap.get());
    }
    begin()[m_size++] = entry;
}

namespace {

// Lengths and coordinates beyond this are taken as this: far more than any document needs, and
// small enough to count pixels in an int. A length that is no number counts as none.
constexpr double maximumLength = 1e9;

double saneLength(double length)
{
    // NaN becomes 0, -5 becomes 0 and 2e9 becomes 1e9.
    return std::isnan(length) ? 0 : std::clamp(length, 0.0, maximumLength);
}

double saneCoordinate(double coordinate)
{
    return std::isnan(coordinate) ? 0 : std::clamp(coordinate, -maximumLength, maximumLength);
}

// Unlimited stays unlimited: it asks for the largest size.
std::optional<double> saneProposal(std::optional<double> length)
{
    // An absent proposal and a NaN one both mean an open proposal. `infinity` is kept as it is, so
    // a child can tell a request for its largest size from a merely large width.
    if (!length || std::isnan(*length))
        return std::nullopt;
    return *length == infinity ? infinity : saneLength(*length);
}

// A proposed length as the cache keeps it: NaN for an open one (a sane length is never NaN).
double cachedLength(const std::optional<double>& length)
{
    // NaN marks an open length here, because a sane proposal is never NaN. sameLength() below
    // treats two NaNs as equal, since NaN != NaN.
    return length.value_or(std::numeric_limits<double>::quiet_NaN());
}

bool sameLength(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

QSizeF RenderNode::measure(const ProposedSize& offered)
{
    // Whatever a node below makes of its lengths, sizes and frames stay finite numbers.
    const ProposedSize proposal{saneProposal(offered.width), saneProposal(offered.height)};
    // The cache is searched and filled by cacheKey()'s form of the proposal, while sizeThatFits()
    // still gets the sane proposal itself.
    const ProposedSize key = cacheKey(proposal);
    const double width = cachedLength(key.width);
    const double height = cachedLength(key.height);
    for (CacheEntry* it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (sameLength(it->width, width) && sameLength(it->height, height)) {
            // A hit is rotated to the back, the most recent place, so push() evicts it last; the
            // rotation leaves it at end() - 1.
            std::rotate(it, it + 1, m_cache.end());
            return (m_cache.end() - 1)->size;
        }
    }
    const QSizeF computed = sizeThatFits(proposal);
    // The child's answer is clamped too: a NaN or negative length from sizeThatFits() comes back
    // as 0.
    const QSizeF size(saneLength(computed.width()), saneLength(computed.height()));
    m_cache.push({width, height, size});
    return size;
}

RenderNode::Extras& RenderNode::extras()
{
    // Extras are made on first use. Nodes that have no id, label or handler carry only a null
    // pointer.
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

const QString& RenderNode::id() const
{
    static const QString none;
    // A reference to one static empty string stands for "no id" without allocating extras.
    return m_extras ? m_extras->id : none;
}

void RenderNode::setId(const QString& id)
{
    // An empty id on a node without extras allocates nothing. Once extras exist, an empty id does
    // overwrite the old one.
    if (!id.isEmpty() || m_extras)
        extras().id = id;
}

const QString& RenderNode::accessibilityLabel() const
{
    static const QString none;
    return m_extras ? m_extras->accessibilityLabel : none;
}

void RenderNode::setAccessibilityLabel(const QString& label)
{
    if (!label.isEmpty() || m_extras)
        extras().accessibilityLabel = label;
}

void RenderNode::setChangeHandler(std::function<void(Change)> handler)
{
    if (handler || m_extras)
        extras().changeHandler = std::move(handler);
}

void RenderNode::place(const QRectF& frame)
{
    const QRectF sane(saneCoordinate(frame.x()), saneCoordinate(frame.y()), saneLength(frame.width()),
                      saneLength(frame.height()));
    // Text streaming in changes the last block: the blocks before it stay where they are.
    if (m_placed && sane == m_frame)
        return;
    // The frame and the flag are stored before placeChildren(), because children are placed from
    // frame().
    m_frame = sane;
    m_placed = true;
    placeChildren();
    m_visualRect = frame;
    // The visual rect grows to cover children that draw outside their frames. Children whose
    // visual rect is null add nothing.
    for (const auto& child : m_children) {
        if (!child->visualRect().isNull())
            m_visualRect = m_visualRect.united(child->visualRect());
    }
}

void RenderNode::translate(const QPointF& delta)
{
    // Shifts the whole subtree and its layers without laying anything out again. Caches and the
    // placed flag stay as they are.
    m_frame.translate(delta);
    m_visualRect.translate(delta);
    for (const auto& child : m_children)
        child->translate(delta);
    translateLayers(delta);
}

void RenderNode::placeChildren()
{
    for (const auto& child : m_children)
        child->place(m_frame);
}

void RenderNode::paint(QPainter& painter, const QRectF& exposed)
{
    // Zero-width lines still draw: compare with the rectangle grown by a pixel.
    if (!m_visualRect.adjusted(-1, -1, 1, 1).intersects(exposed))
        return;
    // Drawing is virtual. This base version only draws the children, in order, so later children
    // paint over earlier ones.
    draw(painter, exposed);
}

void RenderNode::draw(QPainter& painter, const QRectF& exposed)
{
    drawChildren(painter, exposed);
}

void RenderNode::drawChildren(QPainter& painter, const QRectF& exposed)
{
    for (const auto& child : m_children)
        child->paint(painter, exposed);
}

RenderNode* RenderNode::hitTest(const QPointF& point)
{
    if (!m_visualRect.contains(point))
        return nullptr;
    // Last to first, matching paint order, so the topmost child under the point is the one found.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (RenderNode* hit = (*it)->hitTest(point))
            return hit;
    }
    // Inside the visual rect but outside the node's own frame, and on no child: nothing is hit.
    return m_frame.contains(point) ? this : nullptr;
}

std::optional<double> RenderNode::firstBaseline(const QSizeF&)
{
    return std::nullopt;
}

double RenderNode::minimumWidth()
{
    // The base minimum is that of the widest child, and 0 for a leaf without children.
    double widest = 0;
    for (const auto& child : m_children)
        widest = std::max(widest, child->minimumWidth());
    return widest;
}

void RenderNode::discardLayout()
{
    // Walks from this node up to the root, clearing each cache so every ancestor measures again.
    // Each parent is told which child it was reached through.
    for (RenderNode* node = this; node; node = node->m_parent) {
        node->m_cache.clear();
        node->m_placed = false;
        if (node->m_parent)
            node->m_parent->childLayoutDiscarded(*node);
    }
}

void RenderNode::invalidateLayout()
{
    for (RenderNode* node = this; node; node = node->m_parent) {
        node->m_cache.clear();
        node->m_placed = false;
        if (node->m_parent)
            node->m_parent->childLayoutDiscarded(*node);
        // Only at the root is the handler called, with Change::layout. discardLayout() does the
        // same walk without calling it.
        if (!node->m_parent) {
            // The host's handler may rebuild and destroy this tree: touch no node after it.
            if (node->m_extras && node->m_extras->changeHandler)
                node->m_extras->changeHandler(Change::layout);
            return;
        }
    }
}

void RenderNode::requestRepaint()
{
    RenderNode* root = this;
    // Repaints go to the root's handler alone; the nodes on the way keep their caches.
    while (root->m_parent)
        root = root->m_parent;
    if (root->m_extras && root->m_extras->changeHandler)
        root->m_extras->changeHandler(Change::appearance);
}

bool RenderNode::childrenHaveFixedWidth() const
{
    // A node with no children has no fixed width here, even though all_of on an empty range is
    // true.
    return !m_children.empty()
        && std::all_of(m_children.begin(), m_children.end(), [](const auto& c) { return c->hasFixedWidth(); });
}

void RenderNode::addChild(std::unique_ptr<RenderNode> child)
{
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void RenderNode::insertChild(std::size_t at, std::unique_ptr<RenderNode> child)
{
    child->m_parent = this;
    // An index past the end appends.
    m_children.insert(m_children.begin() + std::ptrdiff_t(std::min(at, m_children.size())), std::move(child));
}

std::unique_ptr<RenderNode> RenderNode::takeChild(std::size_t at)
{
    // `at` must be below the child count. The child is detached, and its parent pointer is
    // cleared, before it is handed back.
    std::unique_ptr<RenderNode> child = std::move(m_children[at]);
    m_children.erase(m_children.begin() + std::ptrdiff_t(at));
    child->m_parent = nullptr;
    return child;
}

namespace {

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

void dumpNode(const RenderNode& node, int depth, QTextStream& out)
{
    const QRectF& f = node.frame();
    // One line per node, indented two spaces per level: the type name, then x,y and width x
    // height, each to 6 significant digits (e.g. "  Name 0,10 200x30").
    out << QString(depth * 2, QLatin1Char(' ')) << node.typeName() << ' ' << number(f.x()) << ','
        << number(f.y()) << ' ' << number(f.width()) << 'x' << number(f.height());
    const BlockMargin& margin = node.blockMargin();
    if (!margin.isEmpty()) {
        // A missing margin side prints as "-", e.g. " margin(8,-)".
        out << " margin(" << (margin.top ? number(*margin.top) : QStringLiteral("-")) << ','
            << (margin.bottom ? number(*margin.bottom) : QStringLiteral("-")) << ')';
    }
    if (!node.id().isEmpty())
        out << " id=" << node.id();
    const QString details = node.describe();
    if (!details.isEmpty())
        out << ' ' << details;
    out << '\n';
    for (const auto& child : node.children())
        dumpNode(*child, depth + 1, out);
    // Layers print after the children, at the same depth.
    for (const RenderNode* layer : node.layers())
        dumpNode(*layer, depth + 1, out);
}

void collect(RenderNode& node, std::vector<TextNode*>& out)
{
    // Preorder: a node comes before its descendants, and the casts also pick up subclasses of
    // TextNode.
    if (auto* text = dynamic_cast<TextNode*>(&node))
        out.push_back(text);
    for (const auto& child : node.children())
        collect(*child, out);
}

void collectLabelled(const RenderNode& node, std::vector<const RenderNode*>& out)
{
    // Labelled nodes are gathered in the same preorder as text nodes.
    if (!node.accessibilityLabel().isEmpty())
        out.push_back(&node);
    for (const auto& child : node.children())
        collectLabelled(*child, out);
}

} // namespace

QString dumpLayout(const RenderNode& root)
{
    QString result;
    QTextStream out(&result);
    dumpNode(root, 0, out);
    return result;
}

std::vector<TextNode*> collectTextNodes(RenderNode& root)
{
    std::vector<TextNode*> nodes;
    collect(root, nodes);
    return nodes;
}

std::vector<const RenderNode*> collectLabelledNodes(const RenderNode& root)
{
    std::vector<const RenderNode*> nodes;
    collectLabelled(root, nodes);
    return nodes;
}

} // namespace mdview
