#include "SessionProcesses.h"

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace terminal::session {

namespace {

// The whole of a small /proc file, or nothing.
std::optional<std::string> readProcFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace

std::vector<Member> members(pid_t session)
{
    std::vector<Member> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const auto stat = readProcFile("/proc/" + std::string(entry->d_name) + "/stat");
        // The command name may hold anything: the fields follow its last ")".
        const std::size_t close = stat ? stat->rfind(')') : std::string::npos;
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        long group = 0;
        long sid = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &sid) != 4)
            continue;
        if (sid == session && state != 'Z' && state != 'X')
            found.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group)});
    }
    ::closedir(proc);
    return found;
}

std::optional<Program> programOf(pid_t pid)
{
    struct stat file {};
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &file) != 0)
        return std::nullopt;
    return Program{file.st_dev, file.st_ino};
}

bool ignoresHangup(pid_t pid)
{
    const auto status = readProcFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status ? status->find("\nSigIgn:") : std::string::npos;
    if (at == std::string::npos)
        return false;
    const unsigned long long mask = std::strtoull(status->c_str() + at + 8, nullptr, 16);
    return (mask >> (SIGHUP - 1)) & 1;
}

} // namespace terminal::session
