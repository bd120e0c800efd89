#include "platform/Trash.h"

#include "platform/FilePath.h"
#include "platform/FolderReader.h"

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

using namespace Qt::StringLiterals;

namespace {

// The moved item takes its own name, or the name followed by "-0001" up to "-9999" when the
// Trash holds that name already.
constexpr int maxNameAttempts = 9999;

// Why a Trash folder found is not the user's own; the text names the folder. Not a permission
// failure (EACCES): the user is told what is wrong with that folder.
FileSystemError refusal(int code, const QByteArray& folder, QLatin1StringView why)
{
    return {code, QStringLiteral("The Trash folder \u201C%1\u201D %2.").arg(displayedPath(decodePath(folder)), why)};
}

// An open Trash folder, and its path for messages and the moved item's new path.
struct TrashFolder {
    FileDescriptor fd;
    QByteArray path;
};

// What a Trash folder must be besides a real folder reached without a link. A mount's Trash lies
// where other users may write: it must also be the user's alone. The home Trash lies in the
// user's own folders.
enum class Keeper { anyone, userAlone };

// The folder `name` of the open folder `at`, made with mode 0700 when absent. Opened without
// following a link and checked on the open descriptor, so that what is checked is where the item
// goes, whatever is put at the name meanwhile. Nothing, with `error` set, otherwise.
std::optional<TrashFolder> openTrashFolder(const TrashFolder& at, const QByteArray& name, Keeper keeper,
                                           FileSystemError& error)
{
    const QByteArray path = childOf(at.path, name);
    if (::mkdirat(at.fd.get(), name.constData(), 0700) != 0 && errno != EEXIST) {
        error = FileSystemError::fromErrno(errno);
        return std::nullopt;
    }
    FileDescriptor fd(::openat(at.fd.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.isOpen()) {
        const int code = errno;
        const bool link = ::fstatat(at.fd.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        error = link ? refusal(ELOOP, path, "is a link"_L1) : FileSystemError::fromErrno(code);
        return std::nullopt;
    }
    if (::fstat(fd.get(), &info) != 0) {
        error = FileSystemError::fromErrno(errno);
        return std::nullopt;
    }
    if (keeper == Keeper::userAlone && info.st_uid != ::geteuid()) {
        error = refusal(EPERM, path, "belongs to another user"_L1);
        return std::nullopt;
    }
    if (keeper == Keeper::userAlone && (info.st_mode & (S_IWGRP | S_IWOTH))) {
        error = refusal(EPERM, path, "can be changed by other users"_L1);
        return std::nullopt;
    }
    return TrashFolder{std::move(fd), path};
}

// The folder at the path, its links followed.
std::optional<TrashFolder> openFolderAt(const QByteArray& path, FileSystemError& error)
{
    FileDescriptor fd(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen()) {
        error = FileSystemError::fromErrno(errno);
        return std::nullopt;
    }
    return TrashFolder{std::move(fd), path};
}

// The mount of an absolute path that may not exist yet: that of the nearest folder above it that does.
std::optional<Mount> mountOfPlace(QByteArray path)
{
    FileDescriptor fd(::open(path.constData(), O_PATH | O_CLOEXEC));
    while (!fd.isOpen() && path != "/") {
        path = parentOf(path);
        fd.reset(::open(path.constData(), O_PATH | O_CLOEXEC));
    }
    return mountOf(fd.get());
}

// The Trash of the mount whose top folder is open as `top`, following the freedesktop
// rules: $topdir/.Trash/$uid under a sticky .Trash that is no link, else $topdir/.Trash-$uid. A
// $uid folder that is there but not the user's own is reported rather than passed over.
std::optional<TrashFolder> openMountTrash(const TrashFolder& top, FileSystemError& error)
{
    const QByteArray uid = QByteArray::number(::getuid());
    TrashFolder shared{FileDescriptor(::openat(top.fd.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                       childOf(top.path, ".Trash")};
    struct stat info {};
    if (shared.fd.isOpen() && ::fstat(shared.fd.get(), &info) == 0 && (info.st_mode & S_ISVTX)) {
        const bool present = ::fstatat(shared.fd.get(), uid.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (auto own = openTrashFolder(shared, uid, Keeper::userAlone, error))
            return own;
        if (present)
            return std::nullopt;
    }
    return openTrashFolder(top, ".Trash-" + uid, Keeper::userAlone, error);
}

// The two folders of a Trash, open.
struct Trash {
    TrashFolder files;
    TrashFolder info;
};

// The "files" and "info" folders of `trash`, held to what the Trash folder itself is held to.
std::optional<Trash> openTrashParts(const std::optional<TrashFolder>& trash, Keeper keeper, FileSystemError& error)
{
    auto files = trash ? openTrashFolder(*trash, "files", keeper, error) : std::nullopt;
    auto info = files ? openTrashFolder(*trash, "info", keeper, error) : std::nullopt;
    if (!info)
        return std::nullopt;
    return Trash{std::move(*files), std::move(*info)};
}

// The Trash for an item in the open folder `folder`, wherever a rename can take the item: the home
// Trash when it is on the item's mount; else the Trash of the item's own mount. The mount is the
// kernel's, not the device: a bind mount shares its device with the mount it shows, but a rename
// does not cross from one to the other. The item is never copied across mounts.
std::optional<Trash> openTrashFor(const TrashFolder& folder, FileSystemError& error)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) {
        error = FileSystemError::fromErrno(EACCES);
        return std::nullopt;
    }
    const QByteArray data = encodePath(dataHome);
    const std::optional<Mount> source = mountOf(folder.fd.get());
    const std::optional<Mount> home = mountOfPlace(data);
    if (!source || !home || source->id == home->id) {
        QDir().mkpath(dataHome);
        const auto dataFolder = openFolderAt(data, error);
        return openTrashParts(dataFolder ? openTrashFolder(*dataFolder, "Trash", Keeper::anyone, error) : std::nullopt,
                              Keeper::anyone, error);
    }
    const auto top = openFolderAt(source->mountPoint, error);
    if (!top)
        return std::nullopt;
    // A mount over the top folder hides the item's mount: no Trash of its own can be reached.
    const std::optional<Mount> reached = mountOf(top->fd.get());
    if (!reached || reached->id != source->id) {
        error = FileSystemError::fromErrno(EXDEV);
        return std::nullopt;
    }
    return openTrashParts(openMountTrash(*top, error), Keeper::userAlone, error);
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
    // The item is renamed between open folders, those checked: a link or folder put in place of
    // one of them since cannot redirect it.
    const auto folder = openFolderAt(parentOf(source), error);
    const auto trash = folder ? openTrashFor(*folder, error) : std::nullopt;
    if (!trash)
        return {std::nullopt, error};

    // The information file is made first, and exclusively: it claims the name in the Trash.
    const QByteArray information = "[Trash Info]\nPath=" + source.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
        + '\n';
    for (int attempt = 0; attempt <= maxNameAttempts; ++attempt) {
        const QByteArray trashedName = attempt == 0 ? name : name + '-' + QByteArray::number(attempt).rightJustified(4, '0');
        const QByteArray infoName = trashedName + ".trashinfo";
        if (::fstatat(trash->files.fd.get(), trashedName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const int fd = ::openat(trash->info.fd.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return {std::nullopt, FileSystemError::fromErrno(errno)};
        const bool written = writeAll(fd, information);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(trash->info.fd.get(), infoName.constData(), 0);
            return {std::nullopt, FileSystemError::fromErrno(writeError ? writeError : EIO)};
        }
        // Never a copy: an item that cannot be renamed into the Trash stays where it is.
        if (::renameat(folder->fd.get(), name.constData(), trash->files.fd.get(), trashedName.constData()) != 0) {
            const int renameError = errno;
            ::unlinkat(trash->info.fd.get(), infoName.constData(), 0);
            return {std::nullopt, FileSystemError::fromErrno(renameError)};
        }
        return {decodePath(childOf(trash->files.path, trashedName)), std::nullopt};
    }
    return {std::nullopt, FileSystemError::fromErrno(EEXIST)};
}

} // namespace platform
