/*
 * Makes and resolves file bookmarks as compact JSON objects that record a path with the device and
 * inode found there. A resolved path can then be told apart from a different item now at that
 * name. One shared instance is created lazily and may be replaced, both under one mutex. Starting
 * access succeeds for any non-empty path, and stopping access does nothing.
 */
#include "platform/SecurityScopedResources.h"

#include "platform/FilePath.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>
#include <sys/stat.h>

namespace platform {

namespace {

// Bookmark data larger than this is refused before it is parsed.
constexpr qsizetype maxBookmarkSize = 64 * 1024;
const QString kindValue = QStringLiteral("quillora-bookmark");

struct Identity {
    QString device;
    QString inode;
};

// Nothing for an empty path or one stat cannot reach; stat follows links, so the identity is that
// of the item a link leads to.
std::optional<Identity> identityOf(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(encodePath(path).constData(), &info) != 0)
        return std::nullopt;
    // Strings: 64-bit numbers do not survive JSON's doubles.
    return Identity{QString::number(quint64(info.st_dev)), QString::number(quint64(info.st_ino))};
}

std::mutex sharedMutex;
std::shared_ptr<SecurityScopedResources> sharedResources;

} // namespace

SecurityScopedResources::~SecurityScopedResources() = default;

std::shared_ptr<SecurityScopedResources> SecurityScopedResources::shared()
{
    std::lock_guard lock(sharedMutex);
    // Created on first request; after setShared with null, the next call creates a fresh instance.
    if (!sharedResources)
        sharedResources = std::make_shared<SecurityScopedResources>();
    return sharedResources;
}

void SecurityScopedResources::setShared(std::shared_ptr<SecurityScopedResources> resources)
{
    std::lock_guard lock(sharedMutex);
    sharedResources = std::move(resources);
}

std::optional<QByteArray> SecurityScopedResources::createBookmark(const QString& path) const
{
    const auto identity = identityOf(path);
    if (!identity)
        return std::nullopt;
    const QJsonObject object{{QStringLiteral("kind"), kindValue},
                             {QStringLiteral("path"), path},
                             {QStringLiteral("device"), identity->device},
                             {QStringLiteral("inode"), identity->inode}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ResolvedBookmark> SecurityScopedResources::resolveBookmark(const QByteArray& data) const
{
    if (data.isEmpty() || data.size() > maxBookmarkSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString path = object.value(QStringLiteral("path")).toString();
    // Data without the expected kind tag or with an empty path is not a bookmark from
    // createBookmark.
    if (object.value(QStringLiteral("kind")).toString() != kindValue || path.isEmpty())
        return std::nullopt;
    const auto identity = identityOf(path);
    if (!identity)
        return std::nullopt;
    // A missing or non-string member never equals the numbers identityOf produces, so the second
    // field comes out true; a path that no longer exists yields nothing at all.
    const bool sameItem = identity->device == object.value(QStringLiteral("device")).toString()
        && identity->inode == object.value(QStringLiteral("inode")).toString();
    return ResolvedBookmark{path, !sameItem};
}

bool SecurityScopedResources::startAccessing(const QString& path)
{
    return !path.isEmpty();
}

void SecurityScopedResources::stopAccessing(const QString&)
{
}

} // namespace platform
