#pragma once

// The memory of a cmark-gfm parse. The tree of a long document is tens of millions of small
// blocks, made while the document's own nodes are made among them: freed into the heap, they
// would leave millions of holes between the document's blocks, which no trim gives back and
// which every walk of the heap (a trim, a count of it) then takes seconds over, holding the heap
// and every thread that frees into it. Here they come from mappings of the parse's own, reused as
// the parse frees them, and unmapped whole with the tree.
//
// In a build with AddressSanitizer (the sanitizer and fuzz builds) every block is the heap's
// instead, after a head naming its memory, so that the sanitizer sees its bounds and its life: a
// read past a literal or of a freed node is reported there as in a tree of cmark-gfm's own
// allocator, and the head is poisoned, so that a read just before a block is reported too.

#include <cmark-gfm.h>

#include <cstddef>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_CMARK_BLOCKS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_CMARK_BLOCKS_FROM_HEAP 1
#endif
#endif

namespace markdown::detail {

class CmarkMemory {
public:
#ifdef QUILLORA_CMARK_BLOCKS_FROM_HEAP
    static constexpr bool blocksFromHeap = true;
#else
    static constexpr bool blocksFromHeap = false;
#endif
    // A block freed or grown while a memory not its own is current is a fault of the caller: in
    // a debug or sanitizer build it stops the program with a line naming it; otherwise the block
    // is left to its own memory (a grown one is copied into the current memory).
#ifdef NDEBUG
    static constexpr bool stopsOnForeignBlocks = blocksFromHeap;
#else
    static constexpr bool stopsOnForeignBlocks = true;
#endif
    // Blocks from the heap carry no capacity of ours to copy a foreign block by.
    static_assert(!blocksFromHeap || stopsOnForeignBlocks);

    CmarkMemory() = default;
    ~CmarkMemory(); // gives back every block, freed or not
    CmarkMemory(const CmarkMemory&) = delete;
    CmarkMemory& operator=(const CmarkMemory&) = delete;

    // The allocator to hand cmark-gfm: it allocates from the memory current on the calling thread
    // (none is a fault), and takes back a block freed while its memory is current; freed otherwise
    // it is left until its memory goes. So a parse, and reading its tree (cmark-gfm copies a literal
    // the first time it is read), run with the tree's memory current, and the tree goes with its
    // memory, unwalked.
    static cmark_mem* allocator();

    // Makes `memory` (or none) current on this thread for the scope's life.
    class Current {
    public:
        explicit Current(CmarkMemory* memory);
        ~Current();
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

    private:
        CmarkMemory* m_previous;
    };

private:
    struct Mapped;
    static void* cmarkCalloc(std::size_t count, std::size_t size);
    static void* cmarkRealloc(void* block, std::size_t size);
    static void cmarkFree(void* block);
    // Whether `block` is one of this memory's; stops the program if not, where that is the rule.
    bool owns(void* block, const char* fault) const;
    void* allocate(std::size_t size, bool zeroed);
    void* reallocate(void* block, std::size_t size);
    void release(void* block);
    void* mapAlone(std::size_t size);
    void* remapAlone(Mapped* mapped, std::size_t size);
    // Lists a block with a head as this memory's.
    void own(Mapped* head);
    void link(Mapped* mapped);
    void unlink(Mapped* mapped);

    static constexpr std::size_t classCount = 41;
    void* m_free[classCount] = {}; // blocks freed, by size class, each holding the next
    char* m_next = nullptr;        // the unused end of the newest mapping
    char* m_end = nullptr;
    std::size_t m_mappingLength = 64 * 1024; // doubles with each mapping, up to 64 MiB
    std::vector<std::pair<char*, std::size_t>> m_mappings;
    Mapped* m_alone = nullptr; // blocks mapped on their own; with blocks from the heap, every block
};

} // namespace markdown::detail
