#pragma once

#include <QObject>

#include <functional>

namespace platform {

// The signals by which the session or a user asks a process to end: SIGTERM (logging out, shutting
// down, `kill`), SIGINT (Ctrl+C in the terminal that started it) and SIGHUP (that terminal gone).
//
// Until `context` is destroyed, the first of them runs `end` on the thread of `context`, from its
// event loop: the handler itself only writes to a pipe that the loop watches. Any later one ends
// the process at once, as the signal would without a handler: the end asked for first is taking
// too long. A signal ignored when this is called (SIGHUP under nohup) stays ignored. Once
// `context` is gone, the signals do again what they did before. Call on the thread of `context`;
// a later call replaces an earlier one.
void onEndSignals(QObject* context, std::function<void()> end);

} // namespace platform
