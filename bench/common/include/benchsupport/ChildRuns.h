#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace benchsupport {

// Runs this program again with `arguments` (one case in a process of its own, so that its peak
// memory is its own) and gives back the numbers it printed on one line.
inline std::vector<double> childFigures(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(3'600'000) || process.exitCode() != 0)
        qFatal("the case %s did not end", qPrintable(arguments.join(u' ')));
    std::vector<double> numbers;
    for (const QByteArray& word : process.readAllStandardOutput().trimmed().split(' '))
        numbers.push_back(word.toDouble());
    return numbers;
}

// Medians, figure by figure, of `runs` runs of one case, each after `before`.
inline std::vector<double> medianFigures(const QStringList& arguments, int runs, const std::function<void()>& before = {})
{
    std::vector<std::vector<double>> all;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        all.push_back(childFigures(arguments));
    }
    std::vector<double> result;
    for (std::size_t k = 0; k < all.front().size(); ++k) {
        std::vector<double> figure;
        for (const auto& run : all)
            figure.push_back(run[k]);
        std::sort(figure.begin(), figure.end());
        result.push_back(figure[figure.size() / 2]);
    }
    return result;
}

} // namespace benchsupport
