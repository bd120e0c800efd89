// Replays recorded tool streams through the chat service core with `cat` as the tool, beside
// `jq -c .type` over the same files, and watches the event loop while the events arrive.
// Streams: 80 MB of small event lines with one 16 MB answer among them, and 200 MB of 50 KB
// tool results. Usage: bench_chat_stream [runs]. Needs `cat` and `jq` on PATH.

#include <benchsupport/CommandLine.h>

#include "chat/CLIChatServiceCore.h"
#include "chat/ClaudeChatProviderAdapter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace quillora::chat;

namespace {

// Runs `cat FILE` as the tool and reads its output as the claude stream it holds.
class ReplayAdapter final : public ChatProviderAdapter {
public:
    explicit ReplayAdapter(QString file) : m_file(std::move(file)) {}
    QStringList arguments(const ChatSessionMode&, const std::optional<QString>&) const override { return {m_file}; }
    QList<ChatProviderEvent> parseLine(std::string_view line) const override { return m_claude.parseLine(line); }

private:
    QString m_file;
    ClaudeChatProviderAdapter m_claude;
};

std::string text(std::mt19937& random, std::size_t length)
{
    static const char words[] = "the quick brown fox jumps over a lazy dog while **Markdown** `code` and [links](x) pass ";
    std::string out;
    out.reserve(length);
    std::size_t at = random() % (sizeof words - 1);
    while (out.size() < length) {
        out += words[at];
        at = (at + 1) % (sizeof words - 1);
    }
    return out;
}

bool write(const QString& path, const std::function<void(std::string&)>& line, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::string buffer;
    qint64 written = 0;
    while (written < bytes) {
        buffer.clear();
        line(buffer);
        buffer += '\n';
        file.write(buffer.data(), qint64(buffer.size()));
        written += qint64(buffer.size());
    }
    return true;
}

// 80 MB of small events as a turn prints them: answers, thinking, tool calls and results; one
// 16 MB answer half-way.
bool writeSmallEvents(const QString& path)
{
    std::mt19937 random(7);
    qint64 written = 0;
    bool bigDone = false;
    return write(path, [&](std::string& line) {
        const int kind = int(random() % 4);
        const std::string id = "toolu_" + std::to_string(random());
        if (!bigDone && written > (40 << 20)) {
            line = R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + text(random, 16 << 20) + R"("}]}})";
            bigDone = true;
        } else if (kind == 0) {
            line = R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":")" +
                   text(random, 80 + random() % 400) + R"("}],"usage":{"input_tokens":12,"output_tokens":40}},"session_id":"s"})";
        } else if (kind == 1) {
            line = R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":")" + text(random, 60 + random() % 200) + R"("}]}})";
        } else if (kind == 2) {
            line = R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":")" + id +
                   R"(","name":"Bash","input":{"command":"ls -la src","description":"List"}}]}})";
        } else {
            line = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":")" + id + R"(","content":")" +
                   text(random, 100 + random() % 300) + R"("}]}})";
        }
        written += qint64(line.size()) + 1;
    }, 80 << 20);
}

// 200 MB of tool results of 50 KB each, between short answers.
bool writeLargeResults(const QString& path)
{
    std::mt19937 random(11);
    int n = 0;
    return write(path, [&](std::string& line) {
        if (++n % 2)
            line = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t)" + std::to_string(n) +
                   R"(","content":")" + text(random, 50 << 10) + R"("}]}})";
        else
            line = R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + text(random, 200) + R"("}]}})";
    }, qint64(200) << 20);
}

long peakResidentMiB();

struct Run {
    double seconds = 0;
    qint64 events = 0;
    double maxGapMs = 0;
    double launchMs = 0;
};

Run replay(const QString& file)
{
    CLIChatServiceCore core(
        QStringLiteral("ClaudeChatService"), QStringLiteral("Claude"),
        [](QObject* context, std::function<void(std::optional<QString>)> done) {
            QTimer::singleShot(0, context, [done] { done(QStandardPaths::findExecutable(QStringLiteral("cat"))); });
        },
        std::make_shared<ReplayAdapter>(file));
    Run run;
    bool ended = false;
    bool started = false;
    core.start([&](const ChatProviderEvent&) { ++run.events; }, [&](int) { ended = true; },
               [&](ChatSessionStartResult result) { started = result.kind == ChatSessionStartResult::Kind::started; });
    while (!started)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // A 1 ms timer on the event loop: the longest wait between its ticks is the longest gap.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.maxGapMs = std::max(run.maxGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    QElapsedTimer launchTimer;
    launchTimer.start();
    if (core.launchProcess(QString(), std::nullopt, ChatSessionMode::newSession()) != ChatLaunchResult::launched)
        return {};
    run.launchMs = launchTimer.nsecsElapsed() / 1e6;
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.seconds = timer.nsecsElapsed() / 1e9;
    ticker.stop();
    return run;
}

// The longest gap of the same 1 ms timer on an idle event loop: what the machine's load alone
// costs, to read the gaps above against.
double idleGapMs(int milliseconds)
{
    double worst = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    ticker.start();
    while (total.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return worst;
}

double jq(const QString& file)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral(".type"), file});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return 0;
}

} // namespace

constexpr char usage[] = "usage: bench_chat_stream [RUNS]   (default 3; needs cat and jq on PATH)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage, {count()}))
        return *status;
    // The session log of the replayed lines goes to a scratch folder, not the user's.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty()) {
        std::fprintf(stderr, "bench_chat_stream: jq is needed as the baseline (apt-get install jq)\n");
        return 1;
    }
    const QString small = dir.filePath(QStringLiteral("small-events.jsonl"));
    const QString large = dir.filePath(QStringLiteral("large-results.jsonl"));
    if (!writeSmallEvents(small) || !writeLargeResults(large)) {
        std::fprintf(stderr, "bench_chat_stream: could not write the streams\n");
        return 1;
    }
    bool allWithin = true;
    for (const QString& file : {small, large}) {
        const double megabytes = QFile(file).size() / 1e6;
        std::vector<double> ours, theirs, gaps;
        qint64 events = 0;
        for (int i = 0; i < runs; ++i) {
            const Run run = replay(file);
            ours.push_back(run.seconds);
            gaps.push_back(run.maxGapMs);
            std::printf("  run %d: %.2f s, gap %.1f ms, launch %.1f ms, resident %ld MiB\n", i, run.seconds, run.maxGapMs, run.launchMs, peakResidentMiB());
            events = run.events;
            theirs.push_back(jq(file));
        }
        const double oursMBs = megabytes / median(ours);
        const double jqMBs = megabytes / median(theirs);
        const double worstGap = *std::max_element(gaps.begin(), gaps.end());
        // The median run's longest gap: a loaded machine stalls even an idle loop now and then
        // (its own figure is printed last), which the worst run alone would blame on the runner.
        const double medianGap = median(gaps);
        const bool within = oursMBs >= jqMBs && medianGap <= 16.0;
        allWithin &= within;
        std::printf("%s: %.0f MB, %lld events\n  runner: %.0f MB/s (median of %d)\n  jq -c .type: %.0f MB/s\n"
                    "  ratio: %.2f x jq (target >= 1)\n  longest event-loop gap: %.1f ms in the median run, %.1f ms in the worst"
                    " (target <= 16)\n",
                    qPrintable(QFileInfo(file).fileName()), megabytes, static_cast<long long>(events), oursMBs, runs,
                    jqMBs, oursMBs / jqMBs, medianGap, worstGap);
    }
    std::printf("longest gap of an idle event loop over 3 s: %.1f ms\npeak resident memory: %ld MiB\n%s\n", idleGapMs(3000),
                peakResidentMiB(), allWithin ? "within targets" : "OUTSIDE TARGETS");
    return 0;
}
