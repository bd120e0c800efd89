#include "Reaper.h"

#include "SessionProcesses.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace terminal::reaper {

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid;
    int pidfd;
    int masterFd;
    Clock::time_point hangupAt;
    Clock::time_point killAt;
    Clock::time_point tellBy; // told to end at the latest, its young forks undecided or not
    bool stop = false; // to be told to end as soon as its session's background jobs are known
    bool told = false; // told to end: its session's background jobs are noted
    std::vector<pid_t> background; // groups of the session left to the child
    bool reaped = false;
    bool hungUp = false;
    bool killed = false;
    bool leftoversHungUp = false; // what was left of the session when the child ended
};

// The process group in the foreground of the terminal behind `masterFd`, when it is not the
// child's own; 0 otherwise.
pid_t foregroundGroup(int masterFd, pid_t child)
{
    const pid_t group = masterFd >= 0 ? ::tcgetpgrp(masterFd) : -1;
    return group > 0 && group != child ? group : 0;
}

bool contains(const std::vector<pid_t>& groups, pid_t group)
{
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// What the child's session holds as it is to be told to end.
struct Noted {
    pid_t foreground; // the group of the program in the terminal's foreground, or 0
    bool settled;     // no fork of the shell that may yet take the terminal
};

// Notes, before the child is told to end, which groups of its session are background jobs: those
// the end leaves to the shell, which hangs up its own jobs, as a closing terminal leaves them.
// Not the child's group and not the terminal's foreground. A fork of the child in a group of its
// own is either starting a program in the foreground or running a background job: a shell forks,
// the fork goes into a group of its own, takes the terminal (or is handed it) and runs the
// program, while a background job never takes the terminal. So a fork whose group has taken the
// terminal is the foreground, and one that has gone `startingAge` without it is a background job,
// whatever it runs. A younger one leaves the end undecided: told now, the shell could no longer
// hand it the terminal (the session ends with the shell) and bash would hang it up as one of its
// jobs. The session is read before the foreground, so a group that takes the terminal in between
// is seen either way.
Noted note(Child& child)
{
    const auto members = session::members(child.pid);
    const pid_t foreground = foregroundGroup(child.masterFd, child.pid);
    std::vector<pid_t> young;
    child.background.clear();
    for (const session::Member& member : members) {
        if (member.group == child.pid || member.group == foreground)
            continue;
        if (member.parent == child.pid && member.age < startingAge)
            young.push_back(member.group);
        else if (!contains(child.background, member.group))
            child.background.push_back(member.group);
    }
    std::erase_if(child.background, [&](pid_t group) { return contains(young, group); });
    return {foreground, young.empty()};
}

// The groups of the child's session that its end is for: its own while it lives, and whatever
// was in the foreground or being started when it was told, or has been started since.
std::vector<pid_t> endedGroups(const Child& child)
{
    std::vector<pid_t> groups;
    for (const session::Member& member : session::members(child.pid)) {
        if (!contains(child.background, member.group) && !contains(groups, member.group))
            groups.push_back(member.group);
    }
    return groups;
}

// One thread for the whole process. It is never joined and its state is never destroyed, so
// that neither a child that will not die nor the end of the program waits for the other.
class Reaper {
public:
    Reaper()
    {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread([this] { run(); }).detach();
    }

    void add(Child child)
    {
        {
            const std::lock_guard lock(mutex_);
            incoming_.push_back(child);
            ++pending_;
        }
        const std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
    }

    int pending()
    {
        const std::lock_guard lock(mutex_);
        return pending_;
    }

private:
    void run()
    {
        std::vector<Child> children;
        std::vector<pollfd> fds;
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                children.insert(children.end(), incoming_.begin(), incoming_.end());
                incoming_.clear();
            }
            const auto now = Clock::now();
            std::erase_if(children, [&](Child& child) { return step(child, now); });

            fds.assign(1, pollfd{wake_, POLLIN, 0});
            auto next = Clock::time_point::max();
            bool polling = false;
            bool settling = false;
            for (const Child& child : children) {
                settling = settling || (child.stop && !child.told);
                if (child.pidfd >= 0)
                    fds.push_back(pollfd{child.pidfd, POLLIN, 0});
                else
                    polling = true;
                if (!child.hungUp)
                    next = std::min(next, child.hangupAt);
                else if (!child.killed)
                    next = std::min(next, child.killAt);
            }
            int timeout = -1;
            if (next != Clock::time_point::max())
                timeout = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(std::max(next - Clock::now(), Clock::duration{}))
                        .count());
            if (polling) // no pidfd on this kernel, or what an ended child left: look again soon
                timeout = timeout < 0 ? 20 : std::min(timeout, 20);
            if (settling) // a young fork of a shell to be told takes the terminal within moments
                timeout = timeout < 0 ? 5 : std::min(timeout, 5);
            if (::poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t count = 0;
                (void)::read(wake_, &count, sizeof count);
            }
        }
    }

    // Advances one child; true once it is reaped and nothing its end is for is left.
    bool step(Child& child, Clock::time_point now)
    {
        if (child.stop && !child.told) {
            const Noted noted = note(child);
            if (!noted.settled && now < child.tellBy)
                return reap(child) && finish(child); // it ended by itself meanwhile
            // Signalled rather than typed: the terminal handles a typed interrupt in its own time,
            // which may come after the shell has taken the hangup and given the terminal to what
            // its exit runs. And not at a prompt, where it could reach the shell as it ends.
            if (noted.foreground)
                ::kill(-noted.foreground, SIGINT);
            // Not a typed "exit": a shell would keep that line in its history, and a line editor
            // may drop the byte after the interrupt and run the rest. On a hangup shells save
            // their history as typed and end, whatever is half typed at the prompt.
            ::kill(child.pid, SIGHUP);
            child.told = true;
            child.hangupAt = now + hangupDelay;
            child.killAt = child.hangupAt + killDelay;
        }
        if (!child.reaped && reap(child)) {
            child.reaped = true;
            if (child.pidfd >= 0)
                ::close(child.pidfd);
            child.pidfd = -1;
            if (!child.told) // it ended by itself: what it left is its own business
                return finish(child);
        }
        if (child.reaped) {
            const std::vector<pid_t> groups = endedGroups(child);
            if (groups.empty() || child.killed)
                return finish(child);
            // When a hung-up terminal's leader ends, the kernel signals the group that then held
            // the foreground, which may be the shell's own, and a copy of the shell about to run
            // a program can take the hangup and run the program after all: they hear it again.
            if (!child.leftoversHungUp) {
                child.leftoversHungUp = true;
                signalGroups(groups, {SIGHUP, SIGCONT});
            }
        }
        const bool hangUpNow = !child.hungUp && now >= child.hangupAt;
        const bool killNow = child.hungUp && !child.killed && now >= child.killAt;
        if (!hangUpNow && !killNow)
            return false;
        if (!child.told) {
            note(child);
            child.told = true;
        }
        const std::vector<pid_t> groups = endedGroups(child);
        if (hangUpNow) {
            child.hungUp = true;
            if (child.masterFd >= 0)
                ::close(child.masterFd);
            child.masterFd = -1;
            if (!child.reaped)
                ::kill(child.pid, SIGHUP); // in case it left its group
            signalGroups(groups, {SIGHUP, SIGCONT}); // a stopped process would never see the hangup
            return false;
        }
        child.killed = true;
        if (!child.reaped)
            ::kill(child.pid, SIGKILL);
        signalGroups(groups, {SIGKILL});
        return child.reaped && finish(child);
    }

    // Whether the child has ended, and is reaped now.
    static bool reap(const Child& child)
    {
        int status = 0;
        pid_t result;
        do
            result = ::waitpid(child.pid, &status, WNOHANG);
        while (result < 0 && errno == EINTR);
        return result == child.pid || (result < 0 && errno == ECHILD);
    }

    static void signalGroups(const std::vector<pid_t>& groups, std::initializer_list<int> signals)
    {
        for (const int signal : signals) {
            for (const pid_t group : groups)
                ::kill(-group, signal);
        }
    }

    // Lets go of a child; true.
    bool finish(Child& child)
    {
        if (child.masterFd >= 0)
            ::close(child.masterFd);
        if (child.pidfd >= 0)
            ::close(child.pidfd);
        const std::lock_guard lock(mutex_);
        --pending_;
        return true;
    }

    int wake_ = -1;
    std::mutex mutex_;
    std::vector<Child> incoming_;
    int pending_ = 0;
};

Reaper& instance()
{
    static Reaper* reaper = new Reaper;
    return *reaper;
}

} // namespace

void release(pid_t pid, int pidfd, int masterFd, bool stop)
{
    const auto now = Clock::now();
    Child child{pid, pidfd, masterFd, now + hangupDelay, now + hangupDelay + killDelay, now + startingAge};
    child.stop = stop;
    instance().add(child);
}

int pending()
{
    return instance().pending();
}

} // namespace terminal::reaper
