/*
 * Tests AppViewModel against fakes: a temporary project on disk, a defaults file inside the
 * temporary folder, access scopes that can be refused, a scripted disk whose listings can be held
 * on worker threads, and recorded watch, trash and picker calls. Each test builds the model
 * through the Harness, drives it through its public calls, and waits on the event loop for scans
 * before checking the tree, the selection, the stored defaults and the calls made. The harness
 * installs its scopes as the shared instance and restores the previous one once the model is gone
 * and held listings are released.
 */
#include "core/AppViewModel.h"
#include "core/DefaultsKeys.h"
#include "core/LogStore.h"

#include <platform/SecurityScopedResources.h>
#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <sys/stat.h>

// gtest uses these overloads to print QString and QUrl values readably in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

using namespace quillora;
using testsupport::waitUntil;
using testsupport::writeFile;
using Clock = std::chrono::steady_clock;
using Listing = FileTreeScannerService::Result;

namespace {

// The keys the model stores under, so tests can check what it remembered or forgot.
const QString dirKey = QString::fromLatin1(defaults_keys::lastSelectedDirectory);
const QString dirBookmarkKey = QString::fromLatin1(defaults_keys::lastSelectedDirectoryBookmark);
const QString fileKey = QString::fromLatin1(defaults_keys::lastSelectedFile);
const QString fileBookmarkKey = QString::fromLatin1(defaults_keys::lastSelectedFileBookmark);
const QString expandedKey = QString::fromLatin1(defaults_keys::expandedPaths);
const QString hiddenKey = QString::fromLatin1(defaults_keys::showHiddenFilesInTree);

// Access scopes that can be refused; records every start and stop in order.
struct ScriptedScopes : platform::SecurityScopedResources {
    // When set, every startAccessing call fails, which drives the model's scope error message.
    bool refuse = false;
    QStringList calls;
    bool startAccessing(const QString& path) override
    {
        calls << QStringLiteral("start ") + path;
        return !refuse;
    }
    void stopAccessing(const QString& path) override { calls << QStringLiteral("stop ") + path; }
};

// Listings scripted per folder. A held folder's listing waits until it is released or its scan
// is stopped, so that a test can finish another scan first. Called on worker threads.
struct ScriptedDisk {
    std::mutex mutex;
    std::condition_variable_any released;
    std::map<QString, Listing> listings;
    QSet<QString> held;
    // A held listing that ignores a stop models one that returns after the stop was requested.
    bool ignoresStop = false;
    struct Call {
        QString folder;
        bool showsHidden;
        Clock::time_point at;
        // Kept so a test can check afterwards whether the model requested a stop for that scan.
        std::stop_token stop;
    };
    std::vector<Call> calls;

    // The listing is taken when the call starts, as a real scan reads the disk of that moment.
    Listing list(const QUrl& folder, bool showsHidden, std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        calls.push_back({folder.toLocalFile(), showsHidden, Clock::now(), stop});
        const auto it = listings.find(folder.toLocalFile());
        // A folder with no scripted listing lists as a default-constructed result.
        Listing listing = it == listings.end() ? Listing{} : it->second;
        // The wait gives up when a stop is requested while the folder is held, and a result of
        // empty nodes with two true flags is returned. With ignoresStop a default stop token,
        // which can never be stopped, is passed, so only release ends the wait.
        if (!released.wait(lock, ignoresStop ? std::stop_token() : stop,
                            [&] { return !held.contains(folder.toLocalFile()); }))
            return {{}, true, true};
        return listing;
    }
    void set(const QString& folder, Listing listing)
    {
        std::lock_guard lock(mutex);
        listings[folder] = std::move(listing);
    }
    void hold(const QString& folder)
    {
        std::lock_guard lock(mutex);
        held.insert(folder);
    }
    void release(const QString& folder)
    {
        {
            std::lock_guard lock(mutex);
            held.remove(folder);
        }
        // Notified after the lock is dropped so woken waiters can take the mutex at once.
        released.notify_all();
    }
    size_t callCount()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    Call call(size_t index)
    {
        std::lock_guard lock(mutex);
        return calls.at(index);
    }
};

FileTreeNodeModel fileNode(const QString& root, const QString& relative)
{
    FileTreeNodeModel node;
    node.id = relative;
    node.url = QUrl::fromLocalFile(root + u'/' + relative);
    node.name = QFileInfo(relative).fileName();
    node.type = FileTreeNodeType::file;
    node.fileExtension = lowerCasedPathExtension(node.name);
    return node;
}

FileTreeNodeModel folderNode(const QString& root, const QString& relative, QList<FileTreeNodeModel> children)
{
    FileTreeNodeModel node;
    node.id = relative;
    node.url = QUrl::fromLocalFile(root + u'/' + relative);
    node.name = QFileInfo(relative).fileName();
    // Folder nodes leave fileExtension unset, unlike fileNode.
    node.type = FileTreeNodeType::directory;
    node.children = std::move(children);
    return node;
}

// A temporary project p with a.md and docs/b.md, its scripted listing, and the fakes the model
// talks to.
struct Harness {
    Harness()
    {
        // The shared scopes in place before this harness are kept for the destructor, so one
        // test's fakes never reach the next.
        previousScopes = platform::SecurityScopedResources::shared();
        platform::SecurityScopedResources::setShared(scopes);
        // The defaults file lives in the fresh temporary folder, so each harness starts with no
        // stored keys.
        defaults = std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        project = dir.filePath(QStringLiteral("p"));
        writeFile(project + QStringLiteral("/a.md"), "# text\n");
        writeFile(project + QStringLiteral("/docs/b.md"), "# text\n");
        // The listing mirrors the files just written; tests below script the second field false to
        // model a scan that met an unreadable folder, which the model reports as
        // ScanError::accessDenied.
        disk->set(project, {{fileNode(project, QStringLiteral("a.md")),
                             folderNode(project, QStringLiteral("docs"), {fileNode(project, QStringLiteral("docs/b.md"))})},
                            true});
    }
    // The defaults file as it stands on disk once every write so far is saved.
    QByteArray storedDefaults() const
    {
        // Flushing first makes every pending write reach the file before it is read.
        defaults->flush();
        QFile file(defaults->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ~Harness()
    {
        // The model goes first so it stops its scans and no callback of its reaches members
        // destroyed below.
        model.reset();
        // Let scans still listing finish before the disk they read goes away.
        for (const auto& folder : QSet<QString>(disk->held))
            disk->release(folder);
        // Waits for the pool's worker threads, where listings run, before restoring the scopes.
        QThreadPool::globalInstance()->waitForDone();
        platform::SecurityScopedResources::setShared(previousScopes);
    }

    AppViewModelServices services()
    {
        AppViewModelServices services;
        services.defaults = defaults;
        // The disk is captured through a copy of its shared pointer, so a listing still running on
        // a worker keeps it alive.
        services.listFolder = [disk = disk](const QUrl& folder, bool hidden, std::stop_token stop) {
            return disk->list(folder, hidden, std::move(stop));
        };
        // Records each watched folder and the hidden-files flag, and keeps the change callback so
        // a test can fire a change through onFolderChange.
        services.watchFolder = [this](const QUrl& folder, bool showsHidden, std::function<void(const FolderChange&)> onChange) {
            watchedFolders << folder.toLocalFile();
            watchShowsHidden = showsHidden;
            // Each fired change carries an empty FolderChange.
            onFolderChange = [onChange = std::move(onChange)] { onChange({}); };
            // Reports failure while watchFails is set, so a test can script a watch that could not
            // be made.
            return !watchFails;
        };
        // A scripted failure is returned without touching the file; otherwise the file is removed
        // directly, standing in for the trash.
        services.moveToTrash = [this](const QUrl& url) -> std::optional<platform::FileSystemError> {
            trashRequests << url.toLocalFile();
            if (trashFailure)
                return trashFailure;
            QFile::remove(url.toLocalFile());
            return std::nullopt;
        };
        services.pickDirectory = [this](std::function<void(std::optional<QUrl>)> completion) {
            // The completion is kept, not called, so the test decides when the picker closes and
            // with what result.
            pickerCompletion = std::move(completion);
        };
        return services;
    }

    AppViewModel& makeModel()
    {
        model = std::make_unique<AppViewModel>(services());
        return *model;
    }

    // A second project folder whose listing holds one file, x.txt.
    QString makeOtherFolder()
    {
        const QString other = dir.filePath(QStringLiteral("other"));
        QDir().mkpath(other);
        disk->set(other, {{fileNode(other, QStringLiteral("x.txt"))}, true});
        return other;
    }

    bool waitForScans(size_t count)
    {
        // Listings are counted when they start, so requiring count of them before checking
        // isScanning keeps the wait from passing before a requested rescan has begun.
        return waitUntil([&] { return disk->callCount() >= count && !model->isScanning(); });
    }

    // An empty relative path names the project folder itself.
    QString path(const QString& relative) const { return relative.isEmpty() ? project : project + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedScopes> scopes = std::make_shared<ScriptedScopes>();
    std::shared_ptr<platform::SecurityScopedResources> previousScopes;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<ScriptedDisk> disk = std::make_shared<ScriptedDisk>();
    QString project;
    QStringList watchedFolders;
    bool watchShowsHidden = false;
    bool watchFails = false; // no watch can be made (no inotify instance left, say)
    std::function<void()> onFolderChange;
    std::function<void(std::optional<QUrl>)> pickerCompletion;
    QStringList trashRequests;
    std::optional<platform::FileSystemError> trashFailure;
    std::unique_ptr<AppViewModel> model;
};

// Each TEST_F gets a fresh Harness: a new temporary project, defaults file and set of fakes.
class AppViewModelTest : public ::testing::Test, public Harness {};

// --- Restore at start-up --------------------------------------------------------------------

TEST_F(AppViewModelTest, NothingRememberedStartsEmptyWithoutScanOrWatcher)
{
    // Stored settings are read at construction and override the getters' own values: terminal off,
    // hidden files on.
    defaults->setBoolean(QString::fromLatin1(defaults_keys::showTerminal), false);
    defaults->setBoolean(hiddenKey, true);
    auto& vm = makeModel();
    EXPECT_FALSE(vm.showsTerminal());
    EXPECT_TRUE(vm.showsHiddenFilesInTree());
    EXPECT_TRUE(vm.selectedFolderURL().isEmpty());
    EXPECT_FALSE(vm.selectedFile());
    EXPECT_TRUE(vm.selectedDirectoryURL().isEmpty());
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::available);
    EXPECT_TRUE(vm.fileTreeNodes().isEmpty());
    EXPECT_FALSE(vm.securityScopeErrorMessage());
    // Gives any queued scan time to start before checking that none did.
    testsupport::spin(50);
    EXPECT_EQ(disk->callCount(), 0u);
    EXPECT_TRUE(watchedFolders.isEmpty());
    // With no folder open, no expanded paths are written.
    EXPECT_FALSE(defaults->contains(expandedKey));
}

// Each case stores keys in a fresh Harness, builds the model, and checks what it opened and
// selected and which keys survived. A remembered file directly in the folder is selected; one
// deeper leaves the folder's root selected instead; a file with no usable folder opens its parent.
TEST_F(AppViewModelTest, RestoreTable)
{
    struct Case {
        const char* name;
        std::function<void(Harness&)> remember;
        QString folder;          // expected project folder, relative to the temporary folder
        QString selectedFile;    // expected selected file, relative to it ("" = none)
        QString selectedDir;     // expected selected directory, relative to it ("" = none)
        bool folderKeysAfter;    // folder keys still stored
        bool fileKeysAfter;      // file keys still stored
    };
    // Saves the project folder with both its path and bookmark keys.
    const auto saveFolder = [](Harness& t) { DirectoryStore(t.defaults).save(t.url({})); };
    const std::vector<Case> cases = {
        {"bookmark, file in the folder",
         [&](Harness& t) {
             saveFolder(t);
             FileStore(t.defaults).save(t.url(QStringLiteral("a.md")));
         },
         "p", "p/a.md", "", true, true},
        {"bookmark, file in a subfolder",
         [&](Harness& t) {
             saveFolder(t);
             FileStore(t.defaults).save(t.url(QStringLiteral("docs/b.md")));
         },
         "p", "", "p", true, true},
        {"stale bookmark",
         [&](Harness& t) {
             saveFolder(t);
             // Replace the folder by another one at the same path: the bookmark is stale.
             QDir().rename(t.project, t.project + QStringLiteral("-old"));
             writeFile(t.path(QStringLiteral("a.md")), "# text\n");
             QDir(t.project + QStringLiteral("-old")).removeRecursively();
         },
         "p", "", "p", true, false},
        {"path only",
         [](Harness& t) { t.defaults->setString(dirKey, t.project); },
         "p", "", "p", true, false},
        {"file only",
         [](Harness& t) { FileStore(t.defaults).save(t.url(QStringLiteral("docs/b.md"))); },
         "p/docs", "p/docs/b.md", "", true, true},
        {"folder gone, file remembered",
         [&](Harness& t) {
             DirectoryStore(t.defaults).save(QUrl::fromLocalFile(t.dir.filePath(QStringLiteral("gone"))));
             // The path key is written again after the save, so both keys name the gone folder and
             // the folder must come from the remembered file.
             t.defaults->setString(dirKey, t.dir.filePath(QStringLiteral("gone")));
             FileStore(t.defaults).save(t.url(QStringLiteral("a.md")));
         },
         "p", "p/a.md", "", true, true},
        {"remembered file deleted since",
         [&](Harness& t) {
             saveFolder(t);
             FileStore(t.defaults).save(t.url(QStringLiteral("a.md")));
             // The deleted file fails FileStore's check, so its keys are cleared at restore.
             QFile::remove(t.path(QStringLiteral("a.md")));
         },
         "p", "", "p", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate harness per case, so cases share no defaults or folders; the fixture's own
        // harness goes unused.
        Harness t;
        c.remember(t);
        // Snapshot of the folder bookmark before restore, so the stale case can check that
        // restoring rewrote it.
        const auto staleBookmark = t.defaults->data(dirBookmarkKey);
        auto& vm = t.makeModel();
        const auto in = [&](const QString& relative) { return QUrl::fromLocalFile(t.dir.filePath(relative)); };
        EXPECT_EQ(vm.selectedFolderURL(), in(c.folder));
        EXPECT_EQ(vm.selectedFile() ? vm.selectedFile()->url : QUrl(), c.selectedFile.isEmpty() ? QUrl() : in(c.selectedFile));
        EXPECT_EQ(vm.selectedDirectoryURL(), c.selectedDir.isEmpty() ? QUrl() : in(c.selectedDir));
        EXPECT_EQ(vm.fileAvailability(), FileAvailability::available);
        EXPECT_EQ(t.defaults->contains(dirKey), c.folderKeysAfter);
        EXPECT_EQ(t.defaults->contains(fileKey), c.fileKeysAfter);
        // The opened folder always starts expanded.
        EXPECT_TRUE(vm.expansionStore().expandedPaths().contains(in(c.folder).toLocalFile()));
        // Exactly one watch, on the opened folder.
        EXPECT_EQ(t.watchedFolders, QStringList{in(c.folder).toLocalFile()});
        EXPECT_FALSE(vm.securityScopeErrorMessage());
        EXPECT_TRUE(t.waitForScans(1));
        ASSERT_EQ(vm.fileTreeNodes().size(), 1);
        EXPECT_EQ(vm.fileTreeNodes().first().id, in(c.folder).toLocalFile());
        // The rewritten bookmark differs from the stale one saved before the folder was replaced.
        if (QString(c.name) == QStringLiteral("stale bookmark")) {
            EXPECT_NE(t.defaults->data(dirBookmarkKey), staleBookmark);
        }
        // A folder remembered by path alone is restored without a bookmark being made for it.
        if (QString(c.name) == QStringLiteral("path only")) {
            EXPECT_FALSE(t.defaults->contains(dirBookmarkKey));
        }
    }
}

// The restored project named again as the argument (or dropped, or chosen again) is followed by
// the one watch it has: a second watch of it would take its watches twice for a while.
TEST_F(AppViewModelTest, TheProjectOpenedAgainKeepsItsOneWatch)
{
    DirectoryStore(defaults).save(url({}));
    auto& vm = makeModel();
    // The same folder, by its URL or by a path with "docs/.." in it, gives no error and adds no
    // watch.
    EXPECT_EQ(vm.handleDroppedURL(url({})), std::nullopt);
    EXPECT_EQ(vm.handleDroppedURL(QUrl::fromLocalFile(project + QStringLiteral("/docs/../"))), std::nullopt);
    vm.openFolder(url({}), true);
    EXPECT_EQ(watchedFolders, QStringList{project});
    ASSERT_TRUE(onFolderChange);

    // Another folder, and back: a watch each time.
    vm.openFolder(QUrl::fromLocalFile(makeOtherFolder()), true);
    vm.openFolder(url({}), true);
    // Each switch to a different folder starts a new watch, returning to p included.
    EXPECT_EQ(watchedFolders, (QStringList{project, dir.filePath(QStringLiteral("other")), project}));

    // A watch that could not be made is tried again when the folder is opened again.
    watchedFolders.clear();
    vm.openFolder(QUrl::fromLocalFile(dir.filePath(QStringLiteral("other"))), true);
    // The watch of p fails here, so the next open of p tries again; the open after that adds
    // nothing, since p now has its watch.
    watchFails = true;
    vm.openFolder(url({}), true);
    watchFails = false;
    vm.openFolder(url({}), true);
    vm.openFolder(url({}), true);
    EXPECT_EQ(watchedFolders, (QStringList{dir.filePath(QStringLiteral("other")), project, project}));
}

TEST_F(AppViewModelTest, RememberedFIFOIsForgottenAndNeverOpened)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // A named pipe is neither a directory nor a regular file, so both stores' checks fail and both
    // keys are removed at restore.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    defaults->setString(dirKey, fifo);
    defaults->setString(fileKey, fifo);
    auto& vm = makeModel();
    EXPECT_TRUE(vm.selectedFolderURL().isEmpty());
    EXPECT_FALSE(vm.selectedFile());
    EXPECT_FALSE(defaults->contains(dirKey));
    EXPECT_FALSE(defaults->contains(fileKey));
    EXPECT_TRUE(watchedFolders.isEmpty());
}

TEST_F(AppViewModelTest, RefusedScopeShowsTheMessageAndTheFolderOpensAnyway)
{
    DirectoryStore(defaults).save(url({}));
    scopes->refuse = true;
    auto& vm = makeModel();
    // The scope failure is reported, yet the folder still opens and is scanned.
    EXPECT_EQ(vm.securityScopeErrorMessage(), QStringLiteral("Failed to activate folder access scope: ") + project);
    EXPECT_EQ(vm.selectedFolderURL(), url({}));
    EXPECT_TRUE(waitForScans(1));
    EXPECT_EQ(vm.fileTreeNodes().size(), 1);

    vm.selectNode(path(QStringLiteral("a.md")));
    EXPECT_EQ(vm.securityScopeErrorMessage(), QStringLiteral("Failed to activate file access scope: ") + path(QStringLiteral("a.md")));
    EXPECT_EQ(vm.selectedFile()->url, url(QStringLiteral("a.md")));

    scopes->refuse = false;
    vm.selectNode(path(QStringLiteral("docs/b.md")));
    EXPECT_FALSE(vm.securityScopeErrorMessage());

    // Each formatted line is cut after its first "] ", so only the level, source and message are
    // compared; the successful scope for docs/b.md adds no entry.
    QStringList logged;
    for (const auto& entry : LogStore::shared().entries())
        logged << LogStore::formatLine(entry).section(QStringLiteral("] "), 1);
    EXPECT_EQ(logged, (QStringList{QStringLiteral("[ERROR] [AppViewModel] Failed to activate folder security scope: ") + project,
                                   QStringLiteral("[ERROR] [AppViewModel] Failed to activate file security scope: ") + path(QStringLiteral("a.md"))}));
}

TEST_F(AppViewModelTest, ScopeSwitchStopsTheOldAccessBeforeStartingTheNewOne)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    vm.openFolder(url({}), true);
    // Reopening the same folder stops its scope before starting it again.
    EXPECT_EQ(scopes->calls, (QStringList{QStringLiteral("start ") + project, QStringLiteral("stop ") + project,
                                          QStringLiteral("start ") + project}));
    // Destroying the model stops the scope it last held.
    model.reset();
    EXPECT_EQ(scopes->calls.last(), QStringLiteral("stop ") + project);
}

// --- Scanning -------------------------------------------------------------------------------

TEST_F(AppViewModelTest, ScanOfAnEarlierFolderIsDropped)
{
    const QString other = makeOtherFolder();
    auto& vm = makeModel();
    int treeChanges = 0;
    QObject::connect(&vm, &AppViewModel::fileTreeNodesChanged, [&treeChanges] { ++treeChanges; });

    // The held listing of p ignores its stop and returns only at release, after the scan of other
    // has already published.
    disk->ignoresStop = true;
    disk->hold(project);
    vm.handleDroppedURL(url({}));
    ASSERT_TRUE(waitUntil([&] { return disk->callCount() == 1; }));
    vm.handleDroppedURL(QUrl::fromLocalFile(other));
    // The one tree change comes from the scan of other.
    ASSERT_TRUE(waitUntil([&] { return treeChanges == 1; }));
    disk->release(project);
    ASSERT_TRUE(waitUntil([&] { return !vm.isScanning(); }));
    // Time for the late result of p to arrive; it must be dropped rather than replace the tree.
    testsupport::spin(30);

    EXPECT_EQ(treeChanges, 1);
    ASSERT_EQ(vm.fileTreeNodes().size(), 1);
    EXPECT_EQ(vm.fileTreeNodes().first().id, other);
    EXPECT_EQ(vm.fileTreeNodes().first().children.first().name, QStringLiteral("x.txt"));
}

TEST_F(AppViewModelTest, CancelledScanOfTheSameFolderIsDropped)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));

    // Scan 2 lists the old state and is still running when scan 3 starts on the newer state.
    disk->ignoresStop = true;
    disk->hold(project);
    // Scan 2 is held on the old listing; the newer listing is set before scan 3 begins.
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitUntil([&] { return disk->callCount() == 2; }));
    disk->set(project, {{fileNode(project, QStringLiteral("newest.md"))}, true});
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitUntil([&] { return disk->callCount() == 3; }));
    // Starting scan 3 requested a stop for scan 2, but not for itself.
    EXPECT_TRUE(disk->call(1).stop.stop_requested());
    EXPECT_FALSE(disk->call(2).stop.stop_requested());
    int finished = 0;
    QObject::connect(&vm, &AppViewModel::scanFinished, [&finished] { ++finished; });
    disk->release(project);
    ASSERT_TRUE(waitUntil([&] { return !vm.isScanning(); }));
    testsupport::spin(30);
    // Only the newest scan publishes: one finish signal and a tree with newest.md alone.
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(vm.fileTreeNodes().first().children.size(), 1);
    EXPECT_EQ(vm.fileTreeNodes().first().children.first().name, QStringLiteral("newest.md"));
}

// A scan that can no longer publish is stopped, not left to list the whole tree: its thread is
// free again without its listing ever being released.
TEST_F(AppViewModelTest, OpeningAnotherFolderStopsTheRunningScan)
{
    const QString other = makeOtherFolder();
    auto& vm = makeModel();
    int treeChanges = 0;
    QObject::connect(&vm, &AppViewModel::fileTreeNodesChanged, [&treeChanges] { ++treeChanges; });

    // Held without ignoresStop, so the stop by itself ends the wait.
    disk->hold(project);
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitUntil([&] { return disk->callCount() == 1; }));
    EXPECT_FALSE(disk->call(0).stop.stop_requested());
    vm.openFolder(QUrl::fromLocalFile(other), true);
    // The stop is requested within openFolder, before it returns.
    EXPECT_TRUE(disk->call(0).stop.stop_requested());
    ASSERT_TRUE(waitUntil([&] { return disk->callCount() == 2 && !vm.isScanning(); }));
    EXPECT_FALSE(disk->call(1).stop.stop_requested());
    EXPECT_EQ(treeChanges, 1);
    ASSERT_EQ(vm.fileTreeNodes().size(), 1);
    EXPECT_EQ(vm.fileTreeNodes().first().id, other);
}

TEST_F(AppViewModelTest, DestroyingTheModelStopsItsScan)
{
    makeModel();
    disk->hold(project);
    model->openFolder(url({}), true);
    ASSERT_TRUE(waitUntil([&] { return disk->callCount() == 1; }));
    const std::stop_token stop = disk->call(0).stop;
    EXPECT_FALSE(stop.stop_requested());
    model.reset();
    EXPECT_TRUE(stop.stop_requested());
    // waitForDone returns false if the held listing is still waiting after 5 seconds.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000)) << "the held listing still runs";
    testsupport::spin(20); // the dropped result goes nowhere
}

TEST_F(AppViewModelTest, BurstOfChangeEventsGivesOneScanAfterTheLast)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    ASSERT_TRUE(onFolderChange);

    Clock::time_point lastEvent;
    // Ten events 50 ms apart; no scan may start during them, and one follows the last.
    for (int i = 0; i < 10; ++i) {
        onFolderChange();
        lastEvent = Clock::now();
        testsupport::spin(50);
    }
    EXPECT_EQ(disk->callCount(), 1u) << "no scan during the burst";
    ASSERT_TRUE(waitForScans(2));
    // A longer pause confirms that no second scan follows the burst.
    testsupport::spin(400);
    EXPECT_EQ(disk->callCount(), 2u);
    // The rescan starts at least 145 ms after the last event and under 1 second after it.
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(disk->call(1).at - lastEvent);
    EXPECT_GE(delay.count(), 145);
    EXPECT_LT(delay.count(), 1000);
}

TEST_F(AppViewModelTest, HiddenFilesSwitch)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    int changes = 0;
    QObject::connect(&vm, &AppViewModel::showsHiddenFilesInTreeChanged, [&changes] { ++changes; });

    // Setting the value already in effect changes nothing: no scan, no write, no signal.
    vm.setShowsHiddenFilesInTree(false);
    testsupport::spin(50);
    EXPECT_EQ(disk->callCount(), 1u);
    EXPECT_FALSE(defaults->contains(hiddenKey));
    EXPECT_EQ(changes, 0);

    vm.setShowsHiddenFilesInTree(true);
    EXPECT_EQ(defaults->boolean(hiddenKey), true);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(waitForScans(2));
    EXPECT_TRUE(disk->call(1).showsHidden);
    // The watch follows the links of the tree as it is now listed.
    EXPECT_EQ(watchedFolders, (QStringList{project, project}));
    EXPECT_TRUE(watchShowsHidden);
}

TEST_F(AppViewModelTest, NoFolderScanEmptiesEverythingAndListsNothing)
{
    auto& vm = makeModel();
    // With no folder open, starting a scan empties the tree and clears the error without listing
    // anything.
    vm.startScanTask();
    EXPECT_TRUE(vm.fileTreeNodes().isEmpty());
    EXPECT_FALSE(vm.scanError());
    testsupport::spin(30);
    EXPECT_EQ(disk->callCount(), 0u);
}

// A rescan of the open project leaves the defaults file as it is.
TEST_F(AppViewModelTest, RescansOfTheOpenProjectWriteNoDefaults)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    // The file's inode and modification time in nanoseconds; any rewrite of the defaults file, in
    // place or by replacing it, changes at least one of them.
    const auto identity = [&] {
        defaults->flush();
        struct stat info {};
        ::stat(QFile::encodeName(defaults->filePath()).constData(), &info);
        return std::pair(info.st_ino, info.st_mtim.tv_nsec + info.st_mtim.tv_sec * 1'000'000'000ll);
    };
    const auto written = identity();
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(2));
    EXPECT_EQ(identity(), written);
    EXPECT_TRUE(vm.expansionStore().expandedPaths().contains(project));
}

TEST_F(AppViewModelTest, RevalidationAfterScans)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    vm.selectNode(path(QStringLiteral("docs")));
    ASSERT_EQ(vm.selectedDirectoryURL(), url(QStringLiteral("docs")));

    // docs vanishes, but a folder could not be read: the selection stays until a clean scan.
    disk->set(project, {{fileNode(project, QStringLiteral("a.md"))}, false});
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(2));
    EXPECT_EQ(vm.scanError(), ScanError::accessDenied);
    EXPECT_EQ(vm.selectedDirectoryURL(), url(QStringLiteral("docs")));

    disk->set(project, {{fileNode(project, QStringLiteral("a.md"))}, true});
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(3));
    EXPECT_FALSE(vm.scanError());
    EXPECT_TRUE(vm.selectedDirectoryURL().isEmpty());

    // The project root stays selectable even when the tree comes back empty.
    vm.selectNode(project);
    disk->set(project, {{}, false});
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(4));
    EXPECT_TRUE(vm.fileTreeNodes().isEmpty());
    // Revalidating explicitly keeps the project root selected over an empty tree.
    vm.revalidateSelection();
    EXPECT_EQ(vm.selectedDirectoryURL(), url({}));
}

// After a scan that met an unreadable folder the selection is left as it was, except for a
// selected file called missing that the scan lists again: that one is shown again.
TEST_F(AppViewModelTest, AMissingFileListedAgainIsShownAfterAScanThatMetAnUnreadableFolder)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    // The first listing is kept so it can be scripted again once a.md is recreated.
    const Listing listed = disk->listings.at(project);
    vm.selectNode(path(QStringLiteral("a.md")));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("a.md"))));
    vm.refreshFileAvailability(vm.selectedFile()); // as the file viewer's watch reports it

    // Still gone: still missing.
    disk->set(project, {{folderNode(project, QStringLiteral("docs"), {})}, false});
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(2));
    EXPECT_EQ(vm.scanError(), ScanError::accessDenied);
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::missing);

    // Made again and listed: shown again.
    writeFile(path(QStringLiteral("a.md")), "# again\n");
    // The earlier listing, now flagged as having met an unreadable folder: the error stays, but
    // a.md is listed again.
    disk->set(project, {listed.nodes, false});
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(3));
    EXPECT_EQ(vm.scanError(), ScanError::accessDenied);
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::available);
    EXPECT_FALSE(vm.missingSelectedFile());
    EXPECT_EQ(vm.selectedFile()->id, path(QStringLiteral("a.md")));
}

TEST_F(AppViewModelTest, AProjectFolderThatGoesAwayKeepsTheSelectionForItsReturn)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    vm.selectNode(path(QStringLiteral("a.md")));
    const Listing present = disk->listings.at(project);

    // Gone: nothing listed in its place, no error, the selected file missing with it, the folder
    // still open and remembered.
    ASSERT_TRUE(QDir(project).removeRecursively());
    // missing marks a listing of a project folder that no longer exists.
    Listing gone;
    gone.missing = true;
    disk->set(project, gone);
    onFolderChange();
    ASSERT_TRUE(waitForScans(2));
    EXPECT_TRUE(vm.projectFolderMissing());
    EXPECT_TRUE(vm.fileTreeNodes().isEmpty());
    EXPECT_FALSE(vm.scanError());
    EXPECT_EQ(vm.selectedFolderURL(), url({}));
    ASSERT_TRUE(vm.selectedFile());
    EXPECT_EQ(vm.selectedFile()->id, path(QStringLiteral("a.md")));
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::missing);
    // The remembered file stays stored while the folder is gone.
    EXPECT_EQ(defaults->string(fileKey), path(QStringLiteral("a.md")));

    // Back with the file: the tree, and the file as it was selected.
    writeFile(path(QStringLiteral("a.md")), "# again\n");
    disk->set(project, present);
    onFolderChange();
    ASSERT_TRUE(waitForScans(3));
    EXPECT_FALSE(vm.projectFolderMissing());
    ASSERT_EQ(vm.fileTreeNodes().size(), 1);
    EXPECT_EQ(vm.fileTreeNodes().first().children, present.nodes);
    EXPECT_EQ(vm.selectedFile()->id, path(QStringLiteral("a.md")));
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::available);
    EXPECT_FALSE(vm.missingSelectedFile());

    // Another folder opened while this one is gone is not taken for missing.
    disk->set(project, gone);
    onFolderChange();
    ASSERT_TRUE(waitForScans(4));
    ASSERT_TRUE(vm.projectFolderMissing());
    // Opening another folder clears the missing state of the previous one.
    vm.openFolder(QUrl::fromLocalFile(makeOtherFolder()), true);
    EXPECT_FALSE(vm.projectFolderMissing());
}

// --- Opening and dropping -------------------------------------------------------------------

TEST_F(AppViewModelTest, DroppingAFolderOrAFile)
{
    auto& vm = makeModel();
    // Dropping a file opens its parent as the project, selects the file and remembers both.
    vm.handleDroppedURL(url(QStringLiteral("docs/b.md")));
    EXPECT_EQ(vm.selectedFolderURL(), url(QStringLiteral("docs")));
    EXPECT_EQ(vm.selectedFile(), FileDocumentModel::fromURL(url(QStringLiteral("docs/b.md"))));
    EXPECT_EQ(vm.selectedFile()->folderName, QStringLiteral("docs"));
    EXPECT_TRUE(vm.selectedDirectoryURL().isEmpty());
    EXPECT_EQ(defaults->string(dirKey), path(QStringLiteral("docs")));
    EXPECT_EQ(defaults->string(fileKey), path(QStringLiteral("docs/b.md")));
    EXPECT_TRUE(vm.expansionStore().expandedPaths().contains(path(QStringLiteral("docs"))));

    // The "docs/.." path reduces to p; opening it selects p as a directory and stops the file's
    // scope.
    vm.handleDroppedURL(QUrl::fromLocalFile(project + QStringLiteral("/docs/../")));
    EXPECT_EQ(vm.selectedFolderURL(), url({}));
    EXPECT_EQ(vm.selectedFolderName(), QStringLiteral("p"));
    EXPECT_EQ(vm.selectedDirectoryURL(), url({}));
    EXPECT_FALSE(vm.selectedFile());
    EXPECT_EQ(scopes->calls.last(), QStringLiteral("stop ") + path(QStringLiteral("docs/b.md")));
    EXPECT_EQ(defaults->string(dirKey), project);
    EXPECT_EQ(defaults->string(fileKey), path(QStringLiteral("docs/b.md"))) << "the remembered file stays";
    // One watch for each folder opened.
    EXPECT_EQ(watchedFolders, (QStringList{path(QStringLiteral("docs")), project}));
}

TEST_F(AppViewModelTest, DroppedItemsThatAreNotFoldersOrFilesChangeNothingAndSayWhy)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // One link points to the pipe; the other points to itself and makes a loop.
    QFile::link(fifo, dir.filePath(QStringLiteral("link-to-pipe")));
    QFile::link(dir.filePath(QStringLiteral("loop")), dir.filePath(QStringLiteral("loop")));
    auto& vm = makeModel();
    EXPECT_EQ(vm.handleDroppedURL(url({})), std::nullopt);
    ASSERT_TRUE(waitForScans(1));
    const QByteArray defaultsBefore = storedDefaults();
    // Each rejected drop returns the reason to show, while the model stays on p with p selected.
    const std::pair<QUrl, QString> cases[] = {
        {QUrl(QStringLiteral("https://example.invalid/page")), QStringLiteral("Not a local file or folder")},
        {QUrl(), QStringLiteral("Not a local file or folder")},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing"))), QStringLiteral("No such file or directory")},
        {QUrl::fromLocalFile(fifo), QStringLiteral("Not a regular file or folder")},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("link-to-pipe"))), QStringLiteral("Not a regular file or folder")},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("loop"))), QStringLiteral("Too many levels of symbolic links")},
        {QUrl::fromLocalFile(QStringLiteral("/") + QString(5000, u'a')), QStringLiteral("File name too long")},
    };
    for (const auto& [bad, reason] : cases) {
        SCOPED_TRACE(bad.toString().left(80).toStdString());
        EXPECT_EQ(vm.handleDroppedURL(bad), reason);
        EXPECT_EQ(vm.selectedFolderURL(), url({}));
        EXPECT_EQ(vm.selectedDirectoryURL(), url({}));
        EXPECT_FALSE(vm.selectedFile());
    }
    testsupport::spin(30);
    EXPECT_EQ(disk->callCount(), 1u);
    EXPECT_EQ(storedDefaults(), defaultsBefore);
    EXPECT_EQ(watchedFolders.size(), 1);
}

TEST_F(AppViewModelTest, PickerOpensTheChosenFolderAfterItHasClosed)
{
    auto& vm = makeModel();
    vm.presentDirectoryPicker();
    ASSERT_TRUE(pickerCompletion);
    // A cancelled picker and a non-local URL are both ignored.
    pickerCompletion(std::nullopt);
    pickerCompletion(QUrl(QStringLiteral("https://example.invalid/")));
    testsupport::spin(20);
    EXPECT_TRUE(vm.selectedFolderURL().isEmpty());

    vm.presentDirectoryPicker();
    pickerCompletion(url({}));
    // The completion only queues the open, so nothing changes until the event loop runs.
    EXPECT_TRUE(vm.selectedFolderURL().isEmpty()) << "opened from the event loop, not inside the completion";
    ASSERT_TRUE(waitUntil([&] { return vm.selectedFolderURL() == url({}); }));
    EXPECT_EQ(vm.selectedDirectoryURL(), url({}));

    // A completion that arrives after the model is gone does nothing.
    vm.presentDirectoryPicker();
    // A copy of the completion is called after the model is destroyed; the test passes when the
    // late call does nothing.
    auto late = pickerCompletion;
    model.reset();
    late(url(QStringLiteral("docs")));
    testsupport::spin(20);
}

// --- Selecting ------------------------------------------------------------------------------

TEST_F(AppViewModelTest, SelectingNodes)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    // The file key is removed so the directory selection below can be checked not to write it.
    defaults->remove(fileKey);

    // A directory: no file, no remembered file.
    vm.selectNode(path(QStringLiteral("docs")));
    EXPECT_EQ(vm.selectedDirectoryURL(), url(QStringLiteral("docs")));
    EXPECT_FALSE(vm.selectedFile());
    EXPECT_EQ(vm.selectedNodeID(), path(QStringLiteral("docs")));
    EXPECT_FALSE(defaults->contains(fileKey));

    // A file: selected, scoped and remembered; the selection identifier is its absolute path.
    vm.selectNode(path(QStringLiteral("docs/b.md")));
    EXPECT_TRUE(vm.selectedDirectoryURL().isEmpty());
    EXPECT_EQ(vm.selectedFile(), FileDocumentModel::fromURL(url(QStringLiteral("docs/b.md"))));
    EXPECT_EQ(vm.selectedNodeID(), path(QStringLiteral("docs/b.md")));
    EXPECT_EQ(defaults->string(fileKey), path(QStringLiteral("docs/b.md")));
    EXPECT_EQ(scopes->calls.last(), QStringLiteral("start ") + path(QStringLiteral("docs/b.md")));
    const QString folderBefore = *defaults->string(dirKey);

    // A directory again releases the file's scope and leaves the remembered file alone.
    vm.selectNode(project);
    EXPECT_EQ(scopes->calls.last(), QStringLiteral("stop ") + path(QStringLiteral("docs/b.md")));
    EXPECT_EQ(vm.selectedDirectoryURL(), url({}));
    EXPECT_EQ(defaults->string(fileKey), path(QStringLiteral("docs/b.md")));

    // Unknown identifiers and nothing clear the selection; the remembered file stays.
    vm.selectNode(path(QStringLiteral("a.md")));
    vm.selectNode(path(QStringLiteral("nowhere.md")));
    EXPECT_FALSE(vm.selectedFile());
    EXPECT_TRUE(vm.selectedDirectoryURL().isEmpty());
    vm.selectNode(project);
    vm.selectNode(std::nullopt);
    EXPECT_FALSE(vm.selectedNodeID());
    EXPECT_EQ(defaults->string(fileKey), path(QStringLiteral("a.md")));
    EXPECT_EQ(defaults->string(dirKey), folderBefore);
}

TEST_F(AppViewModelTest, MissingFileCanBeReselectedAndIsPrunedWhenLeft)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    // The full listing is kept to script a stale listing that still shows b.md.
    const auto full = disk->listings[project];
    vm.selectNode(path(QStringLiteral("docs/b.md")));

    // b.md disappears while selected: it stays selected and is reported missing.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("docs/b.md"))));
    // The listing without b.md, which marks the selected file missing.
    disk->set(project, {{fileNode(project, QStringLiteral("a.md")), folderNode(project, QStringLiteral("docs"), {})}, true});
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(2));
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::missing);
    EXPECT_EQ(vm.missingSelectedFile(), FileDocumentModel::fromURL(url(QStringLiteral("docs/b.md"))));
    EXPECT_EQ(vm.selectedFile(), vm.missingSelectedFile());

    // Selecting its identifier again keeps it, although no node of the tree has it.
    vm.selectNode(path(QStringLiteral("docs/b.md")));
    EXPECT_EQ(vm.selectedFile(), vm.missingSelectedFile());
    EXPECT_EQ(vm.selectedNodeID(), path(QStringLiteral("docs/b.md")));

    // A tree that still shows it (a listing from before the deletion) loses it once the user
    // selects something else.
    disk->set(project, full);
    vm.scheduleRescan(false);
    ASSERT_TRUE(waitForScans(3));
    // The stale listing shows b.md under docs again before the user moves on.
    ASSERT_EQ(vm.fileTreeNodes().first().children.at(1).children.size(), 1);
    vm.selectNode(path(QStringLiteral("a.md")));
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::available);
    EXPECT_FALSE(vm.missingSelectedFile());
    const auto& children = vm.fileTreeNodes().first().children;
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children.at(0).name, QStringLiteral("a.md"));
    EXPECT_EQ(children.at(1).name, QStringLiteral("docs"));
    // Once another file is selected, the missing b.md is pruned from the tree although the listing
    // still had it.
    EXPECT_TRUE(children.at(1).children.isEmpty());
}

// --- Deleting -------------------------------------------------------------------------------

TEST_F(AppViewModelTest, DeletingTheSelectedFileForgetsItAndRescans)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    vm.selectNode(path(QStringLiteral("a.md")));
    const QString folderBefore = *defaults->string(dirKey);
    // Snapshots to check that deleting the selected file leaves the folder and expansion keys
    // alone.
    const auto expandedBefore = defaults->stringList(expandedKey);

    // Another file: the selection and the remembered file stay.
    vm.deleteFile(FileDocumentModel::fromURL(url(QStringLiteral("docs/b.md"))));
    EXPECT_EQ(trashRequests, QStringList{path(QStringLiteral("docs/b.md"))});
    EXPECT_EQ(vm.selectedFile()->url, url(QStringLiteral("a.md")));
    EXPECT_EQ(defaults->string(fileKey), path(QStringLiteral("a.md")));
    ASSERT_TRUE(waitForScans(2));

    // The selected one: selection cleared, remembered file forgotten, tree rescanned.
    vm.deleteFile(*vm.selectedFile());
    EXPECT_FALSE(vm.selectedFile());
    EXPECT_EQ(vm.fileAvailability(), FileAvailability::available);
    EXPECT_FALSE(defaults->contains(fileKey));
    EXPECT_FALSE(defaults->contains(fileBookmarkKey));
    EXPECT_FALSE(vm.deleteError());
    ASSERT_TRUE(waitForScans(3));
    EXPECT_EQ(defaults->string(dirKey), folderBefore);
    EXPECT_EQ(defaults->stringList(expandedKey), expandedBefore);
}

TEST_F(AppViewModelTest, DeletingWhatIsNoLongerAFileReportsItMissingAndTrashesNothing)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    const QString fifo = path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(path(QStringLiteral("became-folder.md")));
    size_t scans = 1;
    // An absent name, a folder with a file's name and a FIFO each count as missing: one error
    // signal, a rescan, and nothing trashed.
    for (const QString& relative : {QStringLiteral("gone.md"), QStringLiteral("became-folder.md"), QStringLiteral("pipe")}) {
        SCOPED_TRACE(relative.toStdString());
        int reported = 0;
        const auto connection = QObject::connect(&vm, &AppViewModel::deleteErrorChanged, [&reported] { ++reported; });
        vm.deleteFile(FileDocumentModel::fromURL(url(relative)));
        QObject::disconnect(connection);
        EXPECT_EQ(reported, 1);
        ASSERT_TRUE(vm.deleteError());
        EXPECT_EQ(vm.deleteError()->kind(), FileDeletionError::Kind::fileMissing);
        EXPECT_EQ(vm.deleteError()->errorDescription(), QStringLiteral("The file no longer exists on disk."));
        // Each case adds one scan to those counted so far.
        EXPECT_TRUE(waitForScans(++scans)) << "a missing file rescans";
    }
    EXPECT_TRUE(trashRequests.isEmpty());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("became-folder.md"))).isDir());
}

// A name the system refuses to follow may still be a file: it is not called missing, the refusal
// is the reason, and nothing is rescanned or trashed. (A folder without search permission is the
// same refusal, shown in the window's tests as an ordinary user.)
TEST_F(AppViewModelTest, DeletingWhatCannotBeReachedSaysWhyAndTrashesNothing)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    // A link to itself cannot be resolved, so what it names stays unknown.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("loop.md")), path(QStringLiteral("loop.md"))));
    vm.deleteFile(FileDocumentModel::fromURL(url(QStringLiteral("loop.md"))));
    ASSERT_TRUE(vm.deleteError());
    // The kind is unknown, and the description is the system's own message.
    EXPECT_EQ(vm.deleteError()->kind(), FileDeletionError::Kind::unknown);
    EXPECT_EQ(vm.deleteError()->errorDescription(), QStringLiteral("Too many levels of symbolic links"));
    testsupport::spin(30);
    EXPECT_EQ(disk->callCount(), 1u);
    EXPECT_TRUE(trashRequests.isEmpty());
}

TEST_F(AppViewModelTest, FailedDeletionKeepsEverythingAndReportsTheReason)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    vm.selectNode(path(QStringLiteral("a.md")));
    const auto tree = vm.fileTreeNodes();
    const QByteArray stored = storedDefaults();

    struct Case {
        platform::FileSystemError error;
        FileDeletionError::Kind kind;
        QString description;
    };
    // EACCES maps to accessDenied with fixed wording; other errors map to unknown with the error's
    // own message.
    const std::vector<Case> cases = {
        {platform::FileSystemError::fromErrno(EACCES), FileDeletionError::Kind::accessDenied,
         QStringLiteral("The file could not be deleted because access was denied.")},
        {platform::FileSystemError::fromErrno(EPERM), FileDeletionError::Kind::unknown,
         platform::FileSystemError::fromErrno(EPERM).message},
        {platform::FileSystemError::fromErrno(EIO), FileDeletionError::Kind::unknown,
         platform::FileSystemError::fromErrno(EIO).message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        // The trash fake returns this error without touching the file.
        trashFailure = c.error;
        vm.deleteFile(*vm.selectedFile());
        ASSERT_TRUE(vm.deleteError());
        EXPECT_EQ(vm.deleteError()->kind(), c.kind);
        EXPECT_EQ(vm.deleteError()->errorDescription(), c.description);
        EXPECT_EQ(vm.selectedFile()->url, url(QStringLiteral("a.md")));
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.md"))));
    }
    testsupport::spin(30);
    EXPECT_EQ(disk->callCount(), 1u) << "a failed deletion does not rescan";
    // Tree and stored defaults are unchanged after all three failures.
    EXPECT_TRUE(std::ranges::equal(vm.fileTreeNodes(), tree));
    EXPECT_EQ(storedDefaults(), stored);
}

TEST_F(AppViewModelTest, DeletingTheMissingSelectedFileClearsIt)
{
    auto& vm = makeModel();
    vm.openFolder(url({}), true);
    ASSERT_TRUE(waitForScans(1));
    const auto doc = FileDocumentModel::fromURL(url(QStringLiteral("a.md")));
    vm.selectNode(doc.id);
    vm.selectNode(path(QStringLiteral("docs")));
    // The viewer reports the file missing after the user moved on, then it comes back.
    QFile::remove(path(QStringLiteral("a.md")));
    vm.refreshFileAvailability(doc);
    ASSERT_EQ(vm.missingSelectedFile(), doc);
    writeFile(path(QStringLiteral("a.md")), "# text\n");
    // The file exists again, so the fake trash removes it; the missing entry is cleared and no
    // error is set.
    vm.deleteFile(doc);
    EXPECT_FALSE(vm.missingSelectedFile());
    EXPECT_FALSE(vm.deleteError());
}

} // namespace
