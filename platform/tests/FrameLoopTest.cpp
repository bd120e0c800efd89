#include "platform/FrameLoop.h"

#include <testsupport/EventLoop.h>

#include <gtest/gtest.h>

using platform::FrameLoop;
using testsupport::waitUntil;

namespace {

// The loops here read a clock of the test's own, which moves only when the test moves it: which
// frame is shown depends on the loop's rules alone, never on how late a busy machine ran a timer.

TEST(FrameLoop, ShowsItsFramesInOrderPeriodAfterPeriodAndPausedKeepsItsPlace)
{
    double now = 0;
    std::vector<std::size_t> shown;
    FrameLoop* running = nullptr;
    FrameLoop loop({5, 10, 15}, [&](std::size_t frame) {
        shown.push_back(frame);
        now += 5; // as fast as the frames are due: none is ever overdue
        if (shown.size() == 6)
            running->pause();
    });
    running = &loop;
    loop.setClock([&] { return now; });
    EXPECT_EQ(loop.state(), FrameLoop::State::stopped);
    loop.start();
    ASSERT_TRUE(waitUntil([&] { return loop.state() == FrameLoop::State::paused; }));
    EXPECT_EQ(shown, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2}));

    now += 1000;
    testsupport::spin(60);
    EXPECT_EQ(shown.size(), 6u) << "nothing is shown while paused";
    loop.resume();
    EXPECT_EQ(loop.state(), FrameLoop::State::running);
    ASSERT_TRUE(waitUntil([&] { return shown.size() > 6; }));
    EXPECT_EQ(shown[6], 0u) << "it goes on with the frame after the last one shown";

    loop.stop();
    const std::size_t atStop = shown.size();
    testsupport::spin(40);
    EXPECT_EQ(shown.size(), atStop);
}

// A loop whose first frame comes late shows the frame due by then, skipping those overdue; after a
// stall of more than a period it goes on from where it should be by now.
TEST(FrameLoop, AfterAStallTheFramesOverdueAreSkipped)
{
    const struct {
        double stalledUntil;
        std::size_t firstShown;
    } cases[] = {{0, 0}, {45, 1}, {70, 2}, {199, 8}, {450, 1}, {1030, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stalledUntil);
        double now = 0;
        std::vector<std::size_t> shown;
        FrameLoop loop({20, 40, 60, 80, 100, 120, 140, 160, 180, 200}, [&](std::size_t frame) { shown.push_back(frame); });
        loop.setClock([&] { return now; });
        loop.start();
        now = c.stalledUntil; // the event loop is busy elsewhere until then
        ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
        EXPECT_EQ(shown.front(), c.firstShown);
    }
}

} // namespace
