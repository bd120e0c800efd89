#pragma once

#include <QObject>

#include <cstddef>
#include <functional>

#include <sys/types.h>

namespace platform {

// The signals by which the session or a user asks a process to end: SIGTERM (logging out, shutting
// down, `kill`), SIGINT (Ctrl+C in the terminal that started it) and SIGHUP (that terminal gone).
//
// Until `context` is destroyed, the first of them runs `end` on the thread of `context`, from its
// event loop: the handler itself only writes to a pipe that the loop watches. Any later one ends
// the process at once, as the signal would without a handler: the end asked for first is taking
// too long. Before it does, every process group held by `killGroupOnAbruptEnd` is sent SIGKILL.
// A signal ignored when this is called (SIGHUP under nohup) stays ignored. Once `context` is gone,
// the signals do again what they did before. Call on the thread of `context`; a later call
// replaces an earlier one.
void onEndSignals(QObject* context, std::function<void()> end);

// Process groups that must not outlive the process: children in sessions of their own, which
// neither the terminal's nor the session's signals reach, and which may ignore the signal they
// get when the process dies. Should a second end signal end the process at once (above), each
// group held is sent SIGKILL first. The groups are held in a fixed table that the signal handler
// reads: beyond `maxGroupsKilledOnAbruptEnd` at once, a group is left to the ordinary end. Any
// thread.
inline constexpr std::size_t maxGroupsKilledOnAbruptEnd = 256;
void killGroupOnAbruptEnd(pid_t group);
void forgetGroupOnAbruptEnd(pid_t group);

} // namespace platform
