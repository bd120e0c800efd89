/*
 * Measures the CPU and memory the file viewer spends when a document it shows changes on disk.
 * `run` builds real-text mixes of 12 and 60 MB, plus a 100 KB addition and a rewrite of the same
 * size from the sources reversed. It then runs this program again as child processes with
 * `--new-versions-case`, one process for each size and run. `runCase` opens the file until quiet
 * and prints CPU, peak and RssAnon. With five arguments it also appends a line, appends the
 * addition and rewrites the file, printing the same three figures after each step. The parent
 * prints the medians, with each step's CPU against the open's.
 */
#include "NewVersions.h"

#include "RealMix.h"
#include "ViewerOpening.h"

#include <benchsupport/ChildRuns.h>
#include <benchsupport/PeakMemory.h>
#include <benchsupport/ProcessQuiet.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace newversions {

namespace {

using benchsupport::cpuMs;

// The addition is cut at the end of the line that reaches this many bytes.
constexpr qsizetype addedBytes = 100'000;

// Starts the high-water mark of the resident memory again from what the process holds now.
void resetPeak()
{
    // Writing "5" to this file resets the peak of resident memory; without the reset, each step's
    // peak would include the earlier steps.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "5", 1) != 1)
        qFatal("cannot reset the peak of resident memory");
    ::close(fd);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate)
{
    QFile file(path);
    // True only when every byte was written.
    return file.open(mode) && file.write(bytes) == bytes.size();
}

} // namespace

bool isCase(const QStringList& arguments)
{
    // Three arguments ask for an open alone; five ask for the open followed by the three new
    // versions.
    return (arguments.size() == 3 || arguments.size() == 5) && arguments[1] == QLatin1String("--new-versions-case");
}

int runCase(const QStringList& arguments)
{
    const QString path = arguments[2];
    quillora::FileViewerView viewer;
    QElapsedTimer clock;
    const benchsupport::Step open = vieweropening::openUntilQuiet(viewer, QSize(900, 700), path, clock);
    // Three figures on one line, CPU in ms and then kilobytes, which the parent reads in threes,
    // one group per step.
    std::printf("%.1f %ld %ld", open.cpu, benchsupport::peakKilobytes(), benchsupport::statusNumber("RssAnon:"));
    if (arguments.size() == 5) {
        // Each new version: the CPU from the file written until quiet again, the peak meanwhile.
        const auto newVersion = [&](QByteArray bytes, QIODevice::OpenMode mode) {
            // The hash from before the write; the step ends only once the viewer has loaded a
            // different content.
            const std::optional<QString> before = viewer.model().loadedContentHash();
            if (!write(path, bytes, mode))
                qFatal("cannot write %s", qPrintable(path));
            // Freed before the peak is reset, so the bench's copy of the new version does not
            // count toward the viewer's peak.
            bytes = QByteArray(); // the bench's copy, not the viewer's memory
            resetPeak();
            const double start = cpuMs();
            clock.restart();
            const benchsupport::Step changed = benchsupport::untilQuiet(start, clock, [&] {
                return vieweropening::isLoaded(viewer) && viewer.model().loadedContentHash() != before;
            });
            std::printf(" %.1f %ld %ld", changed.cpu, benchsupport::peakKilobytes(), benchsupport::statusNumber("RssAnon:"));
        };
        newVersion("A line appended at the end of the document, as a log grows.\n", QIODevice::Append);
        // The 100 KB addition is appended; the rewrite then truncates the file and writes the
        // reversed mix.
        newVersion(readAll(arguments[3]), QIODevice::Append);
        newVersion(readAll(arguments[4]), QIODevice::WriteOnly | QIODevice::Truncate);
    }
    std::printf("\n");
    return 0;
}

void run(int runs, const QString& folder, int largest)
{
    const QStringList sources = realmix::sources(folder);
    QStringList reversed = sources;
    std::reverse(reversed.begin(), reversed.end());

    QTemporaryDir scratch;
    const auto path = [&](const char* name) { return scratch.path() + u'/' + QLatin1String(name); };
    std::printf("\nNew versions of a real mix of %lld documents in the file viewer (offscreen, 900 x 700), each size "
                "in a process of its own, medians of %d run(s).\n"
                "Targets: an appended line <= 5 %% of the open's CPU; each step's peak <= the fresh open's; RssAnon after "
                "the rewrite <= 1.1x the fresh open's.\n",
                static_cast<long long>(sources.size()), runs);
    std::printf("%5s %-30s %9s %8s %9s %12s\n", "MB", "step", "CPU ms", "x open", "peak MB", "RssAnon MB");
    for (const int megabytes : {12, 60}) {
        if (megabytes > largest)
            continue;
        const QByteArray mix = realmix::make(sources, qsizetype(megabytes) * 1'000'000);
        if (mix.isEmpty())
            qFatal("no real document could be read (see bench/markdown_view/RealMix.h)");
        // 100 KB of real text, cut at a line's end.
        const QByteArray added = mix.left(mix.indexOf('\n', addedBytes) + 1);
        if (!write(path("added.md"), added) || !write(path("rewrite.md"), realmix::make(reversed, mix.size())))
            qFatal("cannot write in %s", qPrintable(scratch.path()));
        // The callback writes mix.md afresh, because a child's steps change it.
        const std::vector<double> steps = benchsupport::medianFigures(
            {QStringLiteral("--new-versions-case"), path("mix.md"), path("added.md"), path("rewrite.md")}, runs, [&] {
                if (!write(path("mix.md"), mix))
                    qFatal("cannot write in %s", qPrintable(scratch.path()));
            });
        // A fresh open of the rewritten file, the yardstick for the rewrite's peak and RssAnon.
        const std::vector<double> fresh =
            benchsupport::medianFigures({QStringLiteral("--new-versions-case"), path("rewrite.md")}, runs);
        const char* names[] = {"open", "a line appended", "100 KB appended", "rewritten whole"};
        for (std::size_t step = 0; step < 4; ++step) {
            // Figures come in threes per step: CPU ms, peak KB and RssAnon KB, shown in MB by
            // dividing by 1024.
            const double* figures = &steps[3 * step];
            std::printf("%5d %-30s %9.0f %7.1f%% %9.0f %12.0f\n", megabytes, names[step], figures[0],
                        100 * figures[0] / steps[0], figures[1] / 1024, figures[2] / 1024);
        }
        std::printf("%5d %-30s %9.0f %7.1f%% %9.0f %12.0f\n", megabytes, "fresh open of the rewritten", fresh[0],
                    100 * fresh[0] / steps[0], fresh[1] / 1024, fresh[2] / 1024);
        std::fflush(stdout);
    }
    std::printf("(\"x open\" the step's CPU over the open's; a step's peak is the resident high-water mark from the file\n"
                " written until quiet; RssAnon once quiet)\n");
}

} // namespace newversions
