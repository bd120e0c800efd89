#pragma once

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace platform {

// Writes all of `bytes` to the descriptor; false with errno set (0 for a write that took nothing)
// when it cannot.
inline bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = 0;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace platform
