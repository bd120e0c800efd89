#include "core/DirectoryWatcherService.h"
#include "core/FileTreeScannerService.h"
#include "core/FileWatcherService.h"
#include "core/LogStore.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using testsupport::writeFile;

namespace {

struct Counter {
    int calls = 0;
    bool offMainThread = false;
    std::function<void()> callback()
    {
        return [this] {
            ++calls;
            offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        };
    }
    std::function<void(const FolderChange&)> folderCallback()
    {
        return [call = callback()](const FolderChange&) { call(); };
    }
};

// Long enough for a batch after the 300 ms latency to have arrived.
constexpr int settleMs = 800;

// The first change after a quiet spell is reported at once, the rest of a burst together once
// the latency has passed: a burst within the latency is one callback or two, never one per event.
constexpr int maxCallsPerBurst = 2;

TEST(DirectoryWatcherService, BurstOfChangesIsAtMostTwoCallbacksOnTheMainThread)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("docs/.git")));
    writeFile(dir.filePath(QStringLiteral("docs/readme.md")), "old");
    Counter counter;
    DirectoryWatcherService watcher;
    watcher.start(QUrl::fromLocalFile(dir.path()), false, counter.folderCallback());

    // New folder with content, an edit, a save by rename-over, a change in a hidden folder.
    QDir().mkpath(dir.filePath(QStringLiteral("new/inner")));
    writeFile(dir.filePath(QStringLiteral("new/inner/a.md")), "x");
    writeFile(dir.filePath(QStringLiteral("docs/readme.md")), "edited");
    writeFile(dir.filePath(QStringLiteral("docs/.readme.md.tmp")), "saved");
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath(QStringLiteral("docs/.readme.md.tmp"))).constData(),
                       QFile::encodeName(dir.filePath(QStringLiteral("docs/readme.md"))).constData()),
              0);
    writeFile(dir.filePath(QStringLiteral("docs/.git/index")), "x");
    ASSERT_TRUE(testsupport::waitUntil([&] { return counter.calls > 0; }));
    testsupport::spin(settleMs);
    EXPECT_LE(counter.calls, maxCallsPerBurst);
    EXPECT_FALSE(counter.offMainThread);

    // The folder made after the start is watched too.
    const int before = counter.calls;
    writeFile(dir.filePath(QStringLiteral("new/inner/b.md")), "x");
    ASSERT_TRUE(testsupport::waitUntil([&] { return counter.calls > before; }));
}

TEST(DirectoryWatcherService, RestartWatchesOnlyTheNewFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    Counter counter;
    DirectoryWatcherService watcher;
    watcher.start(QUrl::fromLocalFile(first.path()), false, counter.folderCallback());
    watcher.start(QUrl::fromLocalFile(second.path()), false, counter.folderCallback());
    writeFile(first.filePath(QStringLiteral("ignored")), "x");
    testsupport::spin(settleMs);
    EXPECT_EQ(counter.calls, 0);
    writeFile(second.filePath(QStringLiteral("seen")), "x");
    ASSERT_TRUE(testsupport::waitUntil([&] { return counter.calls > 0; }));
    testsupport::spin(settleMs);
    EXPECT_LE(counter.calls, maxCallsPerBurst);
}

qsizetype countFolders(const FileTreeNodeList& nodes)
{
    qsizetype folders = 0;
    for (const FileTreeNodeModel& node : nodes) {
        if (node.type == FileTreeNodeType::directory)
            folders += 1 + countFolders(node.children);
    }
    return folders;
}

// Links that loop (back into the project, to a folder itself, round a folder outside) and a link
// to "/" take a watch for each folder the tree lists, and for none beyond. In a child whose "/" is
// a folder of the test's own, so that the whole machine is what the test made.
TEST(DirectoryWatcherService, LoopsAndALinkToTheRootTakeNoWatchBeyondTheListedFolders)
{
    QTemporaryDir machine;
    for (const char* folder : {"proj/a/b", "outside/x", "outside/.hidden/deep", "elsewhere/y/z"})
        QDir().mkpath(machine.filePath(QString::fromLatin1(folder)));
    const struct {
        const char* link;
        const char* target;
    } links[] = {{"proj/a/up", ".."}, {"proj/a/self", "."}, {"proj/root", "/"}, {"proj/ext", "/outside"},
                 {"outside/back", "/outside"}};
    for (const auto& link : links)
        ASSERT_EQ(::symlink(link.target, QFile::encodeName(machine.filePath(QString::fromLatin1(link.link))).constData()), 0);
    writeFile(machine.filePath(QStringLiteral("top.md")), "x");

    enum Failure { listedOtherwise = 1, watchedOtherwise, watchedMore, rootUnheard };
    const int status = testsupport::runInChild([&] {
        if (!testsupport::enterOwnUserNamespace() || ::chroot(QFile::encodeName(machine.path()).constData()) != 0
            || ::chdir("/") != 0)
            return testsupport::childSkipped;
        const QUrl project = QUrl::fromLocalFile(QStringLiteral("/proj"));
        // a, a/b, root (that is "/"), outside (through root or ext), x, elsewhere, y, z.
        const qsizetype listed = countFolders(FileTreeScannerService().scan(project, false).nodes);
        if (listed != 8)
            return int(listedOtherwise);
        DirectoryWatcherService watcher;
        int calls = 0;
        watcher.start(project, false, [&](const FolderChange&) { ++calls; });
        if (!testsupport::waitUntil([&] { return watcher.watchCount() == listed + 1; }))
            return int(watchedOtherwise);
        testsupport::spin(300);
        if (watcher.watchCount() != listed + 1)
            return int(watchedMore);
        // "/" is both a folder of the tree and the folder above the project: an edit in it counts.
        QFile top(QStringLiteral("/top.md"));
        if (!top.open(QIODevice::Append) || top.write("edit") != 4)
            return int(rootUnheard);
        top.close();
        return testsupport::waitUntil([&] { return calls > 0; }) ? 0 : int(rootUnheard);
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no user namespace of its own here";
    EXPECT_EQ(status, 0);
}

// A folder the user may not read cannot be watched: the log says which and why, once, however
// often the project is watched again.
TEST(DirectoryWatcherService, AFolderThatCannotBeWatchedIsLoggedOnceWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QDir().mkpath(dir.filePath(QStringLiteral("open")));
    QDir().mkpath(dir.filePath(QStringLiteral("locked/inner")));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0700), 0);
    const QString locked = dir.filePath(QStringLiteral("locked"));

    enum Failure { stillRoot = 1, notWatched, loggedOtherwise };
    const int status = testsupport::runInChild(
        [&] {
            if (::geteuid() == 0)
                return int(stillRoot);
            const auto lines = [&] {
                QStringList found;
                for (const LogEntryModel& entry : LogStore::shared().entries()) {
                    if (entry.category == QStringLiteral("DirectoryWatcherService") && entry.message.contains(locked))
                        found << entry.message;
                }
                return found;
            };
            DirectoryWatcherService watcher;
            for (int round = 0; round < 2; ++round) {
                watcher.start(QUrl::fromLocalFile(dir.path()), false, [](const FolderChange&) {});
                if (!testsupport::waitUntil([&] { return watcher.watchCount() == 2 && !lines().isEmpty(); }))
                    return int(notWatched);
            }
            testsupport::spin(200);
            return lines()
                    == QStringList{QStringLiteral("Cannot watch %1: Permission denied.").arg(locked)}
                ? 0
                : int(loggedOtherwise);
        },
        testsupport::ChildUser::nobody);
    EXPECT_EQ(status, 0);
}

// A project whose own folder finds no watch at the limit is not left unfollowed without a word:
// the log says so once, and the project is followed as soon as there is room.
TEST(DirectoryWatcherService, AProjectLeftWithoutAWatchIsLoggedOnceAndFollowedOnceThereIsRoom)
{
    QTemporaryDir dir;
    const QString project = dir.path();
    enum Failure { loggedOtherwise = 1, neverFollowed };
    const int status = testsupport::runInChild([&] {
        if (!testsupport::enterOwnUserNamespace() || !testsupport::writeProcFile("/proc/sys/user/max_inotify_watches", "0"))
            return testsupport::childSkipped;
        const auto lines = [&] {
            QStringList found;
            for (const LogEntryModel& entry : LogStore::shared().entries()) {
                if (entry.category == QStringLiteral("DirectoryWatcherService"))
                    found << entry.message;
            }
            return found;
        };
        DirectoryWatcherService watcher;
        int calls = 0;
        watcher.start(QUrl::fromLocalFile(project), false, [&](const FolderChange&) { ++calls; });
        testsupport::waitUntil([&] { return !lines().isEmpty(); });
        testsupport::spin(2500); // its watch tried again meanwhile
        if (lines() != QStringList{QStringLiteral("Cannot watch %1: the system's limit of watched folders "
                                                  "(fs.inotify.max_user_watches) is reached; nothing in it is followed "
                                                  "until it can be watched.").arg(project)})
            return int(loggedOtherwise);
        testsupport::writeProcFile("/proc/sys/user/max_inotify_watches", "10");
        if (!testsupport::waitUntil([&] { return watcher.watchCount() == 1; }))
            return int(neverFollowed);
        const int before = calls;
        writeFile(project + QStringLiteral("/new.md"), "x");
        return testsupport::waitUntil([&] { return calls > before; }) ? 0 : int(neverFollowed);
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no user namespace with its own watch limit here";
    EXPECT_EQ(status, 0);
}

TEST(FileWatcherService, FiresForEntriesNamedLikeTheFileOnly)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("notes.md"));
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    const struct {
        const char* what;
        std::function<void()> change;
        bool fires;
    } cases[] = {
        {"other file", [&] { writeFile(dir.filePath(QStringLiteral("other.md")), "x"); }, false},
        {"similar name", [&] { writeFile(dir.filePath(QStringLiteral("notes.md.bak")), "x"); }, false},
        {"edit", [&] { writeFile(target, "edit"); }, true},
        {"same name in a subfolder", [&] { writeFile(dir.filePath(QStringLiteral("sub/notes.md")), "x"); }, false},
        {"save by rename-over",
         [&] {
             writeFile(dir.filePath(QStringLiteral("tmp")), "saved");
             ::rename(QFile::encodeName(dir.filePath(QStringLiteral("tmp"))).constData(), QFile::encodeName(target).constData());
         },
         true},
        {"delete", [&] { QFile::remove(target); }, true},
    };
    writeFile(target, "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Counter counter;
        FileWatcherService watcher;
        watcher.start(QUrl::fromLocalFile(target), counter.callback());
        c.change();
        if (c.fires) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return counter.calls > 0; }));
        }
        testsupport::spin(settleMs);
        if (c.fires) {
            EXPECT_LE(counter.calls, maxCallsPerBurst);
        } else {
            EXPECT_EQ(counter.calls, 0);
        }
        watcher.stop();
    }
}

// A file shown from a linked folder, or one that is itself a link or a chain of links, reports
// the edits of the file its way leads to; a link on the way re-pointed is a change of the file,
// after which the file it leads to then is followed, and the one before is not.
TEST(FileWatcherService, FollowsFilesShownThroughTheLinksOnTheirWay)
{
    QTemporaryDir dir;
    const auto at = [&](const char* relative) { return dir.filePath(QString::fromLatin1(relative)); };
    for (const char* file : {"shared/guide.md", "other/guide.md", "notes/v1.md", "notes/v2.md", "C/c.md", "D/d.md", "top.md"})
        writeFile(at(file), "x");
    QDir().mkpath(at("proj/chain"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../shared"), at("proj/docs")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../notes/v1.md"), at("proj/current.md")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../C/c.md"), at("proj/chain/b.md")));
    ASSERT_TRUE(QFile::link(QStringLiteral("chain/b.md"), at("proj/doc.md")));

    const auto reportsEdit = [](Counter& counter, const QString& edited, int waitMs = 50) {
        testsupport::spin(waitMs);
        const int before = counter.calls;
        writeFile(edited, "edited");
        return testsupport::waitUntil([&] { return counter.calls > before; });
    };
    const struct {
        const char* what;
        const char* shown;
        const char* edited;
        std::function<void()> repoint;
        const char* editedAfter; // the file the way leads to then
    } cases[] = {
        {"a file in a linked folder", "proj/docs/guide.md", "shared/guide.md",
         [&] { testsupport::repointLink(at("proj/docs"), QStringLiteral("../other")); }, "other/guide.md"},
        {"a linked file", "proj/current.md", "notes/v1.md",
         [&] { testsupport::repointLink(at("proj/current.md"), QStringLiteral("../notes/v2.md")); }, "notes/v2.md"},
        {"a chain of links, its middle one re-pointed", "proj/doc.md", "C/c.md",
         [&] { testsupport::repointLink(at("proj/chain/b.md"), QStringLiteral("../../D/d.md")); }, "D/d.md"},
        // Into the folder the project's own way looks its name up in, watched for names only.
        {"a linked file re-pointed into a folder on the way to it", "proj/current.md", "notes/v2.md",
         [&] { testsupport::repointLink(at("proj/current.md"), QStringLiteral("../top.md")); }, "top.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Counter counter;
        FileWatcherService watcher;
        watcher.start(QUrl::fromLocalFile(at(c.shown)), counter.callback());
        // Followed from the start, though the last case's watcher may still be letting go.
        EXPECT_TRUE(reportsEdit(counter, at(c.edited), 0));
        const int before = counter.calls;
        c.repoint();
        EXPECT_TRUE(testsupport::waitUntil([&] { return counter.calls > before; }));
        EXPECT_TRUE(reportsEdit(counter, at(c.editedAfter)));
        testsupport::spin(settleMs);
        const int settled = counter.calls;
        writeFile(at(c.edited), "no longer shown");
        testsupport::spin(settleMs);
        EXPECT_EQ(counter.calls, settled);
        watcher.stop();
    }
}

TEST(FileWatcherService, NoCallbackOnceStoppedOrDestroyedEvenWhenAlreadyQueued)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("notes.md"));
    writeFile(target, "x");
    for (bool destroy : {false, true}) {
        Counter counter;
        auto watcher = std::make_unique<FileWatcherService>();
        watcher->start(QUrl::fromLocalFile(target), counter.callback());
        writeFile(target, "changed");
        QThread::msleep(600); // the batch is posted but the event loop has not run
        if (destroy)
            watcher.reset();
        else
            watcher->stop();
        testsupport::spin(300);
        EXPECT_EQ(counter.calls, 0) << destroy;
        if (watcher)
            watcher->stop(); // stopping twice is harmless
    }
}

} // namespace
