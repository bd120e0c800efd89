#pragma once

#include <platform/RecursiveWatcher.h>

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace quillora {

// Watches the folder of a file, not the folders below it, and calls `onChange` on the main
// thread after each batch that names an entry with the file's name, or that lost events. A file
// named through a linked folder is watched in the folder the link leads to; a file that is itself
// a link is watched as the file it leads to as well, and followed when the link is replaced. No
// call after stop(), a new start, or destruction. Main thread only.
class FileWatcherService {
public:
    static constexpr std::chrono::milliseconds latency{300};

    FileWatcherService();

    void start(const QUrl& fileURL, std::function<void()> onChange);
    void stop();

private:
    // Watches the file the link at `m_path` leads to, if it is a link; stops that watch otherwise.
    void followTarget();
    void changed();

    platform::RecursiveWatcher m_watcher;       // the file's entry, as named, in its folder
    platform::RecursiveWatcher m_targetWatcher; // the file a link leads to
    QString m_path;
    QByteArray m_target; // the file `m_targetWatcher` watches, links resolved; empty when none
    std::function<void()> m_onChange;
};

} // namespace quillora
