/*
 * Classifies why a file could not be trashed and moves a file to the trash. EACCES becomes
 * accessDenied; any other error becomes unknown, which keeps the underlying error for its
 * description.
 */
#include "core/FileDeletionService.h"

#include <platform/FilePath.h>
#include <platform/SecurityScopedResources.h>
#include <platform/Trash.h>

#include <cerrno>
#include <sys/stat.h>

namespace quillora {

FileDeletionError::FileDeletionError(Kind kind, std::optional<platform::FileSystemError> underlying)
    : m_kind(kind)
    , m_underlying(std::move(underlying))
{
}

FileDeletionError FileDeletionError::unknown(platform::FileSystemError underlying)
{
    return {Kind::unknown, std::move(underlying)};
}

FileDeletionError FileDeletionError::accessDenied()
{
    return {Kind::accessDenied, std::nullopt};
}

FileDeletionError FileDeletionError::fileMissing()
{
    return {Kind::fileMissing, std::nullopt};
}

FileDeletionError FileDeletionError::classify(const platform::FileSystemError& error)
{
    return error.code == EACCES ? accessDenied() : unknown(error);
}

QString FileDeletionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::accessDenied:
        return QStringLiteral("The file could not be deleted because access was denied.");
    case Kind::fileMissing:
        return QStringLiteral("The file no longer exists on disk.");
    case Kind::unknown:
        break;
    }
    // With no underlying error, -1 is given to qt_error_string as the code.
    if (m_underlying && !m_underlying->message.isEmpty())
        return m_underlying->message;
    return qt_error_string(m_underlying ? m_underlying->code : -1);
}

FileDeletionService::Result FileDeletionService::moveToTrash(const QUrl& fileURL) const
{
    const QString path = platform::localPath(fileURL);
    struct stat info {};
    // lstat does not follow a link, so a link to a folder is not refused here; an empty path or a
    // failed lstat goes on to the move.
    if (!path.isEmpty() && ::lstat(platform::encodePath(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {std::nullopt, platform::FileSystemError::fromErrno(EISDIR)};

    const auto resources = platform::SecurityScopedResources::shared();
    const bool accessing = resources->startAccessing(path);
    const platform::TrashResult result = platform::moveToTrash(path);
    // Stopped only when starting it succeeded.
    if (accessing)
        resources->stopAccessing(path);
    if (result.error)
        return {std::nullopt, result.error};
    // A move that succeeds may still give no trashed path; the result's URL is then nullopt.
    return {result.trashedPath ? std::optional<QUrl>(platform::fileURL(*result.trashedPath)) : std::nullopt, std::nullopt};
}

} // namespace quillora
