#include "platform/RecursiveWatcher.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using platform::RecursiveWatcher;
using namespace std::chrono_literals;
using testsupport::writeFile;

namespace {

struct Recorder {
    QList<RecursiveWatcher::Batch> batches;
    bool offMainThread = false;
    RecursiveWatcher::Callback callback()
    {
        return [this](const RecursiveWatcher::Batch& batch) {
            offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
            batches.append(batch);
        };
    }
};

TEST(RecursiveWatcher, OneWatchPerFolderAndNewFoldersJoin)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("a/b/c")));
    QDir().mkpath(dir.filePath(QStringLiteral(".hidden")));
    writeFile(dir.filePath(QStringLiteral("a/file")), "x");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("link-to-a"))));

    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(dir.path(), 50ms, recorder.callback()));
    // root, a, a/b, a/b/c, .hidden; links are not followed. The watcher's thread finds them.
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 5; }));
    testsupport::spin(100);
    EXPECT_EQ(watcher.watchCount(), 5);

    const auto reported = [&](const char* name) {
        return std::any_of(recorder.batches.begin(), recorder.batches.end(), [&](const auto& batch) {
            return batch.paths.contains(dir.filePath(QString::fromUtf8(name)));
        });
    };
    // A folder tree made after the start, with a file inside made before the watcher could see it.
    QDir().mkpath(dir.filePath(QStringLiteral("new/deeper")));
    writeFile(dir.filePath(QStringLiteral("new/deeper/early.md")), "x");
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 7 && reported("new/deeper/early.md"); }));
    recorder.batches.clear();

    writeFile(dir.filePath(QStringLiteral("new/deeper/late.md")), "x");
    EXPECT_TRUE(testsupport::waitUntil([&] { return reported("new/deeper/late.md"); }));

    // A folder moved out of the tree takes its watches with it.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("new")), elsewhere.filePath(QStringLiteral("new"))));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 5; }));
    EXPECT_FALSE(recorder.offMainThread);
}

// A folder named with a trailing slash is the folder itself: what happens in it is reported
// under its plain path.
TEST(RecursiveWatcher, AFolderNamedWithATrailingSlashIsWatchedAsItself)
{
    QTemporaryDir dir;
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(dir.path() + QStringLiteral("/"), 50ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 1; }));
    writeFile(dir.filePath(QStringLiteral("new.md")), "x");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return std::any_of(recorder.batches.begin(), recorder.batches.end(),
                           [&](const auto& batch) { return batch.paths.contains(dir.filePath(QStringLiteral("new.md"))); });
    }));
}

TEST(RecursiveWatcher, FolderOnlyIgnoresWhatHappensBelowIt)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(dir.path(), 10ms, recorder.callback(), {.depth = RecursiveWatcher::Depth::folderOnly}));
    writeFile(dir.filePath(QStringLiteral("sub/inner.md")), "x");
    QDir().mkpath(dir.filePath(QStringLiteral("new/deeper")));
    testsupport::spin(200);
    recorder.batches.clear();
    writeFile(dir.filePath(QStringLiteral("new/deeper/late.md")), "x");
    testsupport::spin(200);
    EXPECT_TRUE(recorder.batches.isEmpty());
    EXPECT_EQ(watcher.watchCount(), 1);

    writeFile(dir.filePath(QStringLiteral("top.md")), "x");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder.batches.isEmpty(); }));
    EXPECT_EQ(recorder.batches.first().paths, QStringList{dir.filePath(QStringLiteral("top.md"))});
}

// The moments of hand-over are checked on a clock of the test's own (ChangeCoalescerTest); here
// the latency is made long enough that a change held for it could not pass for one handed over at
// once, however loaded the machine.
TEST(RecursiveWatcher, AChangeAfterAQuietSpellIsHandedOverAtOnceAndLaterOnesAreHeld)
{
    QTemporaryDir dir;
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(dir.path(), 60s, recorder.callback()));
    writeFile(dir.filePath(QStringLiteral("saved.md")), "x");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder.batches.isEmpty(); }, 10000))
        << "a change held for the minute of latency";
    EXPECT_TRUE(recorder.batches.first().paths.contains(dir.filePath(QStringLiteral("saved.md"))));

    // Within the latency of that hand-over, changes wait for it to pass.
    const qsizetype handedOver = recorder.batches.size();
    for (int i = 0; i < 100; ++i)
        writeFile(dir.filePath(QStringLiteral("f%1").arg(i % 5)), QByteArray::number(i));
    testsupport::spin(500);
    EXPECT_EQ(recorder.batches.size(), handedOver);
}

TEST(RecursiveWatcher, ABurstIsHandedOverAtMostTwice)
{
    QTemporaryDir dir;
    Recorder recorder;
    RecursiveWatcher watcher;
    // A latency with room to spare for a loaded machine to finish the burst within it.
    constexpr std::chrono::milliseconds latency = 1000ms;
    ASSERT_TRUE(watcher.start(dir.path(), latency, recorder.callback()));
    QElapsedTimer burst;
    burst.start();
    QStringList written;
    for (int i = 0; i < 100; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i % 5));
        writeFile(path, QByteArray::number(i));
        if (!written.contains(path))
            written.append(path);
    }
    // At once, then once the latency has passed: two hand-overs for a burst within the latency,
    // and one more for each latency that a machine too loaded to keep to it took beyond.
    const qsizetype allowed = 2 + burst.elapsed() / latency.count();
    const auto seen = [&] {
        QSet<QString> paths;
        for (const auto& batch : recorder.batches)
            paths.unite(QSet<QString>(batch.paths.begin(), batch.paths.end()));
        return paths;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen() == QSet<QString>(written.begin(), written.end()); }));
    testsupport::spin(1200); // one more hand-over would come within the latency
    EXPECT_LE(recorder.batches.size(), allowed);
    for (const auto& batch : recorder.batches) {
        EXPECT_EQ(QSet<QString>(batch.paths.begin(), batch.paths.end()).size(), batch.paths.size()) << "each path once";
        EXPECT_FALSE(batch.overflowed);
    }
}

TEST(RecursiveWatcher, NoCallbackAfterStopRestartOrDestruction)
{
    QTemporaryDir dir;
    enum class End { stop, restart, destroy };
    for (End end : {End::stop, End::restart, End::destroy}) {
        Recorder recorder;
        auto watcher = std::make_unique<RecursiveWatcher>();
        ASSERT_TRUE(watcher->start(dir.path(), 10ms, recorder.callback()));
        writeFile(dir.filePath(QStringLiteral("file")), "x");
        // Let the batch reach the event queue without running it.
        QThread::msleep(200);
        if (end == End::stop)
            watcher->stop();
        else if (end == End::restart)
            ASSERT_TRUE(watcher->start(dir.path(), 10ms, recorder.callback()));
        else
            watcher.reset();
        testsupport::spin(300);
        EXPECT_TRUE(recorder.batches.isEmpty()) << int(end);
    }
}

TEST(RecursiveWatcher, CallbackMayStopItsOwnWatcher)
{
    QTemporaryDir dir;
    RecursiveWatcher watcher;
    int calls = 0;
    ASSERT_TRUE(watcher.start(dir.path(), 10ms, [&](const RecursiveWatcher::Batch&) {
        ++calls;
        watcher.stop();
    }));
    writeFile(dir.filePath(QStringLiteral("a")), "x");
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
    writeFile(dir.filePath(QStringLiteral("b")), "x");
    testsupport::spin(200);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(watcher.isWatching());
}

bool anyBatchNames(const QList<RecursiveWatcher::Batch>& batches, const QString& path)
{
    return std::any_of(batches.begin(), batches.end(), [&](const RecursiveWatcher::Batch& batch) { return batch.paths.contains(path); });
}

// Makes `change` after a quiet moment; whether a batch then names `reported`, with `settled` holding.
bool changeIsReported(
    Recorder& recorder, const std::function<void()>& change, const QString& reported,
    const std::function<bool()>& settled = [] { return true; })
{
    testsupport::spin(50);
    recorder.batches.clear();
    change();
    return testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, reported) && settled(); });
}

// The folder is deleted while a process still has it open, as a shell sitting in it does; made
// again; moved away; and lost with the folder above it. Each going and coming counts as a change of
// the folder, and a folder back at the path is watched with what was made in it meanwhile.
TEST(RecursiveWatcher, TheFolderIsFollowedThroughItsGoingAndComingBack)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("above/project"));
    QDir().mkpath(root + QStringLiteral("/sub"));
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(root, 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 2; }));

    const int held = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(QDir(root).removeRecursively());
    EXPECT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, root) && watcher.watchCount() == 0; }));
    ::close(held);

    recorder.batches.clear();
    QDir().mkpath(root + QStringLiteral("/again"));
    writeFile(root + QStringLiteral("/again/early.md"), "x");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return watcher.watchCount() == 2 && anyBatchNames(recorder.batches, root + QStringLiteral("/again/early.md"));
    }));
    testsupport::spin(100);
    recorder.batches.clear();
    writeFile(root + QStringLiteral("/again/late.md"), "x");
    EXPECT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, root + QStringLiteral("/again/late.md")); }));

    // Moved away: what happens in the moved folder no longer counts.
    const QString moved = dir.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(root, moved));
    EXPECT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, root) && watcher.watchCount() == 0; }));
    testsupport::spin(100);
    recorder.batches.clear();
    writeFile(moved + QStringLiteral("/again/elsewhere.md"), "x");
    testsupport::spin(300);
    EXPECT_TRUE(recorder.batches.isEmpty());

    // Moved back, then gone with the folder above it and made again below a new one.
    ASSERT_TRUE(QDir().rename(moved, root));
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 2; }));
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("above"))).removeRecursively());
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 0; }));
    testsupport::spin(100);
    recorder.batches.clear();
    writeFile(root + QStringLiteral("/deep/new.md"), "x");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return watcher.watchCount() == 2 && anyBatchNames(recorder.batches, root + QStringLiteral("/deep/new.md"));
    }));
    EXPECT_FALSE(recorder.offMainThread);
}

// The watch of a file's folder (the file viewer's) reports the file when its folder comes back.
TEST(RecursiveWatcher, AnEntryIsReportedWhenItsFolderComesBack)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("project"));
    writeFile(folder + QStringLiteral("/notes.md"), "x");
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(folder, 10ms, recorder.callback(),
                              {.depth = RecursiveWatcher::Depth::folderOnly, .entryName = QStringLiteral("notes.md")}));
    const QString entry = folder + QStringLiteral("/notes.md");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, entry); }));
    testsupport::spin(100);
    recorder.batches.clear();
    writeFile(entry, "y");
    EXPECT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, entry) && watcher.watchCount() == 1; }));
}

// A watch of one entry: changes to its neighbours (another file, the temporary file of a save by
// rename) never start the latency's hold, so the save that follows them is handed over at once.
// With a minute of latency, a save held back could not pass for one handed over at once.
TEST(RecursiveWatcher, AnEntrysNeighboursNeverHoldItsChangeBack)
{
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("notes.md"));
    const QString temporary = dir.filePath(QStringLiteral(".notes.md.swp"));
    const struct {
        const char* what;
        std::function<void()> before; // a neighbour changes
        std::function<void()> save;
    } cases[] = {
        {"a neighbour changed, then an edit", [&] { writeFile(dir.filePath(QStringLiteral("other.md")), "x"); },
         [&] { writeFile(entry, "edit"); }},
        {"a save by rename-over", [&] { writeFile(temporary, "saved"); },
         [&] { ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(entry).constData()); }},
    };
    writeFile(entry, "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        RecursiveWatcher watcher;
        ASSERT_TRUE(watcher.start(dir.path(), 60s, recorder.callback(),
                                  {.depth = RecursiveWatcher::Depth::folderOnly, .entryName = QStringLiteral("notes.md")}));
        c.before();
        testsupport::spin(200); // the neighbour's change reaches the watcher before the save
        c.save();
        EXPECT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, entry); }, 10000))
            << "the save held for the minute of latency";
    }
}

// A folder named through a link (a project opened as ~/proj -> /data/proj) is watched as the
// folder the link leads to, and what happens in it is reported under the name it was given.
TEST(RecursiveWatcher, AFolderNamedThroughALinkIsWatchedAsTheFolderItLeadsTo)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("data/proj"));
    writeFile(real + QStringLiteral("/a.md"), "x");
    writeFile(real + QStringLiteral("/sub/gone.md"), "x");
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    const QString opened = dir.filePath(QStringLiteral("home/proj"));
    ASSERT_TRUE(QFile::link(real, opened));

    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(opened, 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 2; }));
    const struct {
        const char* what;
        std::function<void()> change;
        const char* reported;
    } cases[] = {
        {"an edit", [&] { writeFile(real + QStringLiteral("/a.md"), "edited"); }, "a.md"},
        {"a new file", [&] { writeFile(real + QStringLiteral("/b.md"), "x"); }, "b.md"},
        {"a deletion", [&] { QFile::remove(real + QStringLiteral("/sub/gone.md")); }, "sub/gone.md"},
        {"a file in a new folder", [&] { writeFile(real + QStringLiteral("/new/c.md"), "x"); }, "new/c.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(changeIsReported(recorder, c.change, opened + u'/' + QString::fromUtf8(c.reported)));
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 3; }));
}

// A project holding docs -> ../shared: the folder the link leads to and the folders below it are
// watched, and their changes are reported under proj/docs, where the tree shows them; removed,
// replaced or added later, the link takes its watches with it or brings them. Hidden entries
// count as the tree shows them: the project's own hidden folders are watched, but links are not
// followed from hidden places, nor into hidden folders below them, unless hidden entries are shown.
TEST(RecursiveWatcher, FoldersTheTreeShowsThroughLinksAreWatchedWhereItShowsThem)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("proj"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    for (const char* folder : {"proj/.git", "shared/deep", "shared/.cache", "other", "elsewhere/inner"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(folder)));
    ASSERT_TRUE(QFile::link(QStringLiteral("../shared"), project + QStringLiteral("/docs")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../elsewhere"), project + QStringLiteral("/.hidden-link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../elsewhere"), project + QStringLiteral("/.git/inside-hidden")));

    // proj, .git, docs and docs/deep; with hidden entries shown docs/.cache, .hidden-link and its
    // inner folder, and .git/inside-hidden (the same folder: once).
    for (const auto& [showsHidden, watches] : {std::pair{false, 4}, std::pair{true, 7}}) {
        SCOPED_TRACE(showsHidden);
        RecursiveWatcher watcher;
        ASSERT_TRUE(watcher.start(project, 10ms, [](const RecursiveWatcher::Batch&) {}, {.showsHiddenFiles = showsHidden}));
        EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == watches; }));
        testsupport::spin(100);
        EXPECT_EQ(watcher.watchCount(), watches);
    }

    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(project, 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 4; }));
    const auto writingIsReported = [&](const QString& written, const QString& reported) {
        return changeIsReported(recorder, [&] { writeFile(written, "x"); }, reported);
    };
    EXPECT_TRUE(writingIsReported(shared + QStringLiteral("/new.md"), project + QStringLiteral("/docs/new.md")));
    EXPECT_TRUE(writingIsReported(shared + QStringLiteral("/deep/x.md"), project + QStringLiteral("/docs/deep/x.md")));
    EXPECT_TRUE(writingIsReported(shared + QStringLiteral("/made/y.md"), project + QStringLiteral("/docs/made/y.md")));
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 5; }));

    // Replaced by a link to another folder (by rename, as ln -sfn does it).
    ASSERT_TRUE(QFile::link(QStringLiteral("../other"), project + QStringLiteral("/docs.new")));
    ASSERT_EQ(::rename(QFile::encodeName(project + QStringLiteral("/docs.new")).constData(),
                       QFile::encodeName(project + QStringLiteral("/docs")).constData()),
              0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 3; }));
    EXPECT_TRUE(writingIsReported(dir.filePath(QStringLiteral("other/z.md")), project + QStringLiteral("/docs/z.md")));

    // Removed: nothing of it is watched; made again later: followed again.
    ASSERT_TRUE(QFile::remove(project + QStringLiteral("/docs")));
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 2; }));
    ASSERT_TRUE(QFile::link(shared, project + QStringLiteral("/later")));
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 5; }));
    EXPECT_TRUE(writingIsReported(shared + QStringLiteral("/made/w.md"), project + QStringLiteral("/later/made/w.md")));
    EXPECT_FALSE(recorder.offMainThread);
}

// Two links to one folder: it is watched once, under the first; once that link goes, the folder is
// still watched, now under the other.
TEST(RecursiveWatcher, AFolderReachedByTwoLinksIsWatchedOnceAndOutlivesEitherLink)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("proj"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QDir().mkpath(project);
    QDir().mkpath(shared + QStringLiteral("/deep"));
    for (const char* link : {"/a", "/b"})
        ASSERT_TRUE(QFile::link(shared, project + QString::fromLatin1(link)));
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(project, 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 3; }));
    testsupport::spin(100);
    EXPECT_EQ(watcher.watchCount(), 3);

    const auto reportedAs = [&](const QString& file) -> QString {
        testsupport::spin(50);
        recorder.batches.clear();
        writeFile(shared + QStringLiteral("/deep/") + file, "x");
        QString link;
        testsupport::waitUntil([&] {
            for (const char* name : {"a", "b"}) {
                if (anyBatchNames(recorder.batches, project + u'/' + QString::fromLatin1(name) + QStringLiteral("/deep/") + file))
                    link = QString::fromLatin1(name);
            }
            return !link.isEmpty();
        });
        return link;
    };
    const QString first = reportedAs(QStringLiteral("1.md"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(QFile::remove(project + u'/' + first));
    EXPECT_EQ(reportedAs(QStringLiteral("2.md")), first == u"a" ? QStringLiteral("b") : QStringLiteral("a"));
    EXPECT_EQ(watcher.watchCount(), 3);
}

// Links into kernel state are followed by no walk: watching /proc would take a watch for every
// process, and tell nothing. The watcher's thread reads what happened after the start only once
// its first walk is over, and hands the link made then over once it has followed it: by then every
// link has been followed.
TEST(RecursiveWatcher, LinksIntoPseudoFileSystemsTakeNoWatch)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("proj"));
    QDir().mkpath(project);
    QDir().mkpath(dir.filePath(QStringLiteral("ordinary/inner")));
    for (const char* target : {"/proc", "/sys", "/dev", "/proc/self"}) {
        const QFileInfo linked(QString::fromLatin1(target));
        if (linked.isDir()) {
            ASSERT_TRUE(QFile::link(linked.filePath(), project + u'/' + linked.fileName()));
        }
    }
    ASSERT_TRUE(QFileInfo(project + QStringLiteral("/proc")).isDir());
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(project, 10ms, recorder.callback()));
    const QString ordinary = project + QStringLiteral("/ordinary");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("ordinary")), ordinary));
    ASSERT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, ordinary); }));
    EXPECT_EQ(watcher.watchCount(), 3); // the project, ordinary and ordinary/inner
}

// A path that leads nowhere yet is followed until it does.
TEST(RecursiveWatcher, AFolderNotThereYetIsWatchedOnceItIs)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("later/project"));
    const QString file = dir.filePath(QStringLiteral("file"));
    writeFile(file, "x");
    for (const QString& root : {missing, file}) {
        SCOPED_TRACE(root.toStdString());
        Recorder recorder;
        RecursiveWatcher watcher;
        ASSERT_TRUE(watcher.start(root, 10ms, recorder.callback()));
        EXPECT_TRUE(watcher.isWatching());
        EXPECT_EQ(watcher.watchCount(), 0);
        QFile::remove(file);
        writeFile(root + QStringLiteral("/made.md"), "x");
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return watcher.watchCount() == 1 && anyBatchNames(recorder.batches, root + QStringLiteral("/made.md")); }));
    }
}

// A project opened as lk/plink, where lk -> real1 and real1/plink -> ../p1: each link on the way
// re-pointed brings the folder it leads to then; once the way leads nowhere, nothing is watched,
// until the folder it names appears.
TEST(RecursiveWatcher, TheFolderIsFollowedThroughEachLinkOnItsWay)
{
    QTemporaryDir dir;
    const auto at = [&](const char* relative) { return dir.filePath(QString::fromLatin1(relative)); };
    for (const char* folder : {"real1", "real2", "p1/sub", "p2", "p3/a/b"})
        QDir().mkpath(at(folder));
    ASSERT_TRUE(QFile::link(at("real1"), at("lk")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../p1"), at("real1/plink")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../p3"), at("real2/plink")));
    const QString root = at("lk/plink");

    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(root, 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 2; }));
    const struct {
        const char* what;
        std::function<void()> change;
        int watches;
        const char* written; // then a file made here is reported under the root
        const char* unheard; // and one made here (where the root led before) is not
    } cases[] = {
        {"the last link re-pointed", [&] { testsupport::repointLink(at("real1/plink"), QStringLiteral("../p2")); }, 1, "p2/new.md", "p1/sub/old.md"},
        {"the first link re-pointed", [&] { testsupport::repointLink(at("lk"), at("real2")); }, 3, "p3/a/b/new.md", "p2/old.md"},
        {"the way broken", [&] { testsupport::repointLink(at("real2/plink"), QStringLiteral("../gone")); }, 0, nullptr, "p3/old.md"},
        {"its target made", [&] { QDir().mkpath(at("gone/inner")); }, 2, "gone/inner/new.md", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(changeIsReported(recorder, c.change, root, [&] { return watcher.watchCount() == c.watches; }));
        if (c.written) {
            const QString below = QString::fromLatin1(c.written).section(u'/', 1); // as seen from the root
            EXPECT_TRUE(changeIsReported(recorder, [&] { writeFile(at(c.written), "x"); }, root + u'/' + below)) << c.written;
        }
        if (c.unheard) {
            testsupport::spin(50);
            recorder.batches.clear();
            writeFile(at(c.unheard), "x");
            testsupport::spin(300);
            EXPECT_TRUE(recorder.batches.isEmpty());
        }
    }
    EXPECT_FALSE(recorder.offMainThread);
}

// The folder moved to where its path leads by then, as when it is moved and the link to it
// re-pointed before the watcher looks (here in one step: the link and the folder exchange their
// names): it is taken up at its new place, where the folders made in it are watched.
TEST(RecursiveWatcher, TheFolderMovedToWhereItsPathLeadsIsWatchedAtItsNewPlace)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("current"));
    const QString folder = dir.filePath(QStringLiteral("v1"));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    ASSERT_TRUE(QFile::link(QStringLiteral("v1"), root));
    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(root, 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 2; }));
    int exchanged = -1;
    const auto exchange = [&] {
        exchanged = ::renameat2(AT_FDCWD, QFile::encodeName(folder).constData(), AT_FDCWD, QFile::encodeName(root).constData(),
                                RENAME_EXCHANGE);
    };
    const bool reported = changeIsReported(recorder, exchange, root);
    if (exchanged != 0)
        GTEST_SKIP() << "this file system cannot exchange two names";
    EXPECT_TRUE(reported);
    QDir().mkpath(root + QStringLiteral("/made"));
    EXPECT_TRUE(changeIsReported(
        recorder, [&] { writeFile(root + QStringLiteral("/made/new.md"), "x"); }, root + QStringLiteral("/made/new.md"),
        [&] { return watcher.watchCount() == 3; }));
}

// Links the tree lists are followed through their ways as well: a broken one whose target appears
// (a folder, which is then watched, or a file), and one whose way passes through a link outside
// the project that is re-pointed.
TEST(RecursiveWatcher, ALinkOfTheTreeIsFollowedThroughItsWay)
{
    QTemporaryDir dir;
    const auto at = [&](const char* relative) { return dir.filePath(QString::fromLatin1(relative)); };
    for (const char* folder : {"proj", "shared1/deep", "shared2"})
        QDir().mkpath(at(folder));
    ASSERT_TRUE(QFile::link(QStringLiteral("../coming"), at("proj/later")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../notes/n.md"), at("proj/note.md")));
    ASSERT_TRUE(QFile::link(QStringLiteral("shared1"), at("hop")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../hop"), at("proj/docs")));

    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(at("proj"), 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == 3; })); // proj, docs, docs/deep
    const struct {
        const char* what;
        std::function<void()> change;
        const char* reported;
        int watches;
    } cases[] = {
        {"a broken link's folder made", [&] { writeFile(at("coming/inner/x.md"), "x"); }, "proj/later", 5},
        {"a broken link's file made", [&] { writeFile(at("notes/n.md"), "x"); }, "proj/note.md", 5},
        {"a link on a link's way re-pointed", [&] { testsupport::repointLink(at("hop"), QStringLiteral("shared2")); }, "proj/docs", 4},
        {"a linked file deleted", [&] { QFile::remove(at("notes/n.md")); }, "proj/note.md", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(changeIsReported(recorder, c.change, at(c.reported), [&] { return watcher.watchCount() == c.watches; }));
    }
    EXPECT_TRUE(changeIsReported(recorder, [&] { writeFile(at("shared2/y.md"), "x"); }, at("proj/docs/y.md")));
    EXPECT_TRUE(changeIsReported(recorder, [&] { writeFile(at("coming/inner/z.md"), "x"); }, at("proj/later/inner/z.md")));
}

// Beside a link to a tree of 3,000 folders, a link removed asks for no watch; one made asks for
// the folders it leads to; of two links to one folder, the one it was watched through removed
// asks for that folder's watches again under the other. Nothing else is walked again.
TEST(RecursiveWatcher, RemovingALinkCostsOnlyWhatItLedTo)
{
    QTemporaryDir dir;
    const auto at = [&](const QString& relative) { return dir.filePath(relative); };
    for (int group = 0; group < 30; ++group) {
        for (int folder = 0; folder < 100; ++folder)
            QDir().mkpath(at(QStringLiteral("big/g%1/f%2").arg(group).arg(folder)));
    }
    for (const char* folder : {"proj", "small/a/b", "shared/x"})
        QDir().mkpath(at(QString::fromLatin1(folder)));
    for (const char* link : {"big", "small"})
        ASSERT_TRUE(QFile::link(QStringLiteral("../") + QString::fromLatin1(link), at(QStringLiteral("proj/") + QString::fromLatin1(link))));
    for (const char* link : {"one", "two"})
        ASSERT_TRUE(QFile::link(QStringLiteral("../shared"), at(QStringLiteral("proj/") + QString::fromLatin1(link))));
    constexpr int all = 1 + 3031 + 3 + 2; // proj, big, small, shared

    Recorder recorder;
    RecursiveWatcher watcher;
    ASSERT_TRUE(watcher.start(at(QStringLiteral("proj")), 10ms, recorder.callback()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.watchCount() == all; }, 30000));
    testsupport::spin(100);
    ASSERT_EQ(watcher.watchCount(), all);
    // The watches a link made or removed asked for, once it has been handed over (the count
    // alone may hold before: removing one of two links to a folder leaves it as it was).
    const auto requestsFor = [&](const std::function<void()>& change, const char* link, int watches) {
        const int before = watcher.watchRequests();
        EXPECT_TRUE(changeIsReported(recorder, change, at(QString::fromLatin1(link)),
                                     [&] { return watcher.watchCount() == watches; }));
        testsupport::spin(300); // and nothing more after it
        EXPECT_EQ(watcher.watchCount(), watches);
        return watcher.watchRequests() - before;
    };
    EXPECT_EQ(requestsFor([&] { QFile::remove(at(QStringLiteral("proj/small"))); }, "proj/small", all - 3), 0);
    EXPECT_EQ(requestsFor([&] { QFile::link(QStringLiteral("../small"), at(QStringLiteral("proj/again"))); }, "proj/again", all), 3);
    EXPECT_EQ(requestsFor([&] { QFile::remove(at(QStringLiteral("proj/again"))); }, "proj/again", all - 3), 0);
    EXPECT_LE(requestsFor([&] { QFile::remove(at(QStringLiteral("proj/one"))); }, "proj/one", all - 3), 2);
    recorder.batches.clear();
    writeFile(at(QStringLiteral("shared/x/still.md")), "x");
    EXPECT_TRUE(testsupport::waitUntil([&] { return anyBatchNames(recorder.batches, at(QStringLiteral("proj/two/x/still.md"))); }));
    EXPECT_EQ(requestsFor([&] { QFile::remove(at(QStringLiteral("proj/two"))); }, "proj/two", all - 5), 0);
}

} // namespace

namespace {

// Lowers the watch limit in a user namespace of the (child) process only.
bool lowerWatchLimit(const char* limit)
{
    return testsupport::enterOwnUserNamespace() && testsupport::writeProcFile("/proc/sys/user/max_inotify_watches", limit);
}

TEST(RecursiveWatcher, WatchLimitDegradesCoverageWithoutFailing)
{
    QTemporaryDir dir;
    for (const char* folder : {"a/b", "c/d", "e"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(folder)));
    const QString root = dir.path();
    const int status = testsupport::runInChild([&] {
        if (!lowerWatchLimit("3"))
            return testsupport::childSkipped;
        RecursiveWatcher watcher;
        int batches = 0;
        if (!watcher.start(root, 10ms, [&](const RecursiveWatcher::Batch&) { ++batches; }))
            return 1;
        if (!testsupport::waitUntil([&] { return watcher.watchCount() == 3; }))
            return 2;
        QFile file(root + QStringLiteral("/top.md"));
        if (!file.open(QIODevice::WriteOnly))
            return 3;
        file.close();
        return testsupport::waitUntil([&] { return batches == 1; }) ? 0 : 4;
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no user namespace with its own watch limit here";
    EXPECT_EQ(status, 0);
}

// A stopped watcher's descriptor is closed in the background; the next walk waits for it instead of
// finding the limit taken by watches that are on their way out, and no descriptor is left open.
TEST(RecursiveWatcher, RestartsAtTheWatchLimitAndLeavesNoDescriptorOpen)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("a/b")));
    const QString root = dir.path();
    const int status = testsupport::runInChild([&] {
        if (!lowerWatchLimit("3"))
            return testsupport::childSkipped;
        const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
        const qsizetype before = openDescriptors();
        RecursiveWatcher watcher;
        for (int round = 0; round < 20; ++round) {
            if (!watcher.start(root, 10ms, [](const RecursiveWatcher::Batch&) {}))
                return 1;
            if (!testsupport::waitUntil([&] { return watcher.watchCount() == 3; }))
                return 2;
        }
        watcher.stop();
        return testsupport::waitUntil([&] { return openDescriptors() == before; }) ? 0 : 3;
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no user namespace with its own watch limit here";
    EXPECT_EQ(status, 0);
}

} // namespace

namespace {

// At the limit of watches the folder itself may find no room: that is said once, and its watch is
// tried again until there is room, when it is watched with what lies below it.
TEST(RecursiveWatcher, TheFoldersWatchRefusedIsTriedAgainUntilPlaced)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    const QString root = dir.path();
    enum Failure { notStarted = 1, notSaid, saidOtherwise, neverWatched, changeUnheard };
    const int status = testsupport::runInChild([&] {
        if (!lowerWatchLimit("0"))
            return testsupport::childSkipped;
        RecursiveWatcher watcher;
        QStringList said;
        QObject::connect(&watcher, &RecursiveWatcher::folderUnwatched, &watcher,
                         [&](const QString& path, const QString& reason) { said << path + QStringLiteral(": ") + reason; });
        int batches = 0;
        if (!watcher.start(root, 10ms, [&](const RecursiveWatcher::Batch&) { ++batches; }))
            return int(notStarted);
        if (!testsupport::waitUntil([&] { return !said.isEmpty(); }))
            return int(notSaid);
        testsupport::spin(2500); // tried again meanwhile
        if (said != QStringList{root + QStringLiteral(": the system's limit of watched folders (fs.inotify.max_user_watches) "
                                                      "is reached; nothing in it is followed until it can be watched")}
            || watcher.watchCount() != 0)
            return int(saidOtherwise);
        if (!testsupport::writeProcFile("/proc/sys/user/max_inotify_watches", "10")
            || !testsupport::waitUntil([&] { return watcher.watchCount() == 2; }))
            return int(neverWatched);
        const int before = batches;
        writeFile(root + QStringLiteral("/sub/new.md"), "x");
        return testsupport::waitUntil([&] { return batches > before; }) ? 0 : int(changeUnheard);
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no user namespace with its own watch limit here";
    EXPECT_EQ(status, 0);
}

// At the limit of watches, every folder refused is tried again, not only the folder itself: once
// the limit is raised, the whole tree is watched, and what is made in the folders refused before is
// heard. That the tree is only partly followed is said once, however many folders were refused.
TEST(RecursiveWatcher, EveryWatchRefusedAtTheLimitIsPlacedOnceThereIsRoom)
{
    QTemporaryDir dir;
    constexpr int branches = 30; // each with a folder below it: 61 folders with the root
    for (int i = 0; i < branches; ++i)
        QDir().mkpath(dir.filePath(QStringLiteral("f%1/deep").arg(i)));
    const QString root = dir.path();
    enum Failure { notStarted = 1, notAtLimit, saidOtherwise, neverPlaced, changeUnheard };
    const int status = testsupport::runInChild([&] {
        if (!lowerWatchLimit("10"))
            return testsupport::childSkipped;
        RecursiveWatcher watcher;
        QStringList said;
        QObject::connect(&watcher, &RecursiveWatcher::folderUnwatched, &watcher,
                         [&](const QString& path, const QString& reason) { said << path + QStringLiteral(": ") + reason; });
        QSet<QString> heard;
        if (!watcher.start(root, 10ms, [&](const RecursiveWatcher::Batch& batch) {
                for (const QString& path : batch.paths)
                    heard.insert(path);
            }))
            return int(notStarted);
        if (!testsupport::waitUntil([&] { return watcher.watchCount() == 10; }))
            return int(notAtLimit);
        testsupport::spin(1500); // tried again meanwhile, finding no room
        if (watcher.watchCount() != 10 || said.size() != 1 || !said.first().contains(QStringLiteral("(fs.inotify.max_user_watches) is reached; ") + root + QStringLiteral(" is only partly followed")))
            return int(saidOtherwise);
        if (!testsupport::writeProcFile("/proc/sys/user/max_inotify_watches", "1000")
            || !testsupport::waitUntil([&] { return watcher.watchCount() == 1 + 2 * branches; }, 12000))
            return int(neverPlaced);
        testsupport::spin(100);
        heard.clear();
        for (int i = 0; i < branches; ++i)
            writeFile(root + QStringLiteral("/f%1/deep/new.md").arg(i), "x");
        return testsupport::waitUntil([&] {
                   for (int i = 0; i < branches; ++i) {
                       if (!heard.contains(root + QStringLiteral("/f%1/deep/new.md").arg(i)))
                           return false;
                   }
                   return true;
               })
            ? 0 : int(changeUnheard);
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no user namespace with its own watch limit here";
    EXPECT_EQ(status, 0) << "2: not at the limit, 3: said otherwise, 4: never placed, 5: a change unheard";
}

} // namespace
