// Images of 8000 x 8000 pixels, twice the loader's budget of decoded bytes, decoded for a screen
// 1600 pixels wide, each beside Qt's image reader in the same run:
//
//   full      QImageReader at full size without an allocation limit (256 MB decoded): what
//             showing the image at all used to take, and what the budget refuses;
//   scaled    QImageReader asked for the smaller size (setScaledSize), within the budget;
//   loader    the loader's decoding (decodeImage): PNG through libpng row by row, JPEG through
//             the reader at a fraction of its size.
//
// Images: a PNG in RGB, the same PNG with a colour table (which Qt's reader scales only after a
// decode at full size), and a JPEG. Each figure is the median of --runs rounds (default 5): the
// time, and the peak resident memory the decoding added (the process's high-water mark is reset
// before each). Budget: the loader's peak <= a quarter of the full decode's, its time <= 1.5 x.
// Usage: bench_large_images [--runs N]

#include "ImageDecoding.h"
#include "remoteimage/RemoteImageLoader.h"

#include <benchsupport/CommandLine.h>
#include <benchsupport/OffscreenRun.h>
#include <benchsupport/PeakMemory.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int side = 8000;
constexpr int screenWidth = 1600;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot encode %s", format);
    return bytes;
}

// Starts the process's high-water mark of resident memory again from what it holds now.
void resetPeak()
{
    malloc_trim(0);
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "5", 1) != 1)
        qFatal("cannot reset the peak of resident memory");
    ::close(fd);
}

struct Figures {
    double ms = 0;
    double peakMB = 0;
    QSize size;
};

Figures measure(int runs, const std::function<QImage()>& decode)
{
    std::vector<double> times, peaks;
    QSize size;
    for (int i = 0; i < runs; ++i) {
        resetPeak();
        const long before = benchsupport::residentKilobytes();
        QElapsedTimer clock;
        clock.start();
        const QImage image = decode();
        times.push_back(clock.nsecsElapsed() / 1e6);
        peaks.push_back((benchsupport::peakKilobytes() - before) / 1024.0);
        size = image.size();
    }
    return {median(times), median(peaks), size};
}

QImage readWithQt(const QByteArray& body, QSize scaled)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(scaled.isValid() ? int(remoteimage::RemoteImageLimits::maxImageBytes >> 20) : 0);
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    return reader.read();
}

void print(const char* what, const Figures& figures)
{
    if (figures.size.isEmpty())
        std::printf("  %-8s   refused\n", what);
    else
        std::printf("  %-8s %8.0f %10.1f   %dx%d\n", what, figures.ms, figures.peakMB, figures.size.width(), figures.size.height());
}

} // namespace

constexpr char usage[] = "usage: bench_large_images [--runs N]   (medians of N rounds, default 5)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage, {count("--runs")}))
        return *status;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const benchsupport::OffscreenRun offscreen;
    QGuiApplication application(argc, argv);
    const int runs = benchsupport::runs(QCoreApplication::arguments(), 5);

    std::vector<std::pair<const char*, QByteArray>> images;
    {
        QImage picture(side, side, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, side, side);
        gradient.setColorAt(0, QColor(30, 120, 200));
        gradient.setColorAt(1, QColor(240, 180, 40));
        painter.fillRect(picture.rect(), gradient);
        painter.setPen(QPen(Qt::white, side / 200));
        for (int ring = 1; ring < 10; ++ring)
            painter.drawEllipse(QPoint(side / 2, side / 2), ring * side / 20, ring * side / 20);
        painter.end();
        images.emplace_back("PNG, RGB", encoded(picture, "png"));
        images.emplace_back("PNG, colour table", encoded(picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "png"));
        images.emplace_back("JPEG", encoded(picture, "jpeg"));
    }
    const QSize shown(screenWidth, screenWidth);
    bool withinBudget = true;
    std::printf("%dx%d images decoded for a screen %d pixels wide, median of %d runs:\n", side, side, screenWidth, runs);
    for (const auto& [name, body] : images) {
        std::printf("%s (%.1f MB):\n             ms    peak MB   decoded\n", name, body.size() / 1048576.0);
        const Figures full = measure(runs, [&] { return readWithQt(body, {}); });
        const Figures scaled = measure(runs, [&] { return readWithQt(body, shown); });
        const Figures loader = measure(runs, [&] { return remoteimage::decodeImage(body, screenWidth).image(); });
        print("full", full);
        print("scaled", scaled);
        print("loader", loader);
        const bool ok = !loader.size.isEmpty() && loader.peakMB <= full.peakMB / 4 && loader.ms <= full.ms * 1.5;
        withinBudget = withinBudget && ok;
        std::printf("  loader: %.2f x full's peak memory (budget <= 0.25), %.2f x its time (budget <= 1.5)%s\n",
                    loader.peakMB / full.peakMB, loader.ms / full.ms, ok ? "" : "  OVER BUDGET");
    }
    return withinBudget ? 0 : 1;
}
