#include "platform/RecursiveWatcher.h"

#include "platform/FilePath.h"
#include "platform/FolderReader.h"
#include "platform/FolderWalkRule.h"
#include "platform/PathWay.h"

#include "ChangeCoalescer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A folder of the tree. Every path handed to a watch is a real folder: the paths a walk takes are
// the folders it listed, and a link is followed only to the folder its way was found to lead to.
constexpr uint32_t treeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// A folder that a followed path looks a name up in: the name made, deleted or moved (a link
// re-pointed is one of these), and the folder's own going. Added to what the folder is watched for
// already, when it is a folder of the tree as well. A folder that is deleted while a process still
// has it open (a shell's working folder) reports its own deletion only once that process lets go;
// the folder above it, which looks up its name, reports it at once.
constexpr uint32_t wayMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF
    | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;
// The way of the one entry: every change of the names on it counts, an edit of the file it leads
// to as well.
constexpr uint32_t entryMask = treeMask | IN_MASK_ADD;
constexpr uint32_t selfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr uint32_t nameChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Beyond this many distinct paths a batch only says that much changed.
constexpr qsizetype maxBatchPaths = 10000;
// Beyond this many folders that could not be watched, the rest are not named.
constexpr qsizetype maxReportedFolders = 1000;
// A name made on the way before its watch was in place tells no more: the way is looked up again,
// as often as it changes meanwhile, up to this many times.
constexpr int maxLookUps = 8;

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
    if (error == ENOSPC)
        return QStringLiteral("the system's limit of watched folders (fs.inotify.max_user_watches) is reached");
    return qt_error_string(error);
}

// Watches refused at the limit are tried again this long after, twice as long after each try that
// finds no room, up to the longest; a watch of the same watcher freed brings the next try forward.
constexpr std::chrono::milliseconds longestRetryDelay{30000};

bool isLink(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isFolder(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `path` is `prefix` or lies below it.
bool isAtOrBelow(const QByteArray& path, const QByteArray& prefix)
{
    return path.startsWith(prefix) && (path.size() == prefix.size() || path.at(prefix.size()) == '/');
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
    using Clock = ChangeCoalescer::Clock;

    // A folder on the way down a walk.
    struct Place {
        QByteArray shown; // its path as the tree names it: what its changes are reported under
        QByteArray real;  // a path to it in which no link is left unchecked
        int depth = 0;    // below the watched folder
        bool listed = true;  // the tree lists it: no hidden folder on the way while those are not shown
        bool linked = false; // reached through a link: only what the tree lists below it is watched
        dev_t parentDevice = 0; // of the folder above it; 0 when not known
    };

    // One watch of the descriptor: a folder of the tree, a folder that followed paths look names
    // up in, or both.
    struct Watch {
        QByteArray real;  // the folder, no link left in its path
        QByteArray shown; // where the tree shows it; empty when it is no folder of the tree
        uint32_t events = 0; // what it is watched for
        QHash<QByteArray, QSet<QByteArray>> ways; // each name looked up here → the paths (keys of `ways`) that do
    };

    // A path followed as it is named: the root, the one entry, or a link the tree lists.
    struct Way {
        QByteArray from;       // the real folder it is looked up from; empty for the root's absolute path
        QByteArray name;       // what is looked up there
        PathWay path;          // the look-up as last made
        std::vector<int> held; // the watch holding each step of it; -1 where none could be placed
        Place folder;          // for a link: the folder of the tree it lies in
        bool walked = false;   // for a link: the folder it leads to is taken into the tree under its name
    };

    RecursiveWatcher* owner = nullptr;
    quint64 generation = 0;
    bool reportsFailures = true; // off while start() places what the worker's thread will place again
    std::chrono::milliseconds latency{0};
    QByteArray shownRoot; // the watched folder as the caller named it
    QByteArray rootPath;  // the folder its way leads to now; meaningful while `rootWatch` holds it
    QByteArray entryName; // when set, the only entry of the root whose changes count
    bool walksBelow = false; // a recursive watch
    bool reportsFirstWalk = false;
    bool showsHiddenFiles = false;
    std::optional<FolderWalkRule> rule; // for a recursive watch: which folders below the root it takes in
    int rootWatch = -1; // the watch of the folder now at `rootPath`; -1 while there is none
    bool rootFailureReported = false;
    std::optional<Clock::time_point> retryAt; // when to try refused watches (the root's too) again
    std::chrono::milliseconds retryDelay = retryInterval; // between tries of the refused watches
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread thread;
    // The rest belongs to the worker's thread once it runs.
    std::unordered_map<int, Watch> watches;
    QHash<QByteArray, int> watchOf; // a real folder → its watch
    QHash<QByteArray, Way> ways;    // by the path as named: the root, the entry, the links as the tree shows them
    // Other places of a folder of the tree, met after it was watched under its own: each is walked
    // if the folder leaves the tree where it stands now, so that removing a link costs only what it led to.
    std::unordered_map<int, std::vector<Place>> alternatives;
    // Watches refused at the system's limit, tried again until placed: folders of the tree (below
    // which the walk went no further), by the path the tree shows them at, and followed paths with
    // a step left unwatched.
    QHash<QByteArray, Place> refusedFolders;
    QSet<QByteArray> refusedWays;
    FolderReader reader;
    std::atomic<int> watchCount{0};
    std::atomic<int> watchRequests{0};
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

    QByteArray entryKey() const { return shownRoot + '/' + entryName; }
    // What the changes of the root count as: the root, or the one entry that counts.
    QByteArray reportedRootPath() const { return entryName.isEmpty() ? shownRoot : entryKey(); }
    bool isLinkWay(const QByteArray& key) const { return key != shownRoot && (entryName.isEmpty() || key != entryKey()); }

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
        if (!reportsFailures || !isFirstFailure(shown, error))
            return;
        QString reason = failureReason(error);
        if (error == ENOSPC)
            reason += QStringLiteral("; %1 is only partly followed, the rest once there is room").arg(decodePath(shownRoot));
        emit owner->folderUnwatched(decodePath(shown), reason);
    }

    void scheduleRetry(std::chrono::milliseconds delay)
    {
        const Clock::time_point at = Clock::now() + delay;
        if (!retryAt || at < *retryAt)
            retryAt = at;
    }

    bool hasRefused() const { return !refusedFolders.isEmpty() || !refusedWays.isEmpty(); }

    // --- Watches ---------------------------------------------------------------------------

    // Asks for a watch of the real folder `real`; its descriptor, or -1 with errno set.
    int requestWatch(const QByteArray& real, uint32_t mask)
    {
        ++watchRequests;
        const int wd = ::inotify_add_watch(inotifyFd, real.constData(), mask);
        if (wd >= 0) {
            Watch& watch = watches[wd];
            watch.events = (mask & IN_MASK_ADD ? watch.events : 0) | (mask & IN_ALL_EVENTS);
            if (watch.real.isEmpty())
                watch.real = real;
            if (watch.real == real)
                watchOf.insert(real, wd);
        }
        return wd;
    }

    // Forgets the watch, which the kernel has dropped or is told to drop.
    void forget(int wd)
    {
        const auto it = watches.find(wd);
        if (it == watches.end())
            return;
        if (!it->second.shown.isEmpty())
            --watchCount;
        if (watchOf.value(it->second.real, -1) == wd)
            watchOf.remove(it->second.real);
        alternatives.erase(wd);
        watches.erase(it);
        if (hasRefused())
            scheduleRetry(std::chrono::milliseconds(0));
    }

    // Drops the watch once it is neither a folder of the tree nor on the way of a followed path.
    void dropIfUnused(int wd)
    {
        const auto it = watches.find(wd);
        if (it == watches.end() || wd == rootWatch || !it->second.shown.isEmpty() || !it->second.ways.isEmpty())
            return;
        ::inotify_rm_watch(inotifyFd, wd);
        forget(wd);
    }

    // Takes a watched folder out of the tree (it may stay on the way of followed paths).
    void unclaim(int wd)
    {
        const auto it = watches.find(wd);
        if (it == watches.end() || it->second.shown.isEmpty())
            return;
        it->second.shown.clear();
        --watchCount;
    }

    // Whether the folder lies on a pseudo file system, which a followed path is not watched in.
    bool onPseudoFileSystem(const QByteArray& folder)
    {
        if (!rule)
            return false;
        const FileDescriptor fd(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        return fd.isOpen() && ::fstat(fd.get(), &info) == 0 && rule->isPseudoFileSystem(fd.get(), info.st_dev);
    }

    // --- Followed paths ----------------------------------------------------------------------

    static PathWay lookUp(const Way& way)
    {
        return way.from.isEmpty() ? PathWay::of(way.name) : PathWay::of(way.from, way.name);
    }

    // Holds the watches of the steps of `path` for the way `key`, and lets go of those of its
    // steps before that it no longer takes. The new steps are held first, so that a folder on both
    // keeps its watch. The watches let go of are dropped unless `dropped` collects them.
    void hold(const QByteArray& key, PathWay path, uint32_t mask, std::vector<int>* dropped = nullptr)
    {
        std::vector<int> held;
        held.reserve(path.steps.size());
        for (const PathWay::Step& step : path.steps) {
            // A folder watched already may be watched for less than this way needs (a way that
            // now ends in a folder other ways only look names up in).
            int wd = watchOf.value(step.folder, -1);
            if (wd < 0 ? !onPseudoFileSystem(step.folder) : (mask & IN_ALL_EVENTS & ~watches[wd].events) != 0) {
                if (const int placed = requestWatch(step.folder, mask); placed >= 0) {
                    wd = placed;
                } else {
                    const int error = errno;
                    if (error == ENOSPC) {
                        refusedWays.insert(key);
                        scheduleRetry(retryDelay);
                    }
                    reportFailure(step.folder, error);
                }
            }
            if (wd >= 0)
                watches[wd].ways[step.name].insert(key);
            held.push_back(wd);
        }
        Way& way = ways[key];
        const PathWay before = std::exchange(way.path, std::move(path));
        const std::vector<int> heldBefore = std::exchange(way.held, std::move(held));
        releaseSteps(key, before, heldBefore, &way, dropped);
    }

    // Lets go of the steps of a way's earlier look-up that `now` (the way as it is now, if any)
    // does not hold.
    void releaseSteps(const QByteArray& key, const PathWay& before, const std::vector<int>& heldBefore, const Way* now,
                      std::vector<int>* dropped)
    {
        for (size_t i = 0; i < heldBefore.size(); ++i) {
            const int wd = heldBefore[i];
            const QByteArray& name = before.steps[i].name;
            if (wd < 0)
                continue;
            bool stillHeld = false;
            for (size_t j = 0; now && j < now->held.size() && !stillHeld; ++j)
                stillHeld = now->held[j] == wd && now->path.steps[j].name == name;
            if (stillHeld)
                continue;
            const auto watch = watches.find(wd);
            if (watch == watches.end())
                continue;
            const auto named = watch->second.ways.find(name);
            if (named != watch->second.ways.end()) {
                named->remove(key);
                if (named->isEmpty())
                    watch->second.ways.erase(named);
            }
            if (dropped)
                dropped->push_back(wd);
            else
                dropIfUnused(wd);
        }
    }

    // Stops following the way `key`.
    void forgetWay(const QByteArray& key, std::vector<int>* dropped = nullptr)
    {
        const auto it = ways.find(key);
        if (it == ways.end())
            return;
        const Way way = *it;
        ways.erase(it);
        refusedWays.remove(key);
        releaseSteps(key, way.path, way.held, nullptr, dropped);
    }

    // Looks the one entry up again from the root, or lets go of it while the root is not watched.
    void lookUpEntry()
    {
        if (entryName.isEmpty())
            return;
        if (rootWatch < 0) {
            forgetWay(entryKey());
            return;
        }
        Way& way = ways[entryKey()];
        way.from = rootPath;
        way.name = entryName;
        hold(entryKey(), lookUp(way), entryMask);
    }

    // Looks the entry `name` of the tree's folder `folder` up as a link: follows its way (or stops
    // following it when it is no link any more), and takes a folder it no longer leads to out of the
    // tree. The place of the folder it leads to when the tree takes that in; with `onlyWhenNew`,
    // only when that is a folder it did not lead to before.
    std::optional<Place> lookUpLink(const Place& folder, const QByteArray& name, bool onlyWhenNew)
    {
        if (!folder.listed || !rule->shows(name.constData()))
            return std::nullopt;
        const QByteArray key = folder.shown + '/' + name;
        if (!isLink(childOf(folder.real, name))) {
            removeLink(key);
            return std::nullopt;
        }
        const auto existing = ways.constFind(key);
        if (existing == ways.cend() && ways.size() >= FolderWalkRule::maxEntries)
            return std::nullopt;
        const bool wasWalked = existing != ways.cend() && existing->walked;
        const QByteArray before = existing != ways.cend() ? existing->path.target : QByteArray();
        {
            Way& way = ways[key];
            way.from = folder.real;
            way.name = name;
            way.folder = folder;
        }
        hold(key, lookUp(ways[key]), wayMask);
        Way& way = ways[key];
        const QByteArray target = way.path.target;
        std::optional<Place> place;
        if (!target.isEmpty() && !rule->isInTree(target) && isFolder(target))
            place = Place{key, target, folder.depth + 1, true, true, 0};
        way.walked = place.has_value();
        const bool moved = wasWalked && (!place || target != before);
        if (moved)
            removeTree(key, false); // `way` may be gone with what this walks again
        if (onlyWhenNew && wasWalked && !moved)
            return std::nullopt;
        return place;
    }

    // A link the tree listed is gone: so is what it led to.
    void removeLink(const QByteArray& key)
    {
        const auto it = ways.constFind(key);
        if (it == ways.cend())
            return;
        const bool walked = it->walked;
        std::vector<int> dropped;
        forgetWay(key, &dropped);
        if (walked)
            removeTree(key);
        for (const int wd : dropped)
            dropIfUnused(wd);
    }

    // --- The tree ----------------------------------------------------------------------------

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
        for (QByteArray at = shown; at.size() > shownRoot.size(); at = parentOf(at)) {
            if (const auto way = ways.constFind(at); way != ways.cend() && way->walked) {
                place.real = way->path.target + shown.mid(at.size());
                place.linked = true;
                break;
            }
        }
        return place;
    }

    // Watches the folder of `place` as the tree's folder there; its watch, or -1 when it is not to
    // be walked: it cannot be watched, or the tree has it at another place already (which is
    // remembered, for when it leaves that one).
    int watchTreeFolder(const Place& place)
    {
        const int wd = requestWatch(place.real, treeMask);
        if (wd < 0) {
            const int error = errno;
            if (error == ENOSPC) {
                refusedFolders.insert(place.shown, place);
                scheduleRetry(retryDelay);
            }
            reportFailure(place.shown, error);
            return -1;
        }
        Watch& watch = watches[wd];
        if (watch.shown.isEmpty()) {
            watch.shown = place.shown;
            ++watchCount;
        } else if (watch.shown != place.shown) {
            std::vector<Place>& others = alternatives[wd];
            if (std::none_of(others.begin(), others.end(), [&](const Place& other) { return other.shown == place.shown; }))
                others.push_back(place);
            return -1;
        }
        return wd;
    }

    // Watches the folder of `place` and what the walk takes in below it; with `report`, everything
    // found counts as changed (it may have appeared before its folder was watched). Folders watched
    // already are walked again, so that a walk after lost events finds the folders made meanwhile.
    void addTree(const Place& place, bool report)
    {
        if (stopping || watchCount >= FolderWalkRule::maxEntries)
            return;
        FileDescriptor folder = openFolder(AT_FDCWD, place.real.constData(), false);
        struct stat info {};
        if (folder.isOpen()
            && (::fstat(folder.get(), &info) != 0
                || (info.st_dev != place.parentDevice && rule->isPseudoFileSystem(folder.get(), info.st_dev))))
            return; // on a pseudo file system: listed, never entered
        const int wd = watchTreeFolder(place);
        if (wd < 0 || place.depth >= FolderWalkRule::maxDepth || !folder.isOpen())
            return;
        // The folders and links, in the listing's order. Links are looked up once the listing is
        // read: a look-up may walk other folders, through the same reader.
        std::vector<std::pair<QByteArray, bool>> found; // each name, and whether it is a link
        reader.read(folder.get(), [&](const FolderReader::Entry& entry) {
            if (report)
                note(place.shown + '/' + entry.name);
            if (entry.type == DT_LNK || (entry.type == DT_DIR && (!place.linked || rule->shows(entry.name))))
                found.emplace_back(entry.name, entry.type == DT_LNK);
            return !stopping;
        });
        folder.reset();
        std::vector<Place> below;
        for (const auto& [name, isLink] : found) {
            if (stopping)
                return;
            if (!isLink) {
                below.push_back({place.shown + '/' + name, place.real + '/' + name, place.depth + 1,
                                 place.listed && rule->shows(name.constData()), place.linked, info.st_dev});
            } else if (auto linked = lookUpLink(place, name, false)) {
                below.push_back(std::move(*linked));
            }
        }
        for (const Place& next : below)
            addTree(next, report);
    }

    // Takes the folders shown at `prefix` and below it out of the tree, with the links there (the
    // link at `prefix` itself too unless `withTop` is false). A folder that the tree reaches at
    // another place as well is walked again there; nothing else is.
    void removeTree(const QByteArray& prefix, bool withTop = true)
    {
        std::vector<int> dropped;
        for (const QByteArray& key : ways.keys()) {
            if (isLinkWay(key) && isAtOrBelow(key, prefix) && (withTop || key != prefix))
                forgetWay(key, &dropped);
        }
        std::vector<int> left;
        for (auto& [wd, watch] : watches) {
            if (!watch.shown.isEmpty() && isAtOrBelow(watch.shown, prefix))
                left.push_back(wd);
        }
        for (const int wd : left)
            unclaim(wd);
        for (auto& [wd, places] : alternatives)
            std::erase_if(places, [&](const Place& place) { return isAtOrBelow(place.shown, prefix); });
        refusedFolders.removeIf([&](QHash<QByteArray, Place>::iterator refused) { return isAtOrBelow(refused.key(), prefix); });
        for (const int wd : left) {
            for (;;) {
                const auto others = alternatives.find(wd);
                const auto watch = watches.find(wd);
                if (others == alternatives.end() || others->second.empty() || watch == watches.end()
                    || !watch->second.shown.isEmpty())
                    break;
                const Place other = others->second.front();
                others->second.erase(others->second.begin());
                addTree(other, false);
            }
        }
        for (const int wd : left)
            dropIfUnused(wd);
        for (const int wd : dropped)
            dropIfUnused(wd);
    }

    // --- The root ----------------------------------------------------------------------------

    // Makes the watch `wd` of the folder `target` the root's.
    void claimRoot(int wd, const QByteArray& target)
    {
        Watch& watch = watches[wd];
        if (watch.shown.isEmpty())
            ++watchCount;
        watch.shown = shownRoot;
        rootWatch = wd;
        if (walksBelow && (!rule || target != rootPath))
            rule.emplace(target, showsHiddenFiles);
        rootPath = target;
        rootFailureReported = false;
    }

    // Lets go of the root's folder and everything taken in below it.
    void dropRoot()
    {
        const int wd = std::exchange(rootWatch, -1);
        removeTree(shownRoot);
        if (wd >= 0) {
            unclaim(wd);
            dropIfUnused(wd);
        }
    }

    // The root's watch could not be placed: tried again meanwhile, and said. At the watch limit it
    // is said once until it is placed, whether the limit was met before or not: nothing else
    // tells that the folder goes unfollowed. Another reason (a folder that may not be read) is
    // said as any folder's is, once in the process.
    void rootUnwatched(int error)
    {
        scheduleRetry(retryInterval);
        if (error == ENOSPC ? std::exchange(rootFailureReported, true) : !isFirstFailure(shownRoot, error))
            return;
        if (error == ENOSPC)
            watchLimitReported = true;
        emit owner->folderUnwatched(decodePath(shownRoot),
                                    failureReason(error) + QStringLiteral("; nothing in it is followed until it can be watched"));
    }

    // Tries the watches refused at the limit again, the folders with what lies below them, whose
    // changes count: they went unseen. At the first that finds no room the rest wait for the next
    // try, which then comes later. Whether any folder was placed.
    bool retryRefused()
    {
        const int watchedBefore = watchCount;
        const QHash<QByteArray, Place> folders = std::exchange(refusedFolders, {});
        const QSet<QByteArray> keys = std::exchange(refusedWays, {});
        bool full = false;
        for (const Place& place : folders) {
            if (full) {
                refusedFolders.insert(place.shown, place);
                continue;
            }
            const qsizetype refused = refusedFolders.size();
            addTree(place, true);
            full = refusedFolders.size() > refused;
        }
        for (const QByteArray& key : keys) {
            if (!ways.contains(key))
                continue;
            if (full) {
                refusedWays.insert(key);
                continue;
            }
            const qsizetype refused = refusedWays.size();
            if (key == shownRoot) {
                followRoot();
            } else if (!isLinkWay(key)) {
                lookUpEntry();
            } else if (rootWatch >= 0) {
                const Way way = ways.value(key);
                if (auto linked = lookUpLink(way.folder, way.name, true))
                    addTree(*linked, true);
            }
            full = refusedWays.size() > refused;
        }
        retryDelay = full ? std::min(retryDelay * 2, longestRetryDelay) : std::chrono::milliseconds(retryInterval);
        if (hasRefused())
            scheduleRetry(retryDelay);
        return watchCount > watchedBefore;
    }

    // Brings the watches in line with what the root's path names now. The folder watched so far
    // changes nothing; once it is gone, moved away or replaced, or the path leads elsewhere, its
    // watches go and that counts as a change; a folder that is there (again) is watched with
    // everything below it, which counts as changed too. Whether anything changed.
    bool followRoot()
    {
        bool changed = false;
        ways[shownRoot].name = shownRoot;
        PathWay path = lookUp(ways[shownRoot]);
        for (int round = 0; round < maxLookUps; ++round) {
            const QByteArray target = path.target;
            // The folder found at another place (moved where the path leads by now) is taken anew:
            // the real paths of everything below it have changed.
            if (target.isEmpty() || rootWatch < 0 || target != rootPath || requestWatch(target, treeMask) != rootWatch) {
                const bool watched = rootWatch >= 0;
                dropRoot(); // which may drop the watch just asked for, with the tree it was a folder of
                const int wd = target.isEmpty() ? -1 : requestWatch(target, treeMask);
                const int error = target.isEmpty() ? ENOENT : errno;
                changed = changed || watched || wd >= 0;
                if (wd >= 0) {
                    claimRoot(wd, target);
                    lookUpEntry();
                    if (walksBelow)
                        addTree(rootPlace(), true);
                } else {
                    lookUpEntry();
                    if (error != ENOENT && error != ENOTDIR)
                        rootUnwatched(error);
                }
            }
            // Its way is watched after the folder itself: at the limit of watches, the folder comes first.
            hold(shownRoot, path, wayMask);
            path = lookUp(ways[shownRoot]);
            if (path == ways[shownRoot].path)
                break;
        }
        if (changed)
            note(reportedRootPath());
        return changed;
    }

    // After lost events: anything may have changed.
    void lookEverythingUpAgain()
    {
        if (followRoot() || rootWatch < 0)
            return;
        lookUpEntry();
        if (!walksBelow)
            return;
        for (const QByteArray& key : ways.keys()) {
            if (const auto way = ways.constFind(key); way != ways.cend() && isLinkWay(key) && !isLink(childOf(way->from, way->name)))
                removeLink(key);
        }
        addTree(rootPlace(), false); // which looks every link it lists up again
    }

    // --- Events ------------------------------------------------------------------------------

    // Returns whether the events changed anything.
    bool handleEvents(const char* buffer, ssize_t length)
    {
        bool changed = false;
        for (const char* p = buffer; p < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                pending.overflowed = true;
                lookEverythingUpAgain();
                changed = true;
                continue;
            }
            const auto found = watches.find(event->wd);
            if (found == watches.end())
                continue;
            // Copies: what follows may change the watches.
            const QByteArray shown = found->second.shown;
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            QSet<QByteArray> waysHere; // the followed paths that this event may lead elsewhere
            if (event->mask & selfGone) {
                for (const QSet<QByteArray>& keys : found->second.ways)
                    waysHere.unite(keys);
                // Gone from its path: no way looked up from now on takes this watch for that folder.
                if (watchOf.value(found->second.real, -1) == event->wd)
                    watchOf.remove(found->second.real);
            } else if (const auto named = found->second.ways.constFind(name); event->len && named != found->second.ways.cend()) {
                waysHere = *named;
            }
            const bool isRoot = event->wd == rootWatch;
            if (event->mask & IN_IGNORED) {
                if (isRoot)
                    rootWatch = -1;
                forget(event->wd);
            }

            if (isRoot && (event->mask & selfGone)) {
                changed = followRoot() || changed;
            } else if (entryName.isEmpty() && !shown.isEmpty() && !(event->mask & IN_IGNORED)) {
                const QByteArray path = event->len ? shown + '/' + name : shown;
                note(path);
                changed = true;
                if (walksBelow && event->len && rootWatch >= 0)
                    treeEntryChanged(*event, shown, path);
            }

            if (!entryName.isEmpty() && waysHere.contains(entryKey())) {
                note(entryKey());
                changed = true;
                if (event->mask & (nameChanged | selfGone))
                    lookUpEntry();
            }
            if (!(event->mask & (nameChanged | selfGone)))
                continue;
            for (const QByteArray& key : waysHere) {
                if (key == shownRoot)
                    changed = followRoot() || changed;
                else if (isLinkWay(key) && ways.contains(key) && rootWatch >= 0)
                    changed = linkChanged(key) || changed;
            }
        }
        return changed;
    }

    // An entry of the tree's folder shown at `folder` was made, changed or went.
    void treeEntryChanged(const inotify_event& event, const QByteArray& folder, const QByteArray& path)
    {
        const bool made = event.mask & (IN_CREATE | IN_MOVED_TO);
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_MOVED_FROM)
                removeTree(path);
            if (made) {
                const Place place = placeOf(path);
                if (!place.linked || rule->shows(event.name))
                    addTree(place, true);
            }
        } else if (made && !ways.contains(path)) {
            // A link made (one replaced or removed is a way of its own, looked up again below).
            if (auto linked = lookUpLink(placeOf(folder), event.name, true))
                addTree(*linked, true);
        }
    }

    // A name on the way of the link `key` changed: it may lead elsewhere, or nowhere, now.
    bool linkChanged(const QByteArray& key)
    {
        const Place folder = ways.value(key).folder;
        const QByteArray name = ways.value(key).name;
        if (auto linked = lookUpLink(folder, name, true))
            addTree(*linked, true);
        note(key);
        return true;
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
        if (rootWatch >= 0) {
            lookUpEntry();
            if (walksBelow) // the root is watched already; this finds the folders below it
                addTree(rootPlace(), reportsFirstWalk);
        }
        ChangeCoalescer coalescer(latency);
        // From here on the root's way is followed; it may lead elsewhere already.
        if (followRoot() || !pending.paths.isEmpty() || pending.overflowed)
            coalescer.noteChange();
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            std::optional<Clock::time_point> wake = coalescer.deadline();
            if (retryAt && (!wake || *retryAt < *wake))
                wake = retryAt;
            int timeout = -1;
            if (wake) {
                const auto now = Clock::now();
                timeout = *wake <= now ? 0 : int(std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count());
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
            if (retryAt && Clock::now() >= *retryAt) {
                retryAt.reset();
                if (rootWatch < 0 && followRoot())
                    coalescer.noteChange();
                if (rootWatch >= 0 && hasRefused() && retryRefused())
                    coalescer.noteChange();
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
    // As one name for the folder: with a trailing slash, or relative, its parent (which looks up
    // its name) would be wrong.
    worker->shownRoot = encodePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    worker->walksBelow = scope.depth == Depth::recursive;
    worker->reportsFirstWalk = scope.reportsFirstWalk;
    worker->showsHiddenFiles = scope.showsHiddenFiles;
    worker->entryName = encodePath(scope.entryName);
    worker->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    worker->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker->inotifyFd < 0 || worker->wakeFd < 0) {
        worker->reportFailure(worker->shownRoot, errno);
        return false;
    }
    // The folder, and the one entry's way through links, are watched here when they can be, so
    // that their changes count from now on. When the limit is taken by the watches of a stopped
    // watcher on their way out, or the path leads nowhere yet, the worker's thread takes them up.
    const QByteArray target = PathWay::of(worker->shownRoot).target;
    if (const int wd = target.isEmpty() ? -1 : worker->requestWatch(target, treeMask); wd >= 0) {
        worker->claimRoot(wd, target);
        worker->reportsFailures = false;
        worker->lookUpEntry();
        worker->reportsFailures = true;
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

int RecursiveWatcher::watchRequests() const
{
    return m_worker ? m_worker->watchRequests.load() : 0;
}

void RecursiveWatcher::deliver(quint64 generation, const Batch& batch)
{
    if (generation != m_generation || !m_callback)
        return;
    const Callback callback = m_callback; // the callback may restart or stop this watcher
    callback(batch);
}

} // namespace platform
