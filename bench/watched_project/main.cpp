// A project whose files are written while it is open, as a dev server or a build writes into it:
// the CPU of the whole process (the application view model, its folder watcher and scans, and the
// sidebar's tree, offscreen) while one file of the project is written 10 times a second, in a
// project of 3 folders beside one of 20,000 folders and 100,000 files (laid out as installed
// packages are), in the same run. Two kinds of writes, which the tree's work differs on:
//
//   rewrite   one file rewritten in place: the folder's listing stays as it was.
//   churn     a file made and the one made before removed in turn: the listing changes each time.
//
// For reference, the rewrites in the large project once more with every change listing the whole
// project, as the tree did before it listed again only what changed.
// Target: the large project within 1.5x the small one's CPU plus 1 % of a core, for each kind.

#include <benchsupport/CommandLine.h>
#include <benchsupport/Files.h>
#include <benchsupport/OffscreenRun.h>

#include "core/AppViewModel.h"
#include "window/AppSidebarView.h"

#include <platform/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace quillora;
using benchsupport::writeFile;

namespace {

const char* const usage =
    "usage: bench_watched_project [--seconds N] [--only rewrite|churn|whole]\n"
    "\n"
    "The CPU of the whole process while one file of an open project is written 10 times a second\n"
    "for N seconds (default 20): a project of 3 folders beside one of 20,000 folders and 100,000\n"
    "files, the file rewritten in place and a file made and removed in turn; then the rewrites in\n"
    "the large project with every change listing the whole project (--only picks one of the\n"
    "three). Runs offscreen under a temporary HOME; the projects are made in a temporary folder\n"
    "and removed at the end (which takes a while on a slow disk).";

// User and system CPU of the whole process so far, every thread counted.
double cpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the event loop, idle but for its timers, for `ms`.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        runFor(20);
    }
    return true;
}

// src/, docs/ and test/, with a file each.
void makeSmallProject(const QString& root)
{
    for (const char* folder : {"src", "docs", "test"}) {
        QDir().mkpath(root + u'/' + QLatin1String(folder));
        writeFile(root + u'/' + QLatin1String(folder) + QStringLiteral("/index.js"), "export {};\n");
    }
}

// src/ and test/ beside node_modules/ with 1,000 packages of 20 folders and 100 files each: 20,000
// folders and 100,000 files in all.
void makeLargeProject(const QString& root)
{
    makeSmallProject(root);
    for (int package = 0; package < 1000; ++package) {
        const QString base = root + QStringLiteral("/node_modules/package-%1").arg(package, 4, 10, QLatin1Char('0'));
        // The package folder, and 19 below it.
        const QStringList folders{QString(), QStringLiteral("/lib"), QStringLiteral("/dist"), QStringLiteral("/types"),
                                  QStringLiteral("/lib/core"), QStringLiteral("/lib/util"), QStringLiteral("/lib/io"),
                                  QStringLiteral("/lib/core/a"), QStringLiteral("/lib/core/b"), QStringLiteral("/lib/util/a"),
                                  QStringLiteral("/lib/util/b"), QStringLiteral("/lib/io/a"), QStringLiteral("/lib/io/b"),
                                  QStringLiteral("/dist/cjs"), QStringLiteral("/dist/esm"), QStringLiteral("/dist/cjs/a"),
                                  QStringLiteral("/dist/esm/a"), QStringLiteral("/types/a"), QStringLiteral("/types/b"),
                                  QStringLiteral("/docs")};
        for (const QString& folder : folders) {
            QDir().mkpath(base + folder);
            for (int file = 0; file < 5; ++file)
                writeFile(base + folder + QStringLiteral("/module-%1.js").arg(file), "module.exports = {};\n");
        }
    }
}

enum class Writes { rewrite, churn };

struct Case {
    const char* name;
    QString project;
    Writes writes;
    bool listsWhole = false; // every change lists the whole project, as before
};

// Opens the project, lets it settle, then writes for `seconds`: the CPU in ms.
double measure(const Case& c, int seconds)
{
    AppViewModelServices services = AppViewModelServices::standard();
    if (c.listsWhole)
        services.relistFolder = nullptr;
    AppViewModel viewModel(std::move(services));
    AppSidebarView sidebar(viewModel);
    sidebar.resize(320, 900);
    sidebar.show();
    int scans = 0;
    QObject::connect(&viewModel, &AppViewModel::scanFinished, [&scans] { ++scans; });
    viewModel.openFolder(QUrl::fromLocalFile(c.project), true);
    if (!runUntil([&] { return scans > 0 && !viewModel.isScanning(); }, 300'000))
        qFatal("%s: the project was not scanned", c.name);
    runFor(3000); // the watcher has walked the project by now

    const QString folder = c.project + QStringLiteral("/src");
    int written = 0;
    QTimer writer;
    writer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        ++written;
        if (c.writes == Writes::rewrite) {
            writeFile(folder + QStringLiteral("/index.js"), "export const version = " + QByteArray::number(written) + ";\n");
        } else {
            writeFile(folder + QStringLiteral("/chunk-%1.js").arg(written), "export {};\n");
            QFile::remove(folder + QStringLiteral("/chunk-%1.js").arg(written - 1));
        }
    });
    const int scansBefore = scans;
    const double before = cpuMs();
    writer.start(100);
    runFor(seconds * 1000);
    writer.stop();
    const double used = cpuMs() - before;
    std::printf("  %-44s %8.0f ms  %5.1f %% of a core  (%d writes, %d trees published)\n", c.name, used,
                used / (seconds * 10.0), written, scans - scansBefore);
    if (c.writes == Writes::churn)
        QFile::remove(folder + QStringLiteral("/chunk-%1.js").arg(written));
    return used;
}

void verdict(const char* kind, double small, double large, int seconds)
{
    const double limit = 1.5 * small + 0.01 * seconds * 1000;
    std::printf("  %s: large %.0f ms, small %.0f ms; target <= 1.5 x small + 1 %% of a core = %.0f ms: %s\n", kind, large,
                small, limit, large <= limit ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage,
                                                           {count("--seconds"), choice("--only", {"rewrite", "churn", "whole"})}))
        return *status;
    const benchsupport::OffscreenRun offscreen;
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    int seconds = 20;
    QString only;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--seconds")
            seconds = arguments[i + 1].toInt();
        else
            only = arguments[i + 1];
    }
    platform::UserDefaults::setStandard(std::make_shared<platform::UserDefaults>(offscreen.path() + QStringLiteral("/defaults.json")));

    const QString small = offscreen.path() + QStringLiteral("/small");
    const QString large = offscreen.path() + QStringLiteral("/large");
    makeSmallProject(small);
    QElapsedTimer made;
    made.start();
    makeLargeProject(large);
    std::printf("projects: 3 folders; 20,000 folders and 100,000 files (made in %.1f s). One file written 10 times a "
                "second for %d s:\n",
                made.elapsed() / 1e3, seconds);

    if (only.isEmpty() || only == u"rewrite") {
        const double smallRewrite = measure({"3 folders, a file rewritten", small, Writes::rewrite}, seconds);
        const double largeRewrite = measure({"20,000 folders, a file rewritten", large, Writes::rewrite}, seconds);
        verdict("rewrite", smallRewrite, largeRewrite, seconds);
    }
    if (only.isEmpty() || only == u"churn") {
        const double smallChurn = measure({"3 folders, a file made and one removed", small, Writes::churn}, seconds);
        const double largeChurn = measure({"20,000 folders, a file made and one removed", large, Writes::churn}, seconds);
        verdict("churn", smallChurn, largeChurn, seconds);
    }
    if (only.isEmpty() || only == u"whole")
        measure({"20,000 folders, rewritten, each change listed whole", large, Writes::rewrite, true}, seconds);
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
