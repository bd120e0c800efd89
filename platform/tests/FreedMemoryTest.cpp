#include "platform/FreedMemory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

long residentAnonymousKilobytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kilobytes = -1;
    while (status && kilobytes < 0 && std::fgets(line, sizeof line, status))
        std::sscanf(line, "RssAnon: %ld kB", &kilobytes);
    if (status)
        std::fclose(status);
    return kilobytes;
}

} // namespace

// Memory freed in the middle of a heap, behind a block still in use, goes back to the system at
// each trim, also when it was given back once, used again and freed again.
TEST(FreedMemory, WhatIsFreedGoesBackAtEveryTrim)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps memory its own way";
#endif
    if (residentAnonymousKilobytes() < 0)
        GTEST_SKIP() << "the system does not tell the resident memory";
    constexpr std::size_t blocks = 160'000, size = 512; // about 80 MB
    std::vector<void*> held(blocks);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (void*& block : held)
            std::memset(block = std::malloc(size), 1, size);
        // One block in 64 kept: the heap cannot shrink by itself, only a trim gives the rest back.
        for (std::size_t i = 0; i < blocks; ++i) {
            if (i % 64 != 0)
                std::free(held[i]);
        }
        const long before = residentAnonymousKilobytes();
        platform::giveFreedMemoryBack();
        EXPECT_LT(residentAnonymousKilobytes(), before - 40'000);
        for (std::size_t i = 0; i < blocks; i += 64)
            std::free(held[i]);
    }
}

// With the application's settings, a large block freed and taken again (a paint's or a parse's
// buffer of its own) is the same memory, still there: not mapped again nor the heap grown again,
// so no page is faulted in afresh, on the main thread or on another.
TEST(FreedMemory, ALargeBlockTakenAgainIsNotFaultedInAgain)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps memory its own way";
#endif
    platform::keepHeapsCompact();
    const auto faultsPerUse = [](std::size_t size) {
        const auto use = [size] {
            auto* block = static_cast<volatile char*>(std::malloc(size));
            for (std::size_t offset = 0; offset < size; offset += 4096)
                block[offset] = 1;
            std::free(const_cast<char*>(block));
        };
        use(); // the first use takes the memory
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        constexpr int uses = 20;
        for (int i = 0; i < uses; ++i)
            use();
        getrusage(RUSAGE_THREAD, &after);
        return double(after.ru_minflt - before.ru_minflt) / uses;
    };
    for (const std::size_t size : {std::size_t(256) << 10, std::size_t(1000) << 10}) {
        SCOPED_TRACE(size);
        EXPECT_LT(faultsPerUse(size), 1.0) << "on the main thread";
        double other = 0;
        std::thread([&] { other = faultsPerUse(size); }).join();
        EXPECT_LT(other, 1.0) << "on another thread";
    }
}
