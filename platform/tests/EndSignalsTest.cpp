#include "platform/EndSignals.h"

#include <testsupport/EventLoop.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

// Each process asks for the end by one signal and, from inside the end it was given, by a second:
// the end runs in the event loop once the handler has returned, and the second signal ends the
// process as it would have without a handler.
TEST(EndSignals, TheFirstRunsTheEndFromTheEventLoopAndASecondEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<int, int> cases[] = {{SIGTERM, SIGINT}, {SIGINT, SIGHUP}, {SIGHUP, SIGTERM}, {SIGTERM, SIGTERM}};
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(testing::Message() << "signals " << first << " then " << second);
        EXPECT_EXIT(
            {
                QObject context;
                platform::onEndSignals(&context, [second] {
                    std::fputs("the end was asked for\n", stderr);
                    ::raise(second);
                    std::fputs("the second signal was survived\n", stderr);
                    std::_Exit(0);
                });
                ::raise(first);
                std::fputs("the handler returned\n", stderr);
                testsupport::spin(60000);
                std::_Exit(0);
            },
            testing::KilledBySignal(second), "the handler returned\nthe end was asked for\n$");
    }
}

TEST(EndSignals, OnceTheContextIsGoneTheSignalsDoWhatTheyDidBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            {
                QObject context;
                platform::onEndSignals(&context, [] { std::_Exit(0); });
            }
            ::raise(SIGHUP); // ignored, as it was
            testsupport::spin(100);
            ::raise(SIGTERM);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

// A signal ignored when the process started (SIGHUP under nohup, SIGINT in a background job of a
// script) stays ignored: whoever started the process asked for that. The others still end it.
TEST(EndSignals, ASignalIgnoredFromTheStartStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            QObject context;
            platform::onEndSignals(&context, [] {
                std::fputs("the end was asked for\n", stderr);
                std::_Exit(0);
            });
            ::raise(SIGHUP);
            testsupport::spin(100);
            std::fputs("the hangup was ignored\n", stderr);
            ::raise(SIGTERM);
            testsupport::spin(60000);
            std::_Exit(1);
        },
        testing::ExitedWithCode(0), "the hangup was ignored\nthe end was asked for\n$");
}
