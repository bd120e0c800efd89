#include "core/DirectoryWatcherService.h"
#include "core/FileWatcherService.h"

#include "core/AppLogger.h"

#include <platform/FilePath.h>
#include <platform/FolderWalkRule.h>

#include <QFileInfo>

namespace quillora {

namespace {

using platform::RecursiveWatcher;

// Names in the log each folder the watcher cannot watch, with the reason. The logger outlives
// every watcher, and logs from any thread.
void logFailuresOf(RecursiveWatcher& watcher, const AppLogger& logger)
{
    QObject::connect(&watcher, &RecursiveWatcher::folderUnwatched, [&logger](const QString& path, const QString& reason) {
        logger.warning(QStringLiteral("Cannot watch %1: %2.")
                           .arg(platform::displayedPath(path), reason));
    });
}

} // namespace

DirectoryWatcherService::DirectoryWatcherService()
{
    static const AppLogger logger(QStringLiteral("DirectoryWatcherService"));
    logFailuresOf(m_watcher, logger);
}

void DirectoryWatcherService::start(const QUrl& folderURL, bool showsHiddenFiles, std::function<void()> onChange)
{
    m_watcher.start(platform::localPath(folderURL), latency,
                    [onChange = std::move(onChange)](const RecursiveWatcher::Batch&) { onChange(); },
                    {.depth = RecursiveWatcher::Depth::recursive, .showsHiddenFiles = showsHiddenFiles});
}

FileWatcherService::FileWatcherService()
{
    static const AppLogger logger(QStringLiteral("FileWatcherService"));
    logFailuresOf(m_watcher, logger);
    logFailuresOf(m_targetWatcher, logger);
}

void FileWatcherService::start(const QUrl& fileURL, std::function<void()> onChange)
{
    m_path = platform::localPath(fileURL);
    m_onChange = std::move(onChange);
    const QFileInfo file(m_path);
    m_watcher.start(file.absolutePath(), latency,
                    [this](const RecursiveWatcher::Batch&) {
                        followTarget(); // the link may have been replaced
                        changed();
                    },
                    {.depth = RecursiveWatcher::Depth::folderOnly, .entryName = file.fileName()});
    m_target.clear();
    followTarget();
}

void FileWatcherService::followTarget()
{
    const QByteArray target = platform::FolderWalkRule::linkTarget(platform::encodePath(m_path));
    if (target == m_target)
        return;
    m_target = target;
    if (target.isEmpty()) {
        m_targetWatcher.stop();
        return;
    }
    const QString file = platform::decodePath(target);
    m_targetWatcher.start(QFileInfo(file).path(), latency, [this](const RecursiveWatcher::Batch&) { changed(); },
                          {.depth = RecursiveWatcher::Depth::folderOnly, .entryName = QFileInfo(file).fileName()});
}

void FileWatcherService::changed()
{
    const auto onChange = m_onChange; // it may stop or restart this watcher
    if (onChange)
        onChange();
}

void FileWatcherService::stop()
{
    m_watcher.stop();
    m_targetWatcher.stop();
    m_target.clear();
    m_onChange = nullptr;
}

} // namespace quillora
