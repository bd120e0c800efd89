/*
 * Stores a scanned file tree as fixed-size chunks of records and name bytes, and answers questions
 * about its nodes. FileTreeSnapshotBuilder fills a new version, either from a scan or from an
 * earlier version whose chunks it shares, copying a chunk only when it writes to it.
 * FileTreeSnapshot then turns indices into names, ids, paths and models, building each path by
 * walking parent links up to the listed folder. It also finds a node by path, and removes a node
 * by making a new version. It compares folders cheaply through the base link and the shared
 * chunks. FileTreeNodeList is read either lazily from one folder of a snapshot or from a plain
 * list of models.
 */
#include "core/FileTreeNodeModel.h"

#include "FileTreeSnapshotData.h"

#include <platform/FilePath.h>

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace quillora {

using Index = FileTreeSnapshot::Index;
using Data = FileTreeSnapshot::Data;

namespace {

using Bytes = QVarLengthArray<char, 512>;

// Appends the names from the top level down to `node`, joined with "/".
void appendChain(const Data& d, Index node, Bytes& out)
{
    // Collects the indices from `node` up to the top level, then writes them in reverse so the
    // top-level name comes first: for "c" in "b" in top-level "a", the chain is [c, b, a] and the
    // output is "a/b/c".
    QVarLengthArray<Index, 32> chain;
    for (Index i = node; i != FileTreeSnapshot::listedFolder; i = d.record(i).parent)
        chain.append(i);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            out.append('/');
        const QByteArrayView name = d.name(d.record(*it));
        out.append(name.data(), name.size());
    }
}

// `prefix` followed by the names down to `node`.
Bytes joined(const Data& d, const QByteArray& prefix, Index node)
{
    Bytes bytes;
    bytes.append(prefix.constData(), prefix.size());
    appendChain(d, node, bytes);
    return bytes;
}

QString toString(const Bytes& bytes)
{
    return platform::decodePath(QByteArrayView(bytes.constData(), bytes.size()));
}

// What the ids and the paths of a folder's nodes begin with: the same for two folders exactly
// when their nodes with the same names have the same ids and paths.
std::pair<Bytes, Bytes> contexts(const Data& d, Index folder)
{
    // `idPrefix` and `listedBase` already end in "/" (or `idPrefix` is empty), so the listed
    // folder's contexts are those bytes as they are. Any other folder adds its own names and a
    // "/": with base "/home/u/" and folder "src", the path context is "/home/u/src/".
    if (folder == FileTreeSnapshot::listedFolder) {
        Bytes id;
        id.append(d.idPrefix.constData(), d.idPrefix.size());
        Bytes path;
        path.append(d.listedBase.constData(), d.listedBase.size());
        return {id, path};
    }
    Bytes id = joined(d, d.idPrefix, folder);
    id.append('/');
    Bytes path = joined(d, d.listedBase, folder);
    path.append('/');
    return {id, path};
}

// `related`: `b` was brought up to date from `a`, so that a block at the same place in both is
// the same block (a folder given other nodes in it is compared on its own).
bool sameBlocks(const Data& a, Index firstA, const Data& b, Index firstB, Index count, bool related)
{
    // In one storage, or in related versions, the same first index means the very same records, so
    // no walk is needed.
    if ((&a == &b || related) && firstA == firstB)
        return true;
    // Otherwise compares record by record (type, node count, name bytes), recursing into folders.
    // Indices are not compared, so equal contents stored at different places still match.
    for (Index k = 0; k < count; ++k) {
        const Data::Record& ra = a.record(firstA + k);
        const Data::Record& rb = b.record(firstB + k);
        if (ra.directory != rb.directory || ra.childCount != rb.childCount || a.name(ra) != b.name(rb))
            return false;
        if (ra.childCount > 0 && !sameBlocks(a, ra.firstChild, b, rb.firstChild, ra.childCount, related))
            return false;
    }
    return true;
}

// Whether two scans are stored alike, chunk for chunk: two scans of an unchanged folder are, and
// comparing the bytes is several times faster than walking the records.
bool sameStorage(const Data& a, const Data& b)
{
    // Two chunks match when they are the same shared pointer, or when they have equal size and
    // bytes. The memcmp on records holds because Record has unique object representations.
    const auto same = [](const auto& chunksA, const auto& chunksB) {
        return std::equal(chunksA.begin(), chunksA.end(), chunksB.begin(), chunksB.end(), [](const auto& x, const auto& y) {
            return x == y
                || (x->size() == y->size() && std::memcmp(x->data(), y->data(), x->size() * sizeof(*x->data())) == 0);
        });
    };
    return a.recordCount == b.recordCount && std::memcmp(&a.top, &b.top, sizeof a.top) == 0
        && same(a.recordChunks, b.recordChunks) && same(a.nameChunks, b.nameChunks);
}

// The nodes of `later`, brought up to date from `earlier`, equal those of `earlier`: the folders
// given other nodes hold the same ones, everything else being shared.
bool sameSinceBase(const Data& earlier, const Data& later)
{
    // Only the folders in `later.replaced` are checked; the builder left every other folder's
    // block where it was in `earlier`.
    for (const Index folder : later.replaced) {
        const Data::Record& before = earlier.folder(folder);
        const Data::Record& now = later.folder(folder);
        if (before.childCount != now.childCount || !sameBlocks(earlier, before.firstChild, later, now.firstChild, now.childCount, true))
            return false;
    }
    return true;
}

// A chunk of this version's own, copied from the one shared with another version if need be.
template <typename Chunk>
Chunk& owned(std::shared_ptr<Chunk>& chunk)
{
    // Another holder of the chunk (a version or a builder) would see the write, so the chunk is
    // copied first; afterwards only this pointer holds it.
    if (chunk.use_count() > 1)
        chunk = std::make_shared<Chunk>(*chunk);
    return *chunk;
}

} // namespace

// --- Builder ---------------------------------------------------------------------------------

FileTreeSnapshotBuilder::FileTreeSnapshotBuilder(QString listedBase, QString idPrefix)
    : d(std::make_shared<Data>())
{
    // A trailing "/" lets `joined` simply append the names. An empty `idPrefix` stays empty, so
    // top-level ids are their bare names.
    if (!listedBase.endsWith(u'/'))
        listedBase += u'/';
    d->listedBase = platform::encodePath(listedBase);
    if (!idPrefix.isEmpty())
        d->idPrefix = platform::encodePath(idPrefix) + '/';
}

// Copying Data copies the lists of chunk pointers, so every chunk is shared with `base` until
// written.
FileTreeSnapshotBuilder::FileTreeSnapshotBuilder(const FileTreeSnapshot& base)
    : d(std::make_shared<Data>(*base.d))
    , baseCount_(base.d->recordCount)
{
    // The weak link does not keep the earlier version alive. `replaced` is cleared so that it
    // lists only this version's changes.
    d->base = base.d;
    d->replaced.clear();
}

FileTreeSnapshotBuilder::Record& FileTreeSnapshotBuilder::writable(Index index)
{
    // The high bits of the index choose the chunk and the low 10 bits the slot: index 1500 is
    // chunk 1, slot 476.
    return owned(d->recordChunks[index >> Data::recordChunkBits])[index & (Data::recordsPerChunk - 1)];
}

void FileTreeSnapshotBuilder::setChildren(Index folder, Index first, Index count)
{
    Record& record = writable(folder);
    record.firstChild = first;
    record.childCount = count;
    // Noted so that `finish` relinks the parents of the folder's new nodes and lists the folder in
    // `replaced`.
    repointed_.push_back(folder);
}

quint32 FileTreeSnapshotBuilder::addName(const char* name, quint16 length)
{
    // A name that does not fit in the last chunk starts a new one. The offset keeps the chunk
    // number above bit 16: chunk 2 holding 100 bytes gives (2 << 16) | 100 = 131172.
    if (d->nameChunks.empty() || d->nameChunks.back()->size() + length > Data::nameChunkBytes)
        d->nameChunks.push_back(std::make_shared<Data::NameChunk>());
    Data::NameChunk& last = owned(d->nameChunks.back());
    const auto offset = quint32((d->nameChunks.size() - 1) << Data::nameChunkBits) | quint32(last.size());
    last.insert(last.end(), name, name + length);
    return offset;
}

FileTreeSnapshot FileTreeSnapshotBuilder::finish(Index first, Index count)
{
    // A new top-level block puts `listedFolder` among the replaced folders.
    if (first != d->top.firstChild || count != d->top.childCount)
        repointed_.push_back(FileTreeSnapshot::listedFolder);
    d->top.firstChild = first;
    d->top.childCount = count;
    // The nodes of the base keep their folders, but for those of the folders added or given new
    // nodes; blocks out of the tree are left as they are. A record of the base already linked so
    // is not written, which would copy its chunk.
    const auto link = [this](Index folder) {
        // Reads the folder and each child from the base storage or from `added_`, depending on
        // whether the index is below `baseCount_`.
        const Record& record = folder == FileTreeSnapshot::listedFolder ? d->top
            : folder < baseCount_                                       ? d->record(folder)
                                                                        : added_[folder - baseCount_];
        for (Index c = record.firstChild, last = c + record.childCount; c < last; ++c) {
            const Index parent = c < baseCount_ ? d->record(c).parent : added_[c - baseCount_].parent;
            if (parent != folder)
                (c < baseCount_ ? writable(c) : added_[c - baseCount_]).parent = folder;
        }
    };
    // The records added come first, since their blocks are new; then the base folders given other
    // nodes. Every other base folder's children are already linked.
    for (Index i = baseCount_, end = recordCount(); i < end; ++i)
        link(i);
    for (const Index folder : repointed_)
        link(folder);
    // The records added fill the last chunk, then chunks of their own.
    for (size_t i = 0; i < added_.size();) {
        if (d->recordChunks.empty() || d->recordChunks.back()->size() == Data::recordsPerChunk)
            d->recordChunks.push_back(std::make_shared<Data::RecordChunk>());
        Data::RecordChunk& last = owned(d->recordChunks.back());
        // Takes what still fits: with 1000 records in the last chunk and 50 added, 24 fill it and
        // a new chunk gets the other 26.
        const size_t taken = std::min(added_.size() - i, size_t(Data::recordsPerChunk) - last.size());
        last.insert(last.end(), added_.begin() + qsizetype(i), added_.begin() + qsizetype(i + taken));
        i += taken;
    }
    d->recordCount = recordCount();
    // `d` is moved out, which is why the builder cannot be used again.
    d->replaced = std::move(repointed_);
    return FileTreeSnapshot(std::move(d));
}

// --- Snapshot --------------------------------------------------------------------------------

FileTreeSnapshot::FileTreeSnapshot() = default;

FileTreeSnapshot::FileTreeSnapshot(std::shared_ptr<const Data> data)
    : d(std::move(data))
{
}

Index FileTreeSnapshot::firstChild(Index folder) const
{
    // A default-constructed snapshot reads as one empty folder.
    return d ? d->folder(folder).firstChild : 0;
}

Index FileTreeSnapshot::childCount(Index folder) const
{
    return d ? d->folder(folder).childCount : 0;
}

FileTreeNodeList FileTreeSnapshot::children(Index folder) const
{
    return {*this, folder};
}

Index FileTreeSnapshot::parent(Index node) const
{
    // Unlike `firstChild` and `childCount`, this and the other node accessors need a non-null
    // snapshot.
    return d->record(node).parent;
}

FileTreeNodeType FileTreeSnapshot::type(Index node) const
{
    return d->record(node).directory ? FileTreeNodeType::directory : FileTreeNodeType::file;
}

QByteArrayView FileTreeSnapshot::nameBytes(Index node) const
{
    return d->name(d->record(node));
}

QString FileTreeSnapshot::name(Index node) const
{
    // Decoded for display; `nameBytes` gives the stored bytes that `find` compares.
    return platform::displayedPath(platform::decodePath(nameBytes(node)));
}

QString FileTreeSnapshot::id(Index node) const
{
    // With `idPrefix` "proj/", the node "b" in top-level "a" has the id "proj/a/b".
    return toString(joined(*d, d->idPrefix, node));
}

QString FileTreeSnapshot::localPath(Index node) const
{
    return toString(joined(*d, d->listedBase, node));
}

QUrl FileTreeSnapshot::url(Index node) const
{
    return platform::fileURL(localPath(node));
}

std::optional<QString> FileTreeSnapshot::fileExtension(Index node) const
{
    if (isDirectory(node))
        return std::nullopt;
    return lowerCasedPathExtension(name(node));
}

FileTreeNodeModel FileTreeSnapshot::node(Index node) const
{
    // A folder's children are a list over this same snapshot, read node by node when asked for,
    // not copied now.
    FileTreeNodeModel model;
    model.id = id(node);
    model.url = url(node);
    model.name = name(node);
    model.type = type(node);
    if (model.type == FileTreeNodeType::directory)
        model.children = children(node);
    else
        model.fileExtension = lowerCasedPathExtension(model.name);
    return model;
}

std::optional<Index> FileTreeSnapshot::find(QStringView localPath, Index folder) const
{
    if (!d)
        return std::nullopt;
    // Works on encoded bytes, the same form the names are stored in. The path must begin with the
    // folder's own path context. Then each "/"-separated component is searched for linearly in the
    // current block. With context "/home/u/" and path "/home/u/a/b", it finds "a" at the top level
    // and then "b" in a's block. An empty component (a doubled or trailing "/", or the context
    // alone) finds nothing.
    const QByteArray path = platform::encodePath(localPath);
    const Bytes context = contexts(*d, folder).second;
    if (!path.startsWith(QByteArrayView(context.constData(), context.size())))
        return std::nullopt;
    QByteArrayView rest = QByteArrayView(path).sliced(context.size());
    for (Index current = folder;;) {
        const qsizetype slash = rest.indexOf('/');
        const QByteArrayView component = slash < 0 ? rest : rest.first(slash);
        if (component.isEmpty())
            return std::nullopt;
        const Data::Record& here = d->folder(current);
        Index found = here.firstChild;
        while (found < here.firstChild + here.childCount && d->name(d->record(found)) != component)
            ++found;
        if (found == here.firstChild + here.childCount)
            return std::nullopt;
        current = found;
        if (slash < 0)
            return current;
        rest = rest.sliced(slash + 1);
    }
}

FileTreeSnapshot FileTreeSnapshot::without(Index node) const
{
    // The remaining siblings go to a new block; the old one is no longer reachable.
    FileTreeSnapshotBuilder builder(*this);
    // `node` must be a node of this snapshot, not `listedFolder`. Its own descendants stay stored,
    // out of the tree.
    const Index folder = parent(node);
    const Data::Record siblings = d->folder(folder);
    // The new block starts after every existing record, so base indices, folder indices included,
    // are unchanged.
    const Index first = builder.recordCount();
    for (Index k = siblings.firstChild; k < siblings.firstChild + siblings.childCount; ++k) {
        if (k != node)
            builder.append(d->record(k));
    }
    const Index count = siblings.childCount - 1;
    // At the top level, the new block becomes the top level itself; otherwise the parent folder is
    // repointed and the top level kept.
    if (folder == listedFolder)
        return builder.finish(first, count);
    builder.setChildren(folder, first, count);
    return builder.finish(d->top.firstChild, d->top.childCount);
}

std::optional<std::vector<Index>> FileTreeSnapshot::foldersReplacedSince(const FileTreeSnapshot& earlier) const
{
    if (d == earlier.d)
        return std::vector<Index>();
    // Answers only for one step: `this` built directly from `earlier`, with `earlier` still alive
    // for the weak link. Otherwise callers learn nothing and must compare another way.
    if (!d || !earlier.d || d->base.lock() != earlier.d)
        return std::nullopt;
    return d->replaced;
}

bool FileTreeSnapshot::sameNodes(const FileTreeSnapshot& a, Index folderA, const FileTreeSnapshot& b, Index folderB)
{
    const Index count = a.childCount(folderA);
    if (count != b.childCount(folderB))
        return false;
    if (count == 0 || (a.d == b.d && folderA == folderB))
        return true;
    // One brought up to date from the other: only the folders given other nodes are compared.
    if (folderA == listedFolder && folderB == listedFolder) {
        if (b.d->base.lock() == a.d)
            return sameSinceBase(*a.d, *b.d);
        if (a.d->base.lock() == b.d)
            return sameSinceBase(*b.d, *a.d);
    }
    // Different prefixes give equally named nodes different ids or paths, so the lists differ.
    if (contexts(*a.d, folderA) != contexts(*b.d, folderB))
        return false;
    // The byte comparison is of whole storages, so it fits only whole trees.
    if (folderA == listedFolder && folderB == listedFolder && sameStorage(*a.d, *b.d))
        return true;
    return sameBlocks(*a.d, a.firstChild(folderA), *b.d, b.firstChild(folderB), count, false);
}

// --- Node lists ------------------------------------------------------------------------------

FileTreeNodeModel FileTreeNodeList::const_iterator::operator*() const
{
    return list_->at(index_);
}

FileTreeNodeModel FileTreeNodeList::const_iterator::operator[](difference_type n) const
{
    return list_->at(index_ + n);
}

FileTreeNodeList::FileTreeNodeList(QList<FileTreeNodeModel> nodes)
    : nodes_(std::move(nodes))
{
}

FileTreeNodeList::FileTreeNodeList(std::initializer_list<FileTreeNodeModel> nodes)
    : nodes_(nodes)
{
}

FileTreeNodeList::FileTreeNodeList(FileTreeSnapshot snapshot, FileTreeSnapshot::Index folder)
    : snapshot_(std::move(snapshot))
    , folder_(folder)
{
}

qsizetype FileTreeNodeList::size() const
{
    // A null snapshot means the list holds its models in `nodes_`.
    return snapshot_.isNull() ? nodes_.size() : snapshot_.childCount(folder_);
}

FileTreeNodeModel FileTreeNodeList::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    // The i-th node of a snapshot folder is record `firstChild + i`, its block being contiguous.
    return snapshot_.isNull() ? nodes_.at(i) : snapshot_.node(snapshot_.firstChild(folder_) + Index(i));
}

FileTreeNodeModel FileTreeNodeList::operator[](qsizetype i) const
{
    return at(i);
}

FileTreeNodeModel FileTreeNodeList::first() const
{
    return at(0);
}

FileTreeNodeModel FileTreeNodeList::last() const
{
    return at(size() - 1);
}

std::optional<FileTreeNodeModel> FileTreeNodeList::find(QStringView localPath) const
{
    if (!snapshot_.isNull()) {
        if (const auto index = snapshot_.find(localPath, folder_))
            return snapshot_.node(*index);
        return std::nullopt;
    }
    // Depth first: the node itself, then its children, which may themselves be read from a
    // snapshot.
    for (const FileTreeNodeModel& node : nodes_) {
        if (platform::localPath(node.url) == localPath)
            return node;
        if (auto found = node.children.find(localPath))
            return found;
    }
    return std::nullopt;
}

std::optional<FileTreeNodeList> FileTreeNodeList::removingAll(QStringView localPath) const
{
    if (!snapshot_.isNull()) {
        // A path names at most one node of a scan.
        if (const auto index = snapshot_.find(localPath, folder_))
            return FileTreeNodeList(snapshot_.without(*index), folder_);
        return std::nullopt;
    }
    QList<FileTreeNodeModel> nodes = nodes_;
    // Removes matches at this level, then in every remaining child list; `removed` records whether
    // any level changed, so an unchanged list gives nullopt.
    bool removed = nodes.removeIf([&](const FileTreeNodeModel& node) { return platform::localPath(node.url) == localPath; }) > 0;
    for (FileTreeNodeModel& node : nodes) {
        if (auto children = node.children.removingAll(localPath)) {
            node.children = std::move(*children);
            removed = true;
        }
    }
    if (!removed)
        return std::nullopt;
    return FileTreeNodeList(std::move(nodes));
}

bool operator==(const FileTreeNodeList& a, const FileTreeNodeList& b)
{
    if (!a.snapshot_.isNull() && !b.snapshot_.isNull())
        return FileTreeSnapshot::sameNodes(a.snapshot_, a.folder_, b.snapshot_, b.folder_);
    if (a.snapshot_.isNull() && b.snapshot_.isNull())
        return a.nodes_ == b.nodes_;
    // One side of each kind: compares node by node, building each model through the iterators.
    return std::ranges::equal(a, b);
}

} // namespace quillora
