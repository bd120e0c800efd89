/*
 * Remembers one chosen location across launches in user defaults, under a path key and a bookmark
 * key, and checks it with a validation function before handing it back. load prefers the bookmark,
 * rewriting it when it is stale, and falls back to the plain path; an entry that fails validation
 * is removed. save writes the path and a fresh bookmark, skipping any key whose stored value
 * already matches. DirectoryStore and FileStore each wrap one store with their own key pair and
 * check: an existing directory, or an existing regular file.
 */
#include "core/PersistentURLStore.h"

#include "core/DefaultsKeys.h"

#include <platform/FileKind.h>
#include <platform/FilePath.h>
#include <platform/SecurityScopedResources.h>

namespace quillora {

std::optional<QUrl> PersistentURLStore::load() const
{
    if (const auto bookmark = defaults->data(bookmarkKey)) {
        const auto resolved = platform::SecurityScopedResources::shared()->resolveBookmark(*bookmark);
        if (!resolved) {
            // A bookmark that no longer resolves is dropped on its own; the path key is still
            // tried below.
            defaults->remove(bookmarkKey);
        } else {
            const QUrl url = platform::fileURL(resolved->path);
            if (!validate(url)) {
                defaults->remove(pathKey);
                defaults->remove(bookmarkKey);
                return std::nullopt;
            }
            // Saving again replaces a stale bookmark with one made from the resolved path, so the
            // next load need not refresh it.
            if (resolved->isStale)
                save(url);
            return url;
        }
    }
    const auto path = defaults->string(pathKey);
    if (!path)
        return std::nullopt;
    const QUrl url = platform::fileURL(*path);
    // An empty stored path is treated like one that fails validation, so both keys are cleared.
    if (!path->isEmpty() && validate(url))
        return url;
    defaults->remove(pathKey);
    defaults->remove(bookmarkKey);
    return std::nullopt;
}

void PersistentURLStore::save(const QUrl& url) const
{
    const QString path = platform::localPath(url);
    // Keys are written only when their value changes, so saving the same location again leaves the
    // defaults as they were.
    if (defaults->string(pathKey) != path)
        defaults->setString(pathKey, path);
    const auto bookmark = platform::SecurityScopedResources::shared()->createBookmark(path);
    // Removing the old bookmark makes the next load fall back to the path just written, rather
    // than resolve a bookmark for an earlier location.
    if (!bookmark) {
        defaults->remove(bookmarkKey);
        return;
    }
    if (defaults->data(bookmarkKey) != bookmark)
        defaults->setData(bookmarkKey, *bookmark);
}

bool isExistingDirectory(const QUrl& url)
{
    return url.isLocalFile() && platform::isExistingDirectory(platform::localPath(url));
}

bool isExistingFile(const QUrl& url)
{
    // Only regular files pass, so a remembered FIFO or other special file fails validation and is
    // forgotten by load.
    return url.isLocalFile() && platform::isExistingRegularFile(platform::localPath(url));
}

DirectoryStore::DirectoryStore(std::shared_ptr<platform::UserDefaults> defaults)
    : store{QString::fromLatin1(defaults_keys::lastSelectedDirectory),
            QString::fromLatin1(defaults_keys::lastSelectedDirectoryBookmark), isExistingDirectory,
            std::move(defaults)}
{
}

FileStore::FileStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults(defaults)
    , store{QString::fromLatin1(defaults_keys::lastSelectedFile), QString::fromLatin1(defaults_keys::lastSelectedFileBookmark),
            isExistingFile, defaults}
{
}

// Forgets the remembered file only when it is the given document, compared by local path; clearing
// for any other document leaves both keys in place.
void FileStore::clear(const FileDocumentModel& matching) const
{
    const auto stored = defaults->string(QString::fromLatin1(defaults_keys::lastSelectedFile));
    if (stored && *stored == platform::localPath(matching.url)) {
        defaults->remove(store.pathKey);
        defaults->remove(store.bookmarkKey);
    }
}

} // namespace quillora
