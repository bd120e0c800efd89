#pragma once

#include "core/FileTreeNodeModel.h"

#include <platform/FolderWalkRule.h>

#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <sys/types.h>
#include <vector>

namespace quillora {

// Directories met during one scan, by device and inode: a folder reached twice (through a
// link, a bind mount or a link back up the tree) is listed only where it was met first. A flat
// open-addressing hash set: one allocation per growth, none per folder.
class VisitedDirectories {
public:
    // Adds the directory; false when it was there already.
    bool insert(dev_t device, ino_t inode);
    bool contains(dev_t device, ino_t inode) const;

private:
    struct Slot {
        dev_t device = emptyDevice;
        ino_t inode = 0;
    };
    static constexpr dev_t emptyDevice = dev_t(-1);
    size_t slotOf(dev_t device, ino_t inode) const;
    void grow();

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// A folder of a scanned tree as the scan found it: which folder it is on the disk, and whether it
// could be read. What listing again only what changed needs beyond the nodes.
struct ListedFolder {
    FileTreeSnapshot::Index node = FileTreeSnapshot::listedFolder; // `listedFolder` for the project folder
    bool readable = true; // false when it could not be opened or listed for lack of permission
    dev_t device = 0;
    ino_t inode = 0;
};

// Lists a project folder into the tree the sidebar shows: folders first, then regular files,
// each group in localized case-insensitive order. Which folders it enters is the rule that the
// project's watch follows too (platform::FolderWalkRule): links are followed, except links to
// folders of the shown tree, which appear at their own place only; folders on pseudo file systems
// (proc, sysfs, cgroup and the like) are shown but never entered. FIFOs, sockets, devices and
// dangling links are left out, and names that are not UTF-8 are kept as their bytes. A scan keeps
// at most `maxEntries` nodes, so that a link to "/" cannot walk the whole machine. Runs on any
// thread; another thread may stop it through a stop token, which the scan checks before listing
// each folder.
class FileTreeScannerService {
public:
    struct Result {
        FileTreeNodeList nodes;
        bool allReadable = true; // false when some folder could not be listed for lack of permission
        bool cancelled = false;  // stopped before the end: `nodes` is empty and means nothing
        bool reachedEntryLimit = false; // stopped at `maxEntries`: `nodes` hold the entries met until then
        bool missing = false; // the listed folder is not there, or is no folder
        // Every folder of `nodes` and the project folder, in the order of their nodes; null for a
        // result the scanner did not make.
        std::shared_ptr<const std::vector<ListedFolder>> folders;
        bool leftOutRepeats = false; // a folder met a second time (through a link) was left out there
        // Nodes stored when the storage last held the tree alone: what a listing brought up to date,
        // which adds to the storage, may grow to before the tree is stored anew.
        qsizetype compactNodes = 0;
    };

    // Folders nested deeper than this below the project folder are shown without children.
    static constexpr int maxDepth = platform::FolderWalkRule::maxDepth;
    static constexpr qsizetype defaultMaxEntries = platform::FolderWalkRule::maxEntries;

    FileTreeScannerService() = default;
    explicit FileTreeScannerService(qsizetype maxEntries) : maxEntries_(maxEntries) {}

    // Once `stop` is requested the scan lists no further folder and returns a cancelled result.
    // `foldersListed`, when given, counts the folders as their listing starts, so that another
    // thread can watch how far the scan got.
    Result scan(const QUrl& rootURL, bool showsHiddenFiles, std::stop_token stop = {},
                std::atomic<int>* foldersListed = nullptr) const;
    Result scanDirectory(const QUrl& directoryURL, const QUrl& rootURL, bool showsHiddenFiles,
                         VisitedDirectories& visited) const;

    // Brings `previous`, a scan of the same folder with the same hidden-files setting, up to date
    // with changes to the entries at `changedPaths` (as the watcher names them, below the project
    // folder): lists again only the folders that hold them, and a folder that is new at its place
    // (made, moved in, or another one behind a link) with what lies below it; the rest is taken
    // over. The result is what scan() gives, and shares `previous`'s nodes when nothing shown
    // changed. Where a change cannot be placed so it scans the whole folder: the project folder
    // itself changed, a previous result that is not a complete scan, a folder met twice.
    Result rescan(const QUrl& rootURL, bool showsHiddenFiles, const Result& previous, const QStringList& changedPaths,
                  std::stop_token stop = {}, std::atomic<int>* foldersListed = nullptr) const;

private:
    qsizetype maxEntries_ = defaultMaxEntries;
};

} // namespace quillora
