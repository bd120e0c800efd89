// The tops of a lazy stack: kept at a cost per change, equal to summing the heights and gaps
// again, and the child at a y found as a walk down the stack finds it.

#include "../src/Nodes.h"
#include "../src/StackTops.h"

#include "mdview/Host.h"

#include <testsupport/EventLoop.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numeric>
#include <random>
#include <string>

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

namespace {

// Every top, the position at random ys and the shown neighbours of every position are those of
// the entries summed plainly, under random weights.
void expectPlainSums(const StackTops& tops, const std::vector<StackTops::Entry>& entries, std::mt19937& random)
{
    const std::size_t n = entries.size();
    ASSERT_EQ(tops.size(), n);
    std::uniform_real_distribution<double> height(0, 80);
    const StackTops::Weights weights{height(random) / 40, height(random) / 4};
    const std::vector<double> plain = plainTops(entries, weights);
    for (std::size_t i = 0; i <= n; ++i)
        ASSERT_NEAR(tops.top(i, weights), plain[i], 1e-6 * (1 + plain[i])) << n << " " << i;
    for (int probe = 0; probe < 50 && n > 0; ++probe) {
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

// Measured, estimated, an unknown gap, empty: in any order, several times over.
StackTops::Entry randomEntry(std::mt19937& random)
{
    std::uniform_real_distribution<double> height(0, 80);
    switch (random() % 4) {
    case 0: return {height(random) + 12, 0, 0, 1};
    case 1: return {0, height(random), 1, 1};
    case 2: return {height(random), height(random), 0, 1};
    default: return {}; // empty
    }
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
        for (int change = 0; change < 4000; ++change) {
            const StackTops::Entry entry = randomEntry(random);
            const std::size_t at = position(random);
            entries[at] = entry;
            const std::uint64_t before = tops.visits();
            tops.set(at, entry);
            EXPECT_LE(tops.visits() - before, std::bit_width(n)) << n;
            if (change % 97 == 0)
                expectPlainSums(tops, entries, random);
        }
    }
}

// A new version of a stack replaces its positions from the first that changed on: appended to,
// changed in the middle, cut short, emptied. The sums are those of the entries as they are then,
// and the tree is walked over what changed, not over the positions before it, while it has room.
TEST(StackTops, ReplacingThePositionsFromOneOnCostsThoseAndSumsAsAllAnew)
{
    std::mt19937 random(88);
    for (const std::size_t n : {0u, 1u, 5u, 300u, 5000u}) {
        std::vector<StackTops::Entry> entries(n);
        for (auto& entry : entries)
            entry = randomEntry(random);
        StackTops tops;
        tops.assign(entries);
        for (int version = 0; version < 60; ++version) {
            const std::size_t size = entries.size();
            std::size_t from = 0, count = 0;
            switch (version % 4) {
            case 0: from = size, count = size + 1 + random() % 9; break; // grown
            case 1: from = size / 2, count = size + random() % 5; break; // changed in the middle
            case 2: from = size - std::min<std::size_t>(size, random() % 20), count = from; break; // cut short
            default: from = size > 0 ? random() % size : 0, count = from + random() % 30; break;
            }
            std::vector<StackTops::Entry> added(count - from);
            for (auto& entry : added)
                entry = randomEntry(random);
            entries.resize(from);
            entries.insert(entries.end(), added.begin(), added.end());
            const std::uint64_t before = tops.visits();
            tops.replaceFrom(from, added);
            const std::size_t changed = std::max(size, count) - from;
            const std::size_t room = std::bit_ceil(std::max<std::size_t>(size, 1));
            if (count <= room && 4 * count >= room) {
                EXPECT_LE(tops.visits() - before, changed + 2 * std::bit_width(room)) << n << " " << version;
            }
            expectPlainSums(tops, entries, random);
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

namespace {

// The children of a stack by key: a child's height, margins, emptiness and parts follow its key,
// so that a new version of the stack is a new list of keys. The content's questions about its
// children are counted.
struct KeyedChildren {
    std::vector<std::size_t> keys;
    std::shared_ptr<std::size_t> asked = std::make_shared<std::size_t>(0);
    std::shared_ptr<Environment> environment = std::make_shared<Environment>(); // as the stack was built under

    static std::size_t partsOf(std::size_t key) { return CountedStack::isEmpty(key) || key % 13 != 7 ? 0 : 1 + key % 4; }

    LazyStackContent content(const Environment& environment) const
    {
        LazyStackContent content;
        content.count = keys.size();
        content.build = [environment, keys = keys](std::size_t i) {
            const std::size_t key = keys[i];
            if (CountedStack::isEmpty(key))
                return EmptyView().build(environment);
            RenderNodePtr node = Text(QString::number(key)).frame(100, CountedStack::heightOf(key)).build(environment);
            node->mergeBlockMargin({CountedStack::marginOf(key), CountedStack::marginOf(key + 1)});
            return node;
        };
        content.estimate = [asked = asked](std::size_t, double) {
            ++*asked;
            return 12.0;
        };
        content.parts = [asked = asked, keys = keys](std::size_t i) {
            ++*asked;
            return partsOf(keys[i]);
        };
        return content;
    }

    View view() const
    {
        return LazyVStack(
            [children = *this](const Environment& environment) {
                *children.environment = environment;
                return children.content(environment);
            },
            HorizontalAlignment::leading, CountedStack::gap);
    }
};

std::vector<std::size_t> keysFrom(std::size_t first, std::size_t last)
{
    std::vector<std::size_t> keys(last - first);
    std::iota(keys.begin(), keys.end(), first);
    return keys;
}

// What a stack shows once every child is measured: each child's top, the segment there and the
// segments' texts.
struct Shown {
    std::vector<double> tops;
    std::vector<std::size_t> segments;
    std::vector<QString> texts;
    bool operator==(const Shown&) const = default;
};

Shown shownOf(ViewHost& host, LazyStackNode& stack, bool lazily)
{
    if (lazily) {
        // Every screen seen once, so that every child is measured.
        for (double y = 0; y < host.layout(300); y += 400)
            host.scrollTo(y);
        EXPECT_TRUE(testsupport::waitUntil([&] { return host.isSettled(); }, 120'000));
    }
    host.layout(300);
    Shown shown;
    const std::size_t n = stack.tops().size();
    for (std::size_t i = 0; i <= n; ++i)
        shown.tops.push_back(stack.tops().top(i, {}));
    for (std::size_t i = 0; i < n; ++i) {
        if (stack.tops().entry(i).shown)
            shown.segments.push_back(stack.segmentAt(stack.frame().top() + shown.tops[i] + 1));
    }
    for (std::size_t segment = 0; segment < stack.segmentCount(); ++segment) {
        for (const auto& piece : stack.segmentPieces(segment))
            shown.texts.push_back(piece.text);
        shown.texts.push_back(QStringLiteral("|"));
    }
    return shown;
}

} // namespace

// A new version of a stack keeps the children before its first change and asks its content only
// about the children from there on: its tops, gaps and segments are worked out for those, and
// what it then shows is what a stack made afresh of the new version shows, laid out whole or
// lazily, grown, changed in the middle or cut short.
TEST(StackTops, ANewVersionCostsWhatChangedAndShowsAsAFreshStack)
{
    constexpr std::size_t n = 3000;
    const std::vector<std::size_t> before = keysFrom(0, n);
    struct Case {
        const char* name;
        std::size_t from;
        std::vector<std::size_t> after;
    };
    std::vector<Case> cases{{"grown", n, keysFrom(0, n + 25)},
                            {"changed in the middle", 1500, keysFrom(0, n)},
                            {"shortened in the middle", 1500, keysFrom(0, 1500)},
                            {"cut short", 2200, keysFrom(0, 2200)},
                            {"all new", 0, keysFrom(n, 2 * n)}};
    for (std::size_t i = 1500; i < 1520; ++i)
        cases[1].after[i] += 10 * n;
    const std::vector<std::size_t> rest = keysFrom(1600, n);
    cases[2].after.insert(cases[2].after.end(), rest.begin(), rest.end());
    for (const bool lazily : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lazily ? ", lazily" : ", whole"));
            const KeyedChildren old{before};
            ViewHost host;
            host.setView(old.view());
            if (lazily)
                host.setViewportHeight(500);
            host.layout(300);
            LazyStackNode* stack = lazyStackIn(*host.root());
            ASSERT_TRUE(stack);
            if (lazily)
                host.scrollTo(host.layout(300) / 3);

            const KeyedChildren next{c.after};
            const std::uint64_t visits = stack->tops().visits();
            replaceLazyStackChildren(*stack, c.from, next.content(*old.environment));
            // Its estimate and its parts for each new child (all of them again for a stack all
            // new, laid out anew), and a walk of the tops over them. The host lays out at once:
            // laid out whole, that places every child.
            if (c.from > 0) {
                EXPECT_EQ(*next.asked, 2 * (c.after.size() - c.from));
            }
            const std::size_t changed = std::max(n, c.after.size()) - c.from;
            if (lazily) {
                EXPECT_LE(stack->tops().visits() - visits, 2 * changed + 8 * std::bit_width(n));
            }

            ViewHost fresh;
            fresh.setView(next.view());
            if (lazily)
                fresh.setViewportHeight(500);
            fresh.layout(300);
            const Shown replaced = shownOf(host, *stack, lazily);
            const Shown made = shownOf(fresh, *lazyStackIn(*fresh.root()), lazily);
            EXPECT_EQ(replaced.tops, made.tops);
            EXPECT_EQ(replaced.segments, made.segments);
            EXPECT_EQ(replaced.texts, made.texts);
        }
    }
}
