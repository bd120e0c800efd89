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

// What a process runs, told by its program file's device and inode; nothing when it is gone or
// not readable.
struct Program {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Program&, const Program&) = default;
};
std::optional<Program> programOf(pid_t pid);

} // namespace terminal::session
