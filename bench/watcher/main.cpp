// Changes on disk reaching the application, each beside its baseline in the same run:
//
//   one change   a file made in a folder of a 1,000-folder project after a quiet spell: the time
//                until the project's DirectoryWatcherService (latency 300 ms) reports it, beside
//                a QFileSystemWatcher on that folder (no latency); a rewrite of a file, until its
//                FileWatcherService reports it, beside a QFileSystemWatcher on the file.
//                Budget: <= 50 ms each.
//   burst        100 changes to 5 files spread over 0.25 s after a quiet spell: how many reports
//                each watcher makes until 1 s after the last change. Budget: <= 2.
//   to screen    a file made in the project, until the application view model's tree holds it,
//                beside a scan of the project alone (the tree follows 150 ms after a report);
//                a rewrite of the file shown, until the file viewer's model holds the new text,
//                beside a reload of the same file asked for directly.
//                Budget: tree <= 150 ms + scan + 50 ms, viewer <= reload + 50 ms.
//   comeback     the open project folder deleted, then made again with a file in it, until the
//                tree holds that file, beside a new file in a folder that stayed (above).
//                Budget: <= 1 s.
//   links        beside a link to a tree of 17,000 folders (as one to /usr), a link to a folder of
//                3 folders made and removed 20 times: the watches asked of the system and the
//                CPU of the threads but the main one (which waits), beside a folder of 3 folders
//                made and removed as often. Budget: the watches of the 3 folders each time it
//                is made, none when it is removed, and at most 1 ms of CPU a link (the large
//                tree walked again, as every removed link once did, takes some 150 ms).
//
// Figures are medians of --runs rounds (default 9). Runs offscreen under a temporary HOME.
// Usage: bench_watcher [--runs N]

#include <benchsupport/CommandLine.h>
#include <benchsupport/Files.h>
#include <benchsupport/OffscreenRun.h>

#include "core/AppViewModel.h"
#include "core/DirectoryWatcherService.h"
#include "core/FileTreeScannerService.h"
#include "core/FileWatcherService.h"
#include "window/FileViewerModel.h"

#include <platform/RecursiveWatcher.h>
#include <platform/Sha256.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <tuple>
#include <vector>

using namespace quillora;
using benchsupport::writeFile;

namespace {

// Longer than the watchers' latency: the next change is the first after a quiet spell.
constexpr int quietSpellMs = 700;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Runs the event loop until `done`; the time it took in ms.
double msUntil(const QElapsedTimer& since, const char* what, const std::function<bool()>& done, int timeoutMs = 10000)
{
    while (!done()) {
        if (since.elapsed() > timeoutMs)
            qFatal("%s: not within %d ms", what, timeoutMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return since.nsecsElapsed() / 1e6;
}

// The moment of a report, once per round.
struct Arrival {
    QElapsedTimer* clock = nullptr;
    double ms = -1;
    int count = 0;
    void operator()()
    {
        ++count;
        if (ms < 0)
            ms = clock->nsecsElapsed() / 1e6;
    }
    void reset()
    {
        ms = -1;
        count = 0;
    }
};

// 1,000 folders, 10 to a parent, each with one small file.
void makeProject(const QString& root)
{
    for (int i = 0; i < 1000; ++i) {
        const QString folder = root + QStringLiteral("/group%1/folder%2").arg(i / 10, 3, 10, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/notes.txt"), "Some notes\n");
    }
}

bool holds(const FileTreeNodeList& nodes, const QString& path)
{
    return std::any_of(nodes.begin(), nodes.end(), [&](const FileTreeNodeModel& node) {
        return node.url.toLocalFile() == path || holds(node.children, path);
    });
}

void oneChangeAndBursts(const QString& project, int runs)
{
    const QString folder = project + QStringLiteral("/group050/folder0500");
    const QString file = folder + QStringLiteral("/notes.txt");
    QElapsedTimer clock;
    Arrival directory{&clock}, directoryPeer{&clock}, fileReport{&clock}, filePeer{&clock};

    DirectoryWatcherService directoryWatcher;
    directoryWatcher.start(QUrl::fromLocalFile(project), false, [&](const FolderChange&) { directory(); });
    FileWatcherService fileWatcher;
    fileWatcher.start(QUrl::fromLocalFile(file), [&] { fileReport(); });
    QFileSystemWatcher peer;
    peer.addPaths({folder, file});
    QObject::connect(&peer, &QFileSystemWatcher::directoryChanged, [&] { directoryPeer(); });
    QObject::connect(&peer, &QFileSystemWatcher::fileChanged, [&] { filePeer(); });
    runFor(quietSpellMs); // the folders below the project are watched by now

    std::vector<double> made, madePeer, rewritten, rewrittenPeer;
    for (int i = 0; i < runs; ++i) {
        directory.reset();
        directoryPeer.reset();
        clock.start();
        writeFile(folder + QStringLiteral("/new-%1.txt").arg(i), "new\n");
        msUntil(clock, "a new file reported", [&] { return directory.ms >= 0 && directoryPeer.ms >= 0; });
        made.push_back(directory.ms);
        madePeer.push_back(directoryPeer.ms);
        runFor(quietSpellMs);

        fileReport.reset();
        filePeer.reset();
        clock.start();
        writeFile(file, QByteArray("Some notes, version ") + QByteArray::number(i) + '\n');
        msUntil(clock, "a rewrite reported", [&] { return fileReport.ms >= 0 && filePeer.ms >= 0; });
        rewritten.push_back(fileReport.ms);
        rewrittenPeer.push_back(filePeer.ms);
        runFor(quietSpellMs);
    }
    std::printf("one change: a new file reported by the directory watcher after %.1f ms (budget 50), QFileSystemWatcher %.1f ms; "
                "a rewrite reported by the file watcher after %.1f ms (budget 50), QFileSystemWatcher %.1f ms\n",
                median(made), median(madePeer), median(rewritten), median(rewrittenPeer));

    // 100 changes to 5 files over 0.25 s.
    QStringList burstFiles;
    for (int i = 0; i < 5; ++i) {
        burstFiles.append(folder + QStringLiteral("/burst-%1.txt").arg(i));
        writeFile(burstFiles.last(), "0\n");
    }
    peer.addPaths(burstFiles);
    runFor(quietSpellMs);
    std::vector<double> reports, reportsPeer, spans;
    for (int i = 0; i < runs; ++i) {
        directory.reset();
        filePeer.reset();
        clock.start();
        for (int change = 0; change < 100; ++change) {
            while (clock.nsecsElapsed() < change * 2'500'000LL)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            writeFile(burstFiles[change % 5], QByteArray::number(change) + '\n');
        }
        spans.push_back(clock.nsecsElapsed() / 1e6);
        runFor(1000);
        reports.push_back(directory.count);
        reportsPeer.push_back(filePeer.count);
        runFor(quietSpellMs);
    }
    std::printf("burst of 100 changes over %.0f ms: %.0f reports from the directory watcher (budget 2), "
                "%.0f from QFileSystemWatcher on the 5 files\n",
                median(spans), median(reports), median(reportsPeer));
}

void toScreen(const QString& scratch, const QString& project, int runs)
{
    platform::UserDefaults::setStandard(std::make_shared<platform::UserDefaults>(scratch + QStringLiteral("/defaults.json")));
    AppViewModel viewModel(AppViewModelServices::standard());
    viewModel.openFolder(QUrl::fromLocalFile(project), true);
    QElapsedTimer clock;
    clock.start();
    msUntil(clock, "the project scanned", [&] { return !viewModel.fileTreeNodes().empty() && !viewModel.isScanning(); }, 60000);
    runFor(quietSpellMs);

    const QString folder = project + QStringLiteral("/group020/folder0200");
    std::vector<double> tree, scans;
    for (int i = 0; i < runs; ++i) {
        const QString made = folder + QStringLiteral("/seen-%1.txt").arg(i);
        clock.start();
        writeFile(made, "new\n");
        tree.push_back(msUntil(clock, "a new file in the tree", [&] { return holds(viewModel.fileTreeNodes(), made); }));
        runFor(quietSpellMs);
        clock.start();
        FileTreeScannerService().scan(QUrl::fromLocalFile(project), false);
        scans.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("to screen: a new file in the tree after %.1f ms; a scan of the project alone %.1f ms "
                "(budget: 150 ms after the report + scan + 50 = %.0f ms)\n",
                median(tree), median(scans), 150 + median(scans) + 50);

    // A project folder that goes and comes back, as `rm -rf` and a fresh clone do.
    const QString comeback = scratch + QStringLiteral("/comeback");
    QDir().mkpath(comeback);
    writeFile(comeback + QStringLiteral("/README.md"), "# Back\n");
    viewModel.openFolder(QUrl::fromLocalFile(comeback), true);
    clock.start();
    msUntil(clock, "the comeback project scanned", [&] { return !viewModel.fileTreeNodes().empty() && !viewModel.isScanning(); });
    std::vector<double> back;
    for (int i = 0; i < runs; ++i) {
        QDir(comeback).removeRecursively();
        clock.start();
        msUntil(clock, "the project folder missing", [&] { return viewModel.projectFolderMissing(); });
        runFor(quietSpellMs);
        const QString made = comeback + QStringLiteral("/back-%1.txt").arg(i);
        clock.start();
        QDir().mkpath(comeback);
        writeFile(made, "back\n");
        back.push_back(msUntil(clock, "a file in the project folder made again", [&] { return holds(viewModel.fileTreeNodes(), made); }));
        runFor(quietSpellMs);
    }
    std::printf("comeback: the project folder deleted and made again with a file, in the tree after %.1f ms (budget 1000); "
                "a new file in a folder that stayed %.1f ms\n",
                median(back), median(tree));

    // Two viewers in folders of their own: one follows its watcher, one is asked to reload.
    const QString watchedFile = scratch + QStringLiteral("/watched/notes.md");
    const QString askedFile = scratch + QStringLiteral("/asked/notes.md");
    QDir().mkpath(QFileInfo(watchedFile).path());
    QDir().mkpath(QFileInfo(askedFile).path());
    QByteArray text;
    for (int line = 0; text.size() < 20'000; ++line)
        text += "- item " + QByteArray::number(line) + " of a list with *some* `code`\n";
    writeFile(watchedFile, text);
    writeFile(askedFile, text);
    FileViewerModel watched, asked;
    watched.setActive(true);
    asked.setActive(true);
    watched.setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(watchedFile)));
    asked.setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(askedFile)));
    // A Markdown file's content holds its parsed document, not its text: the bytes are told by
    // their fingerprint.
    const auto shows = [](const FileViewerModel& model, const QByteArray& expected) {
        return model.loadState().phase == FileViewerLoadState::Phase::loaded
            && model.loadedContentHash() == platform::sha256Hex(expected);
    };
    clock.start();
    msUntil(clock, "both files shown", [&] { return shows(watched, text) && shows(asked, text); });
    runFor(quietSpellMs);

    std::vector<double> followed, reloaded;
    for (int i = 0; i < runs; ++i) {
        const QByteArray next = "# Version " + QByteArray::number(i) + "\n\n" + text;
        clock.start();
        writeFile(watchedFile, next);
        followed.push_back(msUntil(clock, "a rewrite shown", [&] { return shows(watched, next); }));
        clock.start();
        writeFile(askedFile, next);
        asked.reloadFileContent();
        reloaded.push_back(msUntil(clock, "a reload shown", [&] { return shows(asked, next); }));
        runFor(quietSpellMs);
    }
    std::printf("to screen: a rewritten 20 KB Markdown file shown by the viewer after %.1f ms; "
                "a reload asked for directly %.1f ms (budget: reload + 50 = %.0f ms)\n",
                median(followed), median(reloaded), median(reloaded) + 50);
}

// The CPU of the process's other threads (the watcher's among them) so far: the main thread
// only spins, waiting.
double cpuMs()
{
    timespec process {};
    timespec main {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &main);
    return (process.tv_sec - main.tv_sec) * 1e3 + (process.tv_nsec - main.tv_nsec) / 1e6;
}

void linksBesideALargeTree(const QString& scratch)
{
    const QString large = scratch + QStringLiteral("/large");
    for (int i = 0; i < 17000; ++i)
        QDir().mkpath(large + QStringLiteral("/g%1/f%2").arg(i / 100, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0')));
    const QString project = scratch + QStringLiteral("/linked-project");
    QDir().mkpath(project);
    QDir().mkpath(scratch + QStringLiteral("/small/a/b"));
    QFile::link(large, project + QStringLiteral("/large"));
    platform::RecursiveWatcher watcher;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuMs();
    watcher.start(project, DirectoryWatcherService::latency, [](const platform::RecursiveWatcher::Batch&) {});
    const int all = 1 + 1 + 170 + 17000;
    msUntil(clock, "the large tree watched", [&] { return watcher.watchCount() == all; }, 60000);
    std::printf("links: a project with a link to %d folders watched after %.0f ms, %.0f ms of CPU, %d watches asked\n", all - 1,
                clock.nsecsElapsed() / 1e6, cpuMs() - cpuBefore, watcher.watchRequests());
    runFor(quietSpellMs);

    const auto rounds = [&](const std::function<void()>& make, const std::function<void()>& remove) {
        const int requestsBefore = watcher.watchRequests();
        const double before = cpuMs();
        int made = 0;
        for (int i = 0; i < 20; ++i) {
            const int requests = watcher.watchRequests();
            make();
            msUntil(clock, "made", [&] { return watcher.watchCount() == all + 3; });
            made += watcher.watchRequests() - requests;
            remove();
            msUntil(clock, "removed", [&] { return watcher.watchCount() == all; });
        }
        runFor(quietSpellMs);
        return std::tuple{made, watcher.watchRequests() - requestsBefore - made, cpuMs() - before};
    };
    const QString link = project + QStringLiteral("/small");
    const auto [linkMade, linkRemoved, linkCpu] = rounds([&] { QFile::link(scratch + QStringLiteral("/small"), link); },
                                                         [&] { QFile::remove(link); });
    const QString folder = project + QStringLiteral("/plain");
    const auto [folderMade, folderRemoved, folderCpu] = rounds([&] { QDir().mkpath(folder + QStringLiteral("/a/b")); },
                                                               [&] { QDir(folder).removeRecursively(); });
    std::printf("links: 20 links to 3 folders made and removed beside it asked %d watches when made, %d when removed, "
                "%.0f ms of CPU (budget: 60, 0, 20); 20 folders of 3 made and removed: %d, %d, %.0f ms\n",
                linkMade, linkRemoved, linkCpu, folderMade, folderRemoved, folderCpu);
}

} // namespace

constexpr char usage[] = "usage: bench_watcher [--runs N]   (medians of N rounds, default 9)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage, {count("--runs")}))
        return *status;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const benchsupport::OffscreenRun offscreen;
    QGuiApplication application(argc, argv);
    const int runs = benchsupport::runs(QCoreApplication::arguments(), 9);
    const QString project = offscreen.path() + QStringLiteral("/project");
    makeProject(project);
    oneChangeAndBursts(project, runs);
    toScreen(offscreen.path(), project, runs);
    linksBesideALargeTree(offscreen.path());
    return 0;
}
