#include "core/FileTreeScannerService.h"

#include "FileTreeSnapshotData.h"
#include "core/AppLogger.h"

#include <platform/FileKind.h>
#include <platform/FilePath.h>
#include <platform/FolderReader.h>
#include <platform/FolderWalkRule.h>

#include <QCollator>
#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

    void sort(Record* records, const QByteArray& names, Block block)
    {
        Record* const first = records + block.first;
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
            out = decoder.appendToBuffer(out, QByteArrayView(names.constData() + first[i].nameOffset, first[i].nameLength));
        }
        bounds_[block.count] = quint32(out - start);
        const auto name = [&](quint32 i) { return QStringView(start + bounds_[i], start + bounds_[i + 1]); };
        const auto byName = [&](quint32 a, quint32 b) { return collator_.compare(name(a), name(b)) < 0; };
        stableSort(order_.data(), order_.data() + folders, byName);
        stableSort(order_.data() + folders, order_.data() + block.count, byName);
        sorted_.clear();
        for (const quint32 i : order_)
            sorted_.push_back(first[i]);
        std::copy(sorted_.begin(), sorted_.end(), first);
    }

private:
    QCollator collator_;
    std::vector<quint32> order_;  // display order of the block's records
    QString utf16_;               // their names, for the collator
    std::vector<quint32> bounds_; // where each name starts in `utf16_`, and where the last ends
    std::vector<Record> sorted_;
};

void sortBlocks(Record* records, const QByteArray& names, const std::vector<Block>& blocks)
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
            sorter.sort(records, names, blocks[i]);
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

    // Lists the open directory `folder` on `device`, `depth` folders below the listed one.
    Listed level(platform::FileDescriptor folder, dev_t device, int depth);
    // Whether to go on with the listing.
    bool take(int dirFd, dev_t device, int depth, const char* name, unsigned char type, Listed& listed);
    Index append(const std::vector<Record>& children);
};

Listed Scan::level(platform::FileDescriptor folder, dev_t device, int depth)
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
    const int error = here.reader.read(folder.get(), [&](const platform::FolderReader::Entry& entry) {
        return take(folder.get(), device, depth, entry.name, entry.type, result);
    });
    folder.reset();
    if (stopped)
        return {};
    if (error != 0) {
        result.allReadable = error != EACCES;
        here.children.clear();
    }
    result.count = Index(here.children.size());
    result.first = append(here.children);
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
    if (isDirectory && descends) {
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
    if (isDirectory
        && ((type != DT_DIR && rule.isInTree(platform::FolderWalkRule::linkTarget(path + '/' + name)))
            || !visited.insert(info.st_dev, info.st_ino)))
        return true;
    if (entries >= maxEntries) {
        reachedEntryLimit = true;
        return false;
    }
    ++entries;

    Record record;
    record.directory = isDirectory;
    if (isDirectory && descends) {
        if (!child.isOpen() && openError == 0) {
            child = platform::openFolder(dirFd, name);
            openError = child.isOpen() ? 0 : errno;
        }
        if (!child.isOpen()) {
            listed.allReadable = listed.allReadable && openError != EACCES;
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
            listed.allReadable = listed.allReadable && children.allReadable;
        }
    }
    record.nameOffset = builder.addName(name, quint16(length));
    record.nameLength = quint16(length);
    levels[depth].children.push_back(record);
    return true;
}

Index Scan::append(const std::vector<Record>& children)
{
    const Index first = builder.recordCount();
    for (const Record& child : children)
        builder.append(child);
    if (children.size() > 1)
        unsorted.push_back({first, Index(children.size())});
    return first;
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
    sortBlocks(scan.builder.records(), scan.builder.names(), scan.unsorted);
    return {scan.builder.finish(top.first, top.count).children(FileTreeSnapshot::listedFolder), top.allReadable, false,
            scan.reachedEntryLimit};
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

} // namespace quillora
