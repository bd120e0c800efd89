#include "platform/EndSignals.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/EventLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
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

namespace {

// A process group of one process that ignores SIGTERM, as a tool busy in a child may; waits for
// a signal that ends it.
pid_t stubbornGroup()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::signal(SIGTERM, SIG_IGN);
        for (;;)
            ::pause();
    }
    if (pid > 0)
        ::setpgid(pid, pid); // whichever side comes first
    return pid;
}

// The signal that ended the child process `pid`, once it has ended; 0 while it runs.
int endingSignal(pid_t pid)
{
    int status = 0;
    if (!testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return 0;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

} // namespace

// The second signal kills the groups held before it ends the process; a group no longer held is
// left alone.
TEST(EndSignals, ASecondSignalKillsTheHeldGroupsFirst)
{
    const pid_t held = stubbornGroup();
    const pid_t forgotten = stubbornGroup();
    ASSERT_GT(held, 0);
    ASSERT_GT(forgotten, 0);
    const int status = testsupport::runInChild([&] {
        QObject context;
        platform::onEndSignals(&context, [] {});
        platform::killGroupOnAbruptEnd(forgotten);
        platform::killGroupOnAbruptEnd(held);
        platform::forgetGroupOnAbruptEnd(forgotten);
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        return 0;
    });
    EXPECT_EQ(status, -1) << "the second signal did not end the process";
    EXPECT_EQ(endingSignal(held), SIGKILL);
    int status2 = 0;
    EXPECT_EQ(::waitpid(forgotten, &status2, WNOHANG), 0) << "a group no longer held was killed";
    ::kill(forgotten, SIGKILL);
    ::waitpid(forgotten, &status2, 0);
}

// A signal taken on another thread while the listener is torn down writes its byte, if at all,
// to the listener's own pipe while it is whole: neither to its write end once the read end is
// closed (SIGPIPE would end the process) nor to a descriptor opened afterwards, which may have
// taken the write end's number. Each listener gets one signal, which it takes or which, once it
// is gone, goes to the handler from before it.
TEST(EndSignals, AListenerTornDownWhileASignalArrivesWritesToNothingElse)
{
    struct sigaction survived {};
    survived.sa_handler = [](int) {};
    sigemptyset(&survived.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGTERM, &survived, &previous), 0);

    constexpr int rounds = 2000;
    std::atomic<int> asked{0};
    std::atomic<int> raised{0};
    std::thread sender([&] {
        for (int round = 1; round <= rounds; ++round) {
            while (asked.load() < round) {
            }
            ::raise(SIGTERM); // taken on this thread before raise returns
            raised = round;
        }
    });
    int written = 0;
    for (int round = 1; round <= rounds; ++round) {
        auto context = std::make_unique<QObject>();
        platform::onEndSignals(context.get(), [] {});
        asked = round;
        // The signal lands before, during or after the tear-down, at a different moment each round.
        for (std::atomic<int> i = 0; i < round % 100 * 20; ++i) {
        }
        context.reset();
        int later[2] = {-1, -1};
        const bool opened = ::pipe2(later, O_CLOEXEC | O_NONBLOCK) == 0;
        while (raised.load() < round)
            std::this_thread::yield();
        char byte = 0;
        if (opened && ::read(later[0], &byte, 1) == 1)
            ++written;
        ::close(later[0]);
        ::close(later[1]);
    }
    sender.join();
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(written, 0) << "a signal wrote to a pipe opened after the listener was gone";
}
