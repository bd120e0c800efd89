/*
 * Exposes a file tree as a one-column Qt item model. Each row is an Item that either owns a
 * FileTreeNodeModel (roots, children made by hand, the missing file) or names a node by index
 * inside a FileTreeSnapshot reached through its root. A folder's rows are built only when a view
 * first asks, in childrenOf, and stay cached on the item. setSnapshot either resets everything, or
 * keeps the roots and lets update() walk the replaced folders from shallow to deep, with
 * updateRows matching old rows to new ones and emitting remove and insert signals. A selected file
 * that no longer exists can be shown as an extra row in its folder, marked as missing.
 */
#include "window/FileTreeModel.h"

#include <platform/FilePath.h>

#include <QColor>

#include <algorithm>

namespace quillora {

// The extension is looked up exactly as given, and the table holds lower case. So "jpeg" gives
// "photo", while "JPEG", an unlisted extension or none at all gives "doc".
QString fileIconName(const std::optional<QString>& fileExtension)
{
    if (!fileExtension)
        return QStringLiteral("doc");
    // The static hash is built once, on the first call with an extension.
    static const QHash<QString, QString> symbols = [] {
        // Extensions, then their symbol.
        const std::pair<const char*, const char*> table[] = {
            {"md markdown pdf", "doc.richtext"},
            {"swift", "swift"},
            {"json", "curlybraces"},
            {"txt", "doc.text"},
            {"png jpg jpeg gif svg webp", "photo"},
            {"yml yaml toml", "gearshape"},
            {"html htm", "globe"},
            {"css scss less", "paintbrush"},
            {"js ts jsx tsx", "curlybraces.square"},
            {"py rb go rs c cpp h m", "chevron.left.forwardslash.chevron.right"},
            {"sh zsh bash", "terminal"},
            {"zip tar gz", "doc.zipper"},
        };
        QHash<QString, QString> map;
        // Each entry's space-separated extensions all map to its symbol. A repeated extension
        // would keep the later entry's symbol.
        for (const auto& [extensions, symbol] : table)
            for (const QString& extension : QString::fromLatin1(extensions).split(u' '))
                map.insert(extension, QString::fromLatin1(symbol));
        return map;
    }();
    return symbols.value(*fileExtension, QStringLiteral("doc"));
}

namespace {

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // For example, "/a/b" gives "/a". "/a", with its slash at 0, and a path with no slash both
    // give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The last component of a path as the listing gives names.
QByteArray nameBytesOf(const QString& path)
{
    // With no slash, lastIndexOf gives -1, so the whole path is encoded.
    return platform::encodePath(QStringView(path).sliced(path.lastIndexOf(u'/') + 1));
}

} // namespace

FileTreeModel::FileTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    // The order the scanner gives folders, for the missing file's row.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

FileTreeModel::~FileTreeModel() = default;

// Each accessor reads the owned node when there is one, and otherwise asks the snapshot at the
// item's index.
bool FileTreeModel::Item::isDirectory() const
{
    return own ? own->type == FileTreeNodeType::directory : snapshot->isDirectory(index);
}

QString FileTreeModel::Item::name() const
{
    return own ? own->name : snapshot->name(index);
}

bool FileTreeModel::Item::hasName(QByteArrayView bytes) const
{
    // An owned item has no name bytes of its own, so the last component of its path is encoded for
    // the comparison.
    return own ? nameBytesOf(path()) == bytes : snapshot->nameBytes(index) == bytes;
}

QString FileTreeModel::Item::path() const
{
    return own ? platform::localPath(own->url) : snapshot->localPath(index);
}

qsizetype FileTreeModel::Item::childCount() const
{
    return own ? own->children.size() : snapshot->childCount(index);
}

std::unique_ptr<FileTreeModel::Item> FileTreeModel::ownItem(FileTreeNodeModel node, const Item* parent, int row)
{
    // The new item has no snapshot and no built rows. Its rows are made on first request.
    return std::make_unique<Item>(Item{nullptr, 0, std::make_unique<FileTreeNodeModel>(std::move(node)), parent, row, nullptr});
}

void FileTreeModel::setSnapshot(const FileTreeNodeList& roots, const std::optional<FileDocumentModel>& missingFile)
{
    // The incremental path keeps existing Items, so indices the view holds stay valid.
    if (updates(roots, missingFile)) {
        update(roots);
        return;
    }
    // A reset drops every Item and every built row. Model indices point at Items, so the view must
    // be told before they go.
    beginResetModel();
    m_roots = roots;
    m_missingFile = missingFile;
    m_missingNode.reset();
    if (missingFile) {
        FileTreeNodeModel node;
        node.id = missingFile->id;
        node.url = missingFile->url;
        node.name = missingFile->name;
        node.type = FileTreeNodeType::file;
        node.fileExtension = lowerCasedPathExtension(missingFile->url.fileName());
        m_missingNode = std::move(node);
    }
    m_rootItems.clear();
    m_rootItems.reserve(std::size_t(m_roots.size()));
    int row = 0;
    // Each root is copied and then moved into the item that owns it.
    for (FileTreeNodeModel root : m_roots)
        m_rootItems.push_back(ownItem(std::move(root), nullptr, row++));
    endResetModel();
}

bool FileTreeModel::updates(const FileTreeNodeList& roots, const std::optional<FileDocumentModel>& missingFile) const
{
    // A change to the missing file, no roots at all, or a different number of roots forces a
    // reset.
    if (missingFile != m_missingFile || roots.isEmpty() || std::size_t(roots.size()) != m_rootItems.size())
        return false;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const FileTreeNodeModel root = roots.at(i);
        const FileTreeNodeModel& shown = *m_rootItems[std::size_t(i)]->own;
        // Each root must keep its identity and displayed fields, both sides must list from
        // listedFolder, and the new snapshot must report which folders were replaced. A nullopt
        // from foldersReplacedSince counts as false here.
        if (root.id != shown.id || root.url != shown.url || root.name != shown.name || root.type != shown.type
            || root.fileExtension != shown.fileExtension || root.children.snapshot().isNull()
            || root.children.snapshotFolder() != FileTreeSnapshot::listedFolder
            || shown.children.snapshotFolder() != FileTreeSnapshot::listedFolder
            || !root.children.snapshot().foldersReplacedSince(shown.children.snapshot()))
            return false;
    }
    return true;
}

void FileTreeModel::update(const FileTreeNodeList& roots)
{
    m_roots = roots;
    for (std::size_t i = 0; i < m_rootItems.size(); ++i) {
        Item& root = *m_rootItems[i];
        // The old snapshot is copied now because the assignment below replaces the one rows read.
        // updateRows still needs it to interpret the old indices.
        const FileTreeSnapshot before = root.own->children.snapshot();
        // The rows below the root read the snapshot held here: from now on the new one, which
        // holds every node of the one before at its index.
        root.own->children = roots.at(qsizetype(i)).children;
        const FileTreeSnapshot& after = root.own->children.snapshot();
        // Each folder's rows before those of the folders below it, whose rows it may move.
        std::vector<std::pair<int, FileTreeSnapshot::Index>> replaced;
        const std::vector<FileTreeSnapshot::Index> folders = after.foldersReplacedSince(before).value_or(std::vector<FileTreeSnapshot::Index>());
        for (const FileTreeSnapshot::Index folder : folders) {
            // depth is the number of steps up to listedFolder.
            int depth = 0;
            for (auto at = folder; at != FileTreeSnapshot::listedFolder; at = after.parent(at))
                ++depth;
            replaced.emplace_back(depth, folder);
        }
        // Sorting by depth updates parents first. A parent's kept rows then already carry their
        // new indices when the lookup below matches a child folder by index in the new snapshot.
        std::sort(replaced.begin(), replaced.end());
        for (const auto& [depth, folder] : replaced) {
            // The folder's row, found down the way to it, when the view has asked for its rows.
            std::vector<FileTreeSnapshot::Index> way;
            // The path is gathered from the folder upward and then walked from the root downward.
            for (auto at = folder; at != FileTreeSnapshot::listedFolder; at = after.parent(at))
                way.push_back(at);
            Item* found = &root;
            for (auto step = way.rbegin(); found && step != way.rend(); ++step) {
                // A folder whose rows were never built was never shown expanded, so there is
                // nothing to update below it.
                if (!found->children)
                    found = nullptr;
                else {
                    const auto row = std::find_if(found->children->begin(), found->children->end(),
                                                  [&](const auto& child) { return !child->own && child->index == *step; });
                    found = row == found->children->end() ? nullptr : row->get();
                }
            }
            if (found)
                updateRows(*found, before, folder);
        }
    }
}

void FileTreeModel::updateRows(Item& folder, const FileTreeSnapshot& before, FileTreeSnapshot::Index wasIndex)
{
    // Rows never asked for are made when they are; but a folder the view was told has nodes, and
    // now has none, has its rows made as they were so that their removal reaches the view.
    if (!folder.children) {
        // For example, a folder that had 3 nodes and now has 0 builds its 3 old rows, so all of
        // them can be removed. If it had none before, or still has some, nothing is built and the
        // view asks again.
        if (before.childCount(wasIndex) == 0 || folder.childCount() > 0)
            return;
        // The rows are built from the old listing, because that is what the view was told. The
        // Items already point at the new snapshot, which holds those nodes at the same indices.
        folder.children = std::make_unique<Rows>(makeChildren(&folder, &before, wasIndex));
    }
    // A row is the same row when it stays the missing file's, or a node of the same kind and name.
    const auto key = [](const Item& row, const FileTreeSnapshot& snapshot) {
        // The key prefixes "o", "d" or "f" to the name. A file replaced by a folder of the same
        // name is therefore a new row.
        if (row.own)
            return QByteArray("o") + nameBytesOf(row.path());
        return (snapshot.isDirectory(row.index) ? QByteArray("d") : QByteArray("f")) + snapshot.nameBytes(row.index).toByteArray();
    };
    Rows& rows = *folder.children;
    // The new rows are read from the current snapshot.
    Rows fresh = makeChildren(&folder);
    QHash<QByteArray, std::size_t> freshRows;
    freshRows.reserve(qsizetype(fresh.size()));
    for (std::size_t i = 0; i < fresh.size(); ++i)
        freshRows.insert(key(*fresh[i], fresh[i]->own ? before : *fresh[i]->snapshot), i);

    // The rows kept, in order, each taking its new node; the others go, then the new ones come.
    std::vector<std::optional<std::size_t>> keptAt(rows.size());
    std::vector<bool> freshKept(fresh.size(), false);
    std::vector<std::pair<Item*, FileTreeSnapshot::Index>> keptFolders; // whose nodes are others now; their index before
    std::optional<std::size_t> last;
    // A row is kept only if its new position comes after the last kept one, so kept rows never
    // need to move. For example, old [a, b, c] against new [c, a, b] keeps a and b, while c is
    // removed and inserted again at 0.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto found = freshRows.constFind(key(*rows[i], before));
        if (found == freshRows.cend() || (last && *found <= *last))
            continue;
        last = keptAt[i] = *found;
        freshKept[*found] = true;
        Item& row = *rows[i];
        if (row.own)
            continue;
        const FileTreeSnapshot::Index was = row.index;
        // The kept row takes its new index. A kept folder whose children now start elsewhere or
        // number differently still has built rows with old indices, and those are updated after
        // this pass.
        row.index = fresh[*found]->index;
        if (before.firstChild(was) != row.snapshot->firstChild(row.index) || before.childCount(was) != row.childCount())
            keptFolders.emplace_back(&row, was);
    }
    const QModelIndex parent = indexOf(&folder);
    // Each Item's row must equal its position, because createIndex and parent() read it.
    const auto renumber = [&rows](std::size_t from) {
        for (std::size_t i = from; i < rows.size(); ++i)
            rows[i]->row = int(i);
    };
    // Runs of dropped rows are removed from the back, so earlier positions stay valid. For
    // example, keptAt [yes, no, no, yes, no] removes row 4 and then rows 1 to 2.
    for (std::size_t end = rows.size(); end > 0;) {
        if (keptAt[end - 1]) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && !keptAt[first - 1])
            --first;
        beginRemoveRows(parent, int(first), int(end - 1));
        rows.erase(rows.begin() + qsizetype(first), rows.begin() + qsizetype(end));
        renumber(first);
        endRemoveRows();
        end = first;
    }
    // After the removals, the rows are exactly the kept ones in their new order. Inserting each
    // run of new rows at its new position, front to back, then rebuilds the new list.
    for (std::size_t first = 0; first < fresh.size();) {
        if (freshKept[first]) {
            ++first;
            continue;
        }
        std::size_t end = first + 1;
        while (end < fresh.size() && !freshKept[end])
            ++end;
        beginInsertRows(parent, int(first), int(end - 1));
        rows.insert(rows.begin() + qsizetype(first), std::make_move_iterator(fresh.begin() + qsizetype(first)),
                    std::make_move_iterator(fresh.begin() + qsizetype(end)));
        renumber(first);
        endInsertRows();
        first = end;
    }
    // Below a row kept whose folder was listed anew, its rows are brought up to date as well.
    for (const auto& [row, was] : keptFolders)
        updateRows(*row, before, was);
}

// With before set, the old listing of wasIndex is used, while the rows point at the current
// snapshot, which holds those nodes at the same indices.
FileTreeModel::Rows FileTreeModel::makeChildren(const Item* item, const FileTreeSnapshot* before,
                                                FileTreeSnapshot::Index wasIndex) const
{
    Rows children;
    if (!item->isDirectory())
        return children;
    // The nodes of a scanned folder stay in their snapshot; nodes made by hand are copied.
    const FileTreeSnapshot* snapshot = item->own ? &item->own->children.snapshot() : item->snapshot;
    const auto folder = item->own ? item->own->children.snapshotFolder() : item->index;
    // The snapshot shown holds the nodes of the one before at their indices.
    const FileTreeSnapshot& listing = before ? *before : *snapshot;
    const auto listed = before ? wasIndex : folder;
    children.reserve(std::size_t(listing.childCount(listed)) + 1);
    int row = 0;
    // A null snapshot means the children were made by hand, so they are copied into owned items.
    if (!snapshot->isNull()) {
        const auto first = listing.firstChild(listed);
        // A folder's nodes lie contiguously in the snapshot, starting at firstChild.
        for (auto node = first; node < first + listing.childCount(listed); ++node)
            children.push_back(std::make_unique<Item>(Item{snapshot, node, nullptr, item, row++, nullptr}));
    } else {
        for (FileTreeNodeModel child : item->own->children)
            children.push_back(ownItem(std::move(child), item, row++));
    }
    // The vanished selected file goes back into its folder unless the folder still lists it:
    // among the files, after those whose names do not sort after its own.
    if (m_missingNode && parentPath(m_missingNode->id) == item->path()
        && std::none_of(children.begin(), children.end(),
                        [&, name = nameBytesOf(m_missingNode->id)](const auto& child) { return child->hasName(name); })) {
        // This assumes folders come first and files are sorted by the case-insensitive collator.
        // For example, the missing "b.md" goes between the files "a.md" and "c.md", after any file
        // that compares equal to it.
        const auto files = std::find_if(children.begin(), children.end(), [](const auto& child) { return !child->isDirectory(); });
        const auto position = std::upper_bound(files, children.end(), m_missingNode->name,
                                               [this](const QString& name, const auto& child) {
                                                   return m_collator.compare(name, child->name()) < 0;
                                               });
        children.insert(position, ownItem(*m_missingNode, item, 0));
        // The row was inserted with a placeholder row number, so every row is numbered again.
        row = 0;
        for (const auto& child : children)
            child->row = row++;
    }
    return children;
}

const FileTreeModel::Rows& FileTreeModel::childrenOf(const Item* item) const
{
    if (!item)
        return m_rootItems;
    // Rows are built lazily, even from const callers, and then cached on the item.
    if (!item->children)
        item->children = std::make_unique<Rows>(makeChildren(item));
    return *item->children;
}

const FileTreeModel::Item* FileTreeModel::item(const QModelIndex& index) const
{
    // Every valid index made here carries a pointer to its Item.
    return index.isValid() ? static_cast<const Item*>(index.internalPointer()) : nullptr;
}

QModelIndex FileTreeModel::indexOf(const Item* item) const
{
    return item ? createIndex(item->row, 0, item) : QModelIndex();
}

std::optional<FileTreeNodeModel> FileTreeModel::node(const QModelIndex& index) const
{
    const Item* found = item(index);
    if (!found)
        return std::nullopt;
    return found->own ? *found->own : found->snapshot->node(found->index);
}

QString FileTreeModel::path(const QModelIndex& index) const
{
    const Item* found = item(index);
    return found ? found->path() : QString();
}

// Walks the path one component at a time from the matching root, building rows as it goes. For
// example, with root "/r", the path "/r/x/y" looks up "x" and then "y". A root that does not
// contain the path is skipped for the next root.
QModelIndex FileTreeModel::indexForPath(const QString& path) const
{
    for (const auto& rootItem : m_rootItems) {
        const Item& root = *rootItem;
        const QString rootPath = root.path();
        if (path == rootPath)
            return createIndex(root.row, 0, &root);
        // A root path that already ends in a slash, such as "/", is not given a second one.
        const QString prefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
        if (!path.startsWith(prefix))
            continue;
        const Item* current = &root;
        for (const QStringView component : QStringView(path).sliced(prefix.size()).split(u'/')) {
            const auto& children = childrenOf(current);
            const QByteArray name = platform::encodePath(component);
            const auto found = std::find_if(children.begin(), children.end(),
                                            [&](const auto& child) { return child->hasName(name); });
            if (found == children.end()) {
                current = nullptr;
                break;
            }
            current = found->get();
        }
        if (current)
            return createIndex(current->row, 0, current);
    }
    return {};
}

std::vector<QModelIndex> FileTreeModel::childFolders(const QModelIndex& parent) const
{
    std::vector<QModelIndex> folders;
    const Item* parentItem = item(parent);
    // A file has no rows below it.
    if (parentItem && !parentItem->isDirectory())
        return folders;
    for (const auto& child : childrenOf(parentItem))
        if (child->isDirectory())
            folders.push_back(indexOf(child.get()));
    return folders;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const Item* parentItem = item(parent);
    if (parentItem && !parentItem->isDirectory())
        return {};
    const auto& children = childrenOf(parentItem);
    if (std::size_t(row) >= children.size())
        return {};
    // Row numbers match positions in the cached rows.
    return createIndex(row, 0, children[std::size_t(row)].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const
{
    const Item* childItem = item(child);
    // A root has no parent Item, so its parent is the invalid index.
    if (!childItem || !childItem->parent)
        return {};
    return indexOf(childItem->parent);
}

int FileTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only the first column has children.
    if (parent.column() > 0)
        return 0;
    const Item* parentItem = item(parent);
    if (parentItem && !parentItem->isDirectory())
        return 0;
    return int(childrenOf(parentItem).size());
}

int FileTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FileTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Item* parentItem = item(parent);
    // The invisible root has children exactly when there are roots.
    if (!parentItem)
        return !m_rootItems.empty();
    // Without building the rows: a folder whose only row would be the missing file still says
    // so once it is opened.
    return parentItem->isDirectory() && (parentItem->childCount() > 0 || !childrenOf(parentItem).empty());
}

bool FileTreeModel::isMissing(const Item& row) const
{
    // The missing file is matched by its id, which holds its local path, and never against a
    // folder.
    return m_missingFile && !row.isDirectory() && m_missingFile->id == row.path();
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const
{
    const Item* row = item(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->name();
    case Qt::DecorationRole:
        // Without an icon provider, rows have no decoration.
        if (!m_iconProvider)
            return {};
        if (row->isDirectory())
            return m_iconProvider(QStringLiteral("folder.fill"), false);
        // The second argument tells the provider whether the file is missing.
        return m_iconProvider(fileIconName(row->own ? row->own->fileExtension : row->snapshot->fileExtension(row->index)),
                              isMissing(*row));
    case Qt::ForegroundRole:
        if (isMissing(*row))
            return m_missingColor;
        return {};
    case PathRole:
        return row->path();
    case IsDirectoryRole:
        return row->isDirectory();
    case IsMissingRole:
        return isMissing(*row);
    default:
        return {};
    }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid row is enabled and selectable, and none is editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace quillora
