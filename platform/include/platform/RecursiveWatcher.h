#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// Watches a folder and everything below it through inotify: one watch per folder, folders that
// appear later are watched as they appear. The folder itself is watched before start() returns;
// the folders below it are found by the watcher's own thread, so that starting on a large tree
// (a home folder) does not hold up the caller. Changes are handed over in batches on the thread
// the watcher lives on (the main thread): the first change after a quiet spell at once, the
// changes that follow within `latency` of a hand-over together once `latency` has passed since
// it. No callback runs after stop(), after a new start(), or after the watcher is destroyed.
// A path is followed as it is named (platform::PathWay): the folder is watched as the folder its
// path leads to now, and what happens in it is reported under the name it was given; each link on
// the way is watched too, so that a link made, removed or re-pointed there (also by a rename over
// it), or the folder's own deletion, move away or coming back, counts as a change of the folder,
// and the folder the path leads to then is watched with everything below it; nothing is polled.
// Below it, the watch takes in what a listing of the file tree enters (platform::FolderWalkRule):
// folders reached through links that lead out of the tree, each real folder once, under the path
// the tree shows it at; hidden folders of the tree itself are watched as well. Every link the tree
// lists is followed the same way, a broken one until its target appears; a link removed or
// re-pointed costs the folders it led to and no others.
// A folder that cannot be watched is reported through folderUnwatched(), each folder once per
// process. Every watch refused at the system's watch limit, a folder's (with what lies below it)
// or one on a followed path's way, is tried again until placed: `retryInterval` after, twice as
// long after each try that finds no room (up to half a minute), and at once when a watch of this
// watcher is freed; that the tree is only partly followed is reported once per process. When the
// folder's own watch cannot be placed, it is tried again every `retryInterval`; at the watch limit
// that is reported once until it is placed, whatever was reported before.
class RecursiveWatcher : public QObject {
    Q_OBJECT

public:
    struct Batch {
        QStringList paths;       // changed entries, each once
        bool overflowed = false; // events were lost: anything may have changed
    };
    using Callback = std::function<void(const Batch&)>;
    // How far below the folder changes are watched.
    enum class Depth { recursive, folderOnly };
    struct Scope {
        Depth depth = Depth::recursive;
        // With a name, only changes to the entry of that name directly in the folder count, so
        // that changes to its neighbours (the temporary file of a save by rename, say) never hold a
        // change to it back by the latency; lost events always count. The entry is followed as
        // named too: a change to a link on its way, or to the file a link there leads to, counts.
        QString entryName;
        // Whether the tree being followed shows hidden entries: links in hidden places, and hidden
        // folders reached through links, are followed only then.
        bool showsHiddenFiles = false;
        // Whether what the first walk below the folder finds counts as changed: a change in a
        // folder before its watch was placed is then not missed by whoever listed it earlier.
        bool reportsFirstWalk = false;
    };

    static constexpr std::chrono::seconds retryInterval{1};

    explicit RecursiveWatcher(QObject* parent = nullptr);
    ~RecursiveWatcher() override;

    // Replaces any earlier watch; a path that leads nowhere yet is followed until it does. False
    // when no watch can be made at all (the watcher stays idle).
    bool start(const QString& path, std::chrono::milliseconds latency, Callback callback, const Scope& scope);
    bool start(const QString& path, std::chrono::milliseconds latency, Callback callback)
    {
        return start(path, latency, std::move(callback), Scope());
    }
    void stop();
    bool isWatching() const { return m_worker != nullptr; }
    // Folders of the tree currently watched; grows while the watcher's thread walks the tree.
    int watchCount() const;
    // Watches asked of the system since the start, each asked again counting again: what walking
    // and following cost.
    int watchRequests() const;

signals:
    // A folder below the watched one, or that one itself, could not be watched: its path as the
    // tree names it, and why. Emitted on the watcher's own thread (on the caller's, within start(),
    // when no watch can be made at all), at most once per folder in the process; the folder itself
    // at the watch limit once each time it is left without a watch.
    void folderUnwatched(const QString& path, const QString& reason);

private:
    struct Worker;
    void deliver(quint64 generation, const Batch& batch);

    std::unique_ptr<Worker> m_worker;
    Callback m_callback;
    quint64 m_generation = 0;
};

} // namespace platform
