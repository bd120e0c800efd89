/*
 * Times Ctrl+A, then Ctrl+C, in the file viewer on a real mix. run writes the mix at 12 and 60 MB
 * as .md and as .txt and hands each file to a child process of this program. runCase opens the
 * file, scrolls to the middle, and drives both keys through step. The child prints the figures in
 * Figure's order on one line, and the parent reads the medians back through the same enum, so a
 * new figure belongs in the enum before peakMB. CPU is taken both for the whole process and for
 * the main thread alone, and anonymous memory is sampled between the steps.
 */
#include "SelectAllCopy.h"

#include "RealMix.h"
#include "ViewerOpening.h"

#include <benchsupport/ChildRuns.h>
#include <benchsupport/Heartbeat.h>
#include <benchsupport/PeakMemory.h>
#include <benchsupport/ProcessQuiet.h>

#include "mdview/Host.h"
#include "textviewer/view/TextView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace selectallcopy {

namespace {

using benchsupport::cpuMs;

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    // RUSAGE_THREAD is Linux-specific; user and system time are added, each converted from seconds
    // and microseconds.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double anonymousMegabytes()
{
    // The RssAnon count, in KB as the memory rounds also print it, divided by 1024 to give the
    // megabytes the table shows.
    return double(benchsupport::statusNumber("RssAnon:")) / 1024;
}

// The figures a case prints, in order.
enum Figure { openCpu, selectMain, selectWait, selectCpu, copyCpu, copyWait, anonBefore, anonSelected, anonCopied, copiedMB, peakMB };

} // namespace

bool isCase(const QStringList& arguments)
{
    return arguments.size() == 3 && arguments[1] == QLatin1String("--select-all-case");
}

int runCase(const QStringList& arguments)
{
    quillora::FileViewerView viewer;
    QElapsedTimer clock;
    const benchsupport::Step open = vieweropening::openUntilQuiet(viewer, QSize(1580, 980), arguments[2], clock);
    QAbstractScrollArea* area = viewer.findChild<mdview::DocumentView*>();
    // When no DocumentView is visible, as for the .txt copy of the mix, the TextView takes the
    // keys instead.
    if (!area || !area->isVisible())
        area = viewer.findChild<textviewer::TextView*>();
    if (!area) {
        std::fprintf(stderr, "no document shown for %s\n", qPrintable(arguments[2]));
        return 1;
    }
    QScrollBar* bar = area->verticalScrollBar();
    // The thumb goes to the middle, then the wait lasts until the process is quiet again, so the
    // scroll's own work is not counted in Ctrl+A.
    bar->setValue(bar->maximum() / 2);
    benchsupport::untilQuiet(cpuMs(), clock, [] { return true; });

    const auto press = [area](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(area, &event);
    };
    // Measures one key. `start` is the process CPU just before the key, and the main thread's CPU
    // is taken around the synchronous sendEvent, so mainMs holds only the key's handling on this
    // thread. The heartbeat runs from before the key, so waitMs is the longest the event loop went
    // without turning until done() first held.
    const auto step = [&](Qt::Key key, const std::function<bool()>& done, double& mainMs, double& waitMs) {
        benchsupport::Heartbeat heartbeat;
        heartbeat.start();
        const double start = cpuMs();
        const double thread = threadCpuMs();
        press(key);
        mainMs = threadCpuMs() - thread;
        clock.restart();
        // The heartbeat ends when the step is done: its own ticks (a wake of the event loop a
        // millisecond) cost more than the quiet allows on a loaded machine, and would hold the
        // step open for ever.
        double largest = 0;
        // Once done() holds, the heartbeat is stopped and later calls return true at once; the
        // step's CPU then runs until the process is quiet.
        const double cpu = benchsupport::untilQuiet(start, clock, [&] {
                               if (!heartbeat.timer.isActive())
                                   return true;
                               if (!done())
                                   return false;
                               largest = heartbeat.largestMs();
                               heartbeat.timer.stop();
                               return true;
                           }).cpu;
        waitMs = largest;
        return cpu;
    };
    double figures[peakMB + 1] = {};
    figures[openCpu] = open.cpu;
    figures[anonBefore] = anonymousMegabytes();
    // Select all counts as done as soon as it is handled, so its wait is only the largest gap up
    // to the first check.
    figures[selectCpu] = step(Qt::Key_A, [] { return true; }, figures[selectMain], figures[selectWait]);
    figures[anonSelected] = anonymousMegabytes();
    // Cleared first, so the copy's done() turns true only when the new text arrives, not on what
    // an earlier copy left.
    QApplication::clipboard()->clear();
    // The copy's main-thread time is taken but not printed.
    double copyMain = 0;
    figures[copyCpu] = step(Qt::Key_C, [] { return !QApplication::clipboard()->text().isEmpty(); }, copyMain, figures[copyWait]);
    figures[anonCopied] = anonymousMegabytes();
    // Characters at two bytes each, in MiB: 6,000,000 characters make about 11.4 MB.
    figures[copiedMB] = double(QApplication::clipboard()->text().size()) * 2 / (1 << 20);
    figures[peakMB] = double(benchsupport::peakKilobytes()) / 1024;
    // One line of all eleven figures, each with one decimal, in the enum's order.
    for (const double figure : figures)
        std::printf("%.1f ", figure);
    std::printf("\n");
    return 0;
}

void run(int runs, const QString& folder)
{
    const QStringList sources = realmix::sources(folder);
    QTemporaryDir scratch;
    std::printf("\nSelect all, then copy, in the file viewer (offscreen, 1580 x 980), the thumb in the middle; a real mix of "
                "%lld documents, each in a process of its own, medians of %d run(s).\n"
                "Targets: Ctrl+A under 50 ms of the main thread; the event loop answering while the copy is gathered; "
                "anonymous memory after the copy within that before plus the text.\n",
                static_cast<long long>(sources.size()), runs);
    std::printf("%-4s %3s %-3s | %8s | %9s %8s %8s | %9s %8s | %8s %8s %8s %8s | %7s\n", "", "MB", "as", "open ms", "A main ms",
                "A wait", "A CPU", "C CPU ms", "C wait", "anon MB", "after A", "after C", "text MB", "peak MB");
    for (const int megabytes : {12, 60}) {
        const QByteArray bytes = realmix::make(sources, qsizetype(megabytes) * 1'000'000);
        // Empty only when no source could be read, and the benchmark cannot go on without a
        // document.
        if (bytes.isEmpty())
            qFatal("no real document could be read (see bench/markdown_view/RealMix.h)");
        for (const char* suffix : {"md", "txt"}) {
            const QString path = scratch.path() + QStringLiteral("/mix-%1.%2").arg(megabytes).arg(QLatin1String(suffix));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                qFatal("cannot write %s", qPrintable(path));
            out.close();
            // A fresh child for each run on the same file; the medians are indexed below by
            // Figure.
            const std::vector<double> f = benchsupport::medianFigures(runs, [&] {
                return benchsupport::childFigures({QStringLiteral("--select-all-case"), path});
            });
            // Removed once measured, so the 60 MB files do not pile up in the scratch folder.
            QFile::remove(path);
            std::printf("%-4s %3d %-3s | %8.0f | %9.1f %8.1f %8.0f | %9.0f %8.1f | %8.0f %8.0f %8.0f %8.0f | %7.0f\n", "mix",
                        megabytes, suffix, f[openCpu], f[selectMain], f[selectWait], f[selectCpu], f[copyCpu], f[copyWait],
                        f[anonBefore], f[anonSelected], f[anonCopied], f[copiedMB], f[peakMB]);
            std::fflush(stdout);
        }
    }
    std::printf("(A: Ctrl+A, C: Ctrl+C; \"main\" the main thread's CPU in the key's handling, \"wait\" the longest the event "
                "loop waited from the key until the step was done (the clipboard holding the text), \"CPU\" the "
                "process's until quiet; \"anon\" RssAnon before Ctrl+A, after it and after the copy; \"text\" the copied "
                "text's size)\n");
}

} // namespace selectallcopy
