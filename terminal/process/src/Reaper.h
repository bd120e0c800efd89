#pragma once

#include <sys/types.h>

#include <chrono>

namespace terminal::reaper {

// How long a released child has to end after it was told to before the hangup, and how long
// after the hangup it has before it is killed.
inline constexpr std::chrono::milliseconds hangupDelay{500};
inline constexpr std::chrono::milliseconds killDelay{2000};
// How long a fork of a shell in a group of its own may go without taking the terminal before it is
// taken for a background job rather than a program being started in the foreground. The shell's
// end waits at most this long for its young forks to show which.
inline constexpr std::chrono::milliseconds startingAge{250};

// Ends a released child, the leader of its own session, away from the caller's thread. With
// `stop`, it is told to end as a terminal that closes tells it, once its session's background
// jobs are known: SIGHUP, after SIGINT to the program in the terminal's foreground when there is
// one; a shell at its prompt is sent the hangup alone. A child still alive `hangupDelay` after it
// was told (or released) has its master closed and gets SIGHUP, one alive `killDelay` later gets
// SIGKILL, each to its process group and to the program the end found in the foreground or
// being started: the groups of the session that were not background jobs then. Those are
// watched after the child ends too, while they are of its session, hung up as it ends and at the
// hangup, and killed at the same time as it would have been. The child is reaped with waitpid
// on its own id. Takes ownership of `pidfd` (or -1 where there is none) and `masterFd` (or -1).
// Returns at once.
void release(pid_t pid, int pidfd, int masterFd, bool stop);

// Released children not yet reaped, or whose foreground is still being ended.
int pending();

} // namespace terminal::reaper
