#include "platform/SystemLog.h"

#include "platform/FilePath.h"

#include <testsupport/ChildProcess.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// The message reaches the system log with a path's bytes as they are. The log is caught on a
// socket of the test's own at /dev/log, in a mount namespace of a child.
TEST(SystemLog, APathGoesOutAsItsBytes)
{
    const int status = testsupport::runInChild([] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0)
            return testsupport::childSkipped;
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/log");
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return testsupport::childSkipped;
        ::closelog(); // whatever this process had opened is not the socket above
        platform::SystemLog::write(platform::SystemLog::Type::Error, QStringLiteral("Test"),
                                   QStringLiteral("Failed to open ") + platform::decodePath("/p/bad\xff\xfe.md"));
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0)
            return 2;
        return QByteArray(buffer, qsizetype(got)).contains("[Test] Failed to open /p/bad\xff\xfe.md") ? 0 : 1;
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

} // namespace
