// The tops of a lazy stack: kept at a cost per change, equal to summing the heights and gaps
// again, and the child at a y found as a walk down the stack finds it.

#include "../src/Nodes.h"
#include "../src/StackTops.h"

#include "mdview/Host.h"

#include <testsupport/EventLoop.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

using namespace mdview;
using detail::LazyStackNode;
using detail::StackTops;

namespace {

// The tops summed again, position by position.
std::vector<double> plainTops(const std::vector<StackTops::Entry>& entries, const StackTops::Weights& weights)
{
    std::vector<double> tops{0};
    for (const StackTops::Entry& entry : entries)
        tops.push_back(tops.back() + weights.of(entry));
    return tops;
}

// The last position whose top is at or above y, walking down.
std::size_t walkTo(const std::vector<double>& tops, double y)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < tops.size(); ++i) {
        if (tops[i] <= y)
            at = i;
    }
    return at;
}

} // namespace

TEST(StackTops, TopsAndPositionsAreThoseOfAPlainSumAfterAnyChanges)
{
    std::mt19937 random(81);
    for (const std::size_t n : {1u, 2u, 7u, 64u, 1000u}) {
        std::vector<StackTops::Entry> entries(n);
        StackTops tops;
        tops.assign(entries);
        std::uniform_int_distribution<std::size_t> position(0, n - 1);
        std::uniform_real_distribution<double> height(0, 80);
        for (int change = 0; change < 4000; ++change) {
            // Measured, estimated, an unknown gap, empty: in any order, several times over.
            StackTops::Entry entry;
            switch (random() % 4) {
            case 0: entry = {height(random) + 12, 0, 0, 1}; break;
            case 1: entry = {0, height(random), 1, 1}; break;
            case 2: entry = {height(random), height(random), 0, 1}; break;
            default: break; // empty
            }
            const std::size_t at = position(random);
            entries[at] = entry;
            const std::uint64_t before = tops.visits();
            tops.set(at, entry);
            EXPECT_LE(tops.visits() - before, std::bit_width(n)) << n;
            if (change % 97 != 0)
                continue;
            const StackTops::Weights weights{height(random) / 40, height(random) / 4};
            const std::vector<double> plain = plainTops(entries, weights);
            for (std::size_t i = 0; i <= n; ++i)
                ASSERT_NEAR(tops.top(i, weights), plain[i], 1e-6 * (1 + plain[i])) << n << " " << i;
            for (int probe = 0; probe < 50; ++probe) {
                const double y = std::uniform_real_distribution<double>(-10, plain.back() + 10)(random);
                // Ties at a top are left out: sums in another order may differ in the last bit.
                bool tie = false;
                for (const double t : plain)
                    tie = tie || std::abs(t - y) < 1e-6;
                if (!tie) {
                    ASSERT_EQ(tops.positionAt(y, weights), walkTo(plain, y)) << n << " " << y;
                }
            }
            for (std::size_t i = 0; i < n; ++i) {
                std::size_t before = n, after = n;
                for (std::size_t j = 0; j < i; ++j)
                    before = entries[j].shown ? j : before;
                for (std::size_t j = n; j-- > i + 1;)
                    after = entries[j].shown ? j : after;
                ASSERT_EQ(tops.shownBefore(i), before) << n << " " << i;
                ASSERT_EQ(tops.shownAfter(i), after) << n << " " << i;
            }
        }
    }
}

namespace {

// A stack of children of known heights and margins, some of them empty, with the gaps between
// them counted as the stack asks for them.
struct CountedStack {
    std::size_t count;
    std::shared_ptr<std::size_t> gaps = std::make_shared<std::size_t>(0);
    std::shared_ptr<std::size_t> builds = std::make_shared<std::size_t>(0);

    static double heightOf(std::size_t i) { return double(5 + (i * 37) % 50); }
    static bool isEmpty(std::size_t i) { return i % 11 == 3 || i % 97 == 5 || i % 97 == 6; }
    static double marginOf(std::size_t i) { return double(i % 3) * 4; }
    static double gap(const BlockMargin& previous, const BlockMargin& next)
    {
        return std::max(previous.bottom.value_or(1), next.top.value_or(1));
    }

    View view() const
    {
        const std::size_t n = count;
        const std::shared_ptr<std::size_t> counter = gaps;
        return LazyVStack(
            [n, built = builds](const Environment& environment) {
                LazyStackContent content;
                content.count = n;
                content.build = [environment, built](std::size_t i) {
                    ++*built;
                    if (isEmpty(i))
                        return EmptyView().build(environment);
                    RenderNodePtr node = ColorView(Color::black()).frame(100, heightOf(i)).build(environment);
                    node->mergeBlockMargin({marginOf(i), marginOf(i + 1)});
                    return node;
                };
                content.estimate = [](std::size_t i, double) { return 10.0 + double(i % 5); };
                return content;
            },
            HorizontalAlignment::leading, [counter](const BlockMargin& previous, const BlockMargin& next) {
                ++*counter;
                return gap(previous, next);
            });
    }

    // The tops of every position once all are measured, summed plainly; an empty position
    // stands where the next shown one does (the gap below a child belongs to it).
    std::vector<double> tops() const
    {
        std::vector<double> tops(count + 1);
        double y = 0;
        std::optional<std::size_t> previous;
        for (std::size_t i = 0; i < count; ++i) {
            if (isEmpty(i))
                continue;
            if (previous)
                y += gap({marginOf(*previous), marginOf(*previous + 1)}, {marginOf(i), marginOf(i + 1)});
            tops[i] = y;
            y += heightOf(i);
            previous = i;
        }
        tops[count] = y;
        for (std::size_t i = count; i-- > 0;) {
            if (isEmpty(i))
                tops[i] = tops[i + 1];
        }
        return tops;
    }
};

LazyStackNode* lazyStackIn(RenderNode& node)
{
    if (auto* stack = dynamic_cast<LazyStackNode*>(&node))
        return stack;
    for (const auto& child : node.children()) {
        if (LazyStackNode* found = lazyStackIn(*child))
            return found;
    }
    return nullptr;
}

// A counted stack shown in a viewport 500 high, laid out 300 wide.
struct ShownStack {
    explicit ShownStack(std::size_t count) : stack{count}
    {
        host.setView(stack.view());
        host.setViewportHeight(500);
        height = host.layout(300);
        lazy = lazyStackIn(*host.root());
    }

    CountedStack stack;
    ViewHost host;
    double height = 0; // as first laid out: estimated for the most part
    const LazyStackNode* lazy = nullptr;
};

} // namespace

TEST(StackTops, ALazyStackMeasuresEachChildAtACostThatGrowsOnlyWithTheLogarithmOfItsSize)
{
    // Scrolled through a screen at a time, then measured in the background to the end: the
    // children built meanwhile, the gaps asked for and the nodes of the tops visited per child.
    // Summing every top again for each screen measured costs about n each.
    double visitsPerChild[2] = {};
    int run = 0;
    for (const std::size_t n : {2000u, 16000u}) {
        ShownStack shown{n};
        auto& [stack, host, estimated, lazy] = shown;
        ASSERT_TRUE(lazy);
        for (double y = 0; y < estimated; y += 500) {
            host.scrollTo(y);
            // What is built is what is near the viewport, however far it went.
            ASSERT_LE(lazy->children().size(), 300u) << n << " " << y;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return host.isSettled(); }, 120'000)) << n;
        EXPECT_LE(*stack.gaps, 6 * n) << n;
        visitsPerChild[run++] = double(lazy->tops().visits()) / double(n);

        // Every top as summed plainly, and a scroll to any y held by the child a walk finds.
        const std::vector<double> tops = stack.tops();
        EXPECT_NEAR(host.layout(300), tops.back(), 1e-6 * tops.back()) << n;
        std::mt19937 random{unsigned(n)};
        for (int probe = 0; probe < 200; ++probe) {
            const double y = std::uniform_real_distribution<double>(0, tops.back() - 500)(random);
            host.scrollTo(y);
            const LazyStackNode::Anchor anchor = lazy->anchor();
            const std::size_t walked = walkTo(tops, y);
            if (std::abs(tops[walked] - y) < 1e-6 || (walked + 1 < tops.size() && std::abs(tops[walked + 1] - y) < 1e-6))
                continue;
            ASSERT_EQ(anchor.index, walked) << n << " " << y;
            EXPECT_NEAR(anchor.offset, y - tops[walked], 1e-6 * y) << n << " " << y;
        }
    }
    // Eight times the children: a few more steps of the tree each, not eight times the walk.
    EXPECT_LE(visitsPerChild[1], visitsPerChild[0] * 1.6) << visitsPerChild[0] << " " << visitsPerChild[1];
}

TEST(StackTops, ALongLazyStackMeasuresWhatIsNearTheViewportAndAtTheEndWhateverItsLength)
{
    // Opened, then at a new width, then at the end, each until quiet: the children built are
    // those of a few screens, as many for eight times the children, and the rest estimated.
    std::size_t built[2][3] = {};
    int run = 0;
    for (const std::size_t n : {2000u, 16000u}) {
        ShownStack shown{n};
        auto& [stack, host, height, lazy] = shown;
        ASSERT_TRUE(lazy);
        const auto quiet = [&] { return testsupport::waitUntil([&] { return host.isSettled(); }, 120'000); };
        ASSERT_TRUE(quiet()) << n;
        built[run][0] = *stack.builds;
        host.layout(400);
        ASSERT_TRUE(quiet()) << n;
        built[run][1] = *stack.builds - built[run][0];
        host.scrollTo(host.layout(400) - 500, true);
        host.layout(400);
        ASSERT_TRUE(quiet()) << n;
        built[run][2] = *stack.builds - built[run][0] - built[run][1];

        // The end shows the last child at the bottom of the viewport.
        const double end = host.layout(400);
        EXPECT_NEAR(host.viewportTop() + 500, end, 1e-6 * end) << n;
        std::size_t last = n - 1;
        while (CountedStack::isEmpty(last))
            --last;
        const RenderNode* child = lazy->builtChild(last);
        ASSERT_TRUE(child) << n;
        EXPECT_NEAR(child->frame().bottom(), end, 1e-6 * end) << n;
        // What the viewport shows is measured, and the child at a y in it is the one a walk up
        // from the end finds.
        for (const double y : {end - 499, end - 250, end - 1}) {
            host.scrollTo(y);
            const LazyStackNode::Anchor anchor = lazy->anchor();
            ASSERT_LT(anchor.index, n) << n << " " << y;
            double below = 0;
            for (std::size_t i = anchor.index; i < n; ++i) {
                const StackTops::Entry& entry = lazy->tops().entry(i);
                ASSERT_EQ(entry.estimate, 0) << n << " " << i;
                ASSERT_EQ(entry.unknownGaps, 0u) << n << " " << i;
                below += entry.fixed;
            }
            EXPECT_GE(anchor.offset, 0) << n << " " << y;
            EXPECT_LT(anchor.offset, lazy->tops().entry(anchor.index).fixed) << n << " " << y;
            EXPECT_NEAR(end - below + anchor.offset, y, 1e-6 * y) << n << " " << y;
        }
        ++run;
    }
    for (int step = 0; step < 3; ++step) {
        EXPECT_LE(built[1][step], built[0][step] + 40) << step << " " << built[0][step] << " " << built[1][step];
        EXPECT_LE(built[0][step], 600u) << step;
    }
}
