// The tree of a watched project follows the disk, listing again what changed: whatever is done on
// the disk, the tree published once things have settled is the one a new scan gives.

#include "core/AppViewModel.h"
#include "core/DefaultsKeys.h"
#include "core/FileTreeScannerService.h"

#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <random>

#include <sys/stat.h>

using namespace quillora;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// A project beside a folder outside it, and the model's listings counted.
struct WatchedProject {
    // Only the three paths and the defaults are set here; this constructor creates neither the
    // project folder nor the outside folder on disk.
    WatchedProject()
    {
        root = dir.filePath(QStringLiteral("project"));
        outside = dir.filePath(QStringLiteral("outside"));
        defaults = std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    }
    // The body runs before the members are destroyed, so any task left in the global pool finishes
    // before the temporary directory, the defaults and the counters go away. The listing lambdas
    // capture this, so such a task could still reach them.
    ~WatchedProject() { QThreadPool::globalInstance()->waitForDone(); }

    // The standard services, the listings counted.
    AppViewModelServices services()
    {
        AppViewModelServices services = AppViewModelServices::standard();
        services.defaults = defaults;
        // Both lambdas capture this, so the services must not outlive the WatchedProject. Each
        // call counts itself and then delegates to a fresh scanner. The counters are atomic
        // because the model may call these from another thread.
        services.listFolder = [this](const QUrl& folder, bool hidden, std::stop_token stop) {
            ++wholeListings;
            return FileTreeScannerService().scan(folder, hidden, std::move(stop));
        };
        // Relistings are counted apart from whole listings, so a test can tell a listing of only
        // the changed paths from a listing of the whole project.
        services.relistFolder = [this](const QUrl& folder, bool hidden, const FileTreeScannerService::Result& previous,
                                       const QStringList& changed, std::stop_token stop) {
            ++relistings;
            return FileTreeScannerService().rescan(folder, hidden, previous, changed, std::move(stop));
        };
        return services;
    }

    // Whether the model shows, all done, what a scan of the project gives now.
    bool showsAScan(const AppViewModel& model) const
    {
        // A model that is still scanning may yet publish another tree, so it does not count as
        // settled.
        if (model.isScanning())
            return false;
        // The reference scan uses the model's own hidden-entries setting, so both sides list the
        // same kinds of entries.
        const auto scanned = FileTreeScannerService().scan(QUrl::fromLocalFile(root), model.showsHiddenFilesInTree());
        const FileTreeNodeList& nodes = model.fileTreeNodes();
        // The model must publish a single root node whose children equal the fresh scan's nodes.
        // It must also report an error exactly when the scan found something it could not read.
        return nodes.size() == 1 && nodes.first().children == scanned.nodes
            && model.scanError().has_value() == !scanned.allReadable;
    }

    QTemporaryDir dir;
    QString root;
    QString outside;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::atomic<int> wholeListings = 0;
    std::atomic<int> relistings = 0;
};

// Random operations of the kinds a build, a checkout or a user make, on a project and a folder
// beside it.
class DiskChanges {
public:
    DiskChanges(const QString& root, const QString& outside, unsigned seed) : root_(root), outside_(outside), random_(seed) {}

    void any()
    {
        // Each of the twelve operations is equally likely. An operation that finds nothing to act
        // on, such as no file or no folder, does nothing.
        switch (pick(12)) {
        case 0: writeFile(folderIn(root_) + u'/' + name() + QStringLiteral(".md"), "# made\n"); break;
        case 1: append(); break;
        case 2: remove(pickOf(files())); break;
        case 3: rename(pickOf(files()), folderIn(root_) + u'/' + name() + QStringLiteral(".txt")); break;
        case 4: makeFolder(folderIn(root_)); break;
        case 5: removeFolder(); break;
        // Case 6 moves a project folder outside and case 7 moves an outside folder in, so a whole
        // subtree vanishes or appears in one step.
        case 6: rename(pickOf(folders(root_, false)), outside_ + u'/' + name()); break;
        case 7: rename(pickOf(folders(outside_, false)), folderIn(root_) + u'/' + name()); break;
        // The new link may point outside, back into the project, at a file, or at a path that does
        // not exist.
        case 8: QFile::link(linkTarget(), folderIn(root_) + u'/' + name()); break;
        case 9: repoint(); break;
        case 10: toggleReadable(); break;
        case 11: makeFolder(outside_); break;
        }
    }

    // Everything readable again, so that the folders can be removed.
    void restorePermissions()
    {
        // The top folders are included. Every folder gets 0755 again, so folders closed by
        // toggleReadable can be removed with the temporary directory.
        for (const QString& folder : folders(root_, true) + folders(outside_, true))
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    }

private:
    // The range is inclusive, from 0 to count - 1, so count must be at least 1.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    // It returns an empty string for an empty list, and every caller checks for that before
    // acting.
    QString pickOf(const QStringList& paths) { return paths.isEmpty() ? QString() : paths.at(pick(int(paths.size()))); }

    // Hidden now and then, in either case.
    QString name()
    {
        // The stems mix letter case, a leading dot, a non-ASCII letter and node_modules. The
        // appended digit runs only from 0 to 3, for example "Beta2", so names often repeat and may
        // clash with entries already there.
        static const QStringList stems{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma"),
                                       QStringLiteral(".hidden"), QStringLiteral("Ärger"), QStringLiteral("node_modules")};
        return pickOf(stems) + QString::number(pick(4));
    }

    // Real folders at or below `at`, links not followed.
    QStringList folders(const QString& at, bool withTop)
    {
        QStringList found;
        if (withTop)
            found << at;
        // With NoSymLinks, links are not walked, so loops through links cannot make the walk
        // recurse. With Hidden, dot folders become targets too.
        QDirIterator it(at, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // Because the top folder is included, a new entry may land directly in `at`.
    QString folderIn(const QString& at) { return pickOf(folders(at, true)); }

    QStringList files()
    {
        QStringList found;
        QDirIterator it(root_, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    QStringList links()
    {
        QStringList found;
        // Symlinks are not skipped here, and QDir::System also yields dangling links. So links
        // whose target is gone can still be found and re-pointed.
        QDirIterator it(root_, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).isSymLink())
                found << path;
        }
        return found;
    }

    // A folder outside, a folder of the project itself, a file, or nothing.
    QString linkTarget()
    {
        switch (pick(4)) {
        case 0: return folderIn(outside_);
        case 1: return folderIn(root_);
        case 2: return pickOf(files());
        default: return outside_ + QStringLiteral("/nowhere");
        }
    }

    void append()
    {
        const QString path = pickOf(files());
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::Append))
            file.write("more\n");
    }

    void remove(const QString& path)
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }

    void makeFolder(const QString& at)
    {
        // Two names deep, so a nested pair of folders and a file inside them appear in a single
        // step. mkpath accepts folders that already exist.
        const QString folder = at + u'/' + name() + u'/' + name();
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/inside.txt"), "x");
    }

    void removeFolder()
    {
        // The top folder is excluded, so the project root itself is never removed.
        const QStringList all = folders(root_, false);
        if (!all.isEmpty())
            QDir(pickOf(all)).removeRecursively();
    }

    void rename(const QString& from, const QString& to)
    {
        // Moving a folder into itself is skipped. The result of ::rename is ignored, so a failure
        // such as a clash with a non-empty folder leaves the disk unchanged.
        if (!from.isEmpty() && !to.startsWith(from + u'/'))
            ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    }

    void repoint()
    {
        const QString link = pickOf(links());
        if (!link.isEmpty())
            testsupport::repointLink(link, linkTarget());
    }

    void toggleReadable()
    {
        const QString folder = pickOf(folders(root_, false));
        struct stat info {};
        if (!folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &info) == 0)
            ::chmod(QFile::encodeName(folder).constData(), (info.st_mode & 0777) == 0 ? 0755 : 0);
    }

    QString root_;
    QString outside_;
    std::mt19937 random_;
};

TEST(TreeFollowsDisk, AfterRandomChangesTheTreeIsAScanOfTheDisk)
{
    // Four runs in all: two hidden-entry settings times two seeds, each with its own temporary
    // project and model.
    for (const bool showsHidden : {false, true}) {
        for (const unsigned seed : {7u, 2026u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (showsHidden ? ", hidden entries shown" : ""));
            WatchedProject project;
            writeFile(project.root + QStringLiteral("/src/main.md"), "# main\n");
            writeFile(project.root + QStringLiteral("/docs/guide/intro.md"), "# intro\n");
            writeFile(project.root + QStringLiteral("/.git/HEAD"), "ref\n");
            writeFile(project.outside + QStringLiteral("/lib/index.txt"), "lib\n");
            // The setting is written before the model is built, and the next assertion checks that
            // the model picked it up.
            project.defaults->setBoolean(QString::fromLatin1(defaults_keys::showHiddenFilesInTree), showsHidden);
            AppViewModel model(project.services());
            ASSERT_EQ(model.showsHiddenFilesInTree(), showsHidden);
            model.openFolder(QUrl::fromLocalFile(project.root), true);
            ASSERT_TRUE(waitUntil([&] { return project.showsAScan(model); }, 20000));

            DiskChanges changes(project.root, project.outside, seed);
            // A second generator, seeded the same way, picks one to three changes per step. This
            // lets several changes pile up before the tree is checked.
            std::mt19937 burst(seed);
            for (int step = 0; step < 30; ++step) {
                for (int i = std::uniform_int_distribution<int>(1, 3)(burst); i > 0; --i)
                    changes.any();
                // After every burst, the tree must match a fresh scan again within 20 seconds.
                ASSERT_TRUE(waitUntil([&] { return project.showsAScan(model); }, 20000)) << "after step " << step;
            }
            // Lists again what changed: the project was listed whole only when opened.
            EXPECT_EQ(project.wholeListings, 1);
            EXPECT_GT(project.relistings, 0);
            // Permissions are restored in each run, because the project's temporary directory is
            // removed at the end of the loop body.
            changes.restorePermissions();
        }
    }
}

// Lost events name nothing: the whole project is listed again.
TEST(TreeFollowsDisk, LostEventsListTheWholeProject)
{
    WatchedProject project;
    writeFile(project.root + QStringLiteral("/src/main.md"), "# main\n");
    AppViewModelServices services = project.services();
    std::function<void(const FolderChange&)> reportChange;
    // The watcher only keeps the callback, so the test reports changes itself and nothing seen on
    // the disk reaches the model.
    services.watchFolder = [&](const QUrl&, bool, std::function<void(const FolderChange&)> onChange) {
        reportChange = std::move(onChange);
        return true;
    };
    AppViewModel model(std::move(services));
    model.openFolder(QUrl::fromLocalFile(project.root), true);
    ASSERT_TRUE(waitUntil([&] { return project.showsAScan(model); }));
    ASSERT_TRUE(reportChange);

    writeFile(project.root + QStringLiteral("/src/named.md"), "");
    // A change that names its path and has the flag false leads to one relisting and no whole
    // listing.
    reportChange({{project.root + QStringLiteral("/src/named.md")}, false});
    ASSERT_TRUE(waitUntil([&] { return project.relistings == 1 && project.showsAScan(model); }));
    EXPECT_EQ(project.wholeListings, 1);

    writeFile(project.root + QStringLiteral("/src/unnamed.md"), "");
    writeFile(project.root + QStringLiteral("/new/also-unnamed.md"), "");
    // An empty list with the flag true makes the model list the whole project. wholeListings goes
    // from 1 to 2, while relistings stays at 1.
    reportChange({{}, true});
    ASSERT_TRUE(waitUntil([&] { return project.wholeListings == 2 && project.showsAScan(model); }));
    EXPECT_EQ(project.relistings, 1);

    // And the next named change is listed alone again.
    writeFile(project.root + QStringLiteral("/new/named-again.md"), "");
    // After the whole listing, a named change is relisted again: relistings becomes 2 and
    // wholeListings stays at 2.
    reportChange({{project.root + QStringLiteral("/new/named-again.md")}, false});
    ASSERT_TRUE(waitUntil([&] { return project.relistings == 2 && project.showsAScan(model); }));
    EXPECT_EQ(project.wholeListings, 2);
}

} // namespace
