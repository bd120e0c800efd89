#include "platform/FreedMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
