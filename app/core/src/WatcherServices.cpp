/*
 * Wraps the platform recursive watcher for two uses: watching a whole project folder tree, and
 * watching one file by watching its parent folder, narrowed to the file's name. Both services log
 * each folder the watcher reports as unwatched. The directory service also records in a shared
 * flag that a folder went unwatched, and from then on marks the changes it reports with that flag
 * alongside the watcher's own overflow flag.
 */
#include "core/DirectoryWatcherService.h"
#include "core/FileWatcherService.h"

#include "core/AppLogger.h"

#include <platform/FilePath.h>

#include <QFileInfo>

namespace quillora {

namespace {

using platform::RecursiveWatcher;

// Names in the log each folder the watcher cannot watch, with the reason. The logger outlives
// every watcher, and logs from any thread.
void logFailuresOf(RecursiveWatcher& watcher, const AppLogger& logger)
{
    // The logger is captured by reference, so it must outlive the connection; the function-local
    // statics below do.
    QObject::connect(&watcher, &RecursiveWatcher::folderUnwatched, [&logger](const QString& path, const QString& reason) {
        logger.warning(QStringLiteral("Cannot watch %1: %2.")
                           .arg(platform::displayedPath(path), reason));
    });
}

} // namespace

DirectoryWatcherService::DirectoryWatcherService()
{
    // One logger per service kind, shared by every instance of it.
    static const AppLogger logger(QStringLiteral("DirectoryWatcherService"));
    logFailuresOf(m_watcher, logger);
    // Captures a copy of m_partial, through which the flag is set each time a folder goes
    // unwatched.
    QObject::connect(&m_watcher, &RecursiveWatcher::folderUnwatched, [partial = m_partial] { *partial = true; });
}

bool DirectoryWatcherService::start(const QUrl& folderURL, bool showsHiddenFiles, std::function<void(const FolderChange&)> onChange)
{
    return m_watcher.start(platform::localPath(folderURL), latency,
                    [onChange = std::move(onChange), partial = m_partial](const RecursiveWatcher::Batch& batch) {
                        // The change is marked when the batch overflowed or the flag was set by an
                        // unwatched folder.
                        onChange({batch.paths, batch.overflowed || *partial});
                    },
                    {.depth = RecursiveWatcher::Depth::recursive, .showsHiddenFiles = showsHiddenFiles, .reportsFirstWalk = true});
}

FileWatcherService::FileWatcherService()
{
    static const AppLogger logger(QStringLiteral("FileWatcherService"));
    logFailuresOf(m_watcher, logger);
}

void FileWatcherService::start(const QUrl& fileURL, std::function<void()> onChange)
{
    // The file's parent folder is what gets watched, narrowed by entryName to the file's name; the
    // batch contents are ignored because onChange takes no arguments.
    const QFileInfo file(platform::localPath(fileURL));
    m_watcher.start(file.absolutePath(), latency, [onChange = std::move(onChange)](const RecursiveWatcher::Batch&) { onChange(); },
                    {.depth = RecursiveWatcher::Depth::folderOnly, .entryName = file.fileName()});
}

void FileWatcherService::stop()
{
    m_watcher.stop();
}

} // namespace quillora
