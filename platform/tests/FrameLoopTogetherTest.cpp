#include "platform/FrameLoop.h"

#include <testsupport/EventLoop.h>

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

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

// Frames of two loops due within a refresh of each other are shown in one wake of the event
// loop: the event the first one posted waits for the second. A frame due later comes on its own.
TEST(FrameLoop, FramesDueWithinARefreshAreShownInOneWake)
{
    Journal journal;
    FrameLoop a({50, 5000}, [&](std::size_t) { journal.show("a"); });
    FrameLoop later({50, 5000}, [&](std::size_t) { journal.show("later"); });
    FrameLoop b({50 + FrameLoop::togetherMs / 2, 5000}, [&](std::size_t) {
        journal.show("b");
        if (later.state() == FrameLoop::State::stopped)
            later.start(); // its frame is due 50 ms from now, long after a's and b's
    });
    a.start();
    b.start();
    ASSERT_TRUE(waitUntil([&] { return journal.entries.size() >= 5; }));
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"a", "b", "woke", "later", "woke"}));
}

} // namespace
