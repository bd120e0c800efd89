// A file of one long line costs what its bytes cost in lines. Each case runs in a process of its
// own (this program started again with --case), offscreen, with the file viewer as the window has
// it (its load thread, its text body):
//
//   open      the file selected, until the text is in, painted and the process quiet
//   end       Ctrl+End and the view made narrower, until the process is quiet again
//   top       Ctrl+Home and the view made as wide as at first, until quiet
//
// "Quiet" is half a second in which the process used under 2 % of a core: work that goes on
// after the view has settled (rows laid out that no one sees) is counted in its step. Each step
// gives the CPU time of the whole process (all its threads) and the wall time to quiet; the
// peak resident memory is the process's over all steps. Files: a JSON array of objects of about
// 10 and 40 MB on one line, and the same bytes cut every 100 characters into lines.
//
// Usage: bench_one_line_file [--sizes 10,40] [--runs N]   (medians of N processes, default 3)

#include <benchsupport/OffscreenRun.h>
#include <benchsupport/PeakMemory.h>
#include <benchsupport/ProcessQuiet.h>

#include "window/FileViewerView.h"
#include "window/TextFileViewerBody.h"
#include "window/TextView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace quillora;

namespace {

void press(QWidget* target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(target, &event);
}

// The child: one file through the three steps; prints "open-cpu open-wall end-cpu end-wall top-cpu
// top-wall peak-kb".
int runCase(const QString& path)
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
    double start = benchsupport::cpuMs();
    viewer.setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(path)));
    viewer.model().setActive(true);
    const benchsupport::Step open = benchsupport::untilQuiet(start, clock, [&] { return painted && body.content(); });

    TextView& view = *body.textView();
    clock.restart();
    start = benchsupport::cpuMs();
    press(&view, Qt::Key_End);
    viewer.resize(700, 700);
    const benchsupport::Step end = benchsupport::untilQuiet(start, clock, [] { return true; });

    clock.restart();
    start = benchsupport::cpuMs();
    press(&view, Qt::Key_Home);
    viewer.resize(900, 700);
    const benchsupport::Step top = benchsupport::untilQuiet(start, clock, [] { return true; });

    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %ld\n", open.cpu, open.wall, end.cpu, end.wall, top.cpu, top.wall,
                benchsupport::peakKilobytes());
    return 0;
}

// About `megabytes` MB of a JSON array of objects, on one line.
QByteArray jsonOfSize(int megabytes)
{
    QByteArray json = "[";
    for (int i = 0; json.size() < qsizetype(megabytes) * 1000 * 1000; ++i) {
        json += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item number " + QByteArray::number(i)
            + "\",\"tags\":[\"alpha\",\"beta\"],\"price\":" + QByteArray::number(i % 1000) + "." + QByteArray::number(i % 97)
            + ",\"url\":\"https://example.com/items/" + QByteArray::number(i * 7919) + "\"},";
    }
    json.back() = ']';
    return json;
}

// The same bytes with a line feed in place of every 101st.
QByteArray inLines(QByteArray bytes)
{
    for (qsizetype at = 100; at < bytes.size(); at += 101)
        bytes[at] = '\n';
    return bytes;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const benchsupport::OffscreenRun offscreen;
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString single = benchsupport::option(arguments, QStringLiteral("--case"));
    if (!single.isEmpty())
        return runCase(single);

    const int runs = benchsupport::runs(arguments, 3);
    QStringList sizes = benchsupport::option(arguments, QStringLiteral("--sizes")).split(u',', Qt::SkipEmptyParts);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("10"), QStringLiteral("40")};
    std::printf("%-22s %16s %16s %16s %10s\n", "file", "open CPU (wall)", "End+resize CPU", "Home+resize CPU", "peak RSS");
    for (const QString& size : sizes) {
        const QByteArray oneLine = jsonOfSize(size.toInt());
        const struct {
            const char* shape;
            QByteArray bytes;
        } files[] = {{"one line", oneLine}, {"100-char lines", inLines(oneLine)}};
        std::map<std::string, std::vector<double>> figures;
        for (const auto& file : files) {
            const QString path = offscreen.path() + QStringLiteral("/data-%1.json").arg(size);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size())
                qFatal("cannot write %s", qPrintable(path));
            out.close();
            std::vector<double> open, openWall, end, endWall, top, topWall, peak;
            for (int i = 0; i < runs; ++i) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), path});
                if (!child.waitForFinished(900'000) || child.exitCode() != 0)
                    qFatal("the case %s did not end", qPrintable(path));
                const QList<QByteArray> said = child.readAllStandardOutput().trimmed().split(' ');
                if (said.size() != 7)
                    qFatal("the case %s said nothing", qPrintable(path));
                open.push_back(said[0].toDouble());
                openWall.push_back(said[1].toDouble());
                end.push_back(said[2].toDouble());
                endWall.push_back(said[3].toDouble());
                top.push_back(said[4].toDouble());
                topWall.push_back(said[5].toDouble());
                peak.push_back(said[6].toDouble());
            }
            const QString name = QStringLiteral("%1 MB, %2").arg(size, QLatin1String(file.shape));
            std::printf("%-22s %8.0f (%5.0f) %8.0f (%5.0f) %8.0f (%5.0f) %7.0f MB\n", qPrintable(name), median(open),
                        median(openWall), median(end), median(endWall), median(top), median(topWall), median(peak) / 1024);
            std::fflush(stdout);
            figures[file.shape] = {median(open), median(end), median(top), median(peak)};
        }
        const auto& one = figures["one line"];
        const auto& lines = figures["100-char lines"];
        std::printf("%-22s %16.1fx %15.1fx %15.1fx %9.1fx\n", qPrintable(size + QStringLiteral(" MB, ratio")), one[0] / lines[0],
                    one[1] / lines[1], one[2] / lines[2], one[3] / lines[3]);
    }
    std::printf("(CPU in ms of the whole process until quiet, wall in ms; medians of %d processes)\n", runs);
    return 0;
}
