#include "ChildProcess.h"

#include <platform/FilePath.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quillora::chat {

namespace {

// Runs in the forked child before exec: async-signal-safe calls only.
void prepareChild(pid_t parent, int folder)
{
    // Checked before the fork; should the folder have changed since, the child does not run elsewhere.
    if (folder >= 0 && ::fchdir(folder) != 0)
        ::_exit(127);
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127); // the application is already gone
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP})
        ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit limit{};
        const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                ? std::min<rlim_t>(limit.rlim_cur, rlim_t(1) << 20)
                                : rlim_t(1) << 16;
        for (int fd = 3; rlim_t(fd) < last; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

} // namespace

ChildFolder::ChildFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    // Entering needs search permission, which opening a folder as a path does not: it is asked apart.
    m_fd = ::open(platform::encodePath(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0 || ::faccessat(m_fd, ".", X_OK, AT_EACCESS) != 0)
        m_error = QStringLiteral("chdir: ") + qt_error_string(errno);
}

ChildFolder::~ChildFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void isolateChild(QProcess& process, int folder)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, folder] { prepareChild(parent, folder); });
}

} // namespace quillora::chat
