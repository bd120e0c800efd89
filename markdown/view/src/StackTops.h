#pragma once

#include "PagedVector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mdview::detail {

// The tops of a stack's positions as sums over what each position adds below it, in parts whose
// weights are known only when a top is looked up: what is measured, what is estimated (times the
// scale of estimates) and the gaps not known yet (times the gap guessed for them). The sums are
// those of a binary tree over the positions, each node summed anew from its two below it when a
// position changes, so that a top depends on the entries alone, not on the order they changed in
// (no residue of an estimate left once all are measured). A position changed, a top and the
// position at a y each take O(log n), the positions from one on replaced O(those + log n) while
// the tree has room for them, and a new scale or guess costs nothing.
class StackTops {
public:
    struct Entry {
        double fixed = 0;              // a measured height and the known gap below it
        double estimate = 0;           // an estimated height, before the scale
        std::uint32_t unknownGaps = 0; // 1 when the gap below it is not known yet
        std::uint32_t shown = 0;       // 1 unless it is empty (no height and no gaps)

        Entry& operator+=(const Entry& other);
    };
    // The weights of the parts at a look-up.
    struct Weights {
        double scale = 1; // of estimates
        double guess = 0; // a gap not known yet
        double of(const Entry& sum) const { return sum.fixed + scale * sum.estimate + guess * sum.unknownGaps; }
    };

    std::size_t size() const { return m_entries.size(); }
    const Entry& entry(std::size_t position) const { return m_entries[position]; }

    // All entries at once, in O(n).
    void assign(std::vector<Entry> entries);
    void set(std::size_t position, const Entry& entry);
    // The entries from `position` (at most size()) on become `entries`. The tree is made again
    // only when it has no room for them, or four times the room they need.
    void replaceFrom(std::size_t position, const std::vector<Entry>& entries);

    // The sum of the entries before a position (at most size()).
    Entry before(std::size_t position) const;
    double top(std::size_t position, const Weights& weights) const { return weights.of(before(position)); }
    // The last position whose top is at or above y (0 when none is, or without positions).
    std::size_t positionAt(double y, const Weights& weights) const;
    // The shown positions nearest before and after one; size() when there is none.
    std::size_t shownBefore(std::size_t position) const;
    std::size_t shownAfter(std::size_t position) const;

    // The nodes of the tree read or written so far: what the stack's geometry costs.
    std::uint64_t visits() const { return m_visits; }

private:
    // The tree over the entries, made anew.
    void plant();
    // The position of the k-th shown one (k from 1).
    std::size_t nthShown(std::uint32_t k) const;
    // Node v of the tree: from 1, the root; from m_leaves on, the entries (none past the last).
    Entry node(std::size_t v) const;

    PagedVector<Entry> m_entries;
    std::size_t m_leaves = 1;  // a power of two, at least the entries
    std::vector<Entry> m_tree; // the nodes above the entries, at their number (0 unused)
    mutable std::uint64_t m_visits = 0;
};

} // namespace mdview::detail
