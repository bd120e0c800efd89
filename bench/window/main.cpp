// The main window's budgets, each beside its baseline in the same run:
//
//   start-up   the whole application process with QUILLORA_QUIT_AFTER_FIRST_PAINT=1, from its
//              start to its exit after the first paint of the file viewer area: (a) an empty
//              folder given on the command line, (b) a 1,000-folder project restored from the
//              last launch with a 1 MB README open. Budget: (b) <= (a) + 300 ms.
//   20 MB      a 20 MB text file opened in the file viewer: the time until its text is painted
//              and the largest gap of a 1 ms heartbeat timer until then (the view lays out only
//              what it shows), beside QPlainTextEdit::setPlainText of the same text. Budget:
//              visible <= 150 ms, gap <= 50 ms.
//   select     selecting a file in the tree of a 10,000-folder project, until its text is
//              painted: the largest heartbeat gap. Budget: <= 16 ms.
//   rescan     a new snapshot of 10,000 nodes with 500 open folders handed to the tree view and
//              laid out. Budget: <= 50 ms.
//
// Figures are medians of --runs rounds (default 5). Runs offscreen under a temporary HOME.
// Usage: bench_window [--runs N] [--only startup|text|project]

#include <benchsupport/ApplicationLaunch.h>
#include <benchsupport/CommandLine.h>
#include <benchsupport/Heartbeat.h>
#include <benchsupport/OffscreenRun.h>

#include "core/AppViewModel.h"
#include "core/FileTreeExpansionStore.h"
#include "core/FileTreeScannerService.h"
#include "window/AppDetailView.h"
#include "window/AppSidebarView.h"
#include "window/ContentView.h"
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"
#include "window/FileViewerView.h"
#include "window/TextFileViewerBody.h"

#include <platform/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quillora;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

// Lines of prose-like text up to `bytes`.
QByteArray textOfSize(qsizetype bytes, const char* line)
{
    QByteArray text;
    text.reserve(bytes + 100);
    for (int i = 0; text.size() < bytes; ++i)
        text += QByteArray::number(i) + ' ' + line + '\n';
    return text;
}

// `folders` folders, 10 to a parent, each with one small file; returns the last file.
QString makeProject(const QString& root, int folders)
{
    QString last;
    for (int i = 0; i < folders; ++i) {
        const QString folder = root + QStringLiteral("/group%1/folder%2").arg(i / 10, 4, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
        last = folder + QStringLiteral("/notes.txt");
        writeFile(last, "Some notes\n");
    }
    return last;
}

using benchsupport::Heartbeat;

// --- start-up ------------------------------------------------------------------------------

double launchMs(const QString& home, const QStringList& arguments)
{
    return benchsupport::launchApplication(QStringLiteral(QUILLORA_PATH), home, arguments).milliseconds;
}

void startup(const QString& scratch, int runs)
{
    const QString emptyHome = scratch + QStringLiteral("/home-empty");
    const QString emptyFolder = scratch + QStringLiteral("/empty-folder");
    QDir().mkpath(emptyFolder);
    const QString projectHome = scratch + QStringLiteral("/home-project");
    const QString project = scratch + QStringLiteral("/project-1000");
    makeProject(project, 1000);
    writeFile(project + QStringLiteral("/README.md"),
              textOfSize(1 << 20, "A paragraph of the README with *some* `code` and a [link](https://example.com).\n"));
    launchMs(projectHome, {project + QStringLiteral("/README.md")}); // remembered for the restores below
    launchMs(emptyHome, {emptyFolder});
    std::vector<double> empty, restored;
    for (int i = 0; i < runs; ++i) {
        empty.push_back(launchMs(emptyHome, {emptyFolder}));
        restored.push_back(launchMs(projectHome, {}));
    }
    const double a = median(empty), b = median(restored);
    std::printf("start-up: (a) empty folder %.0f ms, (b) 1,000 folders + restored 1 MB README %.0f ms; "
                "(b) - (a) = %.0f ms (budget 300 ms)\n", a, b, b - a);
}

// --- 20 MB text ----------------------------------------------------------------------------

void largeText(const QString& scratch, int runs)
{
    const QString path = scratch + QStringLiteral("/large.txt");
    writeFile(path, textOfSize(20 << 20, "a line of a large log file, long enough to wrap in a narrow viewer window"));
    const QString text = QString::fromUtf8(textOfSize(20 << 20, "a line of a large log file, long enough to wrap in a narrow viewer window"));

    std::vector<double> visible, read, gaps, bareVisible;
    for (int i = 0; i < runs; ++i) {
        FileViewerView viewer;
        viewer.resize(900, 700);
        viewer.show();
        QCoreApplication::processEvents();
        bool painted = false;
        QObject::connect(&viewer, &FileViewerView::contentPainted, [&] { painted = true; });
        double readMs = 0;
        QElapsedTimer clock;
        QObject::connect(&viewer.model(), &FileViewerModel::loadStateChanged, [&] {
            if (viewer.model().loadState().phase == FileViewerLoadState::Phase::loaded)
                readMs = clock.nsecsElapsed() / 1e6;
        });
        Heartbeat heartbeat;
        heartbeat.start();
        clock.start();
        viewer.setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(path)));
        viewer.model().setActive(true);
        Heartbeat::runUntil([&] { return painted; });
        visible.push_back(clock.nsecsElapsed() / 1e6);
        read.push_back(readMs);
        gaps.push_back(heartbeat.largestMs());

        QPlainTextEdit bare;
        bare.resize(900, 700);
        bare.show();
        QCoreApplication::processEvents();
        clock.restart();
        bare.setPlainText(text);
        bare.viewport()->repaint();
        bareVisible.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("20 MB text: read, fingerprinted and decoded after %.0f ms, visible after %.0f ms (budget 150), largest heartbeat gap %.0f ms (budget 50); "
                "bare QPlainTextEdit::setPlainText + paint %.0f ms, all of it one gap\n",
                median(read), median(visible), median(gaps), median(bareVisible));
}

// --- selecting a file and applying a rescan in a 10,000-folder project ---------------------

void largeProject(const QString& scratch, int runs)
{
    const QString project = scratch + QStringLiteral("/project-10000");
    const QString target = makeProject(project, 10000);
    platform::UserDefaults::setStandard(std::make_shared<platform::UserDefaults>(scratch + QStringLiteral("/defaults.json")));
    AppViewModel viewModel(AppViewModelServices::standard());
    ContentView window(viewModel, {});
    window.resize(1400, 900);
    window.show();
    viewModel.openFolder(QUrl::fromLocalFile(project), true);
    FileTreeView* tree = window.sidebar()->fileTree();
    Heartbeat::runUntil([&] { return tree->model()->indexForPath(target).isValid(); });
    tree->treeView()->expand(tree->model()->indexForPath(QFileInfo(target).path()));

    std::vector<double> gaps;
    FileViewerView* viewer = window.detail()->fileViewer();
    for (int i = 0; i < runs; ++i) {
        // Away and back, so that each round loads the file again.
        viewModel.selectNode(project);
        QCoreApplication::processEvents();
        bool painted = false;
        const auto connection = QObject::connect(viewer, &FileViewerView::contentPainted, [&] { painted = true; });
        Heartbeat heartbeat;
        heartbeat.start();
        Heartbeat::runUntil([&] { return heartbeat.clock.elapsed() > 20; }); // a quiet start
        tree->treeView()->selectionModel()->setCurrentIndex(tree->model()->indexForPath(target), QItemSelectionModel::ClearAndSelect);
        Heartbeat::runUntil([&] { return painted; });
        gaps.push_back(heartbeat.largestMs());
        QObject::disconnect(connection);
    }
    std::printf("select a file among 10,000 folders: largest heartbeat gap %.1f ms until it is painted (budget 16)\n",
                median(gaps));

    // A rescan: the same tree scanned again, 500 folders open.
    const auto scan = FileTreeScannerService().scan(QUrl::fromLocalFile(project), false);
    FileTreeNodeModel root;
    root.id = project;
    root.url = QUrl::fromLocalFile(project);
    root.name = QFileInfo(project).fileName();
    root.type = FileTreeNodeType::directory;
    root.children = scan.nodes;
    int nodes = 0;
    QSet<QString> open{project};
    const std::function<void(const FileTreeNodeList&)> count = [&](const FileTreeNodeList& list) {
        for (const FileTreeNodeModel& node : list) {
            ++nodes;
            if (node.type == FileTreeNodeType::directory && open.size() < 500)
                open.insert(node.url.toLocalFile());
            count(node.children);
        }
    };
    count(root.children);
    FileTreeExpansionStore store(open, QStringLiteral("bench.expandedPaths"),
                                 std::make_shared<platform::UserDefaults>(scratch + QStringLiteral("/bench-defaults.json")));
    FileTreeView view(store);
    view.resize(300, 900);
    view.show();
    view.setContent(FileTreeNodeList({root}), std::nullopt, std::nullopt);
    view.setSelectedNodeID(target);
    QCoreApplication::processEvents();
    std::vector<double> applied;
    for (int i = 0; i < runs; ++i) {
        const auto again = FileTreeScannerService().scan(QUrl::fromLocalFile(project), false);
        FileTreeNodeModel fresh = root;
        fresh.children = again.nodes;
        QElapsedTimer clock;
        clock.start();
        view.setContent(FileTreeNodeList({fresh}), std::nullopt, std::nullopt);
        view.treeView()->viewport()->repaint(); // laid out and painted
        applied.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("rescan of %d nodes with %lld open folders applied and painted in %.1f ms (budget 50)\n", nodes,
                qlonglong(open.size()), median(applied));
}

} // namespace

constexpr char usage[] = "usage: bench_window [--runs N] [--only startup|text|project]   (medians of N rounds, default 5)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage,
            {count("--runs"), choice("--only", {"startup", "text", "project"})}))
        return *status;
    const benchsupport::OffscreenRun offscreen;
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int runs = benchsupport::runs(arguments, 5);
    const QString part = benchsupport::option(arguments, QStringLiteral("--only"));
    if (part.isEmpty() || part == u"startup")
        startup(offscreen.path(), runs);
    if (part.isEmpty() || part == u"text")
        largeText(offscreen.path(), runs);
    if (part.isEmpty() || part == u"project")
        largeProject(offscreen.path(), runs);
    return 0;
}
