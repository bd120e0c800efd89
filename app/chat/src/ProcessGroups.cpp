/*
 * Keeps a mutex-guarded set of the process groups that chat children run in, and mirrors it into
 * the platform's abrupt-end list so that each held group is killed if the application ends at
 * once. add registers a group. forgetIfEmpty drops a group once /proc shows it has no live member.
 * terminateAll empties the set, sends SIGTERM, polls, and then sends SIGKILL to the groups still
 * alive after the grace period.
 */
#include "ProcessGroups.h"

#include <platform/EndSignals.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillora::chat::process_groups {

namespace {

std::mutex registryMutex;
// A function-local static, built on first use; every access goes through registryMutex.
std::set<pid_t>& registry()
{
    static std::set<pid_t> groups;
    return groups;
}

// The state letter and process group of /proc/<pid>/stat, or false when it cannot be read.
bool readStat(const char* pid, char* state, long* group)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    // The command name may hold anything, ")" included: the fields start after the last ")".
    const char* fields = std::strrchr(buffer, ')');
    long parent = 0;
    // The field after the state is the parent process, which is read only to reach the group
    // number that follows it.
    return fields && std::sscanf(fields + 1, " %c %ld %ld", state, &parent, group) == 3;
}

} // namespace

bool hasLiveMembers(pid_t group)
{
    // Zero would make kill(-group, 0) address the caller's own group, and a negative number would
    // address a single process, so both count as empty.
    if (group <= 0)
        return false;
    // ESRCH means no process carries the group. Zombies still satisfy kill, which is why /proc is
    // scanned afterwards.
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    DIR* proc = ::opendir("/proc");
    // When /proc cannot be listed, the group is assumed live, so it is kept rather than let go.
    if (!proc)
        return true;
    bool live = false;
    while (const dirent* entry = ::readdir(proc)) {
        // Only entries whose names start with a digit are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char state = 0;
        long memberGroup = 0;
        if (readStat(entry->d_name, &state, &memberGroup) && memberGroup == group && state != 'Z' && state != 'X') {
            live = true;
            break;
        }
    }
    ::closedir(proc);
    return live;
}

void add(pid_t group)
{
    const std::lock_guard lock(registryMutex);
    // Only a newly inserted group is handed to the platform, so adding the same group twice
    // registers it once.
    if (registry().insert(group).second)
        platform::killGroupOnAbruptEnd(group);
}

bool forgetIfEmpty(pid_t group)
{
    if (!held(group))
        return true;
    if (hasLiveMembers(group))
        return false;
    const std::lock_guard lock(registryMutex);
    // The erase result decides whether to forget. A group that terminateAll has already taken out
    // of the set is left to terminateAll.
    if (registry().erase(group) != 0)
        platform::forgetGroupOnAbruptEnd(group);
    return true;
}

bool held(pid_t group)
{
    const std::lock_guard lock(registryMutex);
    return registry().contains(group);
}

void terminateAll(std::chrono::milliseconds grace)
{
    // A group stays killed on an abrupt end until it is seen empty or has been killed: a second
    // end signal may come during the grace period.
    const auto goneIfEmpty = [](pid_t group) {
        if (hasLiveMembers(group))
            return false;
        platform::forgetGroupOnAbruptEnd(group);
        return true;
    };
    std::vector<pid_t> live;
    {
        const std::lock_guard lock(registryMutex);
        // The set is copied and cleared under the lock. Signalling and polling then run without
        // holding it, and groups added meanwhile go into the fresh set.
        live.assign(registry().begin(), registry().end());
        registry().clear();
    }
    std::erase_if(live, goneIfEmpty);
    for (const pid_t group : live)
        ::kill(-group, SIGTERM);
    // Example: with a 500 ms grace, a group that ignores SIGTERM is checked every 10 ms until the
    // deadline, then receives SIGKILL at about 500 ms.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!live.empty()) {
        std::erase_if(live, goneIfEmpty);
        if (live.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const pid_t group : live) {
        ::kill(-group, SIGKILL);
        platform::forgetGroupOnAbruptEnd(group);
    }
}

} // namespace quillora::chat::process_groups
