/*
 * Keeps the stack's entries in a paged list and, above them, a binary tree of sums stored
 * heap-style in m_tree. Node v has children 2v and 2v+1, and from m_leaves on a node is read
 * straight from the entries. Updates sum again only the nodes above the positions that changed.
 * Queries walk from the root to a leaf, one node per level, and each node touched is counted in
 * m_visits.
 */
#include "StackTops.h"

#include <bit>
#include <utility>

namespace mdview::detail {

StackTops::Entry& StackTops::Entry::operator+=(const Entry& other)
{
    fixed += other.fixed;
    estimate += other.estimate;
    unknownGaps += other.unknownGaps;
    shown += other.shown;
    return *this;
}

StackTops::Entry StackTops::node(std::size_t v) const
{
    // Leaves past the last entry read as empty entries, so padding up to a power of two adds
    // nothing to any sum.
    if (v < m_leaves)
        return m_tree[v];
    return v - m_leaves < m_entries.size() ? m_entries[v - m_leaves] : Entry{};
}

void StackTops::assign(std::vector<Entry> entries)
{
    m_entries.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_entries[i] = entries[i];
    plant();
}

void StackTops::plant()
{
    // For example, 5 entries take 8 leaves, and no entries take 1.
    m_leaves = std::bit_ceil(std::max<std::size_t>(m_entries.size(), 1));
    m_tree.assign(m_leaves, Entry{});
    // Bottom up, from m_leaves - 1 to the root at 1, so each node's children are summed before it
    // is.
    for (std::size_t v = m_leaves; v-- > 1;) {
        m_tree[v] = node(2 * v);
        m_tree[v] += node(2 * v + 1);
    }
    m_visits += m_leaves;
}

void StackTops::replaceFrom(std::size_t position, const std::vector<Entry>& entries)
{
    const std::size_t before = m_entries.size();
    m_entries.resize(position + entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_entries[position + i] = entries[i];
    // With 8 leaves, the tree is planted again above 8 entries or below 2.
    if (m_entries.size() > m_leaves || 4 * m_entries.size() < m_leaves) {
        plant();
        return;
    }
    // The nodes above the positions replaced, and above those that went, a level at a time.
    const std::size_t end = std::max(before, m_entries.size());
    if (position >= end)
        return;
    // Leaves 8, position 2 and end 5 give the nodes 5..6, then 2..3, then 1..1, after which low
    // becomes 0 and the walk stops.
    for (std::size_t low = (m_leaves + position) / 2, high = (m_leaves + end - 1) / 2; low >= 1; low /= 2, high /= 2) {
        for (std::size_t v = low; v <= high; ++v) {
            m_tree[v] = node(2 * v);
            m_tree[v] += node(2 * v + 1);
            ++m_visits;
        }
    }
}

void StackTops::set(std::size_t position, const Entry& entry)
{
    m_entries[position] = entry;
    // `position` must be an existing one. Only the path from its leaf to the root is summed again.
    for (std::size_t v = (m_leaves + position) / 2; v >= 1; v /= 2) {
        m_tree[v] = node(2 * v);
        m_tree[v] += node(2 * v + 1);
        ++m_visits;
    }
}

StackTops::Entry StackTops::before(std::size_t position) const
{
    // Down from the root: the whole of each left half that the position is past.
    Entry sum;
    std::size_t v = 1, first = 0, span = m_leaves;
    while (v < m_leaves) {
        span /= 2;
        ++m_visits;
        // With 4 leaves and position 3, node 2 (entries 0 and 1) is added, then node 6 (entry 2).
        // That stops at leaf 7, and 3 is not past it, so the sum covers entries 0..2.
        if (position >= first + span) {
            sum += node(2 * v);
            first += span;
            v = 2 * v + 1;
        } else {
            v = 2 * v;
        }
    }
    // The leaf is added only when the position lies past it, e.g. position 4 with 4 leaves adds
    // entry 3 as well.
    if (position > first)
        sum += node(v);
    return sum;
}

std::size_t StackTops::positionAt(double y, const Weights& weights) const
{
    if (m_entries.empty())
        return 0;
    // The most leading positions whose sum is at or below y, summed as before() sums them: the
    // last of them is the last position whose top is.
    Entry sum;
    std::size_t v = 1, count = 0, span = m_leaves;
    while (v < m_leaves) {
        span /= 2;
        ++m_visits;
        Entry candidate = sum;
        candidate += node(2 * v);
        if (weights.of(candidate) <= y) {
            sum = candidate;
            count += span;
            v = 2 * v + 1;
        } else {
            v = 2 * v;
        }
    }
    Entry candidate = sum;
    candidate += node(v);
    if (weights.of(candidate) <= y)
        ++count;
    // Positions 0 .. count have their tops at or above y.
    return std::min(count, m_entries.size() - 1);
}

std::size_t StackTops::nthShown(std::uint32_t k) const
{
    std::size_t v = 1;
    while (v < m_leaves) {
        ++m_visits;
        const std::uint32_t left = node(2 * v).shown;
        // Descends left while that half holds at least k shown entries; otherwise it skips them
        // and looks right for the rest.
        if (left >= k) {
            v = 2 * v;
        } else {
            k -= left;
            v = 2 * v + 1;
        }
    }
    return v - m_leaves;
}

std::size_t StackTops::shownBefore(std::size_t position) const
{
    const std::uint32_t shown = before(position).shown;
    // With k shown entries before the position, the k-th shown one is the nearest shown one before
    // it.
    return shown == 0 ? size() : nthShown(shown);
}

std::size_t StackTops::shownAfter(std::size_t position) const
{
    if (position + 1 >= size())
        return size();
    const std::uint32_t shown = before(position + 1).shown;
    // node(1) holds the total. When every shown entry lies at or before the position, none is
    // shown after it.
    return shown == node(1).shown ? size() : nthShown(shown + 1);
}

} // namespace mdview::detail
