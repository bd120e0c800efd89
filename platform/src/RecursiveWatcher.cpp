#include "platform/RecursiveWatcher.h"

#include "platform/FilePath.h"
#include "platform/FolderWalkRule.h"

#include "ChangeCoalescer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// Every path handed to a watch is a real folder: the watched folder's links are resolved when the
// watch starts, and a link below it is followed only to the folder it was checked to lead to.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The folder above the watched one (while that is gone: the nearest folder above it that
// exists), for the name on the way down being made, deleted or moved, and for its own going.
// A folder that is deleted while a process still has it open (a shell's working folder) reports
// its own deletion only once that process lets go; its parent reports it at once. The folder above
// may be a folder of the tree as well (reached through a link that leads back up): its watch is
// then one watch for both, with both masks.
constexpr uint32_t ancestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF
    | IN_ONLYDIR | IN_MASK_ADD;
// Beyond this many distinct paths a batch only says that much changed.
constexpr qsizetype maxBatchPaths = 10000;
// Beyond this many folders that could not be watched, the rest are not named.
constexpr qsizetype maxReportedFolders = 1000;

std::atomic<bool> watchLimitReported{false};

// Whether the failure to watch `path` is worth reporting: each folder once per process, and the
// watch limit once, since every folder after it fails the same way. A folder that went away
// before its watch was placed is no failure.
bool isFirstFailure(const QByteArray& path, int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return false;
    if (error == ENOSPC)
        return !watchLimitReported.exchange(true);
    static std::mutex mutex;
    static QSet<QByteArray> reported;
    const std::lock_guard lock(mutex);
    if (reported.size() >= maxReportedFolders || reported.contains(path))
        return false;
    reported.insert(path);
    return true;
}

QString failureReason(int error)
{
    if (error == ENOSPC) {
        return QStringLiteral("the system's limit of watched folders (fs.inotify.max_user_watches) is reached; "
                              "changes there and in the folders not yet watched go unnoticed");
    }
    return qt_error_string(error);
}

// The path with every link in it resolved; the path itself when it cannot be resolved.
QByteArray resolvedOrSelf(const QByteArray& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : path;
}

void closeIfOpen(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Closing an inotify descriptor makes the kernel drop all of its watches, about 2 ms per thousand
// folders, so a watcher that stops closes it on a thread of its own: leaving a large project does
// not freeze the caller. A new walk waits for those closes, since their watches still count
// against the same per-user limit.
std::atomic<int>& retiringDescriptors()
{
    static std::atomic<int> count{0};
    // The closing threads do not live on in a forked child, so its count starts again at none.
    static const int registered = ::pthread_atfork(nullptr, nullptr, [] { count = 0; });
    (void)registered;
    return count;
}

void closeInBackground(int fd)
{
    std::atomic<int>& retiring = retiringDescriptors();
    ++retiring;
    auto finish = [fd, &retiring] {
        ::close(fd);
        --retiring;
        retiring.notify_all();
    };
    try {
        std::thread(finish).detach();
    } catch (const std::system_error&) {
        finish();
    }
}

void waitForRetiringDescriptors()
{
    std::atomic<int>& retiring = retiringDescriptors();
    for (int left = retiring; left > 0; left = retiring)
        retiring.wait(left);
}

} // namespace

struct RecursiveWatcher::Worker {
    // A folder on the way down a walk.
    struct Place {
        QByteArray shown; // its path as the tree names it: what its changes are reported under
        QByteArray real;  // a path to it in which no link is left unchecked
        int depth = 0;    // below the watched folder
        bool listed = true;  // the tree lists it: no hidden folder on the way while those are not shown
        bool linked = false; // reached through a link: only what the tree lists below it is watched
        dev_t parentDevice = 0; // of the folder above it; 0 when not known
    };

    RecursiveWatcher* owner = nullptr;
    quint64 generation = 0;
    std::chrono::milliseconds latency{0};
    QByteArray rootPath;  // the watched folder, its links resolved when the watch started
    QByteArray shownRoot; // the watched folder as the caller named it
    QByteArray entryName; // when set, the only entry of the root whose changes count
    std::optional<FolderWalkRule> rule; // for a recursive watch: which folders below the root it takes in
    // The links followed below the root: each link's path as shown, and the folder it led to.
    QHash<QByteArray, QByteArray> linkTargets;
    bool rootDeferred = false;
    int rootWatch = -1;     // the watch of the folder now at `rootPath`; -1 while there is none
    int ancestorWatch = -1; // of `ancestorPath`, the nearest folder above the root that exists
    QByteArray ancestorPath;
    QByteArray ancestorNextName; // the name in it on the way down to the root
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::unordered_map<int, QByteArray> folders; // watch descriptor → folder path as shown (worker thread)
    std::atomic<int> watchCount{0};
    std::atomic<bool> stopping{false}; // ends a walk of a large tree early

    Batch pending;
    QSet<QString> pendingSet;

    ~Worker()
    {
        if (thread.joinable()) {
            stopping = true;
            const uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof one);
            thread.join();
        }
        if (inotifyFd >= 0)
            closeInBackground(inotifyFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    bool recursive() const { return rule.has_value(); }

    void note(const QByteArray& path)
    {
        if (pending.overflowed && pendingSet.size() >= maxBatchPaths)
            return;
        const QString decoded = decodePath(path);
        if (pendingSet.contains(decoded))
            return;
        if (pendingSet.size() >= maxBatchPaths) {
            pending.overflowed = true;
            return;
        }
        pendingSet.insert(decoded);
        pending.paths.append(decoded);
    }

    void reportFailure(const QByteArray& shown, int error)
    {
        if (isFirstFailure(shown, error))
            emit owner->folderUnwatched(decodePath(shown), failureReason(error));
    }

    // Watches one folder; its watch descriptor, or -1. A folder watched already keeps the path it
    // was first watched under.
    int addWatch(const QByteArray& real, const QByteArray& shown, bool reportsFailure = true)
    {
        const int wd = ::inotify_add_watch(inotifyFd, real.constData(), watchMask);
        if (wd < 0) {
            if (reportsFailure)
                reportFailure(shown, errno);
            return -1;
        }
        folders.emplace(wd, shown);
        watchCount = int(folders.size());
        return wd;
    }

    Place rootPlace() const { return {shownRoot, rootPath}; }

    // Where a path below the root that the tree shows lies, and how the walk treats it.
    Place placeOf(const QByteArray& shown) const
    {
        Place place;
        place.shown = shown;
        const QByteArray relative = shown.mid(shownRoot.size()); // "" or "/a/b"
        place.depth = int(relative.count('/'));
        place.listed = rule->showsHiddenFiles() || !relative.contains("/.");
        place.real = rootPath + relative;
        // Below a followed link, the folder it led to stands in for the link.
        for (QByteArray at = shown; !linkTargets.isEmpty() && at.size() > shownRoot.size(); at = parentOf(at)) {
            if (const auto target = linkTargets.constFind(at); target != linkTargets.cend()) {
                place.real = *target + shown.mid(at.size());
                place.linked = true;
                break;
            }
        }
        return place;
    }

    // The place of the entry `name` of `folder` when it is a link that the tree follows; nothing
    // otherwise. The link is remembered as followed.
    std::optional<Place> followedLink(const Place& folder, const char* name)
    {
        if (!folder.listed || !rule->shows(name))
            return std::nullopt;
        const QByteArray target = FolderWalkRule::linkTarget(folder.real + '/' + name);
        struct stat info {};
        if (target.isEmpty() || rule->isInTree(target) || ::stat(target.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return std::nullopt;
        Place place{folder.shown + '/' + name, target, folder.depth + 1, true, true, 0};
        linkTargets.insert(place.shown, target);
        return place;
    }

    // Watches the folder of `place` and what the walk takes in below it; with `report`, everything
    // found counts as changed (it may have appeared before its folder was watched). Folders watched
    // already are walked again, so that a walk after lost events finds the folders made meanwhile.
    void addTree(const Place& place, bool report)
    {
        if (stopping)
            return;
        int fd = -1;
        struct stat info {};
        if (recursive()) {
            fd = ::open(place.real.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0
                && (::fstat(fd, &info) != 0
                    || (info.st_dev != place.parentDevice && rule->isPseudoFileSystem(fd, info.st_dev)))) {
                ::close(fd);
                return; // on a pseudo file system: listed, never entered
            }
        }
        const int wd = addWatch(place.real, place.shown);
        // The same folder under another name (a second link to it, a bind mount): once is enough.
        if (wd < 0 || folders.at(wd) != place.shown || place.depth >= FolderWalkRule::maxDepth || fd < 0) {
            closeIfOpen(fd);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::vector<Place> below;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const QByteArray child = place.shown + '/' + name;
            if (report)
                note(child);
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat entryInfo {};
                if (::lstat((place.real + '/' + name).constData(), &entryInfo) == 0)
                    type = S_ISDIR(entryInfo.st_mode) ? DT_DIR : S_ISLNK(entryInfo.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR && (!place.linked || rule->shows(name))) {
                below.push_back({child, place.real + '/' + name, place.depth + 1, place.listed && rule->shows(name),
                                 place.linked, info.st_dev});
            } else if (type == DT_LNK) {
                if (auto linked = followedLink(place, name))
                    below.push_back(std::move(*linked));
            }
        }
        ::closedir(dir);
        for (const Place& folder : below)
            addTree(folder, report);
    }

    // What the changes of the root count as: the root, or the one entry that counts.
    QByteArray reportedRootPath() const { return entryName.isEmpty() ? shownRoot : shownRoot + '/' + entryName; }

    // The name below `folder` on the way down to the root.
    QByteArray nextNameBelow(const QByteArray& folder) const
    {
        const qsizetype start = folder == "/" ? 1 : folder.size() + 1;
        const qsizetype slash = rootPath.indexOf('/', start);
        return rootPath.mid(start, slash < 0 ? -1 : slash - start);
    }

    // Watches the nearest existing folder above the root. Whether the folder next on the way
    // down exists already: it was made before the watch was in place, so no event will tell.
    bool watchAncestor()
    {
        if (rootPath == "/")
            return false;
        QByteArray folder = parentOf(rootPath);
        int watch = -1;
        while ((watch = ::inotify_add_watch(inotifyFd, folder.constData(), ancestorMask)) < 0 && folder != "/")
            folder = parentOf(folder);
        if (ancestorWatch >= 0 && ancestorWatch != watch && !folders.contains(ancestorWatch))
            ::inotify_rm_watch(inotifyFd, ancestorWatch);
        ancestorWatch = watch;
        ancestorPath = folder;
        ancestorNextName = nextNameBelow(folder);
        struct stat info {};
        const QByteArray next = (folder == "/" ? QByteArray() : folder) + '/' + ancestorNextName;
        return watch >= 0 && ::stat(next.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    // Brings the watches in line with what the root's path names now. The folder watched so far
    // changes nothing; once it is gone, moved away or replaced, its watches go and that counts as
    // a change; a folder that is there (again) is watched with everything below it, which counts
    // as changed too. Whether anything changed.
    bool followRoot()
    {
        bool changed = false;
        // Each further round watches a folder nearer the root, so the rounds end.
        for (qsizetype reached = -1;;) {
            const int wd = ::inotify_add_watch(inotifyFd, rootPath.constData(), watchMask);
            if (wd < 0 || wd != rootWatch) {
                if (rootWatch >= 0 || wd >= 0)
                    changed = true;
                removeTree(shownRoot);
                rootWatch = -1;
                if (wd >= 0) {
                    folders.emplace(wd, shownRoot);
                    rootWatch = wd;
                    addTree(rootPlace(), true);
                }
            }
            const bool nextExists = watchAncestor();
            if (rootWatch >= 0 || !nextExists || ancestorPath.size() <= reached)
                break;
            reached = ancestorPath.size();
        }
        if (changed)
            note(reportedRootPath());
        return changed;
    }

    bool isAncestorEvent(const inotify_event& event) const
    {
        if (event.wd != ancestorWatch)
            return false;
        return (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
            || (event.len && ancestorNextName == event.name);
    }

    // Drops the watches of `path` and below it. Whether a followed link went with them: a folder
    // that it led to may be shown through another link, now the first to reach it.
    bool removeTree(const QByteArray& path)
    {
        const QByteArray prefix = path + '/';
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->second == path || it->second.startsWith(prefix)) {
                if (it->first != ancestorWatch)
                    ::inotify_rm_watch(inotifyFd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
        watchCount = int(folders.size());
        bool droppedLink = false;
        for (auto it = linkTargets.begin(); it != linkTargets.end();) {
            if (it.key() == path || it.key().startsWith(prefix)) {
                it = linkTargets.erase(it);
                droppedLink = true;
            } else {
                ++it;
            }
        }
        return droppedLink;
    }

    // Returns whether the events changed anything.
    bool handleEvents(const char* buffer, ssize_t length)
    {
        bool changed = false;
        bool droppedLink = false;
        for (const char* p = buffer; p < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                pending.overflowed = true;
                // The root may have gone or come back during the loss; folders made meanwhile need
                // their watches.
                if (!followRoot() && rootWatch >= 0)
                    addTree(rootPlace(), false);
                changed = true;
                continue;
            }
            if (event->wd == ancestorWatch) {
                if (isAncestorEvent(*event)) {
                    if (event->mask & IN_IGNORED)
                        ancestorWatch = -1;
                    changed = followRoot() || changed;
                }
                if (!folders.contains(event->wd))
                    continue;
            }
            const auto folder = folders.find(event->wd);
            if (folder == folders.end())
                continue;
            if (event->wd == rootWatch && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
                changed = followRoot() || changed;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                folders.erase(folder);
                watchCount = int(folders.size());
                continue;
            }
            const QByteArray folderPath = folder->second; // the map may change below
            const QByteArray path = event->len ? folderPath + '/' + event->name : folderPath;
            if (entryName.isEmpty() || (event->len && folderPath == shownRoot && entryName == event->name)) {
                note(path);
                changed = true;
            }
            if (!recursive() || !event->len)
                continue;
            const bool gone = event->mask & (IN_DELETE | IN_MOVED_FROM);
            const bool made = event->mask & (IN_CREATE | IN_MOVED_TO);
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_MOVED_FROM)
                    droppedLink = removeTree(path) || droppedLink;
                if (made) {
                    const Place place = placeOf(path);
                    if (!place.linked || rule->shows(event->name))
                        addTree(place, true);
                }
            } else if (gone || made) {
                // A link was made, removed or replaced.
                if (linkTargets.contains(path))
                    droppedLink = removeTree(path) || droppedLink;
                if (made) {
                    if (auto linked = followedLink(placeOf(folderPath), event->name))
                        addTree(*linked, true);
                }
            }
        }
        if (droppedLink && rootWatch >= 0)
            addTree(rootPlace(), false);
        return changed;
    }

    void post()
    {
        Batch batch = std::move(pending);
        pending = {};
        pendingSet.clear();
        QMetaObject::invokeMethod(
            owner, [owner = owner, generation = generation, batch] { owner->deliver(generation, batch); },
            Qt::QueuedConnection);
    }

    void run()
    {
        waitForRetiringDescriptors();
        if (rootDeferred && (rootWatch = addWatch(rootPath, shownRoot)) < 0)
            return;
        addTree(rootPlace(), false); // the root is watched already; this finds the folders below it
        using Clock = ChangeCoalescer::Clock;
        ChangeCoalescer coalescer(latency);
        // From here on the root's own going and coming back are followed; it may have gone already.
        if (followRoot())
            coalescer.noteChange();
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            int timeout = -1;
            if (const auto deadline = coalescer.deadline()) {
                const auto now = Clock::now();
                timeout = *deadline <= now
                    ? 0
                    : int(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
            }
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
                if (length > 0 && handleEvents(buffer, length))
                    coalescer.noteChange();
            } else if (fds[1].revents) {
                return; // the inotify descriptor broke: nothing more will come
            }
            if (coalescer.takeDue(Clock::now()))
                post();
        }
    }
};

RecursiveWatcher::RecursiveWatcher(QObject* parent)
    : QObject(parent)
{
}

RecursiveWatcher::~RecursiveWatcher()
{
    stop();
}

bool RecursiveWatcher::start(const QString& path, std::chrono::milliseconds latency, Callback callback,
                             const Scope& scope)
{
    stop();
    auto worker = std::make_unique<Worker>();
    worker->owner = this;
    worker->generation = m_generation;
    worker->latency = latency;
    // As one name for the folder: with a trailing slash, or relative, its parent (watched to follow
    // the folder itself) would be wrong.
    worker->shownRoot = encodePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    worker->rootPath = resolvedOrSelf(worker->shownRoot);
    if (scope.depth == Depth::recursive)
        worker->rule.emplace(worker->rootPath, scope.showsHiddenFiles);
    worker->entryName = encodePath(scope.entryName);
    worker->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    worker->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker->inotifyFd < 0 || worker->wakeFd < 0) {
        worker->reportFailure(worker->shownRoot, errno);
        return false;
    }
    // The root is watched here, so that a folder that cannot be watched fails the start. When the
    // limit is taken by the watches of a stopped watcher on their way out, the worker's thread
    // watches the root once they are gone.
    worker->rootWatch = worker->addWatch(worker->rootPath, worker->shownRoot, false);
    if (worker->rootWatch < 0) {
        const int error = errno;
        if (error != ENOSPC || retiringDescriptors() == 0) {
            worker->reportFailure(worker->shownRoot, error);
            return false;
        }
        worker->rootDeferred = true;
    }
    try {
        worker->thread = std::thread([w = worker.get()] { w->run(); });
    } catch (const std::system_error&) {
        return false;
    }
    m_worker = std::move(worker);
    m_callback = std::move(callback);
    return true;
}

void RecursiveWatcher::stop()
{
    ++m_generation; // batches already queued are dropped on arrival
    m_worker.reset();
    m_callback = nullptr;
}

int RecursiveWatcher::watchCount() const
{
    return m_worker ? m_worker->watchCount.load() : 0;
}

void RecursiveWatcher::deliver(quint64 generation, const Batch& batch)
{
    if (generation != m_generation || !m_callback)
        return;
    const Callback callback = m_callback; // the callback may restart or stop this watcher
    callback(batch);
}

} // namespace platform
