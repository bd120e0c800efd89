#pragma once

#include <platform/RecursiveWatcher.h>

#include <QUrl>

#include <chrono>
#include <functional>

namespace quillora {

// Watches the folder of a file, not the folders below it, and calls `onChange` on the main
// thread after each batch that names an entry with the file's name, or that lost events. The file
// is followed as it is named: a link on its way (its folder's, its own, each link of a chain) that
// is made, removed or re-pointed, and an edit of the file the way leads to, each count as a change
// of the file. No call after stop(), a new start, or destruction. Main thread only.
class FileWatcherService {
public:
    static constexpr std::chrono::milliseconds latency{300};

    FileWatcherService();

    void start(const QUrl& fileURL, std::function<void()> onChange);
    void stop();

private:
    platform::RecursiveWatcher m_watcher;
};

} // namespace quillora
