#include "platform/Trash.h"

#include "platform/FilePath.h"

#include "MountTable.h"
#include "WriteAll.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The moved item takes its own name, or the name followed by "-0001" up to "-9999" when the
// Trash holds that name already.
constexpr int maxNameAttempts = 9999;

// Makes the folder unless it is there; false with errno set when no folder can be had there.
bool makeDirectory(const QByteArray& path)
{
    struct stat info {};
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    if (::stat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The mount of an absolute path that may not exist yet: that of the nearest folder above it that does.
std::optional<Mount> mountOfPlace(QByteArray path)
{
    struct stat info {};
    while (path != "/" && ::stat(path.constData(), &info) != 0)
        path = parentOf(path);
    return mountHolding(path);
}

// The Trash folder for an item in `folder`, following the freedesktop rules, wherever a rename
// can take the item: the home Trash when it is on the item's mount; else, on the item's own mount,
// $topdir/.Trash/$uid (under a sticky .Trash) or $topdir/.Trash-$uid. The mount is the kernel's,
// not the device: a bind mount shares its device with the mount it shows, but a rename does not
// cross from one to the other. Empty, with errno set, when the item's mount has no Trash to be
// had: the item is never copied across mounts.
QByteArray trashFolderFor(const QByteArray& folder, const QByteArray& homeTrash)
{
    const std::optional<Mount> source = mountHolding(folder);
    const std::optional<Mount> home = mountOfPlace(homeTrash);
    if (!source || !home || source->id == home->id)
        return homeTrash;
    const QByteArray base = source->mountPoint == "/" ? QByteArray() : source->mountPoint;
    const QByteArray uid = QByteArray::number(::getuid());
    struct stat info {};
    const QByteArray shared = base + "/.Trash";
    if (::lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)
        && makeDirectory(shared + '/' + uid))
        return shared + '/' + uid;
    if (makeDirectory(base + "/.Trash-" + uid))
        return base + "/.Trash-" + uid;
    return {};
}

// The Trash folder for the item, with its "files" and "info" folders made.
std::optional<QByteArray> prepareTrash(const QByteArray& path, FileSystemError& error)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) {
        error = FileSystemError::fromErrno(EACCES);
        return std::nullopt;
    }
    const QByteArray homeTrash = encodePath(dataHome) + "/Trash";
    errno = 0;
    const QByteArray trash = trashFolderFor(parentOf(path), homeTrash);
    const bool made = !trash.isEmpty()
        && (trash != homeTrash || (QDir().mkpath(dataHome) && makeDirectory(homeTrash)))
        && makeDirectory(trash + "/files") && makeDirectory(trash + "/info");
    if (!made) {
        error = FileSystemError::fromErrno(errno ? errno : EACCES);
        return std::nullopt;
    }
    return trash;
}

} // namespace

FileSystemError FileSystemError::fromErrno(int code)
{
    return {code, qt_error_string(code)};
}

TrashResult moveToTrash(const QString& path)
{
    QByteArray source = encodePath(path);
    struct stat info {};
    if (path.isEmpty() || ::lstat(source.constData(), &info) != 0)
        return {std::nullopt, FileSystemError::fromErrno(path.isEmpty() ? ENOENT : errno)};
    while (source.size() > 1 && source.endsWith('/'))
        source.chop(1);
    if (!source.startsWith('/'))
        source = encodePath(QDir::currentPath()) + '/' + source;
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    // The information file is the name plus up to "-9999" and ".trashinfo".
    if (name.size() + 15 > NAME_MAX)
        return {std::nullopt, FileSystemError::fromErrno(ENAMETOOLONG)};
    FileSystemError error;
    const auto trash = prepareTrash(source, error);
    if (!trash)
        return {std::nullopt, error};

    // The information file is made first, and exclusively: it claims the name in the Trash.
    const QByteArray information = "[Trash Info]\nPath=" + source.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
        + '\n';
    for (int attempt = 0; attempt <= maxNameAttempts; ++attempt) {
        const QByteArray trashedName = attempt == 0 ? name : name + '-' + QByteArray::number(attempt).rightJustified(4, '0');
        const QByteArray trashed = *trash + "/files/" + trashedName;
        const QByteArray infoPath = *trash + "/info/" + trashedName + ".trashinfo";
        if (::lstat(trashed.constData(), &info) == 0)
            continue;
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return {std::nullopt, FileSystemError::fromErrno(errno)};
        const bool written = writeAll(fd, information);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            return {std::nullopt, FileSystemError::fromErrno(writeError ? writeError : EIO)};
        }
        // Never a copy: an item that cannot be renamed into the Trash stays where it is.
        if (::rename(source.constData(), trashed.constData()) != 0) {
            const int renameError = errno;
            ::unlink(infoPath.constData());
            return {std::nullopt, FileSystemError::fromErrno(renameError)};
        }
        return {decodePath(trashed), std::nullopt};
    }
    return {std::nullopt, FileSystemError::fromErrno(EEXIST)};
}

} // namespace platform
