#pragma once

#include <platform/RecursiveWatcher.h>

#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace quillora {

// What a batch of changes below a watched folder names: the changed entries, each by its path
// below the folder as the file tree shows it; or, with `everything`, anything at all (events were
// lost, or some folder could not be watched, so its changes go unseen). What the watch finds as it
// starts counts as changed: a change in a folder before its watch was placed is not missed.
struct FolderChange {
    QStringList paths;
    bool everything = true;
};

// Calls `onChange` on the main thread after each batch of changes anywhere below the project
// folder, hidden folders included, and in the folders the file tree shows through symbolic links
// (as a tree that shows hidden entries or not, `showsHiddenFiles`, lists them). The folder and the
// links in it are followed as named: a link on the way made, removed or re-pointed, or its target
// appearing, is a change, and what the path leads to then is watched. A folder that cannot be
// watched is logged once, with the reason; the project folder itself whenever it is left without
// a watch, which is tried again until it has one. A new start replaces the old watch; destruction
// stops it. Create and use on the main thread.
class DirectoryWatcherService {
public:
    static constexpr std::chrono::milliseconds latency{300};

    DirectoryWatcherService();

    // False when no watch could be made at all (no inotify instance left, say).
    bool start(const QUrl& folderURL, bool showsHiddenFiles, std::function<void(const FolderChange&)> onChange);
    // Folders watched now; grows while the watcher walks the folder after a start.
    int watchCount() const { return m_watcher.watchCount(); }

private:
    platform::RecursiveWatcher m_watcher;
    // Some folder could not be watched since this service began: from then on no batch can tell
    // all that changed. Set on the watcher's thread.
    std::shared_ptr<std::atomic<bool>> m_partial = std::make_shared<std::atomic<bool>>(false);
};

} // namespace quillora
