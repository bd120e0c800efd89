#pragma once

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The unprivileged user and group nobody.
inline constexpr uid_t nobodyId = 65534;

// Exit code of a child that finds the machine lacks what the test needs (a namespace, a
// mount): the test skips instead of failing.
inline constexpr int childSkipped = 77;

// Exit code of a child that could not become nobody; above every errno value.
inline constexpr int childNotNobody = 250;

enum class ChildUser { current, nobody };

// Runs `body` in a forked child, as nobody when asked, and returns the code the child exits
// with, or -1 when it ends otherwise. The child is killed after 20 s, so a hang ends the child
// and not the suite. Whatever `body` changes stays in the child.
inline int runInChild(const std::function<int()>& body, ChildUser user = ChildUser::current)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::alarm(20);
        if (user == ChildUser::nobody && (::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0))
            ::_exit(childNotNobody);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes `text` to a file of /proc (or any file that exists); whether all of it was written.
inline bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Makes the (child) process root of a user namespace of its own, as the user it was outside:
// limits it sets there and the root folder it chooses stay its own. False where the machine
// allows no such namespace. The process must have one thread only, as a forked child has.
inline bool enterOwnUserNamespace()
{
    const std::string uid = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gid = "0 " + std::to_string(::getegid()) + " 1";
    return ::unshare(CLONE_NEWUSER) == 0 && writeProcFile("/proc/self/setgroups", "deny")
        && writeProcFile("/proc/self/uid_map", uid) && writeProcFile("/proc/self/gid_map", gid);
}

} // namespace testsupport
