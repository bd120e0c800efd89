// cmark-gfm's blocks come from a memory of the parse's own: it must hand out blocks as the heap
// would (zeroed when asked, aligned, keeping their bytes when grown, across every size class and
// into blocks mapped on their own), a parse must leave nothing in the heap, a block freed into a
// memory not its own must not harm either, and the sanitizer must see a tree's blocks.

#include "Cmark.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace markdown::detail;

namespace {

bool allZero(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

void fill(unsigned char* bytes, std::size_t size, unsigned seed)
{
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + seed);
}

bool filled(const unsigned char* bytes, std::size_t size, unsigned seed)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(i * 31 + seed))
            return false;
    }
    return true;
}

TEST(CmarkMemory, BlocksAreZeroedAlignedAndKeepTheirBytesWhenGrown)
{
    // Sizes on both sides of the small classes' end, of the pooled classes' end and a block
    // grown by remapping, each grown to a size in the next class (or beyond) and shrunk.
    const std::size_t sizes[] = {0, 1, 8, 24, 25, 100, 512, 520, 521, 1000, 4096, 65536, 262136, 262137, 300000, 5 << 20};
    CmarkMemory memory;
    const CmarkMemory::Current current(&memory);
    cmark_mem* mem = CmarkMemory::allocator();
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(mem->calloc(1, size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        EXPECT_TRUE(allZero(block, size));
        fill(block, size, 7);
        const std::size_t grown = size * 3 + 17;
        block = static_cast<unsigned char*>(mem->realloc(block, grown));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        EXPECT_TRUE(filled(block, size, 7));
        fill(block, grown, 9);
        block = static_cast<unsigned char*>(mem->realloc(block, size / 2));
        EXPECT_TRUE(filled(block, size / 2, 9));
        mem->free(block);
        // The block just freed is handed out again, dirty: calloc must zero it.
        auto* again = static_cast<unsigned char*>(mem->calloc(size, 1));
        EXPECT_TRUE(allZero(again, size));
        fill(again, size, 3);
        auto* other = static_cast<unsigned char*>(mem->realloc(nullptr, size));
        fill(other, size, 5);
        EXPECT_TRUE(filled(again, size, 3)); // blocks live at once never overlap
        mem->free(again);
        mem->free(other);
    }
}

// A long document is millions of blocks: none of them may be left in the heap, in use or freed
// between the blocks of whatever the reader makes of the tree.
TEST(CmarkMemory, AParseLeavesNothingInTheHeap)
{
    if (CmarkMemory::blocksFromHeap)
        GTEST_SKIP() << "with the sanitizer the blocks are the heap's";
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "*a* _b_ `d` [e](f) word\n\n";
    text += "\n\n# Heading\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    const std::size_t before = mallinfo2().uordblks;
    const auto grown = [before] { return std::int64_t(mallinfo2().uordblks) - std::int64_t(before); };
    {
        const CmarkTree root = parseCmark(text, CmarkExtension::table | CmarkExtension::strikethrough);
        ASSERT_NE(root, nullptr);
        const CmarkMemory::Current read = reading(root);
        std::size_t literals = 0;
        cmark_iter* iter = cmark_iter_new(root.get());
        while (cmark_iter_next(iter) != CMARK_EVENT_DONE) {
            if (const char* literal = cmark_node_get_literal(cmark_iter_get_node(iter)))
                literals += std::string_view(literal).size();
        }
        cmark_iter_free(iter);
        EXPECT_GT(literals, 40000u * 10);
        // The tree and every literal read out of it: tens of megabytes were they in the heap.
        EXPECT_LT(grown(), 64 * 1024);
    }
    EXPECT_LT(grown(), 16 * 1024);
}

// A block freed or grown while another memory is current: the debug and sanitizer builds stop
// with a line naming the fault; elsewhere the block stays its owner's (not handed out again by the
// other memory, not unmapped by it) and a grown one is copied.
TEST(CmarkMemory, ABlockFreedIntoAnotherMemoryIsCaught)
{
    // A small block, a pooled one and one mapped on its own.
    for (const std::size_t size : {24, 3000, 400000}) {
        SCOPED_TRACE(size);
        cmark_mem* mem = CmarkMemory::allocator();
        CmarkMemory owner, other;
        unsigned char* block = nullptr;
        {
            const CmarkMemory::Current current(&owner);
            block = static_cast<unsigned char*>(mem->calloc(1, size));
            fill(block, size, 1);
        }
        const CmarkMemory::Current current(&other);
        if (CmarkMemory::stopsOnForeignBlocks) {
            EXPECT_DEATH(mem->free(block), "\\[cmark\\] a block freed into a memory not its own, aborting");
            EXPECT_DEATH(mem->realloc(block, size * 2), "\\[cmark\\] a block grown in a memory not its own, aborting");
            continue;
        }
        mem->free(block);
        auto* again = static_cast<unsigned char*>(mem->calloc(1, size));
        EXPECT_NE(again, block) << "the other memory handed out a block of the owner's";
        auto* grown = static_cast<unsigned char*>(mem->realloc(block, size * 2));
        EXPECT_NE(grown, block);
        EXPECT_TRUE(filled(grown, size, 1));
        EXPECT_TRUE(filled(block, size, 1)) << "the owner's block was changed or unmapped";
        const CmarkMemory::Current back(&owner);
        mem->free(block);
    }
}

cmark_node* firstText(const CmarkTree& root)
{
    return cmark_node_first_child(cmark_node_first_child(root.get()));
}

// Each reads a byte of a tree's literal where it may not.
void readPastALiteral()
{
    const CmarkTree root = parseCmark("hello world", 0);
    const CmarkMemory::Current read = reading(root);
    const char* literal = cmark_node_get_literal(firstText(root));
    std::fprintf(stderr, "%c\n", literal[std::strlen(literal) + 1]);
}

void readBeforeALiteral()
{
    const CmarkTree root = parseCmark("hello world", 0);
    const CmarkMemory::Current read = reading(root);
    const char* literal = cmark_node_get_literal(firstText(root));
    std::fprintf(stderr, "%c\n", literal[-1]);
}

void readAFreedLiteral()
{
    const CmarkTree root = parseCmark("hello world", 0);
    const CmarkMemory::Current read = reading(root);
    const char* literal = cmark_node_get_literal(firstText(root));
    cmark_node_set_literal(firstText(root), "replaced");
    std::fprintf(stderr, "%c\n", literal[0]);
}

// The fuzzers' guard over the code that reads trees: a read past a literal or of a freed block
// is reported as it is in a tree of cmark-gfm's own allocator, and so is one just before a block.
TEST(CmarkMemory, TheSanitizerSeesATreesBlocks)
{
    if (!CmarkMemory::blocksFromHeap)
        GTEST_SKIP() << "a build without the sanitizer";
    EXPECT_DEATH(readPastALiteral(), "AddressSanitizer: heap-buffer-overflow");
    EXPECT_DEATH(readBeforeALiteral(), "AddressSanitizer: use-after-poison");
    EXPECT_DEATH(readAFreedLiteral(), "AddressSanitizer: heap-use-after-free");
}

} // namespace
