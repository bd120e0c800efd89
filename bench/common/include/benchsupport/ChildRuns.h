#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace benchsupport {

// Looks at a child while it runs, every few milliseconds: its process id and all it has printed.
using ChildWatch = std::function<void(const QString& id, const QByteArray& printed)>;

// Runs this program again with `arguments` (one case in a process of its own, so that its peak
// memory is its own) and gives back the numbers it printed on its last line.
inline std::vector<double> childFigures(const QStringList& arguments, const ChildWatch& watch = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForStarted())
        qFatal("the case %s did not start", qPrintable(arguments.join(u' ')));
    const QString id = QString::number(process.processId());
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    while (!process.waitForFinished(3)) {
        output += process.readAllStandardOutput();
        if (watch)
            watch(id, output);
        if (clock.elapsed() > 3'600'000)
            qFatal("the case %s did not end", qPrintable(arguments.join(u' ')));
    }
    if (process.exitCode() != 0)
        qFatal("the case %s failed", qPrintable(arguments.join(u' ')));
    output += process.readAllStandardOutput();
    std::vector<double> numbers;
    for (const QByteArray& word : output.trimmed().split('\n').last().split(' '))
        numbers.push_back(word.toDouble());
    return numbers;
}

// Medians, figure by figure, of `runs` runs, each giving its figures in the same order.
inline std::vector<double> medianFigures(int runs, const std::function<std::vector<double>()>& run)
{
    std::vector<std::vector<double>> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(run());
    std::vector<double> result;
    for (std::size_t k = 0; k < all.front().size(); ++k) {
        std::vector<double> figure;
        for (const auto& one : all)
            figure.push_back(one[k]);
        std::sort(figure.begin(), figure.end());
        result.push_back(figure[figure.size() / 2]);
    }
    return result;
}

// Medians of `runs` runs of one case, each after `before`.
inline std::vector<double> medianFigures(const QStringList& arguments, int runs, const std::function<void()>& before = {})
{
    return medianFigures(runs, [&] {
        if (before)
            before();
        return childFigures(arguments);
    });
}

} // namespace benchsupport
