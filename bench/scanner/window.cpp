// The 1,000,000-file tree in the main window, offscreen, under a temporary HOME: the largest gap
// of a 1 ms heartbeat timer while the project's scan comes back and its tree shows, while an
// unchanged rescan arrives, while a rescan with one more file arrives, while the tree is scrolled
// to its end and back, and while the window moves on to an empty folder (the big tree goes).
// Budget: no gap over 50 ms. Opening a folder first remembers it in the defaults file, synced to
// the disk whatever the folder holds; that call is timed apart and its phase starts once it has
// returned. Figures are the medians (and the worst) of --runs rounds. The window runs on the
// application's own services; --no-watcher leaves the project's recursive folder watcher out,
// to tell its costs from the tree's.
//
// Usage: bench_scanner_window [--runs N] [--trees DIR] [--no-watcher]   (DIR: bench_scanner's trees)

#include <benchsupport/CommandLine.h>

#include "TreeGenerator.h"

#include "core/AppViewModel.h"
#include "window/AppSidebarView.h"
#include "window/ContentView.h"
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace quillora;

namespace {

// Ticks every millisecond and keeps the longest time between two ticks since the last reset.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = clock_.nsecsElapsed() / 1e6;
            largestGap_ = std::max(largestGap_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    void reset()
    {
        last_ = clock_.nsecsElapsed() / 1e6;
        largestGap_ = 0;
    }
    double largestGap() const { return std::max(largestGap_, clock_.nsecsElapsed() / 1e6 - last_); }
    double now() const { return clock_.nsecsElapsed() / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double largestGap_ = 0;
};

// Runs the event loop until `done` holds (checked every 5 ms) or `timeoutMs` passes.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    bool held = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        held = done();
        if (held || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return held;
}

void settle(int ms)
{
    runUntil([] { return false; }, ms);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

constexpr char usage[] = "usage: bench_scanner_window [--runs N] [--trees DIR] [--no-watcher]   (DIR: bench_scanner's trees)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage,
            {count("--runs"), text("--trees"), flag("--no-watcher")}))
        return *status;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral(".cache"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int runs = 3;
    bool watches = true;
    QString treesDir = home.filePath(QStringLiteral("trees"));
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size())
            runs = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--trees") && i + 1 < arguments.size())
            treesDir = arguments[++i];
        else if (arguments[i] == QLatin1String("--no-watcher"))
            watches = false;
    }
    QDir().mkpath(treesDir);
    const QString project = bench::treeOf(treesDir, 1'000'000);
    const QString empty = home.filePath(QStringLiteral("empty"));
    if (project.isEmpty() || !QDir().mkpath(empty)) {
        std::fprintf(stderr, "bench_scanner_window: no tree\n");
        return 1;
    }

    AppViewModelServices services = AppViewModelServices::standard();
    if (!watches)
        services.watchFolder = [](const QUrl&, bool, std::function<void(const FolderChange&)>) { return true; };
    AppViewModel viewModel(std::move(services));
    ContentView window(viewModel, WindowServices{});
    window.resize(1200, 800);
    window.show();
    FileTreeView* tree = window.sidebar()->fileTree();
    int scans = 0;
    QObject::connect(&viewModel, &AppViewModel::scanFinished, [&scans] { ++scans; });
    const auto rootRows = [&] {
        const QModelIndex root = tree->model()->index(0, 0);
        return root.isValid() ? tree->model()->rowCount(root) : 0;
    };
    const auto scanned = [&](int before) { return scans > before && !viewModel.isScanning(); };

    Heartbeat heartbeat;
    std::map<std::string, std::vector<double>> gaps;
    std::vector<double> shownMs;
    std::vector<double> openCallMs;
    // Opens a folder and starts the heartbeat's phase once the call has returned.
    const auto open = [&](const QString& folder) {
        QElapsedTimer call;
        call.start();
        viewModel.openFolder(QUrl::fromLocalFile(folder), true);
        openCallMs.push_back(call.nsecsElapsed() / 1e6);
        heartbeat.reset();
    };
    const QString extra = project + QStringLiteral("/area-0/added.md");
    for (int round = 0; round < runs; ++round) {
        // The tree shows once the project's scan has come back.
        int before = scans;
        const double start = heartbeat.now();
        open(project);
        if (!runUntil([&] { return scanned(before) && rootRows() == 1000; }, 120'000)) {
            std::fprintf(stderr, "bench_scanner_window: the tree did not show\n");
            return 1;
        }
        shownMs.push_back(heartbeat.now() - start);
        settle(300);
        gaps["scan comes back, tree shows"].push_back(heartbeat.largestGap());

        before = scans;
        heartbeat.reset();
        viewModel.scheduleRescan(false);
        runUntil([&] { return scanned(before); }, 120'000);
        settle(300);
        gaps["unchanged rescan"].push_back(heartbeat.largestGap());

        QFile(extra).open(QIODevice::WriteOnly);
        before = scans;
        heartbeat.reset();
        viewModel.scheduleRescan(false);
        runUntil([&] { return scanned(before) && tree->model()->indexForPath(extra).isValid(); }, 120'000);
        settle(300);
        gaps["rescan with a new file"].push_back(heartbeat.largestGap());
        QFile::remove(extra);

        heartbeat.reset();
        QScrollBar* bar = tree->treeView()->verticalScrollBar();
        for (int step = 0; step <= 20; ++step) {
            bar->setValue(bar->maximum() * (step <= 10 ? step : 20 - step) / 10);
            settle(20);
        }
        gaps["scroll to the end and back"].push_back(heartbeat.largestGap());

        before = scans;
        open(empty);
        runUntil([&] { return scanned(before) && rootRows() == 0; }, 120'000);
        settle(300);
        gaps["move on to an empty folder"].push_back(heartbeat.largestGap());
    }

    std::printf("1,000,000-file tree in the window (%s), %d rounds, %s:\n", qPrintable(project), runs,
                watches ? "folder watcher on" : "no folder watcher");
    std::printf("  tree shown %.0f ms after opening (median; the scan runs off the GUI thread)\n", median(shownMs));
    std::printf("  the call that opens a folder: %.1f ms (median), %.1f ms (worst)\n", median(openCallMs),
                *std::max_element(openCallMs.begin(), openCallMs.end()));
    std::printf("  %-28s %18s %10s\n", "largest heartbeat gap", "median ms", "worst ms");
    double worst = 0;
    for (const auto& [phase, values] : gaps) {
        const double phaseWorst = *std::max_element(values.begin(), values.end());
        worst = std::max(worst, phaseWorst);
        std::printf("  %-28s %18.1f %10.1f\n", phase.c_str(), median(values), phaseWorst);
    }
    std::printf("target: no gap over 50 ms; worst %.1f ms\n", worst);
    return 0;
}
