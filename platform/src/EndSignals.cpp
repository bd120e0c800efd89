#include "platform/EndSignals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array endSignals{SIGTERM, SIGINT, SIGHUP};

// Shared with the handler, which runs on whichever thread the signal finds.
std::atomic<int> wakeFd{-1};              // the pipe's write end while a listener waits
std::atomic<int> handlersWriting{0};      // handlers between reading wakeFd and writing to it
std::atomic_flag endAsked = ATOMIC_FLAG_INIT; // set by the first signal

// The groups killed on an abrupt end, 0 in a free slot: plain loads and compare-exchanges, which
// the handler may use.
std::array<std::atomic<pid_t>, maxGroupsKilledOnAbruptEnd> groupsKilledOnAbruptEnd{};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Async-signal-safe calls only.
void handle(int signal)
{
    if (endAsked.test_and_set()) {
        for (const std::atomic<pid_t>& slot : groupsKilledOnAbruptEnd) {
            if (const pid_t group = slot.load(); group > 0)
                ::kill(-group, SIGKILL);
        }
        // Blocked while this handler runs, the signal raised is taken as it returns.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    ++handlersWriting; // before the descriptor is read: the listener's tear-down waits for it
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd.load(), &byte, 1);
    --handlersWriting;
    errno = saved;
}

class Listener : public QObject {
public:
    Listener(QObject* context, const std::array<int, 2>& pipe, std::function<void()> end)
        : QObject(context)
        , m_pipe(pipe)
    {
        auto* notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier, end = std::move(end)] {
            char byte = 0;
            if (::read(m_pipe[0], &byte, 1) != 1)
                return;
            notifier->setEnabled(false); // the first signal is the only one written
            end();
        });
        endAsked.clear();
        wakeFd = m_pipe[1];
        struct sigaction action {};
        action.sa_handler = handle;
        // One handler at a time: a second signal waits for the first to have been written.
        sigemptyset(&action.sa_mask);
        for (const int signal : endSignals)
            sigaddset(&action.sa_mask, signal);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < endSignals.size(); ++i) {
            ::sigaction(endSignals[i], nullptr, &m_previous[i]);
            // One ignored from the start (SIGHUP under nohup, SIGINT in a script's background job)
            // stays ignored: whoever started the process asked for that.
            const bool ignored = !(m_previous[i].sa_flags & SA_SIGINFO) && m_previous[i].sa_handler == SIG_IGN;
            if (!ignored)
                ::sigaction(endSignals[i], &action, nullptr);
        }
    }

    ~Listener() override
    {
        for (std::size_t i = 0; i < endSignals.size(); ++i)
            ::sigaction(endSignals[i], &m_previous[i], nullptr);
        wakeFd = -1;
        // A handler on another thread that read the descriptor before it was withdrawn has yet to
        // write to it: the pipe is closed once it has, or its number, reused, would get the byte.
        while (handlersWriting.load() != 0)
            ::sched_yield();
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }

private:
    std::array<int, 2> m_pipe;
    std::array<struct sigaction, endSignals.size()> m_previous{};
};

QPointer<Listener> current;

} // namespace

void onEndSignals(QObject* context, std::function<void()> end)
{
    delete current.data();
    std::array<int, 2> pipe{-1, -1};
    if (::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no descriptors left: the signals keep their default, ending the process
    current = new Listener(context, pipe, std::move(end));
}

void killGroupOnAbruptEnd(pid_t group)
{
    if (group <= 0)
        return;
    for (std::atomic<pid_t>& slot : groupsKilledOnAbruptEnd) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, group))
            return;
    }
}

void forgetGroupOnAbruptEnd(pid_t group)
{
    if (group <= 0)
        return;
    for (std::atomic<pid_t>& slot : groupsKilledOnAbruptEnd) {
        pid_t held = group;
        if (slot.compare_exchange_strong(held, 0))
            return;
    }
}

} // namespace platform
