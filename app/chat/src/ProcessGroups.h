#pragma once

#include <sys/types.h>

#include <chrono>

namespace quillora::chat::process_groups {

// Whether any process of the group is alive (zombies waiting to be reaped do not count).
bool hasLiveMembers(pid_t group);

// The groups that chat children were started in, until they are seen empty or killed. Any thread.
// Each is also killed should a second end signal end the application at once (platform/EndSignals.h).
void add(pid_t group);
// Forgets the group when it has no live member; false while it is held with one.
bool forgetIfEmpty(pid_t group);
// Whether the group is held.
bool held(pid_t group);

// SIGTERM to every known group with a live member; SIGKILL to those still alive after `grace`.
// Each stays killed on an abrupt end until it is gone or killed.
void terminateAll(std::chrono::milliseconds grace);

} // namespace quillora::chat::process_groups
