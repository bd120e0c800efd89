#include "platform/Trash.h"

#include "platform/FilePath.h"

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

bool makeDirectory(const QByteArray& path)
{
    struct stat info {};
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The top folder of the mount that holds `folder`: the highest folder above it on its device.
QByteArray mountTop(const QByteArray& folder, dev_t device)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.constData(), resolved))
        return {};
    QByteArray top(resolved);
    while (top != "/") {
        const QByteArray up = parentOf(top);
        struct stat info {};
        if (::stat(up.constData(), &info) != 0 || info.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The Trash folder for an item in `folder`, following the freedesktop rules: on the home
// partition the home Trash; elsewhere $topdir/.Trash/$uid (under a sticky .Trash) or
// $topdir/.Trash-$uid when either can be had, else the home Trash again.
QByteArray trashFolderFor(const QByteArray& folder, const QByteArray& homeTrash)
{
    struct stat source {};
    struct stat home {};
    if (::stat(folder.constData(), &source) != 0 || ::stat(encodePath(QDir::homePath()).constData(), &home) != 0
        || source.st_dev == home.st_dev)
        return homeTrash;
    const QByteArray top = mountTop(folder, source.st_dev);
    if (top.isEmpty())
        return homeTrash;
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(::getuid());
    struct stat info {};
    const QByteArray shared = base + "/.Trash";
    if (::lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)
        && makeDirectory(shared + '/' + uid))
        return shared + '/' + uid;
    if (makeDirectory(base + "/.Trash-" + uid))
        return base + "/.Trash-" + uid;
    return homeTrash;
}

// The Trash folder for the item, with its "files" and "info" folders made.
std::optional<QByteArray> prepareTrash(const QByteArray& path, FileSystemError& error)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome)) {
        error = FileSystemError::fromErrno(EACCES);
        return std::nullopt;
    }
    const QByteArray homeTrash = encodePath(dataHome) + "/Trash";
    if (!makeDirectory(homeTrash)) {
        error = FileSystemError::fromErrno(errno ? errno : EACCES);
        return std::nullopt;
    }
    const QByteArray trash = trashFolderFor(parentOf(path), homeTrash);
    for (const char* sub : {"/files", "/info"}) {
        if (!makeDirectory(trash + sub)) {
            error = FileSystemError::fromErrno(errno ? errno : EACCES);
            return std::nullopt;
        }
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
