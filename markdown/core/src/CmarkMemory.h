#pragma once

// The memory of a cmark-gfm parse. The tree of a long document is tens of millions of small
// blocks, made while the document's own nodes are made among them: freed into the heap, they
// would leave millions of holes between the document's blocks, which no trim gives back and
// which every walk of the heap (a trim, a count of it) then takes seconds over, holding the heap
// and every thread that frees into it. Here they come from mappings of the parse's own, reused as
// the parse frees them, and unmapped whole with the tree.

#include <cmark-gfm.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace markdown::detail {

class CmarkMemory {
public:
    CmarkMemory() = default;
    ~CmarkMemory(); // unmaps everything, freed or not
    CmarkMemory(const CmarkMemory&) = delete;
    CmarkMemory& operator=(const CmarkMemory&) = delete;

    // The allocator to hand cmark-gfm: it allocates from the memory current on the calling thread
    // (none is a fault), and takes back a block freed while its memory is current; freed otherwise
    // it is left to the unmapping. So a parse, and reading its tree (cmark-gfm copies a literal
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
    void* allocate(std::size_t size, bool zeroed);
    void* reallocate(void* block, std::size_t size);
    void release(void* block);
    void* mapAlone(std::size_t size);
    void* remapAlone(Mapped* mapped, std::size_t size);
    void link(Mapped* mapped);
    void unlink(Mapped* mapped);

    static constexpr std::size_t classCount = 41;
    void* m_free[classCount] = {}; // blocks freed, by size class, each holding the next
    char* m_next = nullptr;        // the unused end of the newest mapping
    char* m_end = nullptr;
    std::size_t m_mappingLength = 64 * 1024; // doubles with each mapping, up to 64 MiB
    std::vector<std::pair<void*, std::size_t>> m_mappings;
    Mapped* m_alone = nullptr; // blocks mapped on their own
};

} // namespace markdown::detail
