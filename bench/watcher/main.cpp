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
//
// Figures are medians of --runs rounds (default 9). Runs offscreen under a temporary HOME.
// Usage: bench_watcher [--runs N]

#include <benchsupport/OffscreenRun.h>

#include "core/AppViewModel.h"
#include "core/DirectoryWatcherService.h"
#include "core/FileTreeScannerService.h"
#include "core/FileWatcherService.h"
#include "window/FileViewerModel.h"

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
#include <functional>
#include <vector>

using namespace quillora;

namespace {

// Longer than the watchers' latency: the next change is the first after a quiet spell.
constexpr int quietSpellMs = 700;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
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
    directoryWatcher.start(QUrl::fromLocalFile(project), false, [&] { directory(); });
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
    const auto shows = [](const FileViewerModel& model, const QByteArray& expected) {
        const auto& state = model.loadState();
        return state.phase == FileViewerLoadState::Phase::loaded && state.content
            && state.content->text->bytes() == QByteArrayView(expected);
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

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const benchsupport::OffscreenRun offscreen;
    QGuiApplication application(argc, argv);
    const int runs = benchsupport::runs(QCoreApplication::arguments(), 9);
    const QString project = offscreen.path() + QStringLiteral("/project");
    makeProject(project);
    oneChangeAndBursts(project, runs);
    toScreen(offscreen.path(), project, runs);
    return 0;
}
