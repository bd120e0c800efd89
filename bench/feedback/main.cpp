// Times decoding and partitioning a list answer of 1,000 requests with 5 comments each (about
// 1.5 MB) beside `jq .` reading the same body, and the whole fetch through the board model from a
// service on 127.0.0.1 (request sent to lists published).
// Usage: bench_feedback [runs]. Needs jq on the PATH (bench/feedback/setup.sh).

#include <benchsupport/CommandLine.h>

#include "WishListBody.h"
#include "feedback/Records.h"
#include "feedback/WishModel.h"
#include "testsupport/HttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace plendra;

namespace {

constexpr int wishCount = 1000;
constexpr int commentsEach = 5;

// Builds the list answer of 1,000 requests with 5 comments each, handing the body maker all eight
// request states.
QByteArray makeBody()
{
    using enum WishState;
    return bench::makeWishListBody(wishCount, commentsEach,
                                   {pending, inReview, approved, planned, inProgress, completed, implemented, rejected});
}

// Takes its values by copy, so sorting leaves the caller's vector in run order. For an even count
// it picks the upper middle: of 4 values it returns the third. It needs at least one value, which
// holds because runs is at least 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

constexpr char usage[] = "usage: bench_feedback [RUNS]   (default 11; needs jq on PATH)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    // Runs before QCoreApplication exists. With -h or --help it gives 0, and for a bad line it
    // gives 2; otherwise at most one bare count above 0 is on the line.
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage, {count()}))
        return *status;
    QCoreApplication app(argc, argv);
    // argv[1] has already passed as a count above 0, so "7" gives 7 rounds; with no argument there
    // are 11.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const QByteArray body = makeBody();
    std::printf("body: %d requests, %d comments each, %.2f MB\n", wishCount, commentsEach, body.size() / 1e6);

    // jq reads the body by the file's name, so every byte must be written and flushed before jq
    // opens the file.
    QTemporaryFile bodyFile;
    if (!bodyFile.open() || bodyFile.write(body) != body.size() || !bodyFile.flush()) {
        std::fprintf(stderr, "could not write the body to a temporary file\n");
        return 1;
    }

    const QUuid me = QUuid::createUuid();
    // Holds the size of the partition's "all" list from the latest decode, for the summary line.
    qsizetype kept = 0;
    // Each measure returns milliseconds, or -1.0 when it failed; the check after each round looks
    // for that -1.0.
    const auto decodeAndPartition = [&] {
        QElapsedTimer timer;
        timer.start();
        const std::optional<ListWishResponse> decoded = decodeJson<ListWishResponse>(body);
        if (!decoded)
            return -1.0;
        kept = WishLists::partition(decoded->list, me).all.size();
        return timer.nsecsElapsed() / 1e6;
    };
    const auto parseOnly = [&] {
        QElapsedTimer timer;
        timer.start();
        // Times only the parse into a JSON object, the part of decode + partition that is reported
        // separately.
        const bool parsed = parseJsonObject(body).has_value();
        return parsed ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    const auto runJq = [&] {
        QProcess jq;
        jq.setStandardInputFile(bodyFile.fileName());
        jq.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        // The clock starts before the process does, so jq's start-up counts in its time.
        timer.start();
        jq.start(QStringLiteral("jq"), {QStringLiteral(".")});
        // A run fails if it takes over 60 s, if jq crashes or if jq exits nonzero.
        const bool ran = jq.waitForFinished(60000) && jq.exitStatus() == QProcess::NormalExit && jq.exitCode() == 0;
        return ran ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    // The whole fetch: request out, answer in over HTTP, decoded and published by the model.
    testsupport::HttpServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "could not listen on 127.0.0.1\n");
        return 1;
    }
    server.setResponse("/api/wish/list", {200, body});
    WishModel model(Api(server.url(QStringLiteral("/api")).toString()));
    const auto fetch = [&] {
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        // The callback sets done. Events are pumped in waits of at most 50 ms until then or a 30 s
        // deadline. A timeout or a failure the model reports gives -1.0.
        model.fetchList([&] { done = true; });
        const QDeadlineTimer deadline(30000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done && !model.lastFailure() ? timer.nsecsElapsed() / 1e6 : -1.0;
    };

    // Rounds interleave the measures, so that a busy moment of the machine weighs on all alike.
    std::vector<double> decodeTimes, parseTimes, jqTimes, fetchTimes;
    for (int run = 0; run < runs; ++run) {
        decodeTimes.push_back(decodeAndPartition());
        parseTimes.push_back(parseOnly());
        jqTimes.push_back(runJq());
        fetchTimes.push_back(fetch());
        // Only the newest time of each measure is checked, so the first failing round ends the run
        // with status 1. A parse failure is reported as decoding the body.
        for (const auto* times : {&decodeTimes, &parseTimes, &jqTimes, &fetchTimes}) {
            if (times->back() < 0) {
                std::fprintf(stderr, "%s failed\n",
                             times == &jqTimes      ? "jq (bench/feedback/setup.sh installs it)"
                                 : times == &fetchTimes ? "the fetch from the local service"
                                                        : "decoding the body");
                return 1;
            }
        }
    }

    const double decode = median(decodeTimes);
    const double jq = median(jqTimes);
    const double whole = median(fetchTimes);
    std::printf("decode + partition: %8.2f ms median of %d (%lld requests in the lists)\n", decode, runs,
                static_cast<long long>(kept));
    std::printf("  of which parsing: %8.2f ms median of %d\n", median(parseTimes), runs);
    std::printf("jq . on the body:   %8.2f ms median of %d (process included)\n", jq, runs);
    std::printf("fetch from 127.0.0.1 to published lists: %8.2f ms median of %d\n", whole, runs);
    // With jq at 40 ms and decode at 10 ms this prints 4.00x; above 1x means jq was slower.
    std::printf("jq / decode: %.2fx; jq / whole fetch: %.2fx\n", jq / decode, jq / whole);
    return 0;
}
