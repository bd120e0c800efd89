// Large text files in the file viewer: what opening one costs, and what each line added to it
// costs while it is shown at its end (a log followed as it grows). Each case runs in a process of
// its own (this program started again with --case), offscreen, with the file viewer as the window
// has it (its model, its load thread, its watcher, its text body):
//
//   window    a one-line README opened: the window's own start, the CPU of the process until it
//             is quiet after the first paint, and its peak memory
//   floor     the file's bytes read whole and nothing more: CPU and peak memory
//   open      the file opened until its text is painted and the process quiet: the CPU of the
//             whole process (the window's start included) and its peak memory
//   end       Ctrl+End until quiet again
//   append    a line added to the file 100 times, each until the viewer shows it at the end and
//             the process is quiet: CPU per line (median and largest), resident memory after the
//             open and after the 100 lines
//   follow    the file opened and shown at its end, then a line added 20 times a second for 10 s
//             as a logging program adds them, the watcher bringing them: the CPU per second of it
//             all, and the longest time from a line's write to its showing; then, the writer
//             paused, a byte changed at the file's start, in place, and the time until the view
//             shows the file as changed
//
// Beside each followed log, in the same run: `tail -f` and `less +F` (in a pseudo-terminal of
// `script`, 200 x 50) following the same file while this program adds the same lines at the same
// pace, the CPU per second of each over those 10 s once it has settled at the end.
//
// "Quiet" is a spell in which the process used under 2 % of a core (half a second; a quarter
// after an added line). Files: a log of 300,000 lines (29 MB), 7,000,000 short lines (20 MB) and
// a single line of 60 MB (a JSON array of objects), each ending in a line feed; followed: logs of
// 3 MB, 29 MB and 1 GB. Peak anonymous memory (RssAnon: the heap, not the file's pages mapped) is
// sampled by this program every few milliseconds while the case runs.
//
// Targets: an open within 0.5 s of CPU beyond the window's own start (1 s per 100 MB for the
// followed logs); peak memory at most three times the file above the window's own (anonymous
// memory within 2.5 times for the followed logs); an added line under 50 ms of CPU for the log;
// memory after 100 added lines within 30 MB of memory after the open; following under 3 % of a
// core, the 1 GB log within 1.3 times the 3 MB log's CPU, each line shown within a second; a
// change at the start shown within 1 s per 200 MB (6 s for the 1 GB log) after the writer pauses.
//
// Usage: bench_large_text [--only log|short|single|follow] [--runs N]   (medians of N processes, default 1)

#include <benchsupport/ChildRuns.h>
#include <benchsupport/CommandLine.h>
#include <benchsupport/OffscreenRun.h>
#include <benchsupport/PeakMemory.h>
#include <benchsupport/ProcessQuiet.h>

#include "window/FileViewerView.h"
#include "window/TextFileViewerBody.h"

#include "textviewer/view/TextView.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <cstdio>
#include <vector>

#include <unistd.h>

using namespace quillora;
using namespace textviewer;
using benchsupport::cpuMs;
using benchsupport::untilQuiet;

namespace {

// Lines [from, to) of a log.
QByteArray logOf(int to, int from = 0)
{
    std::string log;
    log.reserve(std::size_t(to - from) * 100);
    static const char* const levels[] = {"INFO", "DEBUG", "WARN", "ERROR"};
    char line[160];
    for (int i = from; i < to; ++i) {
        const int length = std::snprintf(line, sizeof line, "2026-12-13 14:%02d:%02d.%03d [%s] [RequestHandler] GET /api/items/%d s=%04d answered 200 in %d ms\n",
                                         10 + i / 60000 % 50, 10 + i / 1000 % 50, i % 1000, levels[i % 4], int(7919LL * i % 100000), i % 10000, i % 97);
        log.append(line, std::size_t(length));
    }
    return QByteArray::fromStdString(log);
}

// A log of `lines` lines written to `path` a part at a time.
void writeLog(const QString& path, int lines)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    for (int from = 0; from < lines; from += 100'000) {
        const QByteArray part = logOf(std::min(lines, from + 100'000), from);
        if (out.write(part) != part.size())
            qFatal("cannot write %s", qPrintable(path));
    }
}

QByteArray shortLines(int lines)
{
    std::string text;
    text.reserve(std::size_t(lines) * 3);
    for (int i = 0; i < lines; ++i) {
        text += char('a' + i % 26);
        if (i % 3)
            text += char('0' + i % 10);
        text += '\n';
    }
    return QByteArray::fromStdString(text);
}

QByteArray singleLine(qsizetype bytes)
{
    std::string json = "[";
    json.reserve(std::size_t(bytes) + 200);
    char item[200];
    for (int i = 0; qsizetype(json.size()) < bytes; ++i) {
        const int length = std::snprintf(item, sizeof item,
                                         "{\"id\":%d,\"name\":\"item number %d\",\"tags\":[\"alpha\",\"beta\"],\"price\":%d,\"url\":\"https://example.com/items/%lld\"}, ",
                                         i, i, i % 1000, 7919LL * i);
        json.append(item, std::size_t(length));
    }
    json += "]\n";
    return QByteArray::fromStdString(json);
}

void press(QWidget* target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(target, &event);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What the follow case prints before its change.
constexpr const char* changeMark = "changing";

// The line the followed log is added, numbered.
QByteArray addedLine(int number)
{
    return "2026-12-13 15:00:00.000 [INFO] [Bench] a line added to the file, number " + QByteArray::number(number) + "\n";
}

// Lines added 20 times a second for 10 s to the file shown at its end, each in a write of its
// own; then a byte at its start changed in place. Prints the open's CPU, the CPU per second while
// following, the longest time from a write to its line's showing, and the time until the change
// is shown.
int follow(TextView& view, const QString& path, double openCpu)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return 1;
    struct Written {
        qsizetype end; // the text's size once it shows the line
        qint64 at;     // when it was written, ms
    };
    std::vector<Written> written;
    QElapsedTimer clock;
    clock.start();
    double longest = 0;
    QTimer writer;
    writer.setInterval(50);
    int lines = 0;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        const QByteArray line = addedLine(lines++);
        file.write(line);
        written.push_back({(written.empty() ? view.text().size() : written.back().end) + line.size(), clock.elapsed()});
    });
    // Looks often for lines shown, at a cost the whole run shares.
    QTimer watch;
    watch.setInterval(10);
    std::size_t shown = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (; shown < written.size() && view.text().size() >= written[shown].end && view.isAtEnd(); ++shown)
            longest = std::max(longest, double(clock.elapsed() - written[shown].at));
    });
    const double start = cpuMs();
    writer.start();
    watch.start();
    QEventLoop loop;
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    writer.stop();
    const double cpuPerSecond = (cpuMs() - start) / 10.0;
    while (shown < written.size() && clock.elapsed() < 70'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (shown < written.size())
        longest = 1e9;
    // A byte at the start changed in place, the file no shorter: found by the comparison, then
    // read whole beside the text shown. The parent takes the peak memory so far at the mark.
    std::printf("%s\n", changeMark);
    std::fflush(stdout);
    const QByteArray first = view.text().bytes().first(1).toByteArray();
    const QByteArray changed = first == "2" ? "X" : "2";
    clock.restart();
    file.close();
    if (!file.open(QIODevice::ReadWrite) || !file.seek(0) || file.write(changed) != 1)
        return 1;
    file.close();
    while (view.text().bytes().first(1) != changed && clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    std::printf("%.1f %.1f %.0f %lld\n", openCpu, cpuPerSecond, longest, qlonglong(clock.elapsed()));
    return 0;
}

// CPU of a process so far, ms; none once it has ended.
std::optional<double> processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // After the command name in parentheses: utime is the 12th field, stime the 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12)
        return std::nullopt;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The first child of a process, or none yet.
std::optional<qint64> firstChild(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
    bool ok = false;
    const qint64 child = pids.value(0).toLongLong(&ok);
    return ok ? std::optional(child) : std::nullopt;
}

// A peer following `path`: started, left until its CPU rests (it has reached the end), then lines
// added 20 times a second for 10 s as the follow case adds them. Its CPU per second over those
// 10 s, of the process itself or, `inTerminal`, of the program `script` runs; none when it could
// not be run.
std::optional<double> peerFollowing(const QString& path, const QString& program, const QStringList& arguments, bool inTerminal)
{
    QProcess peer;
    peer.setStandardOutputFile(QProcess::nullDevice());
    peer.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    environment.remove(QStringLiteral("LESS"));
    peer.setProcessEnvironment(environment);
    peer.start(program, arguments);
    if (!peer.waitForStarted(5000))
        return std::nullopt;
    const auto stop = [&] {
        peer.kill();
        peer.waitForFinished(5000);
    };
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> pid = peer.processId();
    while (inTerminal && !(pid = firstChild(peer.processId())) && clock.elapsed() < 5000)
        QThread::msleep(20);
    // Settled: no CPU over half a second.
    std::optional<double> last = pid ? processCpuMs(*pid) : std::nullopt;
    for (int rested = 0; last && rested < 500 && clock.elapsed() < 180'000; rested += 100) {
        QThread::msleep(100);
        const std::optional<double> now = processCpuMs(*pid);
        if (!now || *now != *last)
            rested = -100;
        last = now;
    }
    QFile file(path);
    if (!last || !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        stop();
        return std::nullopt;
    }
    QTimer writer;
    writer.setInterval(50);
    int lines = 0;
    QObject::connect(&writer, &QTimer::timeout, [&] { file.write(addedLine(lines++)); });
    writer.start();
    QEventLoop loop;
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    writer.stop();
    const std::optional<double> end = processCpuMs(*pid);
    stop();
    return end ? std::optional((*end - *last) / 10.0) : std::nullopt;
}

// The child: one case; prints its figures on one line.
int runCase(const QString& kind, const QString& path)
{
    if (kind == u"floor") {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        std::printf("%.1f %ld %lld\n", cpuMs(), benchsupport::peakKilobytes(), qlonglong(bytes.size()));
        return 0;
    }
    FileViewerView viewer;
    viewer.resize(900, 700);
    viewer.show();
    bool painted = false;
    QObject::connect(&viewer, &FileViewerView::contentPainted, [&] { painted = true; });
    QElapsedTimer clock;
    clock.start();
    viewer.setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(path)));
    viewer.model().setActive(true);
    const auto loaded = [&] { return viewer.model().loadState().phase == FileViewerLoadState::Phase::loaded && !viewer.model().isReading(); };
    const benchsupport::Step open = untilQuiet(0, clock, [&] { return painted && loaded(); });
    const long openResident = benchsupport::statusNumber("VmRSS:");
    if (kind == u"window") {
        std::printf("%.1f %ld\n", open.cpu, benchsupport::peakKilobytes());
        return 0;
    }
    TextView& view = *viewer.textBody()->textView();
    clock.restart();
    double start = cpuMs();
    press(&view, Qt::Key_End);
    const benchsupport::Step end = untilQuiet(start, clock, [&] { return view.isAtEnd(); });
    if (kind == u"follow")
        return follow(view, path, open.cpu);

    std::vector<double> perLine;
    for (int i = 0; i < 100; ++i) {
        const qsizetype before = view.text().size();
        clock.restart();
        start = cpuMs();
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return 1;
        file.write(addedLine(i));
        file.close();
        perLine.push_back(untilQuiet(start, clock, [&] { return view.text().size() > before && view.isAtEnd(); }, 250).cpu);
    }
    const long appendedResident = benchsupport::statusNumber("VmRSS:");
    std::printf("%.1f %ld %.1f %.1f %.1f %ld %ld\n", open.cpu, benchsupport::peakKilobytes(), end.cpu, median(perLine),
                *std::max_element(perLine.begin(), perLine.end()), openResident, appendedResident);
    return 0;
}

// Runs this program with `arguments` and gives back the numbers it printed last, and after them the
// peak of its anonymous memory in KB, sampled every few milliseconds: before the change mark it
// printed (when it printed one), then over the whole run.
std::vector<double> child(const QStringList& arguments)
{
    long peakAnonymous = 0;
    std::optional<long> peakBeforeMark;
    std::vector<double> numbers = benchsupport::childFigures(arguments, [&](const QString& id, const QByteArray& printed) {
        peakAnonymous = std::max(peakAnonymous, benchsupport::statusNumber("RssAnon:", id));
        if (!peakBeforeMark && printed.contains(changeMark))
            peakBeforeMark = peakAnonymous;
    });
    if (peakBeforeMark)
        numbers.push_back(double(*peakBeforeMark));
    numbers.push_back(double(peakAnonymous));
    return numbers;
}

// Medians, figure by figure, of the runs of one case, each after `before`.
std::vector<double> medians(const QStringList& arguments, int runs, const std::function<void()>& before = {})
{
    return benchsupport::medianFigures(runs, [&] {
        if (before)
            before();
        return child(arguments);
    });
}

} // namespace

constexpr char usage[] = "usage: bench_large_text [--only log|short|single|follow] [--runs N]\n"
                         "       (medians of N processes, default 1)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage,
            {choice("--only", {"log", "short", "single", "follow"}), count("--runs"), rest("--case")}))
        return *status;
    const benchsupport::OffscreenRun offscreen;
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString kind = benchsupport::option(arguments, QStringLiteral("--case"));
    if (!kind.isEmpty())
        return runCase(kind, benchsupport::option(arguments, QStringLiteral("--file")));

    const int runs = benchsupport::runs(arguments, 1);
    const QString only = benchsupport::option(arguments, QStringLiteral("--only"));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = offscreen.path() + u'/' + name;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    };
    const QString readme = write(QStringLiteral("README.md"), "# A one-line README\n");
    const std::vector<double> window = medians({QStringLiteral("--case"), QStringLiteral("window"), QStringLiteral("--file"), readme}, runs);
    std::printf("window alone (a one-line README): CPU %.0f ms to quiet, peak %.0f MB\n\n", window[0], window[1] / 1024);
    std::fflush(stdout);
    const bool fileTable = only != u"follow";
    if (fileTable)
        std::printf("%-26s %9s %9s | %9s %9s %8s %8s %9s | %9s %9s %9s %9s\n", "file", "floor CPU", "floor mem", "open CPU", "beyond win",
                    "peak", "x file", "End CPU", "line CPU", "line max", "RSS open", "+100 lines");
    const struct {
        const char* name;
        const char* label;
        QByteArray (*make)();
    } files[] = {
        {"log", "log, 300,000 lines", [] { return logOf(300'000); }},
        {"short", "7,000,000 short lines", [] { return shortLines(7'000'000); }},
        {"single", "a single line of 60 MB", [] { return singleLine(60'000'000); }},
    };
    for (const auto& file : files) {
        if (!only.isEmpty() && only != QLatin1String(file.name))
            continue;
        const QByteArray bytes = file.make();
        const double megabytes = double(bytes.size()) / 1e6;
        const QString path = write(QStringLiteral("%1.log").arg(QLatin1String(file.name)), bytes);
        const std::vector<double> floor = medians({QStringLiteral("--case"), QStringLiteral("floor"), QStringLiteral("--file"), path}, runs);
        // Each run appends to the file: a fresh copy each time.
        const std::vector<double> open = medians({QStringLiteral("--case"), QStringLiteral("open"), QStringLiteral("--file"), path}, runs,
                                                 [&] { write(QStringLiteral("%1.log").arg(QLatin1String(file.name)), bytes); });
        const double peakAbove = (open[1] - window[1]) / 1024;
        std::printf("%-19s %4.0f MB %7.0f ms %6.0f MB | %6.0f ms %6.0f ms %5.0f MB %7.1fx %6.0f ms | %6.1f ms %6.1f ms %6.0f MB %+7.1f MB\n",
                    file.label, megabytes, floor[0], floor[1] / 1024, open[0], open[0] - window[0], open[1] / 1024, peakAbove / megabytes,
                    open[2], open[3], open[4], open[5] / 1024, (open[6] - open[5]) / 1024);
        std::fflush(stdout);
    }
    if (fileTable)
        std::printf("(CPU of the whole process until quiet; \"beyond win\" is the open's CPU less the window's own start, \"x file\" the peak\n"
                    " memory above the window's own over the file's size; medians of %d run(s))\n",
                    runs);
    std::fflush(stdout);
    if (!only.isEmpty() && only != u"follow")
        return 0;

    // Logs followed while lines are added, 3 MB to 1 GB in one run.
    std::printf("\n%-20s %9s | %9s %9s | %9s %8s %9s %8s | %9s %9s | %9s | %9s %9s\n", "followed log", "size", "open CPU", "beyond win",
                "RssAnon", "x file", "+ change", "x file", "CPU/s", "% core", "change in", "tail -f", "less +F");
    std::vector<double> followingCpu; // per second, the smallest log's first
    const struct {
        const char* label;
        int lines;
    } logs[] = {{"3 MB log", 30'000}, {"29 MB log", 300'000}, {"1 GB log", 10'500'000}};
    for (const auto& log : logs) {
        const QString path = offscreen.path() + QStringLiteral("/followed.log");
        // Each run appends to the file: a fresh one each time.
        const std::vector<double> figures = medians({QStringLiteral("--case"), QStringLiteral("follow"), QStringLiteral("--file"), path}, runs,
                                                    [&] { writeLog(path, log.lines); });
        const double megabytes = double(QFileInfo(path).size()) / 1e6;
        // The peers follow a log as long, written afresh.
        const auto peer = [&](const QString& program, const QStringList& arguments, bool inTerminal) {
            writeLog(path, log.lines);
            return peerFollowing(path, program, arguments, inTerminal);
        };
        const std::optional<double> tail = peer(QStringLiteral("tail"), {QStringLiteral("-f"), path}, false);
        const std::optional<double> less =
            peer(QStringLiteral("script"),
                 {QStringLiteral("-qfc"), QStringLiteral("stty rows 50 cols 200; exec less +F '%1'").arg(path), QStringLiteral("/dev/null")}, true);
        const auto shownPeer = [](const std::optional<double>& cpu) { return cpu ? QByteArray::number(*cpu, 'f', 1) + " ms" : QByteArray("n/a"); };
        QFile::remove(path);
        followingCpu.push_back(figures[1]);
        // open CPU, CPU per second, longest wait for a line, change found in, peak RssAnon before
        // the change, and with it
        const double following = (figures[4] - window[2]) / 1024;
        const double changed = (figures[5] - window[2]) / 1024;
        std::printf("%-20s %6.0f MB | %6.0f ms %6.0f ms | %6.0f MB %7.2fx %6.0f MB %7.2fx | %6.1f ms %8.1f%% | %6.0f ms | %9s %9s   (longest wait for a line %.0f ms)\n",
                    log.label, megabytes, figures[0], figures[0] - window[0], figures[4] / 1024, following / megabytes,
                    figures[5] / 1024, changed / megabytes, figures[1], figures[1] / 10, figures[3], shownPeer(tail).constData(),
                    shownPeer(less).constData(), figures[2]);
        std::fflush(stdout);
    }
    std::printf("(RssAnon: peak anonymous memory of the process while opening and following, \"+ change\" with the change read\n"
                " whole beside the text shown; \"x file\" above the window's own over the file's size; CPU/s: CPU per second of the\n"
                " process while following at 20 lines a second; change in: from a byte changed at the start to its showing;\n"
                " tail -f, less +F: CPU per second of each following the same log at the same pace)\n");
    if (followingCpu.size() > 1 && followingCpu.front() > 0)
        std::printf("following the largest log costs %.2fx the smallest's CPU\n", followingCpu.back() / followingCpu.front());
    return 0;
}
