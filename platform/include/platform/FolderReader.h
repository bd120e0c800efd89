#pragma once

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

// A descriptor held open, closed when let go of.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Opens the folder `name` of the open folder `at` (or the folder at the path `name`, with
// AT_FDCWD) for reading its entries; errno tells why when it is not open. Without `followsLink`,
// a link at `name` itself is not opened.
inline FileDescriptor openFolder(int at, const char* name, bool followsLink = true)
{
    return FileDescriptor(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followsLink ? 0 : O_NOFOLLOW)));
}

// Reads the entries of open folders straight from the kernel, a batch at a time, into a buffer it
// keeps for the next folder (a directory stream allocates one per folder, which is most of the
// cost of walking many small folders). "." and ".." are left out, and an entry whose type the
// file system does not give is looked up without following a link, so that every entry comes with
// its type: DT_DIR, DT_LNK, DT_REG or another; one that is gone before it could be looked up is
// left out. The walks of the file tree and of its watch both read folders through it.
class FolderReader {
public:
    struct Entry {
        const char* name;
        unsigned char type;
    };

    // Hands each entry of the folder open as `folder` to `take` (which returns whether to go on),
    // in the order the listing gives them. 0 when the listing was read to its end or stopped;
    // otherwise why it failed (EACCES for a folder that may not be read).
    template <typename Take>
    int read(int folder, Take&& take)
    {
        if (!buffer_)
            buffer_ = std::make_unique<char[]>(bufferSize);
        for (;;) {
            const ssize_t length = ::getdents64(folder, buffer_.get(), bufferSize);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return length < 0 ? errno : 0;
            for (ssize_t position = 0; position < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + position);
                position += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    type = IFTODT(info.st_mode);
                }
                if (!take(Entry{name, type}))
                    return 0;
            }
        }
    }

private:
    static constexpr std::size_t bufferSize = 32 * 1024;
    std::unique_ptr<char[]> buffer_;
};

} // namespace platform
