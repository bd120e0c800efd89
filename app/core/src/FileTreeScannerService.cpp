#include "core/FileTreeScannerService.h"

#include "FileTreeSnapshotData.h"
#include "core/AppLogger.h"

#include <platform/FileKind.h>
#include <platform/FilePath.h>
#include <platform/FolderReader.h>
#include <platform/FolderWalkRule.h>

#include <QCollator>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <vector>

namespace quillora {

// --- Visited directories ---------------------------------------------------------------------

size_t VisitedDirectories::slotOf(dev_t device, ino_t inode) const
{
    // splitmix64 finaliser over both halves of the identity
    auto x = std::uint64_t(inode) ^ (std::uint64_t(device) * 0x9e3779b97f4a7c15ull);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    const size_t mask = slots_.size() - 1;
    for (size_t slot = x & mask;; slot = (slot + 1) & mask) {
        const Slot& s = slots_[slot];
        if (s.device == emptyDevice || (s.device == device && s.inode == inode))
            return slot;
    }
}

void VisitedDirectories::grow()
{
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, slots_.size() * 2)));
    for (const Slot& s : old) {
        if (s.device != emptyDevice)
            slots_[slotOf(s.device, s.inode)] = s;
    }
}

bool VisitedDirectories::insert(dev_t device, ino_t inode)
{
    if ((used_ + 1) * 2 > slots_.size())
        grow();
    Slot& s = slots_[slotOf(device, inode)];
    if (s.device != emptyDevice)
        return false;
    s = {device, inode};
    ++used_;
    return true;
}

bool VisitedDirectories::contains(dev_t device, ino_t inode) const
{
    return !slots_.empty() && slots_[slotOf(device, inode)].device != emptyDevice;
}

// --- Scan ------------------------------------------------------------------------------------

namespace {

using Record = FileTreeSnapshotBuilder::Record;
using Index = FileTreeSnapshot::Index;

const AppLogger& logger()
{
    static const AppLogger shared(QStringLiteral("FileTreeScanner"));
    return shared;
}

// Stable. Most folders hold a few entries, for which insertion needs no buffer, where
// std::stable_sort allocates one per call.
template <typename Less>
void stableSort(quint32* begin, quint32* end, Less less)
{
    if (end - begin > 16) {
        std::stable_sort(begin, end, less);
        return;
    }
    for (quint32* i = begin; i < end; ++i) {
        const quint32 value = *i;
        quint32* j = i;
        for (; j > begin && less(value, *(j - 1)); --j)
            *j = *(j - 1);
        *j = value;
    }
}

// What listing one folder needs, kept for the next folder at the same depth, so that a scan
// allocates per depth rather than per folder or per entry.
struct LevelBuffers {
    platform::FolderReader reader;
    std::vector<Record> children; // the folder's nodes in listing order
    std::vector<ListedFolder> folders; // beside each of them: what the scan found of it, when a folder
    // When the folder is listed again: its node in the scan brought up to date.
    Index previous = FileTreeSnapshot::listedFolder;
    bool hasPrevious = false;
};

// The nodes of a folder as the listing gave them: records [first, first + count).
struct Block {
    Index first = 0;
    Index count = 0;
};

// Puts blocks of records in display order: folders first, each group in localized
// case-insensitive order of the names, names that compare equal in listing order. Comparing
// names is most of a scan's own work, so the blocks wait until the walk is done and are then
// shared out among a few sorters, one per thread.
class BlockSorter {
public:
    BlockSorter() { collator_.setCaseSensitivity(Qt::CaseInsensitive); }

    // `records` and `facts` beside them are those from `base` on.
    void sort(Record* records, ListedFolder* facts, Index base, const FileTreeSnapshotBuilder& names, Block block)
    {
        Record* const first = records + (block.first - base);
        ListedFolder* const firstFolder = facts + (block.first - base);
        order_.resize(block.count);
        quint32 folders = 0;
        for (quint32 i = 0; i < block.count; ++i) {
            if (first[i].directory)
                order_[folders++] = i;
        }
        for (quint32 i = 0, next = folders; i < block.count; ++i) {
            if (!first[i].directory)
                order_[next++] = i;
        }
        qsizetype bytes = 0;
        for (quint32 i = 0; i < block.count; ++i)
            bytes += first[i].nameLength;
        utf16_.resize(bytes); // UTF-16 never takes more units than UTF-8 takes bytes
        bounds_.resize(block.count + 1);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QChar* const start = utf16_.data();
        QChar* out = start;
        for (quint32 i = 0; i < block.count; ++i) {
            bounds_[i] = quint32(out - start);
            out = decoder.appendToBuffer(out, names.name(first[i]));
        }
        bounds_[block.count] = quint32(out - start);
        const auto name = [&](quint32 i) { return QStringView(start + bounds_[i], start + bounds_[i + 1]); };
        const auto byName = [&](quint32 a, quint32 b) { return collator_.compare(name(a), name(b)) < 0; };
        stableSort(order_.data(), order_.data() + folders, byName);
        stableSort(order_.data() + folders, order_.data() + block.count, byName);
        sorted_.clear();
        sortedFolders_.clear();
        for (const quint32 i : order_) {
            sorted_.push_back(first[i]);
            sortedFolders_.push_back(firstFolder[i]);
        }
        std::copy(sorted_.begin(), sorted_.end(), first);
        std::copy(sortedFolders_.begin(), sortedFolders_.end(), firstFolder);
    }

private:
    QCollator collator_;
    std::vector<quint32> order_;  // display order of the block's records
    QString utf16_;               // their names, for the collator
    std::vector<quint32> bounds_; // where each name starts in `utf16_`, and where the last ends
    std::vector<Record> sorted_;
    std::vector<ListedFolder> sortedFolders_;
};

void sortBlocks(Record* records, ListedFolder* facts, Index base, const FileTreeSnapshotBuilder& names, const std::vector<Block>& blocks)
{
    qsizetype total = 0;
    for (const Block& block : blocks)
        total += block.count;
    // Threads pay off from tens of thousands of entries; a few suffice beside the kernel's work.
    constexpr qsizetype entriesPerThread = 50'000;
    const auto threads = std::clamp<qsizetype>(std::min<qsizetype>(total / entriesPerThread, std::thread::hardware_concurrency()), 1, 4);
    const auto sortRange = [&](size_t begin, size_t end) {
        BlockSorter sorter;
        for (size_t i = begin; i < end; ++i)
            sorter.sort(records, facts, base, names, blocks[i]);
    };
    std::vector<std::thread> helpers;
    size_t begin = 0;
    qsizetype share = 0;
    for (size_t i = 0; i < blocks.size() && qsizetype(helpers.size()) + 1 < threads; ++i) {
        share += blocks[i].count;
        if (share < total / threads)
            continue;
        try {
            helpers.emplace_back(sortRange, begin, i + 1);
        } catch (const std::system_error&) {
            break; // no thread to be had: this one sorts the rest
        }
        begin = i + 1;
        share = 0;
    }
    sortRange(begin, blocks.size());
    for (std::thread& helper : helpers)
        helper.join();
}

// One folder's nodes as a block of the snapshot.
struct Listed {
    Index first = 0;
    Index count = 0;
    bool allReadable = true;
    bool readable = true; // the folder itself
};

// A scan being brought up to date: its tree, and the folders whose own listing may have changed.
struct Previous {
    FileTreeSnapshot snapshot;
    const std::vector<ListedFolder>* folders = nullptr;
    QSet<Index> changed;

    template <typename Folders>
    static auto& folderOf(Folders& folders, Index node)
    {
        return *std::lower_bound(folders.begin(), folders.end(), node, [](const ListedFolder& f, Index n) { return f.node < n; });
    }
    const ListedFolder& folder(Index node) const { return folderOf(*folders, node); }

    // The node of `folder` named `name`. A large folder's names are looked up in a table made the
    // first time, so that listing it again costs its size, not its size squared.
    std::optional<Index> child(Index folder, QByteArrayView name) const
    {
        const Index first = snapshot.firstChild(folder);
        const Index count = snapshot.childCount(folder);
        if (count <= 16) {
            for (Index i = first; i < first + count; ++i) {
                if (snapshot.nameBytes(i) == name)
                    return i;
            }
            return std::nullopt;
        }
        auto table = byName.find(folder);
        if (table == byName.end()) {
            table = byName.insert(folder, {});
            table->reserve(count);
            for (Index i = first; i < first + count; ++i)
                table->insert(snapshot.nameBytes(i), i);
        }
        const auto found = table->constFind(name);
        return found == table->cend() ? std::nullopt : std::optional(*found);
    }

    // Notes the folders whose listing a change of the entry at `path` may change: the folder that
    // holds it as the tree shows it (the deepest folder of the tree on its way) and, when it is a
    // folder of the tree itself, that one too (its permissions, say). False when the change
    // cannot be placed below the project folder `root`.
    bool place(const QByteArray& path, const QByteArray& root, bool showsHiddenFiles)
    {
        const QByteArray prefix = root.endsWith('/') ? root : root + '/';
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            return false;
        QByteArrayView rest = QByteArrayView(path).sliced(prefix.size());
        Index folder = FileTreeSnapshot::listedFolder;
        int depth = 0; // folders of the tree on the way
        for (;;) {
            const qsizetype slash = rest.indexOf('/');
            const QByteArrayView component = slash < 0 ? rest : rest.first(slash);
            if (component.isEmpty())
                return false;
            const auto found = child(folder, component);
            if (!found && !showsHiddenFiles && component.startsWith('.'))
                return true; // below a hidden entry the tree does not show
            if (!found || !snapshot.isDirectory(*found))
                break;
            if (slash < 0) {
                mark(*found, depth + 1);
                break;
            }
            folder = *found;
            ++depth;
            rest = rest.sliced(slash + 1);
        }
        mark(folder, depth);
        return true;
    }

    // `depth`: the folders of the tree from the top level down to it.
    void mark(Index folder, int depth)
    {
        // Folders nested deeper than the scan descends are shown without their nodes.
        if (depth - 1 < FileTreeScannerService::maxDepth)
            changed.insert(folder);
    }

    mutable QHash<Index, QHash<QByteArrayView, Index>> byName;
};

struct Scan {
    Scan(bool showsHiddenFiles, VisitedDirectories& visited, const QByteArray& rootPath, QByteArray listedPath,
         FileTreeSnapshotBuilder builder, qsizetype maxEntries)
        : rule(rootPath, showsHiddenFiles)
        , visited(visited)
        , path(std::move(listedPath))
        , maxEntries(maxEntries)
        , builder(std::move(builder))
    {
    }

    platform::FolderWalkRule rule;
    VisitedDirectories& visited;
    QByteArray path; // the folder being listed, as listed
    std::stop_token stop;
    std::atomic<int>* foldersListed = nullptr;
    qsizetype maxEntries;
    qsizetype entries = 0;
    bool stopped = false;           // the walk was cut short; every level returns at once
    bool reachedEntryLimit = false; // no further entry is taken; every level keeps what it has
    FileTreeSnapshotBuilder builder;
    std::vector<Block> unsorted; // blocks of two nodes or more
    std::vector<LevelBuffers> levels = std::vector<LevelBuffers>(FileTreeScannerService::maxDepth + 1);
    std::vector<ListedFolder> folders; // beside each record appended to `builder`
    bool metRepeat = false; // a folder met before was left out
    qsizetype foldersMet = 0; // folders listed for the first time (not taken over)
    const Previous* previous = nullptr; // when bringing a scan up to date
    // Adding to the previous scan's storage: a folder taken over keeps its nodes where they are.
    bool patching = false;
    QSet<Index> relisted;   // changed folders listed again so far
    QSet<Index> takenOver;  // folders of a folder listed again that kept their nodes

    // Lists the open directory `folder` on `device`, `depth` folders below the listed one; with
    // `previousFolder`, a folder of the scan brought up to date, whose unchanged folders are taken over.
    Listed level(platform::FileDescriptor folder, dev_t device, int depth, std::optional<Index> previousFolder = {});
    // Whether to go on with the listing.
    bool take(int dirFd, dev_t device, int depth, const char* name, unsigned char type, Listed& listed);
    // `sorted` when the block is in display order already.
    Index append(const std::vector<Record>& children, const std::vector<ListedFolder>& childFolders, bool sorted = false);
    // The nodes of the previous scan's folder `node`, listed at `path` `depth` folders below the
    // listed one: taken over, with the changed folders below it listed again.
    Listed carryOver(Index node, int depth, dev_t parentDevice, ListedFolder& facts);
};

Listed Scan::level(platform::FileDescriptor folder, dev_t device, int depth, std::optional<Index> previousFolder)
{
    Listed result;
    if (stop.stop_requested()) {
        stopped = true;
        return result;
    }
    if (foldersListed)
        foldersListed->fetch_add(1, std::memory_order_relaxed);
    LevelBuffers& here = levels[depth];
    here.children.clear();
    here.folders.clear();
    here.hasPrevious = previousFolder.has_value();
    here.previous = previousFolder.value_or(FileTreeSnapshot::listedFolder);
    const int error = here.reader.read(folder.get(), [&](const platform::FolderReader::Entry& entry) {
        return take(folder.get(), device, depth, entry.name, entry.type, result);
    });
    folder.reset();
    if (stopped)
        return {};
    if (error != 0) {
        result.allReadable = result.readable = error != EACCES;
        here.children.clear();
        here.folders.clear();
    }
    result.count = Index(here.children.size());
    result.first = append(here.children, here.folders);
    return result;
}

bool Scan::take(int dirFd, dev_t device, int depth, const char* name, unsigned char type, Listed& listed)
{
    if (!rule.shows(name))
        return true;
    const size_t length = strlen(name);
    if (length > 0xffff)
        return true; // longer than any file system's names; a record could not hold it

    bool isDirectory = type == DT_DIR;
    bool isFile = type == DT_REG;
    const bool descends = depth < FileTreeScannerService::maxDepth;
    platform::FileDescriptor child;
    int openError = 0;
    struct stat info {};
    // A folder of the scan brought up to date that is still the same folder is taken over.
    Index before = 0;
    bool takesOver = false;
    if (previous && levels[depth].hasPrevious && descends && (isDirectory || type == DT_LNK)) {
        const auto found = previous->child(levels[depth].previous, QByteArrayView(name, qsizetype(length)));
        takesOver = found && previous->snapshot.isDirectory(*found);
        before = found.value_or(0);
    }
    if (isDirectory && descends && !takesOver) {
        // The identity of a folder comes from the opened folder: one lookup of its name, not two.
        child = platform::openFolder(dirFd, name);
        openError = child.isOpen() ? 0 : errno;
    }
    if (child.isOpen()) {
        if (::fstat(child.get(), &info) != 0)
            return true;
    } else if (isDirectory || type == DT_LNK) {
        if (::fstatat(dirFd, name, &info, 0) != 0)
            return true; // dangling link or vanished entry
        isDirectory = S_ISDIR(info.st_mode);
        isFile = S_ISREG(info.st_mode);
    }
    if (!isDirectory && !isFile)
        return true;
    // A folder inside the project is listed at its own place, never through a link to it,
    // whichever of the two the listing meets first; and a folder met before (a link or mount
    // back into the walk) is left out.
    if (isDirectory && type != DT_DIR && rule.isInTree(platform::FolderWalkRule::linkTarget(path + '/' + name)))
        return true;
    if (takesOver) {
        const ListedFolder& was = previous->folder(before);
        takesOver = isDirectory && was.device == info.st_dev && was.inode == info.st_ino;
    }
    if (isDirectory && !takesOver) {
        if (!visited.insert(info.st_dev, info.st_ino)) {
            metRepeat = true;
            return true;
        }
        ++foldersMet;
    }
    if (entries >= maxEntries) {
        reachedEntryLimit = true;
        return false;
    }
    ++entries;

    Record record;
    record.directory = isDirectory;
    ListedFolder facts;
    if (isDirectory) {
        facts.device = info.st_dev;
        facts.inode = info.st_ino;
    }
    if (takesOver) {
        const qsizetype pathLength = path.size();
        path.append('/').append(name, qsizetype(length));
        const Listed children = carryOver(before, depth + 1, device, facts);
        path.truncate(pathLength);
        if (stopped)
            return false;
        record.firstChild = children.first;
        record.childCount = children.count;
        listed.allReadable = listed.allReadable && children.allReadable;
    } else if (isDirectory && descends) {
        if (!child.isOpen() && openError == 0) {
            child = platform::openFolder(dirFd, name);
            openError = child.isOpen() ? 0 : errno;
        }
        if (!child.isOpen()) {
            facts.readable = openError != EACCES;
            listed.allReadable = listed.allReadable && facts.readable;
        } else if (info.st_dev != device && rule.isPseudoFileSystem(child.get(), info.st_dev)) {
            child.reset(); // shown, never entered
        } else {
            const qsizetype pathLength = path.size();
            path.append('/').append(name, qsizetype(length));
            const Listed children = level(std::move(child), info.st_dev, depth + 1);
            path.truncate(pathLength);
            if (stopped)
                return false;
            record.firstChild = children.first;
            record.childCount = children.count;
            facts.readable = children.readable;
            listed.allReadable = listed.allReadable && children.allReadable;
        }
    }
    record.nameOffset = builder.addName(name, quint16(length));
    record.nameLength = quint16(length);
    levels[depth].children.push_back(record);
    levels[depth].folders.push_back(facts);
    return true;
}

Index Scan::append(const std::vector<Record>& children, const std::vector<ListedFolder>& childFolders, bool sorted)
{
    const Index first = builder.recordCount();
    for (const Record& child : children)
        builder.append(child);
    folders.insert(folders.end(), childFolders.begin(), childFolders.end());
    if (children.size() > 1 && !sorted)
        unsorted.push_back({first, Index(children.size())});
    return first;
}

Listed Scan::carryOver(Index node, int depth, dev_t parentDevice, ListedFolder& facts)
{
    const FileTreeSnapshot& before = previous->snapshot;
    facts = previous->folder(node);
    if (previous->changed.contains(node)) {
        // Listed again, its own folders taken over where they stayed.
        relisted.insert(node);
        platform::FileDescriptor folder = platform::openFolder(AT_FDCWD, path.constData());
        if (!folder.isOpen()) {
            facts.readable = errno != EACCES;
            return {0, 0, facts.readable, facts.readable};
        }
        struct stat info {};
        if (::fstat(folder.get(), &info) != 0 || (info.st_dev != parentDevice && rule.isPseudoFileSystem(folder.get(), info.st_dev)))
            return {};
        const Listed listed = level(std::move(folder), info.st_dev, depth, node);
        facts.readable = listed.readable;
        return listed;
    }
    const Index first = before.firstChild(node);
    const Index count = before.childCount(node);
    if (patching) { // whether all below it is readable is told once the tree is done
        takenOver.insert(node);
        return {first, count, true, facts.readable};
    }
    if (count == 0)
        return {builder.recordCount(), 0, facts.readable, facts.readable};
    // Taken over as it was, in display order, with what lies below it.
    std::vector<Record>& children = levels[depth].children;
    std::vector<ListedFolder>& childFolders = levels[depth].folders;
    children.clear();
    childFolders.clear();
    Listed result{0, 0, facts.readable, facts.readable};
    entries += count;
    for (Index i = first; i < first + count; ++i) {
        Record record;
        record.directory = before.isDirectory(i);
        const QByteArrayView name = before.nameBytes(i);
        record.nameLength = quint16(name.size());
        ListedFolder childFacts;
        if (record.directory) {
            const qsizetype pathLength = path.size();
            path.append('/').append(name.data(), name.size());
            const Listed below = carryOver(i, depth + 1, facts.device, childFacts);
            path.truncate(pathLength);
            if (stopped)
                return {};
            record.firstChild = below.first;
            record.childCount = below.count;
            result.allReadable = result.allReadable && below.allReadable;
        }
        record.nameOffset = builder.addName(name.data(), record.nameLength);
        children.push_back(record);
        childFolders.push_back(childFacts);
    }
    result.count = count;
    result.first = append(children, childFolders, true);
    return result;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

struct ScanRequest {
    QString directoryPath;
    QString rootPath;
    QString idPrefix;
    bool showsHiddenFiles = false;
    bool addToVisited = false;
    qsizetype maxEntries = 0;
    std::stop_token stop;
    std::atomic<int>* foldersListed = nullptr;
};

// The result of a walk whose top level is `top`.
FileTreeScannerService::Result finished(Scan& scan, const Listed& top, const ListedFolder& projectFolder)
{
    sortBlocks(scan.builder.added(), scan.folders.data(), 0, scan.builder, scan.unsorted);
    auto folders = std::make_shared<std::vector<ListedFolder>>();
    const Record* records = scan.builder.added();
    for (Index i = 0, end = scan.builder.recordCount(); i < end; ++i) {
        if (records[i].directory) {
            folders->push_back(scan.folders[i]);
            folders->back().node = i;
        }
    }
    folders->push_back(projectFolder);
    FileTreeScannerService::Result result;
    result.compactNodes = scan.builder.recordCount();
    result.nodes = scan.builder.finish(top.first, top.count).children(FileTreeSnapshot::listedFolder);
    result.allReadable = top.allReadable;
    result.reachedEntryLimit = scan.reachedEntryLimit;
    result.folders = std::move(folders);
    result.leftOutRepeats = scan.metRepeat;
    return result;
}

FileTreeScannerService::Result scanOpened(const ScanRequest& request, VisitedDirectories& visited)
{
    const QByteArray directory = platform::encodePath(request.directoryPath);
    platform::FileDescriptor folder = platform::openFolder(AT_FDCWD, directory.constData());
    if (!folder.isOpen()) {
        FileTreeScannerService::Result result;
        result.allReadable = errno != EACCES;
        result.missing = errno == ENOENT || errno == ENOTDIR || errno == ELOOP; // a link loop leads to no folder
        return result;
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0 || platform::isOnPseudoFileSystem(folder.get()))
        return {};
    if (request.addToVisited)
        visited.insert(info.st_dev, info.st_ino);
    Scan scan(request.showsHiddenFiles, visited, platform::encodePath(request.rootPath), directory,
              FileTreeSnapshotBuilder(request.directoryPath, request.idPrefix), request.maxEntries);
    scan.stop = request.stop;
    scan.foldersListed = request.foldersListed;
    const Listed top = scan.level(std::move(folder), info.st_dev, 0);
    if (scan.stopped)
        return {{}, true, true};
    if (scan.reachedEntryLimit) {
        logger().warning(QStringLiteral("Scan of %1 stopped at the bound of %2 entries; the tree shows the first %2 only.")
                             .arg(request.directoryPath)
                             .arg(request.maxEntries));
    }
    return finished(scan, top, {FileTreeSnapshot::listedFolder, top.readable, info.st_dev, info.st_ino});
}

// Whether the folder at `path` lists as the previous scan's `node` did: the same names, kinds
// and folders, and readable as before. Reads that folder alone.
bool listsAsBefore(const Previous& previous, Index node, const QByteArray& path, const platform::FolderWalkRule& rule,
                   platform::FolderReader& reader)
{
    const platform::FileDescriptor folder = platform::openFolder(AT_FDCWD, path.constData());
    if (!folder.isOpen() || !previous.folder(node).readable)
        return false;
    Index seen = 0;
    bool same = true;
    const int error = reader.read(folder.get(), [&](const platform::FolderReader::Entry& entry) {
        if (!rule.shows(entry.name))
            return true;
        bool isDirectory = entry.type == DT_DIR;
        bool isFile = entry.type == DT_REG;
        struct stat info {};
        if (isDirectory || entry.type == DT_LNK) {
            if (::fstatat(folder.get(), entry.name, &info, 0) != 0)
                return true;
            isDirectory = S_ISDIR(info.st_mode);
            isFile = S_ISREG(info.st_mode);
        }
        if ((!isDirectory && !isFile)
            || (isDirectory && entry.type != DT_DIR && rule.isInTree(platform::FolderWalkRule::linkTarget(path + '/' + entry.name))))
            return true;
        const auto child = previous.child(node, QByteArrayView(entry.name));
        same = child && previous.snapshot.isDirectory(*child) == isDirectory
            && (!isDirectory
                || (previous.folder(*child).device == info.st_dev && previous.folder(*child).inode == info.st_ino));
        ++seen;
        return same;
    });
    return same && error == 0 && seen == previous.snapshot.childCount(node);
}

// The folders of the tree `nodes` (a result's) as `folders` (held for every node stored) tell them,
// the project folder last.
std::vector<ListedFolder> foldersIn(const FileTreeNodeList& nodes, const std::vector<ListedFolder>& folders)
{
    const FileTreeSnapshot& snapshot = nodes.snapshot();
    const auto facts = [&](Index node) {
        return *std::lower_bound(folders.begin(), folders.end(), node, [](const ListedFolder& f, Index n) { return f.node < n; });
    };
    std::vector<ListedFolder> found;
    std::vector<Index> pending{FileTreeSnapshot::listedFolder};
    while (!pending.empty()) {
        const Index folder = pending.back();
        pending.pop_back();
        for (Index i = snapshot.firstChild(folder), end = i + snapshot.childCount(folder); i < end; ++i) {
            if (snapshot.isDirectory(i)) {
                found.push_back(facts(i));
                pending.push_back(i);
            }
        }
    }
    found.push_back(folders.back());
    return found;
}

// Whether some folder of the tree is there twice: a scan would have left it out where it met it again.
bool holdsRepeats(const std::vector<ListedFolder>& folders)
{
    std::vector<std::pair<dev_t, ino_t>> identities;
    identities.reserve(folders.size());
    for (const ListedFolder& folder : folders)
        identities.emplace_back(folder.device, folder.inode);
    std::sort(identities.begin(), identities.end());
    return std::adjacent_find(identities.begin(), identities.end()) != identities.end();
}

} // namespace

FileTreeScannerService::Result FileTreeScannerService::scan(const QUrl& rootURL, bool showsHiddenFiles,
                                                            std::stop_token stop, std::atomic<int>* foldersListed) const
{
    if (!rootURL.isLocalFile())
        return {};
    VisitedDirectories visited;
    const QString root = withoutTrailingSlash(platform::localPath(rootURL));
    return scanOpened({root, root, QString(), showsHiddenFiles, true, maxEntries_, std::move(stop), foldersListed},
                      visited);
}

FileTreeScannerService::Result FileTreeScannerService::scanDirectory(const QUrl& directoryURL, const QUrl& rootURL,
                                                                     bool showsHiddenFiles,
                                                                     VisitedDirectories& visited) const
{
    if (!directoryURL.isLocalFile())
        return {};
    const QString directory = withoutTrailingSlash(platform::localPath(directoryURL));
    const QString cleanDirectory = QDir::cleanPath(directory);
    const QString cleanRoot = QDir::cleanPath(platform::localPath(rootURL));
    // Ids are relative to the root; a folder outside it gives its entries their full paths.
    QString idPrefix = cleanDirectory;
    if (cleanDirectory == cleanRoot)
        idPrefix.clear();
    else if (cleanDirectory.startsWith(cleanRoot + u'/'))
        idPrefix = cleanDirectory.mid(cleanRoot.size() + 1);
    else if (cleanRoot == QStringLiteral("/"))
        idPrefix = cleanDirectory.mid(1);
    return scanOpened({directory, platform::localPath(rootURL), idPrefix, showsHiddenFiles, false, maxEntries_}, visited);
}

FileTreeScannerService::Result FileTreeScannerService::rescan(const QUrl& rootURL, bool showsHiddenFiles,
                                                              const Result& previous, const QStringList& changedPaths,
                                                              std::stop_token stop, std::atomic<int>* foldersListed) const
{
    const auto whole = [&] { return scan(rootURL, showsHiddenFiles, stop, foldersListed); };
    const Result cancelled{{}, true, true};
    // Only a complete scan of a folder that was there, each of whose folders met once, can be
    // brought up to date.
    if (!rootURL.isLocalFile() || !previous.folders || previous.folders->empty() || previous.nodes.snapshot().isNull()
        || previous.nodes.snapshotFolder() != FileTreeSnapshot::listedFolder || previous.cancelled || previous.missing
        || previous.reachedEntryLimit || previous.leftOutRepeats || !previous.folders->back().readable)
        return whole();
    const QString root = withoutTrailingSlash(platform::localPath(rootURL));
    const QByteArray rootPath = platform::encodePath(root);
    Previous before{previous.nodes.snapshot(), previous.folders.get(), {}};
    for (const QString& path : changedPaths) {
        if (!before.place(platform::encodePath(QDir::cleanPath(path)), rootPath, showsHiddenFiles))
            return whole();
    }
    if (before.changed.isEmpty())
        return previous;
    // The project folder still the one listed: another one at its path is listed whole.
    struct stat rootInfo {};
    const ListedFolder& listedRoot = previous.folders->back();
    if (::stat(rootPath.constData(), &rootInfo) != 0 || rootInfo.st_dev != listedRoot.device || rootInfo.st_ino != listedRoot.inode)
        return whole();

    // Most changes (a file written, a folder's times) leave every listing as it was.
    {
        const platform::FolderWalkRule rule(rootPath, showsHiddenFiles);
        platform::FolderReader reader;
        bool same = true;
        for (const Index node : std::as_const(before.changed)) {
            if (stop.stop_requested())
                return cancelled;
            if (foldersListed)
                foldersListed->fetch_add(1, std::memory_order_relaxed);
            const QByteArray path = node == FileTreeSnapshot::listedFolder ? rootPath
                                                                           : platform::encodePath(before.snapshot.localPath(node));
            if (!listsAsBefore(before, node, path, rule, reader)) {
                same = false;
                break;
            }
        }
        if (same)
            return previous;
    }

    // The changed folders get blocks of their own added to the storage, which every other folder
    // keeps its place in: the cost is what changed. Once the blocks out of the tree would make the
    // storage twice what it held alone, the tree is stored anew, taken over folder by folder.
    VisitedDirectories visited;
    visited.insert(rootInfo.st_dev, rootInfo.st_ino);
    FileTreeSnapshotBuilder storage(before.snapshot);
    const bool patching = storage.recordCount() <= 2 * previous.compactNodes + 64;
    Scan scan(showsHiddenFiles, visited, rootPath, rootPath,
              patching ? std::move(storage) : FileTreeSnapshotBuilder(root, QString()), maxEntries_);
    scan.stop = std::move(stop);
    scan.foldersListed = foldersListed;
    scan.previous = &before;
    scan.patching = patching;
    ListedFolder rootFacts = previous.folders->back();
    if (!patching) {
        const Listed top = scan.carryOver(FileTreeSnapshot::listedFolder, 0, rootInfo.st_dev, rootFacts);
        if (scan.stopped)
            return cancelled;
        if (scan.reachedEntryLimit || scan.metRepeat || scan.entries > maxEntries_)
            return whole();
        Result result = finished(scan, top, rootFacts);
        // Folders taken over were each met once before; a folder met anew may have been met there too.
        if (scan.foldersMet > 0 && holdsRepeats(*result.folders))
            return whole();
        return result;
    }

    // Each changed folder before those below it, which its listing may list again itself.
    std::vector<std::pair<int, Index>> order;
    for (const Index node : std::as_const(before.changed)) {
        int depth = 0;
        for (Index at = node; at != FileTreeSnapshot::listedFolder; at = before.snapshot.parent(at))
            ++depth;
        order.emplace_back(depth, node);
    }
    std::sort(order.begin(), order.end());
    Listed top{before.snapshot.firstChild(FileTreeSnapshot::listedFolder),
               before.snapshot.childCount(FileTreeSnapshot::listedFolder), true, rootFacts.readable};
    std::vector<ListedFolder> relisted; // the changed folders of the storage as they are now
    // Whether a changed folder not listed again yet is still where the storage had it: below the
    // nearest folder listed again, the folder on its way was taken over with its nodes.
    const auto stillStored = [&](Index node) {
        for (Index child = node; child != FileTreeSnapshot::listedFolder;) {
            const Index parent = before.snapshot.parent(child);
            if (scan.relisted.contains(parent))
                return child != node && scan.takenOver.contains(child);
            child = parent;
        }
        return true;
    };
    for (const auto& [depth, node] : order) {
        if (scan.relisted.contains(node) || !stillStored(node))
            continue;
        const bool isRoot = node == FileTreeSnapshot::listedFolder;
        scan.path = isRoot ? rootPath : platform::encodePath(before.snapshot.localPath(node));
        const dev_t parentDevice = isRoot ? rootInfo.st_dev : before.folder(before.snapshot.parent(node)).device;
        ListedFolder facts;
        const Listed listed = scan.carryOver(node, depth, parentDevice, facts);
        if (scan.stopped)
            return cancelled;
        if (isRoot) {
            top = listed;
            rootFacts = facts;
        } else {
            scan.builder.setChildren(node, listed.first, listed.count);
            relisted.push_back(facts);
            relisted.back().node = node;
        }
    }
    if (scan.reachedEntryLimit || scan.metRepeat || scan.builder.recordCount() > maxEntries_)
        return whole();

    Record* added = scan.builder.added();
    const Index base = scan.builder.baseCount();
    sortBlocks(added, scan.folders.data(), base, scan.builder, scan.unsorted);
    auto folders = std::make_shared<std::vector<ListedFolder>>(*previous.folders);
    folders->pop_back(); // the project folder's, which comes last
    for (const ListedFolder& now : relisted)
        before.folderOf(*folders, now.node) = now;
    for (Index i = base, end = scan.builder.recordCount(); i < end; ++i) {
        if (added[i - base].directory) {
            folders->push_back(scan.folders[i - base]);
            folders->back().node = i;
        }
    }
    folders->push_back(rootFacts);
    Result result;
    result.nodes = scan.builder.finish(top.first, top.count).children(FileTreeSnapshot::listedFolder);
    result.folders = folders;
    result.compactNodes = previous.compactNodes;
    // The storage holds the folders out of the tree too: the tree's own are looked up when needed.
    const bool allStoredReadable = std::all_of(folders->begin(), folders->end(), [](const ListedFolder& f) { return f.readable; });
    if (!allStoredReadable || scan.foldersMet > 0) {
        const std::vector<ListedFolder> inTree = foldersIn(result.nodes, *folders);
        if (scan.foldersMet > 0 && holdsRepeats(inTree))
            return whole();
        result.allReadable = std::all_of(inTree.begin(), inTree.end(), [](const ListedFolder& f) { return f.readable; });
    }
    return result;
}

} // namespace quillora
