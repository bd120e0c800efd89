/*
 * Measures how the file viewer copes with long generated Markdown. The parent, run, writes each
 * composition at each size as .md and as .txt into a scratch folder and hands each path to a child
 * process of this same program. The child, runCase, opens the file in a ShownFile and prints its
 * figures on one line. The parent takes medians over the runs, subtracts the one-line README's
 * figures as the window's own cost, and prints a table. It then measures new versions: the child
 * gets a second file to append or to rewrite with, and waits until the viewer shows a different
 * content hash. The child's figures are read by index: 0 open CPU, 1 peak KB, 2 CPU over 5 s, then
 * 3 and 4 for a new version.
 */
#include "OrdinaryDocuments.h"

#include <benchsupport/ChildRuns.h>
#include <benchsupport/OffscreenRun.h>
#include <benchsupport/PeakMemory.h>
#include <benchsupport/ProcessQuiet.h>

#include "window/FileViewerView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ordinarydocuments {

namespace {

using benchsupport::cpuMs;

// Sections of the everyday blocks, numbered so that no two are the same.
QByteArray sections(qsizetype bytes)
{
    // The loop stops only once the text reaches `bytes`, so the result overshoots by up to one
    // section; the extra 1024 bytes of reserve leave room for that last section.
    std::string text;
    text.reserve(std::size_t(bytes) + 1024);
    for (int i = 0; qsizetype(text.size()) < bytes; ++i) {
        const std::string n = std::to_string(i);
        // Each block carries its index in the heading, code, link and table, so no two blocks are
        // byte-identical; i = 7 gives "## Section 7" and `inline_code(7)`.
        text += "## Section " + n + "\n\nA paragraph about item " + n
            + " with *emphasis*, **strong text**, `inline_code(" + n + ")` and a [link](https://example.com/items/" + n
            + ") to its page, long enough to wrap once or twice at an ordinary window's width.\n\n- first item of "
            + n + "\n- second item\n\n| Name | Value |\n| --- | --- |\n| key " + n + " | value " + n + " |\n\n";
    }
    return QByteArray::fromStdString(text);
}

// Nested lists, fenced code and block quotes, one inside the other.
QByteArray nested(qsizetype bytes)
{
    std::string text;
    text.reserve(std::size_t(bytes) + 1024);
    for (int i = 0; qsizetype(text.size()) < bytes; ++i) {
        const std::string n = std::to_string(i);
        // As in sections, the index goes into every block and the last block may run past `bytes`.
        text += "- release " + n + "\n  - fixed `parse(" + n + ")` on empty input\n    - and its **tests**\n  - faster start\n- notes\n\n"
            "```cpp\nint answer" + n + "(int x)\n{\n    return x * " + n + ";\n}\n```\n\n"
            "> Quoted from the report of " + n + ":\n> *it works*, with a list:\n>\n> 1. one\n> 2. two\n>\n> > and a quote within\n\n";
    }
    return QByteArray::fromStdString(text);
}

// A composition: its name, used in the scratch file names, the printed rows and the filter of run,
// and the generator that makes at least the given number of bytes.
struct Composition {
    const char* name;
    QByteArray (*make)(qsizetype bytes);
};

const Composition compositions[] = {
    {"sections", sections},
    {"nested", nested},
};

// Medians, figure by figure, of the runs of one file (and of its new version: `how` "grow" or
// "rewrite", with the bytes of the file `next`), each after `before`.
std::vector<double> medians(const QString& path, int runs, const QStringList& next = {},
                            const std::function<void()>& before = {})
{
    // The child's arguments are the case switch and the file, followed for a new version by the
    // mode and the next file; isCase accepts exactly these two lengths.
    return benchsupport::medianFigures(QStringList{QStringLiteral("--ordinary-case"), path} + next, runs, before);
}

} // namespace

bool isCase(const QStringList& arguments)
{
    // Three arguments (program, switch, file) for an open; five when a mode and a second file
    // follow, which runCase reads at indexes 3 and 4.
    return (arguments.size() == 3 || arguments.size() == 5) && arguments[1] == QLatin1String("--ordinary-case");
}

ShownFile::ShownFile(const QString& path)
{
    viewer.resize(900, 700);
    viewer.show();
    bool painted = false;
    // Connected before setFile so a paint during the open is not missed. Disconnected at the end
    // because the lambda holds a reference to the local `painted`.
    const auto connection = QObject::connect(&viewer, &quillora::FileViewerView::contentPainted, [&] { painted = true; });
    clock.start();
    viewer.setFile(quillora::FileDocumentModel::fromURL(QUrl::fromLocalFile(path)));
    viewer.model().setActive(true);
    // A start CPU of 0 counts the process's whole CPU, start-up included; the predicate needs both
    // a paint and a finished load before the quiet is awaited.
    open = benchsupport::untilQuiet(0, clock, [&] { return painted && loaded(); });
    QObject::disconnect(connection);
}

bool ShownFile::loaded()
{
    // The isReading check keeps a newer version that is still being read from counting as loaded.
    return viewer.model().loadState().phase == quillora::FileViewerLoadState::Phase::loaded && !viewer.model().isReading();
}

int runCase(const QStringList& arguments)
{
    ShownFile shown(arguments[2]);
    quillora::FileViewerView& viewer = shown.viewer;
    QElapsedTimer& clock = shown.clock;
    const auto loaded = [&shown] { return shown.loaded(); };
    const benchsupport::Step& open = shown.open;
    // Then 5 s more, which a settled view spends asleep.
    const double before = cpuMs();
    QEventLoop loop;
    // A local event loop rather than a sleep, so the settled view's timers and queued work still
    // run and their CPU is counted in the third printed figure.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("%.1f %ld %.1f", open.cpu, benchsupport::peakKilobytes(), cpuMs() - before);
    if (arguments.size() == 5) {
        // A new version: the file grown by the bytes of another, or rewritten with them.
        QFile next(arguments[4]);
        if (!next.open(QIODevice::ReadOnly))
            return 1;
        QByteArray bytes = next.readAll();
        // The hash shown before the change; the wait below ends only when a loaded hash differs
        // from it, so the old version being reported loaded again does not end it.
        const std::optional<QString> shown = viewer.model().loadedContentHash();
        const double start = cpuMs();
        // The clock is restarted and `start` is taken just before the write, so changed.cpu holds
        // only the work from the change on.
        clock.restart();
        QFile file(arguments[2]);
        // "grow" appends the bytes; any other mode truncates the file and writes them, as the
        // rewrite case does. A failed open or a short write ends the child with status 1.
        if (!file.open(arguments[3] == QLatin1String("grow") ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size())
            return 1;
        file.close();
        bytes = QByteArray(); // the bench's copy, not the viewer's memory
        const benchsupport::Step changed = benchsupport::untilQuiet(
            start, clock, [&] { return loaded() && viewer.model().loadedContentHash() != shown; });
        std::printf(" %.1f %ld", changed.cpu, benchsupport::peakKilobytes());
    }
    std::printf("\n");
    return 0;
}

void run(int runs, const QString& only, int largest)
{
    // Every file goes under a temporary folder that is removed when run returns; write ends the
    // whole program on a failed or short write.
    QTemporaryDir scratch;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = scratch.path() + u'/' + name;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    };
    // The one-line README is the window's own cost: its CPU and peak are subtracted from each
    // document's below.
    const std::vector<double> window = medians(write(QStringLiteral("README.md"), "# A one-line README\n"), runs);
    std::printf("\nOrdinary documents in the file viewer (offscreen, 900 x 700), each in a process of its own, medians of %d "
                "run(s).\nwindow alone (a one-line README): CPU %.0f ms to quiet, peak %.0f MB\n"
                "Targets: CPU <= 0.5 s per MB beyond the window's; twice the size <= 2.3x the CPU; peak <= 25x the file "
                "above the window's; then under 2 %% of a core over 5 s.\n",
                runs, window[0], window[1] / 1024);
    std::printf("%-9s %5s %-5s %9s %9s %8s %8s %8s %9s %8s\n", "document", "MB", "as", "CPU ms", "beyond", "s/MB", "x CPU",
                "peak MB", "x file", "5 s %");
    for (const Composition& composition : compositions) {
        // `only` matches by substring, so "sec" picks sections and an empty one picks both.
        if (!only.isEmpty() && !QString::fromLatin1(composition.name).contains(only))
            continue;
        // Indexed by kind (0 md, 1 txt), so each suffix is compared with its own smaller size.
        double previousCpu[2] = {0, 0};
        int previousMegabytes = 0;
        for (const int megabytes : {3, 6, 12, 60}) {
            if (megabytes > largest)
                continue;
            const QByteArray bytes = composition.make(qsizetype(megabytes) * 1'000'000);
            int kind = 0;
            for (const char* suffix : {"md", "txt"}) {
                const QString path = write(QStringLiteral("%1-%2.%3").arg(QLatin1String(composition.name)).arg(megabytes).arg(QLatin1String(suffix)), bytes);
                const std::vector<double> figures = medians(path, runs);
                // Removed once measured, so the large documents do not pile up in the scratch
                // folder.
                QFile::remove(path);
                const double beyond = figures[0] - window[0];
                const double peakAbove = (figures[1] - window[1]) / 1024;
                // Only a size that doubles the previous one gets a ratio: 6 against 3, and 12
                // against 6. 60 follows 12 (2 x 12 = 24), so its column stays blank, as does 3,
                // which follows 0.
                const double doubled = megabytes == 2 * previousMegabytes ? beyond / previousCpu[kind] : 0;
                // s/MB divides the CPU beyond the window, in seconds, by the file's megabytes:
                // 1500 ms over 3 MB gives 0.500. The last column is the 5 s CPU as a share of a
                // core, ms / 5000 x 100, that is ms / 50, so 100 ms gives 2 %.
                std::printf("%-9s %5d %-5s %9.0f %9.0f %8.3f %8s %8.0f %8.1fx %8.2f\n", composition.name, megabytes, suffix,
                            figures[0], beyond, beyond / 1000 / (double(bytes.size()) / 1e6),
                            doubled > 0 ? qPrintable(QString::number(doubled, 'f', 2) + u'x') : "", figures[1] / 1024,
                            peakAbove / (double(bytes.size()) / 1e6), figures[2] / 50);
                std::fflush(stdout);
                previousCpu[kind] = beyond;
                ++kind;
            }
            previousMegabytes = megabytes;
        }
    }
    std::printf("(\"beyond\" is the CPU less the window's own start, \"x CPU\" that against the size half as large, \"x file\" the\n"
                " peak above the window's own over the file's size, \"5 s %%\" the share of a core used over the 5 s after the quiet)\n");

    // New versions of a shown document: the CPU until quiet again, beside a fresh open of the
    // new version (above). Target: no more than the fresh open's CPU beyond the window's.
    const int size = std::min(largest, 12);
    // Needs at least 6 MB, so a run limited to 3 MB skips it; the check on `only` repeats the
    // filter above, for the sections composition alone.
    if (size < 6 || (!only.isEmpty() && !QStringLiteral("sections").contains(only)))
        return;
    const QByteArray whole = sections(qsizetype(size) * 1'000'000);
    // The first half, cut before a section.
    const qsizetype half = whole.indexOf("## Section", whole.size() / 2);
    const QString grown = scratch.path() + QStringLiteral("/grown.md");
    const QString rest = write(QStringLiteral("rest.md"), whole.mid(half));
    // The child appends rest.md to grown.md, so `before` writes grown.md back to the first half
    // ahead of each run, and every run starts from the same file.
    const std::vector<double> grow = medians(grown, runs, {QStringLiteral("grow"), rest},
                                             [&] { write(QStringLiteral("grown.md"), whole.left(half)); });
    // Rewritten: every section's number changed, so that no block stays the same.
    QByteArray other = whole;
    // Each heading's text changes, so the new version's content hash differs from the shown one
    // and the child's wait can end.
    other.replace("## Section ", "## Part ");
    const QString rewritten = scratch.path() + QStringLiteral("/rewritten.md");
    const QString otherPath = write(QStringLiteral("other.md"), other);
    // rewritten.md is put back to the whole original before each run, because the child truncates
    // it and writes the other version into it.
    const std::vector<double> rewrite = medians(rewritten, runs, {QStringLiteral("rewrite"), otherPath},
                                                [&] { write(QStringLiteral("rewritten.md"), whole); });
    std::printf("\nNew versions of the %d MB sections document, shown: CPU until quiet again, and the peak of the process\n", size);
    // Indexes 3 and 4 are the child's two figures after the change: its CPU until quiet and its
    // peak in KB.
    std::printf("grown from %.1f MB to %d MB: %.0f ms, peak %.0f MB\n", double(half) / 1e6, size, grow[3], grow[4] / 1024);
    std::printf("rewritten whole (%d MB):     %.0f ms, peak %.0f MB\n", size, rewrite[3], rewrite[4] / 1024);
}

} // namespace ordinarydocuments
