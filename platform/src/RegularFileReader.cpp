/*
 * Opens a path read-only and accepts it only when the opened descriptor is a regular file, then
 * reads that file whole under a byte limit. openRegularFile reports the size, device and inode
 * from the same descriptor it opened. readRegularFile reads from that descriptor and closes it on
 * every return through a local guard.
 */
#include "platform/RegularFileReader.h"

#include "platform/FilePath.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

OpenedRegularFile openRegularFile(const QString& path)
{
    using Status = RegularFileRead::Status;
    // Non-blocking so that opening a FIFO does not wait for a writer; the file type is then
    // checked on the descriptor itself rather than on the path.
    const int fd = ::open(encodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {Status::failed, -1, errno};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return {Status::failed, -1, error};
    }
    // Anything else, such as a folder or a device, is closed and refused with no error code.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return {Status::notRegular, -1, 0};
    }
    return {Status::read, fd, 0, qint64(info.st_size), quint64(info.st_dev), quint64(info.st_ino)};
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes, const std::function<bool()>& shouldStop)
{
    using Status = RegularFileRead::Status;
    const OpenedRegularFile opened = openRegularFile(path);
    if (opened.fd < 0)
        return {opened.status, {}, opened.error};
    const int fd = opened.fd;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Refused before any byte is read when the size seen at open already exceeds the limit.
    if (opened.size > maxBytes)
        return {Status::tooLarge, {}, 0, opened.size};

    // The size may change while reading: read up to one byte past the limit to tell.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<qint64>(opened.size, maxBytes) + 1));
    const qint64 cap = maxBytes + 1;
    qint64 total = 0;
    for (;;) {
        if (shouldStop && shouldStop())
            return {Status::stopped, {}, 0};
        // With maxBytes 10, cap is 11: once total reaches 11, want is 0 and the loop ends, so a
        // total above maxBytes means the file grew during the read.
        const qint64 want = std::min<qint64>(regularFileChunkSize, cap - total);
        if (want <= 0)
            break;
        bytes.resize(qsizetype(total + want));
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(want));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {Status::failed, {}, errno};
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes) {
        struct stat info {};
        // Reports the size the file has now, or the bytes counted when fstat fails.
        return {Status::tooLarge, {}, 0, ::fstat(fd, &info) == 0 ? qint64(info.st_size) : total};
    }
    bytes.resize(qsizetype(total));
    return {Status::read, std::move(bytes), 0, 0, opened.device, opened.inode};
}

} // namespace platform
