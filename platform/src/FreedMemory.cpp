#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>

namespace platform {

namespace {

// Below this much resident and unused, a trim gives back too little to be worth its cost.
constexpr std::size_t worthTrimming = 4 * 1024 * 1024;

// Blocks from this size up are mapped on their own, unmapped when freed.
constexpr int mappedAlone = 4 * 1024 * 1024;
// What each heap keeps free at its end when it gives the rest back: with a thread of its own
// for each scan and load, and a pool of threads, a dozen heaps may keep it.
constexpr int keptAtEnd = 1024 * 1024;

// The bytes of memory resident and not in use: the process's anonymous resident memory beyond
// what the heaps hand out. Besides the heaps' free pages it counts stacks and the like, which
// change little; absent where the system does not tell.
std::optional<std::size_t> residentUnused()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return std::nullopt;
    std::optional<std::size_t> resident;
    char line[256];
    unsigned long kilobytes = 0;
    while (!resident && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "RssAnon: %lu kB", &kilobytes) == 1)
            resident = std::size_t(kilobytes) * 1024;
    }
    std::fclose(status);
    if (!resident)
        return std::nullopt;
    const struct mallinfo2 heaps = mallinfo2();
    const std::size_t inUse = heaps.uordblks + heaps.hblkhd;
    return *resident > inUse ? *resident - inUse : 0;
}

} // namespace

void giveFreedMemoryBack()
{
    // A trim hands back every free page of every heap, those it handed back before too, a system
    // call each: tens of thousands once a long document was let go of, each one interrupting the
    // other threads (the window's) and holding the heap it walks. So it runs only when memory
    // resident and unused grew since the last one.
    static std::mutex mutex;
    static std::optional<std::size_t> unusedAfterTrim;
    std::lock_guard lock(mutex);
    const std::optional<std::size_t> unused = residentUnused();
    if (unused && unusedAfterTrim && *unused < *unusedAfterTrim + worthTrimming) {
        unusedAfterTrim = std::min(*unusedAfterTrim, *unused);
        return;
    }
    malloc_trim(0);
    unusedAfterTrim = residentUnused();
}

void keepHeapsCompact()
{
    // Set once, the threshold no longer grows with the blocks freed: the default of 128 KiB, fixed.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // Which fixes the size from which blocks are mapped on their own at 128 KiB as well, and the
    // end of a heap would go back to the system as soon as a large block there is freed: a block
    // of a few hundred kilobytes (the layout of a long paragraph, a tool's long line, a row of
    // pictures) would be mapped or the heap grown again, then faulted in page by page, on every
    // use. Such blocks come from the heaps instead, and each heap keeps a megabyte free at its end
    // for the next one (a trim of the main heap gives that back too).
    mallopt(M_MMAP_THRESHOLD, mappedAlone);
    mallopt(M_TOP_PAD, keptAtEnd);
    // Small blocks merge with their free neighbours as they are freed, not later all at once:
    // a long document is millions of them, and merging those (which every trim, every count of
    // the heaps and the next large request does first) holds the heap for a second or more,
    // and with it any thread that frees into it. Each thread's own cache of small blocks still
    // serves the quick reuse this would otherwise be for.
    mallopt(M_MXFAST, 0);
}

void giveFreedMemoryBackSoon()
{
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    // Off the main thread: handing back hundreds of megabytes takes a few hundred milliseconds.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        pending = false;
        QThreadPool::globalInstance()->start(&giveFreedMemoryBack);
    });
}

} // namespace platform
