// A file of one long line costs what its bytes cost in lines, whatever its shape. Each case runs
// in a process of its own (this program started again with --case), offscreen, with the file
// viewer as the window has it (its load thread, its text body):
//
//   open      the file selected, until the text is in, painted and the process quiet
//   end       Ctrl+End, until quiet
//   resize    the view made narrower, until quiet
//   append    a line of 11 bytes appended to the file (to its one long line, or a short line after
//             the lines), until the view shows it and the process is quiet
//
// "Quiet" is half a second in which the process used under 2 % of a core: work that goes on
// after the view has settled (rows worked out that no one sees) is counted in its step. Each step
// gives the CPU time of the whole process (all its threads); the peak resident memory is the
// process's over all steps. Files, of 10 and 20 MB, each on one line and as the same characters
// in lines of 100: JSON without a space (no break chance at all), JSON with spaces, Chinese
// (a break chance at every character), words between runs of spaces wider than a row, base64.
// Then an 11-byte line appended to a 60 MB line of JSON without a space shown at its end, five
// times (the median).
//
// Usage: bench_one_line_file [--sizes 10,20] [--runs N] [--shapes a,b]   (medians of N processes, default 3)

#include <benchsupport/CommandLine.h>
#include <benchsupport/OffscreenRun.h>
#include <benchsupport/PeakMemory.h>
#include <benchsupport/ProcessQuiet.h>

#include "window/FileViewerView.h"
#include "window/TextFileViewerBody.h"

#include "textviewer/view/TextView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace quillora;
using namespace textviewer;

namespace {

void press(QWidget* target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(target, &event);
}

bool append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// The child: one file through the steps; prints the CPU of each step in ms, then the peak in KB.
int runCase(const QString& path, bool appendsOnly)
{
    FileViewerView viewer;
    viewer.resize(900, 700);
    viewer.show();
    QCoreApplication::processEvents();
    bool painted = false;
    QObject::connect(&viewer, &FileViewerView::contentPainted, [&] { painted = true; });
    TextFileViewerBody& body = *viewer.textBody();

    QElapsedTimer clock;
    clock.start();
    std::vector<double> cpu;
    const auto step = [&](const std::function<void()>& act, const std::function<bool()>& done) {
        clock.restart();
        const double start = benchsupport::cpuMs();
        act();
        cpu.push_back(benchsupport::untilQuiet(start, clock, done).cpu);
    };
    step([&] {
        viewer.setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(path)));
        viewer.model().setActive(true);
    }, [&] { return painted && body.content(); });
    TextView& view = *body.textView();
    step([&] { press(&view, Qt::Key_End); }, [] { return true; });
    // The appended line goes on the long line when the file has no line end.
    const QByteArray added = view.text().bytes().endsWith('\n') ? "appended!!\n" : "\"appended\",";
    const auto appendStep = [&] {
        const qsizetype size = view.text().size();
        step([&] {
            if (!append(path, added))
                qFatal("cannot append to %s", qPrintable(path));
        }, [&] { return view.text().size() >= size + 11 && view.isAtEnd(); });
    };
    if (appendsOnly) {
        for (int i = 0; i < 5; ++i)
            appendStep();
        std::sort(cpu.begin() + 2, cpu.end());
        std::printf("%.1f %.1f %.1f %ld\n", cpu[0], cpu[1], cpu[2 + 2], benchsupport::peakKilobytes());
        return 0;
    }
    step([&] { viewer.resize(700, 700); }, [] { return true; });
    appendStep();
    std::printf("%.1f %.1f %.1f %.1f %ld\n", cpu[0], cpu[1], cpu[2], cpu[3], benchsupport::peakKilobytes());
    return 0;
}

// About `bytes` bytes of `piece(i)` for i = 0, 1, ... on one line.
QByteArray repeated(qsizetype bytes, const std::function<QByteArray(int)>& piece)
{
    QByteArray line;
    line.reserve(bytes + 256);
    for (int i = 0; line.size() < bytes; ++i)
        line += piece(i);
    return line;
}

QByteArray jsonWithoutSpaces(qsizetype bytes)
{
    QByteArray json = "{" + repeated(bytes, [](int i) {
        return "\"key" + QByteArray::number(i) + "\":\"value" + QByteArray::number(i) + "\",";
    });
    json.back() = '}';
    return json;
}

QByteArray json(qsizetype bytes)
{
    QByteArray json = "[" + repeated(bytes, [](int i) {
        return "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item number " + QByteArray::number(i)
            + "\",\"tags\":[\"alpha\",\"beta\"],\"price\":" + QByteArray::number(i % 1000) + "." + QByteArray::number(i % 97)
            + ",\"url\":\"https://example.com/items/" + QByteArray::number(i * 7919) + "\"},";
    });
    json.back() = ']';
    return json;
}

QByteArray chinese(qsizetype bytes)
{
    const QByteArray sentence = QString::fromUtf8("中文的文字排版没有空格，标点符号也要处理。日本語のテキストも、かなと漢字。").toUtf8();
    return repeated(bytes, [&](int) { return sentence; });
}

QByteArray spaceRuns(qsizetype bytes)
{
    return repeated(bytes, [](int i) { return "value" + QByteArray::number(i) + QByteArray(200 + i % 50, ' '); });
}

QByteArray base64(qsizetype bytes)
{
    QRandomGenerator random(42);
    QByteArray raw(bytes * 3 / 4, Qt::Uninitialized);
    for (char& c : raw)
        c = char(random.bounded(256));
    return raw.toBase64();
}

// The same characters with a line feed after every 100th.
QByteArray inLines(const QByteArray& line)
{
    QByteArray lines;
    lines.reserve(line.size() + line.size() / 100 + 1);
    int characters = 0;
    for (qsizetype at = 0; at < line.size(); ++at) {
        lines += line[at];
        if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            continue;
        if (at + 1 < line.size() && (static_cast<unsigned char>(line[at + 1]) & 0xC0) == 0x80)
            continue;
        if (++characters % 100 == 0)
            lines += '\n';
    }
    return lines;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a case `runs` times; the medians of what it printed.
std::vector<double> runChild(const QString& path, int runs, bool appendsOnly)
{
    std::vector<std::vector<double>> said;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("--case"), path};
        if (appendsOnly)
            arguments << QStringLiteral("--appends");
        child.start(QCoreApplication::applicationFilePath(), arguments);
        if (!child.waitForFinished(1'800'000) || child.exitCode() != 0)
            qFatal("the case %s did not end", qPrintable(path));
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        if (words.size() < 4)
            qFatal("the case %s said nothing", qPrintable(path));
        said.resize(std::size_t(words.size()));
        for (qsizetype k = 0; k < words.size(); ++k)
            said[std::size_t(k)].push_back(words[k].toDouble());
    }
    std::vector<double> medians;
    for (const auto& values : said)
        medians.push_back(median(values));
    return medians;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

constexpr char usage[] = "usage: bench_one_line_file [--sizes 10,20] [--runs N] [--shapes a,b]   (medians of N processes, default 3)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage,
            {text("--sizes"), count("--runs"), text("--shapes"), rest("--case")}))
        return *status;
    const benchsupport::OffscreenRun offscreen;
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString single = benchsupport::option(arguments, QStringLiteral("--case"));
    if (!single.isEmpty())
        return runCase(single, arguments.contains(QStringLiteral("--appends")));

    const int runs = benchsupport::runs(arguments, 3);
    QStringList sizes = benchsupport::option(arguments, QStringLiteral("--sizes")).split(u',', Qt::SkipEmptyParts);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("10"), QStringLiteral("20")};
    const QStringList only = benchsupport::option(arguments, QStringLiteral("--shapes")).split(u',', Qt::SkipEmptyParts);
    const struct {
        const char* name;
        QByteArray (*make)(qsizetype);
    } shapes[] = {{"json-nospace", jsonWithoutSpaces}, {"json", json}, {"chinese", chinese}, {"space-runs", spaceRuns}, {"base64", base64}};

    std::printf("%-26s %9s %9s %9s %9s %9s   (CPU ms until quiet; ratio: one line / lines)\n", "file", "open", "End", "resize",
                "append", "peak MB");
    std::map<std::string, std::vector<double>> oneLine;
    for (const auto& shape : shapes) {
        if (!only.isEmpty() && !only.contains(QLatin1String(shape.name)))
            continue;
        for (const QString& size : sizes) {
            const QByteArray line = shape.make(qsizetype(size.toInt()) * 1000 * 1000);
            const QString path = offscreen.path() + QStringLiteral("/%1-%2.txt").arg(QLatin1String(shape.name), size);
            std::vector<double> figures[2];
            for (const bool lines : {false, true}) {
                write(path, lines ? inLines(line) : line);
                figures[lines] = runChild(path, runs, false);
                const QString name = QStringLiteral("%1 %2 MB, %3").arg(QLatin1String(shape.name), size,
                                                                        lines ? QStringLiteral("lines") : QStringLiteral("one line"));
                std::printf("%-26s %9.0f %9.0f %9.0f %9.0f %9.0f\n", qPrintable(name), figures[lines][0], figures[lines][1],
                            figures[lines][2], figures[lines][3], figures[lines][4] / 1024);
                std::fflush(stdout);
            }
            std::printf("%-26s %8.1fx %8.1fx %8.1fx %8.1fx\n", "  ratio", figures[0][0] / figures[1][0], figures[0][1] / figures[1][1],
                        figures[0][2] / figures[1][2], figures[0][3] / figures[1][3]);
            oneLine[std::string(shape.name) + size.toStdString()] = figures[0];
        }
        if (sizes.size() == 2) {
            const auto& small = oneLine[std::string(shape.name) + sizes[0].toStdString()];
            const auto& large = oneLine[std::string(shape.name) + sizes[1].toStdString()];
            std::printf("%-26s %8.1fx %8.1fx %8.1fx %8.1fx   (%s MB / %s MB, one line)\n", "  growth", large[0] / small[0],
                        large[1] / small[1], large[2] / small[2], large[3] / small[3], qPrintable(sizes[1]), qPrintable(sizes[0]));
        }
    }
    if (only.isEmpty() || only.contains(QStringLiteral("append60"))) {
        const QString path = offscreen.path() + QStringLiteral("/append-60.txt");
        write(path, jsonWithoutSpaces(60'000'000));
        const std::vector<double> figures = runChild(path, runs, true);
        std::printf("60 MB line: open %.0f, End %.0f, an 11-byte append %.1f ms of CPU (median of 5 in each process)\n", figures[0],
                    figures[1], figures[2]);
    }
    std::printf("(medians of %d processes)\n", runs);
    return 0;
}
