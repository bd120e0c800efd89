#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace terminal::session {

// A live process of a session, as /proc shows it.
struct Member {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    std::chrono::milliseconds age{}; // since it was made
};

// The live processes (zombies left out) of session `session`.
std::vector<Member> members(pid_t session);

} // namespace terminal::session
