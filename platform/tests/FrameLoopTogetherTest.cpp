#include "platform/FrameLoop.h"

#include <testsupport/EventLoop.h>

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using platform::FrameLoop;
using testsupport::waitUntil;

namespace {

// What happened, in order: a loop's frame shown ("a", "b", "later"), or the event loop's next
// pass after one ("woke"), seen by an event each frame posts if none is waiting.
struct Journal : QObject {
    std::vector<std::string> entries;
    bool posted = false;
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        entries.push_back("woke");
        posted = false;
        return true;
    }
    void show(const char* loop)
    {
        entries.push_back(loop);
        if (!std::exchange(posted, true))
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
};

// The frames of all loops due by a tick of the frame clock are shown in one wake of the event
// loop: the event the first one posted waits for the others. Frames due after it wait for the
// tick by which they are due, which shows them together again. The test's clock stands at each
// tick reached.
TEST(FrameLoop, FramesDueByOneTickOfTheFrameClockAreShownInOneWake)
{
    constexpr double tick = FrameLoop::slotMs;
    double now = 0;
    Journal journal;
    FrameLoop a({tick * 0.3, 5000}, [&](std::size_t) { journal.show("a"); });
    FrameLoop later({tick * 4.5, 5000}, [&](std::size_t) { journal.show("later"); });
    FrameLoop b({tick * 0.7, 5000}, [&](std::size_t) {
        journal.show("b");
        if (later.state() == FrameLoop::State::stopped)
            later.start(); // its frame falls due with c's, ticks later
    });
    FrameLoop c({tick * 5.3, 5000}, [&](std::size_t) { journal.show("c"); });
    for (FrameLoop* loop : {&a, &later, &b, &c})
        loop->setClock([&] { return now; });
    a.start();
    b.start();
    c.start();
    now = tick;
    ASSERT_TRUE(waitUntil([&] { return journal.entries.size() >= 3; }));
    now = 6 * tick;
    ASSERT_TRUE(waitUntil([&] { return journal.entries.size() >= 6; }));
    // Within a wake the order is the timers'.
    std::vector<std::vector<std::string>> wakes(1);
    for (const std::string& entry : journal.entries) {
        if (entry == "woke")
            wakes.emplace_back();
        else
            wakes.back().push_back(entry);
    }
    for (std::vector<std::string>& wake : wakes)
        std::ranges::sort(wake);
    EXPECT_EQ(wakes, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "later"}, {}}));
}

} // namespace
