/*
 * Tests FileTreeModel, the item model over a snapshot of FileTreeNodeModel nodes that also adds a
 * row for a selected file no longer on disk, and FileTreeView, the sidebar widget over it. Trees
 * are built by hand under /p or scanned from temporary folders; dump walks every row and checks it
 * against its parent, its path lookup and its node. ShownProject keeps a folder on disk, its last
 * listing and a watched model, relisting after each change so the signalled rows can be compared
 * with a fresh model's. The view tests cover stored expansion, selection reports, deletion, the
 * row menu and tooltips.
 */
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"

#include "core/FileTreeExpansionStore.h"
#include "core/FileTreeScannerService.h"

#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>
#include <testsupport/QtPrinting.h>

#include <gtest/gtest.h>

#include <random>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QHelpEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

using namespace quillora;

namespace {

// A file node under /p. Its id is the path without the leading "/p/", so "/p/X/a.md" gets id
// "X/a.md", name "a.md" and extension "md". It has no children.
FileTreeNodeModel file(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    return {path.mid(3), QUrl::fromLocalFile(path), name, FileTreeNodeType::file, {}, lowerCasedPathExtension(name)};
}

// A folder node with the same id rule as file, and no extension.
FileTreeNodeModel folder(const QString& path, QList<FileTreeNodeModel> children)
{
    return {path.mid(3), QUrl::fromLocalFile(path), path.mid(path.lastIndexOf(u'/') + 1), FileTreeNodeType::directory,
            std::move(children), std::nullopt};
}

FileTreeNodeModel root(QList<FileTreeNodeModel> children)
{
    // "/p".mid(3) is empty, so the root's id is set to its whole path.
    FileTreeNodeModel node = folder(QStringLiteral("/p"), std::move(children));
    node.id = QStringLiteral("/p");
    return node;
}

// The rows under `parent`, names only, one level.
QStringList rows(const FileTreeModel& model, const QModelIndex& parent)
{
    QStringList names;
    // The display role gives each row's name.
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.data(model.index(row, 0, parent)).toString();
    return names;
}

TEST(FileTreeModel, FileIconsFollowTheLowerCasedExtension)
{
    // fileIconName expects an extension that is already lower-cased, so "MD" falls back to "doc"
    // like an empty, absent or unknown one. Related extensions share a symbol, as "md" and "pdf"
    // do.
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {QStringLiteral("md"), "doc.richtext"},  {QStringLiteral("pdf"), "doc.richtext"}, {QStringLiteral("swift"), "swift"},
        {QStringLiteral("json"), "curlybraces"}, {QStringLiteral("webp"), "photo"},        {QStringLiteral("toml"), "gearshape"},
        {QStringLiteral("htm"), "globe"},        {QStringLiteral("less"), "paintbrush"},   {QStringLiteral("tsx"), "curlybraces.square"},
        {QStringLiteral("m"), "chevron.left.forwardslash.chevron.right"},                  {QStringLiteral("zsh"), "terminal"},
        {QStringLiteral("gz"), "doc.zipper"},    {QStringLiteral("txt"), "doc.text"},      {QStringLiteral("MD"), "doc"},
        {QStringLiteral(""), "doc"},             {std::nullopt, "doc"},                    {QStringLiteral("xyz"), "doc"},
    };
    for (const auto& [extension, symbol] : cases)
        EXPECT_EQ(fileIconName(extension), QString::fromLatin1(symbol)) << extension.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(FileTreeModel, AVanishedSelectedFileComesBackIntoItsFolderInOrder)
{
    const QList<FileTreeNodeModel> roots{root({folder(QStringLiteral("/p/X"), {folder(QStringLiteral("/p/X/sub"), {}),
                                                                              file(QStringLiteral("/p/X/a.md")),
                                                                              file(QStringLiteral("/p/X/c.md"))}),
                                               file(QStringLiteral("/p/top.md"))})};
    FileTreeModel model;
    QStringList icons;
    // The provider records each symbol it is asked for, with "!" appended when the row is the
    // missing file, and hands back an empty icon.
    model.setIconProvider([&](const QString& symbol, bool missing) {
        icons << symbol + (missing ? QStringLiteral("!") : QString());
        return QIcon();
    });
    // Each case gives a missing selected file, the folder it belongs in and that folder's rows
    // afterwards. The missing row takes its place in name order after the folders, so "bnotes"
    // lands between "a.md" and "c.md". A file still listed is not doubled, and one whose folder is
    // absent adds no row.
    const struct {
        const char* missing;
        QString folder;
        QStringList expected;
    } cases[] = {
        {"/p/X/b.md", QStringLiteral("/p/X"), {"sub", "a.md", "b.md", "c.md"}},
        {"/p/X/a.md", QStringLiteral("/p/X"), {"sub", "a.md", "c.md"}},            // still listed: once
        {"/p/X/bnotes", QStringLiteral("/p/X"), {"sub", "a.md", "bnotes", "c.md"}},
        {"/p/gone/b.md", QStringLiteral("/p"), {"X", "top.md"}},                   // its folder is not in the tree
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        // Each setSnapshot replaces the previous one, so every case starts from the same roots.
        model.setSnapshot(roots, FileDocumentModel::fromURL(QUrl::fromLocalFile(QString::fromLatin1(c.missing))));
        const QModelIndex parent = model.indexForPath(c.folder);
        ASSERT_TRUE(parent.isValid());
        EXPECT_EQ(rows(model, parent), c.expected);
        const QModelIndex missing = model.indexForPath(QString::fromLatin1(c.missing));
        // Only the cases under /p/X get a row for the missing file; for "/p/gone/b.md" the path
        // finds nothing.
        EXPECT_EQ(missing.isValid(), c.folder == u"/p/X");
        if (missing.isValid()) {
            EXPECT_TRUE(model.data(missing, FileTreeModel::IsMissingRole).toBool());
            EXPECT_EQ(model.parent(missing), parent);
            icons.clear();
            // Asking for the decoration runs the provider once, and it must get the missing row's
            // symbol with its "!".
            model.data(missing, Qt::DecorationRole);
            EXPECT_EQ(icons, QStringList{fileIconName(lowerCasedPathExtension(missing.data().toString())) + u'!'});
        }
    }
    // The snapshot's own nodes are never changed.
    EXPECT_EQ(model.roots(), FileTreeNodeList(roots));
    // X still holds its own three nodes: the row for the missing file exists only in the model.
    EXPECT_EQ(model.roots().first().children.first().children.size(), 3);
}

TEST(FileTreeModel, PathsFindTheirRowsAndRowsTheirPaths)
{
    FileTreeModel model;
    model.setSnapshot({root({folder(QStringLiteral("/p/a"), {folder(QStringLiteral("/p/a/b"), {file(QStringLiteral("/p/a/b/c.txt"))})}),
                             file(QStringLiteral("/p/a.txt"))})},
                      std::nullopt);
    // Each path, from the root down to a file, round-trips: indexForPath finds a row whose path
    // and PathRole give the same string back.
    for (const char* path : {"/p", "/p/a", "/p/a/b", "/p/a/b/c.txt", "/p/a.txt"}) {
        const QModelIndex index = model.indexForPath(QString::fromLatin1(path));
        ASSERT_TRUE(index.isValid()) << path;
        EXPECT_EQ(model.path(index), QString::fromLatin1(path));
        EXPECT_EQ(index.data(FileTreeModel::PathRole).toString(), QString::fromLatin1(path));
    }
    // Lookups fail for an absent child, another root, a sibling that shares only a prefix ("/pa"),
    // a path under a file and the empty string.
    for (const char* path : {"/p/a/b/missing", "/q/a", "/pa", "/p/a.txt/x", ""})
        EXPECT_FALSE(model.indexForPath(QString::fromLatin1(path)).isValid()) << path;
    // A file row has no children; a folder holding rows has.
    EXPECT_FALSE(model.hasChildren(model.indexForPath(QStringLiteral("/p/a.txt"))));
    EXPECT_TRUE(model.hasChildren(model.indexForPath(QStringLiteral("/p/a"))));
}

// A scan's tree as nodes held one by one.
FileTreeNodeModel heldByHand(FileTreeNodeModel node)
{
    // Each child is copied into a fresh list, depth first. The result compares equal to the
    // scanned tree while its children are held in lists built here.
    QList<FileTreeNodeModel> children;
    for (const FileTreeNodeModel& child : node.children)
        children << heldByHand(child);
    node.children = children;
    return node;
}

// Every row below `parent`, depth first, as "name|path|kind|icon", each found again by its path.
void dump(const FileTreeModel& model, const QModelIndex& parent, const QString& icon, QStringList& rows)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const QString path = index.data(FileTreeModel::PathRole).toString();
        // The decoration is asked for before `icon` is read. In the scanned-tree test `icon`
        // refers to the variable the provider sets, so each row records its own symbol.
        model.data(index, Qt::DecorationRole);
        rows << QStringList{index.data().toString(), path,
                            index.data(FileTreeModel::IsDirectoryRole).toBool() ? QStringLiteral("folder") : QStringLiteral("file"), icon}
                    .join(u'|');
        // Every row must report its parent, be found again by its path, and carry a node whose URL
        // is that path.
        EXPECT_EQ(model.parent(index), parent) << path.toStdString();
        EXPECT_EQ(model.indexForPath(path), index) << path.toStdString();
        EXPECT_EQ(model.node(index)->url.toLocalFile(), path);
        dump(model, index, icon, rows);
    }
}

// The rows of a scanned tree point into its snapshot; they show exactly what rows of the same
// nodes held one by one show, the vanished selected file included.
TEST(FileTreeModel, AScannedTreeShowsAsTheSameTreeMadeByHand)
{
    QTemporaryDir dir;
    // Empty files in nested folders, with upper and lower case first letters, a name with no
    // extension and a non-ASCII name.
    for (const char* file : {"docs/guide/intro.md", "docs/a.md", "docs/C.txt", "Zeta/x.json", "b.md", "README", "ünï.swift"})
        testsupport::writeFile(dir.filePath(QString::fromUtf8(file)), "");
    const QString project = dir.path();
    // The root wraps the scanner's nodes for the folder and uses the project path itself as its
    // id.
    const FileTreeNodeModel root{project, QUrl::fromLocalFile(project), QFileInfo(project).fileName(), FileTreeNodeType::directory,
                                 FileTreeScannerService().scan(QUrl::fromLocalFile(project), false).nodes, std::nullopt};
    const FileTreeNodeList scanned{root};
    const FileTreeNodeList byHand{heldByHand(root)};
    // The scanned children carry a snapshot, yet compare equal to the copy held by hand.
    ASSERT_FALSE(root.children.snapshot().isNull());
    ASSERT_EQ(scanned, byHand);

    // The cases are no missing file, a new "B.md" among the docs, "a.md", which is still on disk,
    // and "A.md" at the top.
    for (const QString& missing : {QString(), project + QStringLiteral("/docs/B.md"), project + QStringLiteral("/docs/a.md"),
                                   project + QStringLiteral("/A.md")}) {
        SCOPED_TRACE(missing.toStdString());
        // An empty path means no missing file at all.
        const auto missingFile = missing.isEmpty() ? std::nullopt : std::optional(FileDocumentModel::fromURL(QUrl::fromLocalFile(missing)));
        QStringList shown[2];
        int which = 0;
        // The same dump runs over the scanned roots into shown[0] and over the hand-held roots
        // into shown[1].
        for (const FileTreeNodeList& roots : {scanned, byHand}) {
            FileTreeModel model;
            QString icon;
            model.setIconProvider([&](const QString& symbol, bool gone) {
                icon = symbol + (gone ? QStringLiteral("!") : QString());
                return QIcon();
            });
            model.setSnapshot(roots, missingFile);
            dump(model, {}, icon, shown[which++]);
        }
        EXPECT_EQ(shown[0], shown[1]);
        // The root and its ten entries give 11 rows: docs, guide, intro.md, a.md, C.txt, Zeta,
        // x.json, b.md, README and the Swift file. "B.md" and "A.md" add one row each; "a.md" is
        // already listed and adds none.
        EXPECT_EQ(shown[0].size(), 11 + (missing.endsWith(u"B.md") || missing.endsWith(u"A.md")));
    }
    FileTreeModel model;
    model.setSnapshot(scanned, FileDocumentModel::fromURL(QUrl::fromLocalFile(project + QStringLiteral("/docs/B.md"))));
    // Name order ignores case here: after the folder guide come a.md, B.md and C.txt.
    EXPECT_EQ(rows(model, model.indexForPath(project + QStringLiteral("/docs"))),
              (QStringList{QStringLiteral("guide"), QStringLiteral("a.md"), QStringLiteral("B.md"), QStringLiteral("C.txt")}));
}

// The tree the workspace shows for a listing of `project`: the project folder over its nodes.
FileTreeNodeList projectRoots(const QString& project, const FileTreeNodeList& nodes)
{
    // The project folder is the only root; its id is its full path and its name is its last
    // component.
    const QUrl url = QUrl::fromLocalFile(project);
    return FileTreeNodeList{{project, url, QFileInfo(project).fileName(), FileTreeNodeType::directory, nodes, std::nullopt}};
}

// Every row of a model made afresh over `roots`.
QStringList rowsAfresh(const FileTreeNodeList& roots)
{
    // A fresh model has never held an earlier snapshot, so its rows are what any update must end
    // up showing.
    FileTreeModel fresh;
    fresh.setSnapshot(roots, std::nullopt);
    QStringList rows;
    dump(fresh, {}, QString(), rows);
    return rows;
}

// A project made on disk and shown as the sidebar shows it: a model, checked at every change it
// signals, under a view.
struct ShownProject {
    // The files are written before the first scan. The listing then becomes the model's first
    // snapshot, and the view is set on the model last.
    explicit ShownProject(std::initializer_list<const char*> files)
    {
        for (const char* made : files)
            testsupport::writeFile(at(made), "");
        listing = scanner.scan(url, false);
        model.setSnapshot(projectRoots(project, listing.nodes), std::nullopt);
        view.setModel(&model);
    }

    QString at(const char* relative) const { return project + u'/' + QString::fromLatin1(relative); }

    // Shows the listing brought up to date with the entries `changed` names; listed anew without any.
    void relist(const QStringList& changed)
    {
        // rescan takes the previous listing and the changed paths; an empty list asks for a whole
        // new scan instead.
        listing = changed.isEmpty() ? scanner.scan(url, false) : scanner.rescan(url, false, listing, changed);
        model.setSnapshot(projectRoots(project, listing.nodes), std::nullopt);
    }

    // Whether the rows are those of a model made afresh for the listing.
    bool showsAsAfresh() const
    {
        QStringList rows;
        dump(model, {}, QString(), rows);
        // After all its updates, the model's rows must equal those of a model given the same
        // listing once.
        return rows == rowsAfresh(projectRoots(project, listing.nodes));
    }

    // Members are built in this order. The folder exists before project and url read its path, the
    // tester watches the model from its first snapshot on, and the view is destroyed first.
    QTemporaryDir dir;
    const QString project = dir.path();
    const FileTreeScannerService scanner;
    const QUrl url = QUrl::fromLocalFile(project);
    FileTreeScannerService::Result listing;
    FileTreeModel model;
    // Fatal mode stops the test at the first signal or answer that breaks the item-model rules.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QTreeView view;
};

bool renamed(const QString& from, const QString& to)
{
    // Moves a file or folder with the system rename call; returns true only on success.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A project's tree brought up to date after each change on disk, as the workspace does: the rows
// of the folders that changed are removed and inserted, never the whole model reset; rows kept
// keep their indexes and the view keeps its open folders. The rows always equal those of a model
// made afresh for the same tree.
TEST(FileTreeModel, ATreeBroughtUpToDateMovesOnlyTheRowsThatChanged)
{
    ShownProject shown{"a/a1.txt", "a/a2.txt", "a/a3.txt", "b/s/in.txt", "b/t/in.txt", "b/b.md", "top.md"};
    const auto at = [&](const char* relative) { return shown.at(relative); };
    FileTreeModel& model = shown.model;
    QTreeView& view = shown.view;
    // The project and four folders are open, so the removal and replacement of b/s and b/t happen
    // under expanded rows.
    for (const QString& open : {shown.project, at("a"), at("b"), at("b/s"), at("b/t")})
        view.expand(model.indexForPath(open));
    // A persistent index follows its row through removals and insertions and must still point at
    // a2.txt after each step.
    const QPersistentModelIndex kept(model.indexForPath(at("a/a2.txt")));
    view.selectionModel()->setCurrentIndex(kept, QItemSelectionModel::ClearAndSelect);
    // This row lives in b/t, which a later step deletes and makes again from another folder; its
    // index must survive that.
    const QPersistentModelIndex inFolderMadeAgain(model.indexForPath(at("b/t/in.txt")));
    QStringList signalled;
    const auto note = [&](const char* what) {
        // Each insert or remove is logged as kind, parent path relative to the project, then
        // first-last. A parent equal to the project gives an empty relative path, hence the double
        // space in "insert  2-2".
        return [&, what](const QModelIndex& parent, int first, int last) {
            signalled << QStringLiteral("%1 %2 %3-%4").arg(QLatin1String(what), model.path(parent).mid(shown.project.size()),
                                                          QString::number(first), QString::number(last));
        };
    };
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, note("insert"));
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, note("remove"));
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { signalled << QStringLiteral("reset"); });

    // Each step gives what it does on disk, the paths handed to the rescan and the signals it must
    // give.
    const struct {
        const char* name;
        std::function<bool()> change;
        QStringList changed;
        QStringList signalled;
    } steps[] = {
        {"a file made", [&] { return QFile(at("a/a25.txt")).open(QIODevice::WriteOnly); }, {at("a/a25.txt")}, {"insert /a 2-2"}},
        {"a file removed", [&] { return QFile::remove(at("a/a1.txt")); }, {at("a/a1.txt")}, {"remove /a 0-0"}},
        {"an open folder removed", [&] { return QDir(at("b/s")).removeRecursively(); }, {at("b/s")}, {"remove /b 0-0"}},
        {"a folder and a file made at the top",
         [&] { return QDir().mkpath(at("c")) && QFile(at("z.md")).open(QIODevice::WriteOnly); },
         {at("c"), at("z.md")},
         {"insert  2-2", "insert  4-4"}},
        {"a folder made again with a file more",
         [&] {
             // b/t2 gets in.txt and more.txt, then replaces b/t by rename. The rows of b/t stay,
             // and only more.txt is inserted, at row 1 after in.txt.
             return QDir().mkpath(at("b/t2")) && QFile(at("b/t2/in.txt")).open(QIODevice::WriteOnly)
                 && QFile(at("b/t2/more.txt")).open(QIODevice::WriteOnly) && QDir(at("b/t")).removeRecursively()
                 && renamed(at("b/t2"), at("b/t"));
         },
         {at("b/t2"), at("b/t")},
         {"insert /b/t 1-1"}},
        {"nothing in common with the tree shown", [] { return true; }, {}, {"reset"}},
    };
    // In the first step "a25.txt" sorts between "a2.txt" and "a3.txt" and goes in at row 2 of a.
    // After a1.txt and b/s are gone the top holds a, b and top.md, so c goes in at row 2 and z.md,
    // after top.md, at row 4.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.change());
        signalled.clear();
        shown.relist(step.changed);
        EXPECT_EQ(signalled, step.signalled);
        EXPECT_TRUE(shown.showsAsAfresh());
        // After a reset the earlier indexes and open folders are not checked. Every other step
        // must keep the selection, the persistent indexes and the open folders.
        if (step.signalled != QStringList{QStringLiteral("reset")}) {
            EXPECT_EQ(model.path(kept), at("a/a2.txt"));
            EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList{kept});
            EXPECT_EQ(model.path(inFolderMadeAgain), at("b/t/in.txt"));
            for (const char* open : {"a", "b", "b/t"})
                EXPECT_TRUE(view.isExpanded(model.indexForPath(at(open)))) << open;
        }
    }
}

// Random changes on disk (files made, removed and moved across folders; folders made, removed and
// moved into others), each brought into the tree shown while a view has folders open: the model
// is reset only when the tree was listed anew, and its rows always equal a fresh model's.
TEST(FileTreeModel, AfterRandomChangesTheRowsAreThoseOfAFreshModel)
{
    // Three fixed seeds make each run repeat the same sequence of 60 changes.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ShownProject shown{"a/x/1.txt", "a/B.md", "b/y/z/2.txt", "b/c.txt", "top.md"};
        const QString& project = shown.project;
        int resets = 0;
        QObject::connect(&shown.model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        std::mt19937 random(seed);
        // pick draws one element of a non-empty list from the seeded generator.
        const auto pick = [&](const QStringList& from) { return from.at(qsizetype(random() % from.size())); };
        for (int step = 0; step < 60; ++step) {
            QStringList files;
            QStringList folders{project};
            // Each step lists what is on disk now, counting the project itself as a folder.
            for (QDirIterator it(project, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
                (it.nextFileInfo().isDir() ? folders : files) << it.filePath();
            const QString folder = pick(folders);
            // A name is "a", "B" or "z" followed by the step number, so names differ across steps
            // while mixing upper and lower case.
            const QString name = QStringLiteral("%1%2").arg(QLatin1Char("aBz"[random() % 3])).arg(step);
            QStringList changed;
            // Cases 0 and 3 make a file, or a folder with a file in it. Case 1 removes a file,
            // case 2 moves a file to a new name in the picked folder, and cases 4 and 5 remove or
            // move a folder.
            switch (random() % 6) {
            case 0:
                testsupport::writeFile(folder + u'/' + name + QStringLiteral(".js"), "");
                changed << folder + u'/' + name + QStringLiteral(".js");
                break;
            case 1:
                // The step is skipped when there is no file to act on.
                if (files.isEmpty())
                    continue;
                changed << pick(files);
                ASSERT_TRUE(QFile::remove(changed[0]));
                break;
            case 2:
                if (files.isEmpty())
                    continue;
                changed << pick(files) << folder + u'/' + name;
                ASSERT_TRUE(renamed(changed[0], changed[1]));
                break;
            case 3:
                testsupport::writeFile(folder + u'/' + name + QStringLiteral("/inside.txt"), "");
                changed << folder + u'/' + name;
                break;
            default: {
                const QString moved = pick(folders);
                // The project is never moved or removed, nor is any folder whose path starts the
                // destination's, so a folder is never moved into itself.
                if (moved == project || folder.startsWith(moved))
                    continue;
                changed << moved;
                if (random() % 2) {
                    ASSERT_TRUE(QDir(moved).removeRecursively());
                } else {
                    changed << folder + u'/' + name;
                    ASSERT_TRUE(renamed(moved, changed[1]));
                }
            }
            }
            // The snapshot before the change is kept so the new one can be asked whether its
            // folders were replaced since.
            const FileTreeSnapshot before = shown.listing.nodes.snapshot();
            const int resetsBefore = resets;
            shown.relist(changed);
            // A reset must happen exactly when foldersReplacedSince(before) is false for the new
            // listing's snapshot.
            EXPECT_EQ(resets > resetsBefore, !shown.listing.nodes.snapshot().foldersReplacedSince(before)) << step;
            ASSERT_TRUE(shown.showsAsAfresh()) << step << ": " << changed.join(u' ').toStdString();
            // Opening every folder makes the next change land under expanded rows.
            shown.view.expandAll();
        }
    }
}

// A view draws a folder's expander from hasChildren without asking for its rows; when its last
// node goes, the removal of rows the view never asked for is still signalled, so that the view
// draws it again.
TEST(FileTreeModel, AFolderWhoseRowsWereNeverAskedForSaysItsLastNodeWent)
{
    QTemporaryDir dir;
    const QString project = dir.path();
    testsupport::writeFile(project + QStringLiteral("/d/only.txt"), "");
    const FileTreeScannerService scanner;
    const QUrl url = QUrl::fromLocalFile(project);
    const FileTreeScannerService::Result before = scanner.scan(url, false);
    FileTreeModel model;
    // Nothing asks for the rows of d; only hasChildren is asked below.
    model.setSnapshot(projectRoots(project, before.nodes), std::nullopt);
    const QPersistentModelIndex folder(model.indexForPath(project + QStringLiteral("/d")));
    ASSERT_TRUE(model.hasChildren(folder));
    QStringList signalled;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex& parent, int first, int last) {
        signalled << QStringLiteral("%1 %2-%3").arg(model.path(parent).mid(project.size())).arg(first).arg(last);
    });
    ASSERT_TRUE(QFile::remove(project + QStringLiteral("/d/only.txt")));
    // The rescan names just the removed file, yet the folder's only row must still be reported
    // gone, as row 0 of d.
    model.setSnapshot(projectRoots(project, scanner.rescan(url, false, before, {project + QStringLiteral("/d/only.txt")}).nodes),
                      std::nullopt);
    EXPECT_EQ(signalled, QStringList{QStringLiteral("/d 0-0")});
    EXPECT_FALSE(model.hasChildren(folder));
}

// A tree view over its own defaults file, counting the writes of the expansion store.
class FileTreeViewTest : public ::testing::Test {
protected:
    // The defaults file lives in the temporary folder, which is built first. The store keeps its
    // paths in those defaults under the key that stored() reads.
    FileTreeViewTest()
        : defaults(std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.json"))))
        , store({}, QStringLiteral("quillora.filetree.expandedPaths"), defaults)
    {
    }

    // Shows /p with its folder docs open, which holds guide.md.
    void showDocs(FileTreeView& view)
    {
        // The paths are set before the content, so docs is open as soon as its rows appear.
        store.setExpandedPaths({QStringLiteral("/p"), QStringLiteral("/p/docs")});
        view.resize(240, 300);
        view.show();
        view.setContent({root({folder(QStringLiteral("/p/docs"), {file(QStringLiteral("/p/docs/guide.md"))})})},
                        std::nullopt, std::nullopt);
    }

    QStringList stored() const
    {
        // A missing key reads as an empty list, and sorting makes the comparison independent of
        // the stored order.
        QStringList paths = defaults->stringList(QStringLiteral("quillora.filetree.expandedPaths")).value_or(QStringList());
        paths.sort();
        return paths;
    }

    QTemporaryDir dir;
    std::shared_ptr<platform::UserDefaults> defaults;
    FileTreeExpansionStore store;
};

// 30 folders of 20 files each below /p.
QList<FileTreeNodeModel> bigTree(const QString& extra = {})
{
    QList<FileTreeNodeModel> folders;
    for (int f = 0; f < 30; ++f) {
        // Two-digit numbers such as "f03" and "file07.md" make name order match numeric order; 30
        // folders of 20 files give 600 files below /p.
        const QString path = QStringLiteral("/p/f%1").arg(f, 2, 10, QLatin1Char('0'));
        QList<FileTreeNodeModel> files;
        for (int i = 0; i < 20; ++i)
            files << file(path + QStringLiteral("/file%1.md").arg(i, 2, 10, QLatin1Char('0')));
        folders << folder(path, files);
    }
    // An extra path becomes one more file directly under /p, which changes the tree without
    // touching the folders.
    if (!extra.isEmpty())
        folders << file(extra);
    return {root(folders)};
}

TEST_F(FileTreeViewTest, OpenFoldersComeBackWithoutWritesAndOnlyTogglesAreSaved)
{
    // A path of another project is stored too, and save writes all four before the view exists.
    store.setExpandedPaths({QStringLiteral("/p"), QStringLiteral("/p/f03"), QStringLiteral("/p/f10"), QStringLiteral("/other/project")});
    store.save();
    int storeChanges = 0;
    QObject::connect(&store, &FileTreeExpansionStore::expandedPathsChanged, [&] { ++storeChanges; });
    FileTreeView view(store);
    view.setContent(bigTree(), std::nullopt, std::nullopt);
    const auto expanded = [&](const char* path) {
        return view.treeView()->isExpanded(view.model()->indexForPath(QString::fromLatin1(path)));
    };
    EXPECT_TRUE(expanded("/p"));
    EXPECT_TRUE(expanded("/p/f03"));
    EXPECT_TRUE(expanded("/p/f10"));
    EXPECT_FALSE(expanded("/p/f04"));
    // Opening the stored folders while the content is set makes no change to the store.
    EXPECT_EQ(storeChanges, 0);

    // A folder opened inside a closed one stays open for when its parent opens.
    view.treeView()->collapse(view.model()->indexForPath(QStringLiteral("/p")));
    // Collapsing /p drops only /p from the stored paths; f03 and f10 stay although they are
    // hidden.
    EXPECT_EQ(stored(), (QStringList{"/other/project", "/p/f03", "/p/f10"}));
    view.treeView()->expand(view.model()->indexForPath(QStringLiteral("/p")));
    EXPECT_TRUE(expanded("/p/f03"));
    view.treeView()->expand(view.model()->indexForPath(QStringLiteral("/p/f20")));
    view.treeView()->collapse(view.model()->indexForPath(QStringLiteral("/p/f03")));
    EXPECT_EQ(stored(), (QStringList{"/other/project", "/p", "/p/f10", "/p/f20"}));
    // Collapsing /p, expanding it again, expanding f20 and collapsing f03 each write once, four
    // changes in all.
    EXPECT_EQ(storeChanges, 4);

    // A folder opened by someone else (the project folder, by the workspace) opens here too.
    view.treeView()->collapse(view.model()->indexForPath(QStringLiteral("/p")));
    // A path added to the store from outside expands its row in the view.
    store.setExpandedPaths(store.expandedPaths() + QSet<QString>{QStringLiteral("/p")});
    EXPECT_TRUE(expanded("/p"));
}

TEST_F(FileTreeViewTest, ARescanKeepsTheSelectionTheOpenFoldersAndTheScrollPosition)
{
    store.setExpandedPaths({QStringLiteral("/p"), QStringLiteral("/p/f05"), QStringLiteral("/p/f06"), QStringLiteral("/p/f07")});
    FileTreeView view(store);
    view.resize(240, 300);
    view.show();
    view.setContent(bigTree(), std::nullopt, std::nullopt);
    std::vector<std::optional<QString>> reported;
    QObject::connect(&view, &FileTreeView::selectedNodeIDChanged, [&](const auto& id) { reported.push_back(id); });
    const QString selected = QStringLiteral("/p/f06/file03.md");
    view.setSelectedNodeID(selected);
    // The scroll value moves by 7 so that the top of the view is not the first row. The path of
    // the row at the top and its offset are kept for comparison.
    view.treeView()->verticalScrollBar()->setValue(view.treeView()->verticalScrollBar()->value() + 7);
    QCoreApplication::processEvents();
    const QModelIndex top = view.treeView()->indexAt(QPoint(1, 1));
    const QString topPath = view.model()->path(top);
    const int topOffset = view.treeView()->visualRect(top).top();
    ASSERT_FALSE(topPath.isEmpty());

    // The new content adds zz-new.md under /p. The view must show the same row at the same offset,
    // keep the selection and keep f07 open.
    view.setContent(bigTree(QStringLiteral("/p/zz-new.md")), std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    const QModelIndex topAfter = view.treeView()->indexAt(QPoint(1, 1));
    EXPECT_EQ(view.model()->path(topAfter), topPath);
    EXPECT_EQ(view.treeView()->visualRect(topAfter).top(), topOffset);
    const QModelIndexList selection = view.treeView()->selectionModel()->selectedRows();
    ASSERT_EQ(selection.size(), 1);
    EXPECT_EQ(view.model()->path(selection.front()), selected);
    EXPECT_TRUE(view.treeView()->isExpanded(view.model()->indexForPath(QStringLiteral("/p/f07"))));
    EXPECT_TRUE(reported.empty()); // the host's selection is never echoed back

    // The user picks a row: reported once.
    view.treeView()->selectionModel()->setCurrentIndex(view.model()->indexForPath(QStringLiteral("/p/f05")),
                                                        QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(reported, (std::vector<std::optional<QString>>{QStringLiteral("/p/f05")}));
}

TEST_F(FileTreeViewTest, WhatStandsInPlaceOfTheTree)
{
    FileTreeView view(store);
    const auto missing = FileDocumentModel::fromURL(QUrl::fromLocalFile(QStringLiteral("/p/gone.md")));
    const QList<FileTreeNodeModel> tree{root({file(QStringLiteral("/p/a.md"))})};
    // Each case sets roots, a missing file and a scan error, then reads the view's state. "access
    // denied" shows only with no roots and no missing file. A missing file alone makes a tree, and
    // a tree with an error shows with a warning.
    const struct {
        QList<FileTreeNodeModel> roots;
        std::optional<FileDocumentModel> missing;
        std::optional<ScanError> error;
        const char* state;
        bool warning;
    } cases[] = {
        {{}, std::nullopt, ScanError::accessDenied, "access denied", false},
        {{}, missing, ScanError::accessDenied, "tree", false},
        {tree, std::nullopt, ScanError::accessDenied, "tree", true},
        {{}, std::nullopt, std::nullopt, "empty", false},
        {tree, std::nullopt, std::nullopt, "tree", false},
    };
    for (const auto& c : cases) {
        view.setContent(c.roots, c.missing, c.error);
        EXPECT_EQ(view.state(), QString::fromLatin1(c.state));
        EXPECT_EQ(view.showsWarning(), c.warning) << c.state;
        // The missing row is named by the file's name alone.
        EXPECT_EQ(view.missingFileRow(), c.missing ? std::optional(QStringLiteral("gone.md")) : std::nullopt);
    }
}

TEST_F(FileTreeViewTest, DeletionAsksFirstAndOnlyDeleteGoesAhead)
{
    FileTreeView view(store);
    std::vector<FileDocumentModel> deleted;
    QObject::connect(&view, &FileTreeView::deleteRequested, [&](const FileDocumentModel& f) { deleted.push_back(f); });
    // The name holds markup characters, so the alert must show them as plain text.
    const auto target = FileDocumentModel::fromURL(QUrl::fromLocalFile(QStringLiteral("/p/docs/<b>bold<i>.md")));
    // First Cancel, then Delete. Both rounds open the alert and hold the pending file until a
    // button is clicked.
    for (const bool confirm : {false, true}) {
        view.requestDeletion(target);
        QMessageBox* alert = view.deletionAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QStringLiteral("Move to Trash?"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("This will move \"<b>bold<i>.md\" to the Trash."));
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        ASSERT_TRUE(alert->defaultButton());
        EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Cancel")); // Return keeps the file
        ASSERT_EQ(view.pendingDeletion(), target);
        QAbstractButton* button = nullptr;
        for (QAbstractButton* candidate : alert->buttons())
            if (candidate->text() == (confirm ? QStringLiteral("Delete") : QStringLiteral("Cancel")))
                button = candidate;
        ASSERT_TRUE(button);
        button->click();
        // Either button ends the pending deletion; only Delete emits deleteRequested.
        EXPECT_FALSE(view.pendingDeletion());
        EXPECT_EQ(deleted.size(), confirm ? 1u : 0u);
    }
    EXPECT_EQ(deleted.front(), target);
    // The one file reported is the one asked about, with "docs" as its folderName.
    EXPECT_EQ(deleted.front().folderName, QStringLiteral("docs"));
}

TEST_F(FileTreeViewTest, OnlyFileRowsOfferDeleteAndARightClickSelectsNothing)
{
    FileTreeView view(store);
    showDocs(view);
    std::vector<std::optional<QString>> reported;
    QObject::connect(&view, &FileTreeView::selectedNodeIDChanged, [&](const auto& id) { reported.push_back(id); });
    QWidget* viewport = view.treeView()->viewport();
    // A right click as the window delivers it: the press and release, then the menu's event.
    const auto rightClick = [&](const QString& path) -> QMenu* {
        // The click goes to the centre of the row. The menu, if any, is the visible QMenu among
        // the view's children.
        const QPoint at = view.treeView()->visualRect(view.model()->indexForPath(path)).center();
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        for (QMenu* menu : view.findChildren<QMenu*>())
            if (menu->isVisible())
                return menu;
        return nullptr;
    };

    // A folder row opens no menu.
    EXPECT_FALSE(rightClick(QStringLiteral("/p/docs")));
    QMenu* menu = rightClick(QStringLiteral("/p/docs/guide.md"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Delete"));
    menu->actions().front()->trigger();
    menu->close();
    ASSERT_TRUE(view.pendingDeletion());
    EXPECT_EQ(view.pendingDeletion()->id, QStringLiteral("/p/docs/guide.md"));
    EXPECT_EQ(view.pendingDeletion()->folderName, QStringLiteral("docs"));
    // Rejecting the alert ends the deletion with nothing deleted. The right clicks must have left
    // the selection empty and reported nothing.
    view.deletionAlert()->reject();
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(view.treeView()->selectionModel()->selectedRows().isEmpty());

    // The left button still selects.
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      view.treeView()->visualRect(view.model()->indexForPath(QStringLiteral("/p/docs/guide.md"))).center());
    EXPECT_EQ(reported, (std::vector<std::optional<QString>>{QStringLiteral("/p/docs/guide.md")}));
}

TEST_F(FileTreeViewTest, TheKeyboardReachesTheRowsDeleteAndItsMenu)
{
    FileTreeView view(store);
    showDocs(view);
    std::vector<FileDocumentModel> deleted;
    QObject::connect(&view, &FileTreeView::deleteRequested, [&](const FileDocumentModel& f) { deleted.push_back(f); });
    QTreeView* tree = view.treeView();
    const auto openMenus = [&] {
        int open = 0;
        for (QMenu* menu : view.findChildren<QMenu*>())
            open += menu->isVisible();
        return open;
    };
    // What the alert says and offers, and what its "Delete" hands on.
    const auto confirm = [&]() -> std::pair<QStringList, std::optional<FileDocumentModel>> {
        // No visible alert gives an empty pair. Otherwise the list holds the question, the detail,
        // the default button's text and then every button's text. Delete is clicked, and the file
        // it hands on is returned, or nothing.
        QMessageBox* alert = view.deletionAlert();
        if (!alert || !alert->isVisible())
            return {};
        QStringList shown{alert->text(), alert->informativeText(), alert->defaultButton()->text()};
        QAbstractButton* remove = nullptr;
        for (QAbstractButton* button : alert->buttons()) {
            shown << button->text();
            if (button->text() == QStringLiteral("Delete"))
                remove = button;
        }
        const std::size_t before = deleted.size();
        remove->click();
        return {shown, deleted.size() > before ? std::optional(deleted.back()) : std::nullopt};
    };

    // A folder has no Delete and no menu.
    view.setSelectedNodeID(QStringLiteral("/p/docs"));
    // With a folder selected, neither Delete nor Menu does anything.
    QTest::keyClick(tree, Qt::Key_Delete);
    QTest::keyClick(tree, Qt::Key_Menu);
    EXPECT_FALSE(view.pendingDeletion());
    EXPECT_EQ(openMenus(), 0);

    // On a file, the Delete key asks exactly what the menu's "Delete" asks, with the same result.
    view.setSelectedNodeID(QStringLiteral("/p/docs/guide.md"));
    QTest::keyClick(tree, Qt::Key_Delete);
    const auto byKey = confirm();
    ASSERT_TRUE(byKey.second);
    EXPECT_EQ(byKey.first, (QStringList{"Move to Trash?", "This will move \"guide.md\" to the Trash.", "Cancel",
                                        "Cancel", "Delete"}));
    EXPECT_EQ(byKey.second->id, QStringLiteral("/p/docs/guide.md"));
    EXPECT_EQ(byKey.second->folderName, QStringLiteral("docs"));
    QTest::keyClick(tree, Qt::Key_Delete, Qt::ShiftModifier); // no other Delete than the plain one
    EXPECT_FALSE(view.pendingDeletion());

    // The Menu key and Shift+F10 open the row's menu under it, "Delete" ready for Return. The
    // Menu key that also comes as a request for a menu opens one menu.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool asMenuRequestToo;
    } menuKeys[] = {{Qt::Key_Menu, Qt::NoModifier, false}, {Qt::Key_F10, Qt::ShiftModifier, false},
                    {Qt::Key_Menu, Qt::NoModifier, true}};
    // The menu opens three ways: the Menu key, Shift+F10, and the Menu key followed by a keyboard
    // context-menu request. The last must still open only one menu.
    for (const auto& menuKey : menuKeys) {
        QTest::keyClick(tree, menuKey.key, menuKey.modifiers);
        if (menuKey.asMenuRequestToo) {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1), tree->mapToGlobal(QPoint(1, 1)));
            QApplication::sendEvent(tree, &request);
        }
        ASSERT_EQ(openMenus(), 1);
        QMenu* menu = view.rowMenu();
        ASSERT_TRUE(menu);
        const QRect row = tree->visualRect(tree->currentIndex());
        // The menu's corner must fall within the current row or within one row height below it,
        // with one pixel to spare.
        EXPECT_TRUE(QRect(tree->viewport()->mapToGlobal(row.topLeft()), row.size()).adjusted(0, 0, 0, row.height() + 1)
                        .contains(menu->pos()));
        ASSERT_EQ(menu->actions().size(), 1);
        // Delete is the active action, so Return would pick it.
        EXPECT_EQ(menu->activeAction(), menu->actions().front());
        menu->activeAction()->trigger();
        menu->close();
        // The alert the menu opens must say and hand on the same as the one the Delete key opened.
        EXPECT_EQ(confirm(), byKey);
    }
    // One deletion comes from the Delete key and one from each of the three menus.
    EXPECT_EQ(deleted.size(), 4u);
}

} // namespace

// A row whose name is too long for it shows the name cut in its middle, and the whole name, as it
// is written, as its tooltip on hover; a row whose name fits shows none.
TEST_F(FileTreeViewTest, ARowWhoseNameIsCutShowsItWholeOnHover)
{
    // The names are one too long for a view 220 pixels wide, one full of markup and entities, one
    // short one, and a long folder name.
    const QString commands = QStringLiteral("/p/docs/content/commands");
    const QString longName = QStringLiteral("npm-install-ci-test-with-a-long-name.md");
    const QString markup = QStringLiteral("<b>not bold<b> & &amp; <img src=x> markup in a name.md");
    const QString longFolder = QStringLiteral("a-folder-whose-name-is-far-too-long-for-the-sidebar");
    // Every folder on the way to the commands folder is stored as open, so its rows are visible.
    store.setExpandedPaths({QStringLiteral("/p"), QStringLiteral("/p/docs"), QStringLiteral("/p/docs/content"), commands});
    FileTreeView view(store);
    view.resize(220, 400);
    view.show();
    view.setContent({root({folder(QStringLiteral("/p/docs"),
                                  {folder(QStringLiteral("/p/docs/content"),
                                          {folder(commands, {file(commands + u'/' + longName), file(commands + u'/' + markup),
                                                             file(commands + QStringLiteral("/npm.md"))}),
                                           folder(QStringLiteral("/p/docs/content/") + longFolder, {})})})})},
                    std::nullopt, std::nullopt);
    QTreeView* tree = view.treeView();
    // The tooltip a hover over the row of a path shows, as the reader sees it; empty for none (the
    // hover is not taken, and a tooltip still shown goes).
    const auto tooltipOver = [&](const QString& path) {
        // The row must be visible for visualRect to be valid.
        const QRect row = tree->visualRect(view.model()->indexForPath(path));
        EXPECT_TRUE(row.isValid()) << path.toStdString();
        // The hover is a ToolTip help event at the row's centre, sent to the viewport.
        QHelpEvent hover(QEvent::ToolTip, row.center(), tree->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(tree->viewport(), &hover);
        // If the view did not accept the event, the row has no tooltip.
        if (!hover.isAccepted())
            return QString();
        EXPECT_TRUE(QToolTip::isVisible());
        // The tooltip label must be shorter than two text lines, so the whole name sits on one
        // line.
        for (const QWidget* tip : QApplication::topLevelWidgets()) {
            if (tip->objectName() == QLatin1String("qtooltip_label") && tip->isVisible())
                EXPECT_LT(tip->height(), 2 * tip->fontMetrics().height()) << "on one line";
        }
        // The tooltip text is read as rich text and turned into plain text, so markup in a name
        // only survives if the view escaped it.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        return shown.toPlainText();
    };
    // Long file and folder names get the whole name as their tooltip, while the short name and
    // /p/docs get none. A short row hovered after a long one must show nothing.
    const struct {
        QString path;
        QString tooltip;
    } cases[] = {
        {commands + u'/' + longName, longName},
        {commands + QStringLiteral("/npm.md"), {}},
        {commands + u'/' + markup, markup},
        {QStringLiteral("/p/docs"), {}},
        {QStringLiteral("/p/docs/content/") + longFolder, longFolder},
        {commands + QStringLiteral("/npm.md"), {}}, // after a row that had one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(tooltipOver(c.path), c.tooltip);
    }
    // Hides the last tooltip so none stays shown after the test.
    QToolTip::hideText();
}
