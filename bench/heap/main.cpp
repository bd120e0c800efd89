// A block of 256 KiB, 1 MiB, 3 MiB and 8 MiB taken, touched (a byte a page) and freed again and
// again, the way a paint or a parse uses a large buffer of its own: the time of one use on the
// main thread and on another one, and the page faults it takes, under the heap settings the
// application starts with (platform::keepHeapsCompact) beside glibc's defaults in the same run.
// Each setting runs in a process of its own, since the settings hold for the whole process.
//
// Budget: up to the megabyte each heap keeps free at its end, no page fault per use and at most
// 2x the time under glibc's defaults.
//
// Usage: bench_heap [--runs N]   (median of N rounds of 200 uses, default 5)

#include <benchsupport/CommandLine.h>

#include <platform/FreedMemory.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t sizes[] = {std::size_t(256) << 10, std::size_t(1) << 20, std::size_t(3) << 20,
                                 std::size_t(8) << 20};
constexpr int uses = 200;

struct Use {
    double microseconds = 0;
    double pageFaults = 0;
};

long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// One use per iteration; a small block stays in use behind each large one, as the rest of a
// program's heap would.
Use useOf(std::size_t size, int runs)
{
    std::vector<double> times;
    std::vector<double> faults;
    for (int run = 0; run < runs; ++run) {
        std::vector<void*> kept;
        const long faultsBefore = threadPageFaults();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < uses; ++i) {
            auto* block = static_cast<volatile char*>(std::malloc(size));
            for (std::size_t offset = 0; offset < size; offset += 4096)
                block[offset] = 1;
            kept.push_back(std::malloc(64));
            std::free(const_cast<char*>(block));
        }
        const auto end = std::chrono::steady_clock::now();
        faults.push_back(double(threadPageFaults() - faultsBefore) / uses);
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count() / uses);
        for (void* block : kept)
            std::free(block);
    }
    std::sort(times.begin(), times.end());
    std::sort(faults.begin(), faults.end());
    return {times[times.size() / 2], faults[faults.size() / 2]};
}

// Runs every size on the main thread and on another one in a child process, the application's
// settings applied or not; the figures come back through a pipe.
std::vector<Use> measure(bool applicationSettings, int runs)
{
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("bench_heap: pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (applicationSettings)
            platform::keepHeapsCompact();
        std::vector<Use> figures;
        for (std::size_t size : sizes) {
            figures.push_back(useOf(size, runs));
            std::thread other([&] { figures.push_back(useOf(size, runs)); });
            other.join();
        }
        const auto bytes = std::streamsize(figures.size() * sizeof(Use));
        const bool written = write(channel[1], figures.data(), std::size_t(bytes)) == bytes;
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    std::vector<Use> figures(std::size(sizes) * 2);
    const auto bytes = ssize_t(figures.size() * sizeof(Use));
    const bool read = ::read(channel[0], figures.data(), std::size_t(bytes)) == bytes;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fputs("bench_heap: a measuring process failed\n", stderr);
        std::exit(1);
    }
    return figures;
}

} // namespace

constexpr char usage[] = "usage: bench_heap [--runs N]   (median of N rounds of 200 uses, default 5)";

int main(int argc, char** argv)
{
    using namespace benchsupport::options;
    if (const auto status = benchsupport::checkCommandLine(argc, argv, usage, {count("--runs")}))
        return *status;
    const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
    const std::vector<Use> glibc = measure(false, runs);
    const std::vector<Use> application = measure(true, runs);
    std::printf("malloc, touch and free of one block, per use (median of %d rounds of %d uses)\n", runs, uses);
    std::printf("%-8s %-7s %26s %26s %7s\n", "block", "thread", "glibc's defaults", "application's settings",
                "ratio");
    const char* threads[] = {"main", "other"};
    for (std::size_t i = 0; i < glibc.size(); ++i) {
        const std::string size = std::to_string(sizes[i / 2] >> 10) + " KiB";
        std::printf("%-8s %-7s %10.1f us %5.1f faults %10.1f us %5.1f faults %6.2fx\n", size.c_str(), threads[i % 2],
                    glibc[i].microseconds, glibc[i].pageFaults, application[i].microseconds,
                    application[i].pageFaults, application[i].microseconds / glibc[i].microseconds);
    }
    return 0;
}
