// What the file viewer's loads made is destroyed on their thread, wherever it is let go of.

#include "window/DocumentLoadThread.h"

#include <testsupport/EventLoop.h>

#include <gtest/gtest.h>

#include <thread>

using namespace quillora;
using testsupport::waitUntil;

// Inside the task given to run, dispose runs its function at once on that same thread, so ran is
// already true. Called from the test's thread, dispose hands the function to the load thread; once
// the thread is idle, the recorded id must match the load thread's and differ from the test's.
TEST(DocumentLoadThread, WhatIsLetGoOfIsDestroyedOnTheThreadOfLoadsAtOnceThere)
{
    std::thread::id loads, destroyed;
    bool destroyedWithin = false;
    DocumentLoadThread::shared().run([&] {
        loads = std::this_thread::get_id();
        bool ran = false;
        DocumentLoadThread::dispose([&ran] { ran = true; });
        destroyedWithin = ran;
        return std::function<void()>();
    });
    DocumentLoadThread::dispose([&destroyed] { destroyed = std::this_thread::get_id(); });
    ASSERT_TRUE(waitUntil([] { return !DocumentLoadThread::shared().isBusy(); }));
    EXPECT_TRUE(destroyedWithin);
    EXPECT_EQ(destroyed, loads);
    EXPECT_NE(destroyed, std::this_thread::get_id());
}
