/*
 * Lists the live processes of one session by scanning /proc. Each numeric directory's stat file is
 * read whole and its fields are parsed after the command name. A process is kept when its session
 * matches and it is not a zombie or dead, with its parent, group and age. Age is its start time in
 * clock ticks, measured against CLOCK_BOOTTIME, the clock /proc counts those ticks on. If /proc
 * cannot be opened the result is empty.
 */
#include "SessionProcesses.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace terminal::session {

namespace {

// The whole of a small /proc file, or nothing.
std::optional<std::string> readProcFile(const std::string& path)
{
    // A process that ended between readdir and this open fails here, and the caller then skips it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Stops on end of file or on an error; after an error the text read so far is returned.
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The time since boot, the clock /proc gives processes' start times on.
std::chrono::milliseconds sinceBoot()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace

std::vector<Member> members(pid_t session)
{
    std::vector<Member> found;
    // Clock ticks per second, asked for once and kept for every later call.
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::chrono::milliseconds now = sinceBoot();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        // "1234" passes. "self" parses to 0 and "12x" leaves `end` on the 'x', so both are
        // skipped.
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
        unsigned long long started = 0; // in clock ticks since boot
        // After ")" come state, parent, group and session (fields 3 to 6). Seven fields up to
        // stime (7 to 15) and six more up to itrealvalue (16 to 21) are skipped, reaching
        // starttime, field 22.
        if (std::sscanf(stat->c_str() + close + 1,
                        " %c %ld %ld %ld %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state,
                        &parent, &group, &sid, &started)
            != 5)
            continue;
        // 'Z' is a zombie and 'X' a dead process; neither counts as live.
        if (sid == session && state != 'Z' && state != 'X') {
            // Example: started = 1234 ticks at 100 ticks per second gives 12340 ms. With now at
            // 15000 ms, age is 2660 ms.
            const auto age = now - std::chrono::milliseconds(started * 1000 / static_cast<unsigned long long>(ticksPerSecond));
            found.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group), age});
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace terminal::session
