#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <utility>
#include <vector>

namespace benchsupport {

// CPU time of this process, all threads, in milliseconds.
inline double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Step {
    double cpu = 0;  // ms of CPU from the start to the quiet
    double wall = 0; // ms of wall time from `started` to the quiet
};

// Runs the event loop (sleeping when it has nothing to do) until `ready` holds and the process
// has been quiet for `quietMs` (under 2 % of a core); the CPU from `startCpu` and the wall time
// from `started` to the start of that quiet. Work that goes on after a view has settled (rows laid
// out that no one sees) is counted in its step.
template <typename Ready> Step untilQuiet(double startCpu, const QElapsedTimer& started, Ready ready, int quietMs = 500)
{
    constexpr int sampleMs = 50;
    const std::size_t quietSamples = std::size_t(quietMs / sampleMs);
    const double quietCpuMs = double(quietMs) * 0.02;
    std::vector<std::pair<double, double>> samples; // (cpu, wall) at each sample
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(sampleMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        samples.emplace_back(cpuMs(), double(started.nsecsElapsed()) / 1e6);
        if (!ready()) {
            samples.erase(samples.begin(), samples.end() - 1);
            return;
        }
        if (samples.size() > quietSamples && samples.back().first - samples[samples.size() - 1 - quietSamples].first < quietCpuMs)
            loop.quit();
        if (started.elapsed() > 600'000)
            qFatal("not quiet after ten minutes");
    });
    timer.start();
    loop.exec();
    const auto& quietFrom = samples[samples.size() - 1 - quietSamples];
    return {quietFrom.first - startCpu, quietFrom.second};
}

} // namespace benchsupport
