#pragma once

#include <QString>

namespace platform {

// What a path names, following symbolic links. FIFOs, sockets and devices are `Other`:
// nothing in the application may open them, since a read could block forever. `Missing` is
// said only when nothing is there (no such name, or a file where a folder should be on the way);
// a path the system refuses to follow (a folder on the way without search permission, a loop of
// links, a name too long) is `Unreachable`: something may well be there.
enum class FileKind { Missing, RegularFile, Directory, Other, Unreachable };

// `error`, when given, receives the errno of the failed look-up for `Missing` and `Unreachable`.
FileKind fileKind(const QString& path, int* error = nullptr);
bool isExistingDirectory(const QString& path);
bool isExistingRegularFile(const QString& path);

// Whether the open directory lies on a pseudo file system (proc, sysfs, devtmpfs, cgroup and the
// like): kernel state shown as files, which a walk through the user's files must not enter.
bool isOnPseudoFileSystem(int directoryFd);

} // namespace platform
