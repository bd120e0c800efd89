#include "CmarkMemory.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace markdown::detail {

// The head of a block mapped on its own; the block follows it.
struct CmarkMemory::Mapped {
    Mapped* previous;
    Mapped* next;
    const CmarkMemory* owner;
    std::size_t length;
    std::size_t unused;   // keeps the block 16-byte aligned
    std::size_t capacity; // the word before every block
};

// With blocks from the heap every block has such a head, poisoned so that a read just before a
// block is reported: only the functions marked so read and write heads.
#define QUILLORA_READS_HEADS __attribute__((no_sanitize_address))

namespace {

// Every block is preceded by a word holding its usable size, and blocks are laid out 16 bytes
// apart so that each is 16-byte aligned: a block of n bytes takes n + 8 rounded up to 16, as in
// the heap.
constexpr std::size_t word = sizeof(std::size_t);
static_assert(word == 8 && alignof(std::max_align_t) <= 16);

constexpr std::size_t largestSmall = 512 + 16; // classes 16 bytes apart up to here (with the word),
constexpr std::size_t largestPooled = 256 * 1024; // then powers of two; larger blocks are mapped alone
constexpr std::size_t largestMapping = std::size_t(64) << 20;

thread_local CmarkMemory* current = nullptr;

[[noreturn]] void fail(const char* why)
{
    // As cmark-gfm's own allocator does: the library does not expect a null block.
    std::fprintf(stderr, "[cmark] %s, aborting\n", why);
    std::abort();
}

std::size_t pageRounded(std::size_t size)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// The whole a block of `size` bytes takes, word included.
std::size_t spanFor(std::size_t size)
{
    const std::size_t span = std::max<std::size_t>(32, (size + word + 15) / 16 * 16);
    return span <= largestSmall ? span : std::bit_ceil(span);
}

std::size_t classOf(std::size_t span)
{
    return span <= largestSmall ? span / 16 - 2
                                : largestSmall / 16 - 2 + std::size_t(std::countr_zero(span / (largestSmall - 16)));
}

std::size_t& capacityOf(void* block)
{
    return *(reinterpret_cast<std::size_t*>(block) - 1);
}

} // namespace

cmark_mem* CmarkMemory::allocator()
{
    static cmark_mem mem{&cmarkCalloc, &cmarkRealloc, &cmarkFree};
    return &mem;
}

CmarkMemory::Current::Current(CmarkMemory* memory) : m_previous(std::exchange(current, memory)) {}

CmarkMemory::Current::~Current()
{
    current = m_previous;
}

QUILLORA_READS_HEADS CmarkMemory::~CmarkMemory()
{
    for (const auto& [start, length] : m_mappings)
        munmap(start, length);
    while (m_alone) {
        Mapped* next = m_alone->next;
        if constexpr (blocksFromHeap)
            std::free(m_alone);
        else
            munmap(m_alone, m_alone->length);
        m_alone = next;
    }
}

void* CmarkMemory::cmarkCalloc(std::size_t count, std::size_t size)
{
    if (!current)
        fail("allocation outside a parse");
    if (size != 0 && count > SIZE_MAX / 4 / size)
        fail("out of memory");
    return current->allocate(count * size, true);
}

void* CmarkMemory::cmarkRealloc(void* block, std::size_t size)
{
    if (!current)
        fail("allocation outside a parse");
    if (size > SIZE_MAX / 4)
        fail("out of memory");
    return block ? current->reallocate(block, size) : current->allocate(size, false);
}

void CmarkMemory::cmarkFree(void* block)
{
    if (block && current && current->owns(block, "a block freed into a memory not its own"))
        current->release(block);
}

QUILLORA_READS_HEADS bool CmarkMemory::owns(void* block, const char* fault) const
{
    bool own = false;
    if (blocksFromHeap || capacityOf(block) + word > largestPooled) {
        own = (static_cast<Mapped*>(block) - 1)->owner == this;
    } else {
        // Most blocks freed are young: the newest mapping first.
        const auto* address = static_cast<const char*>(block);
        own = std::any_of(m_mappings.rbegin(), m_mappings.rend(), [address](const auto& mapping) {
            return address > mapping.first && address < mapping.first + mapping.second;
        });
    }
    if (!own && stopsOnForeignBlocks)
        fail(fault);
    return own;
}

void* CmarkMemory::allocate(std::size_t size, bool zeroed)
{
    if constexpr (blocksFromHeap) {
        auto* head = static_cast<Mapped*>(zeroed ? std::calloc(1, sizeof(Mapped) + size)
                                                 : std::malloc(sizeof(Mapped) + size));
        if (!head)
            fail("out of memory");
        own(head);
        return head + 1;
    }
    const std::size_t span = spanFor(size);
    if (span > largestPooled)
        return mapAlone(size);
    void*& freed = m_free[classOf(span)];
    if (freed) {
        void* block = std::exchange(freed, *static_cast<void**>(freed));
        if (zeroed)
            std::memset(block, 0, size);
        return block;
    }
    if (std::size_t(m_end - m_next) < span) {
        // What is left of the newest mapping (less than this block) stays unused.
        const std::size_t length = std::max(m_mappingLength, pageRounded(span + 16));
        void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED)
            fail("out of memory");
        m_mappings.emplace_back(static_cast<char*>(start), length);
        m_next = static_cast<char*>(start) + 16 - word; // the first block 16-byte aligned
        m_end = static_cast<char*>(start) + length;
        m_mappingLength = std::min(m_mappingLength * 2, largestMapping);
    }
    void* block = m_next + word;
    capacityOf(block) = span - word;
    m_next += span;
    return block; // never handed out before: mapped zeroed
}

void* CmarkMemory::reallocate(void* block, std::size_t size)
{
    if (!owns(block, "a block grown in a memory not its own")) {
        // Its own memory still holds it, and frees it; this one keeps a copy.
        void* moved = allocate(size, false);
        std::memcpy(moved, block, std::min(size, capacityOf(block)));
        return moved;
    }
    if constexpr (blocksFromHeap) {
        Mapped* head = static_cast<Mapped*>(block) - 1;
        unlink(head);
        head = static_cast<Mapped*>(std::realloc(head, sizeof(Mapped) + size));
        if (!head)
            fail("out of memory");
        own(head);
        return head + 1;
    }
    const std::size_t capacity = capacityOf(block);
    if (size <= capacity)
        return block;
    if (capacity + word > largestPooled)
        return remapAlone(static_cast<Mapped*>(block) - 1, size);
    void* moved = allocate(size, false);
    std::memcpy(moved, block, capacity);
    release(block);
    return moved;
}

void CmarkMemory::release(void* block)
{
    if constexpr (blocksFromHeap) {
        Mapped* head = static_cast<Mapped*>(block) - 1;
        unlink(head);
        std::free(head);
        return;
    }
    const std::size_t span = capacityOf(block) + word;
    if (span > largestPooled) {
        Mapped* mapped = static_cast<Mapped*>(block) - 1;
        unlink(mapped);
        munmap(mapped, mapped->length);
        return;
    }
    void*& freed = m_free[classOf(span)];
    *static_cast<void**>(block) = freed;
    freed = block;
}

void* CmarkMemory::mapAlone(std::size_t size)
{
    static_assert(sizeof(Mapped) % 16 == 0 && offsetof(Mapped, capacity) + word == sizeof(Mapped));
    const std::size_t length = pageRounded(sizeof(Mapped) + size);
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        fail("out of memory");
    auto* mapped = static_cast<Mapped*>(start);
    mapped->length = length;
    mapped->capacity = length - sizeof(Mapped);
    own(mapped);
    return mapped + 1;
}

void* CmarkMemory::remapAlone(Mapped* mapped, std::size_t size)
{
    // The kernel moves the pages, not their bytes: a buffer grown to megabytes is never copied.
    unlink(mapped);
    const std::size_t length = pageRounded(sizeof(Mapped) + size);
    void* start = mremap(mapped, mapped->length, length, MREMAP_MAYMOVE);
    if (start == MAP_FAILED)
        fail("out of memory");
    mapped = static_cast<Mapped*>(start);
    mapped->length = length;
    mapped->capacity = length - sizeof(Mapped);
    link(mapped);
    return mapped + 1;
}

QUILLORA_READS_HEADS void CmarkMemory::own(Mapped* head)
{
    head->owner = this;
    link(head);
    ASAN_POISON_MEMORY_REGION(head, sizeof(Mapped));
}

QUILLORA_READS_HEADS void CmarkMemory::link(Mapped* mapped)
{
    mapped->previous = nullptr;
    mapped->next = m_alone;
    if (m_alone)
        m_alone->previous = mapped;
    m_alone = mapped;
}

QUILLORA_READS_HEADS void CmarkMemory::unlink(Mapped* mapped)
{
    (mapped->previous ? mapped->previous->next : m_alone) = mapped->next;
    if (mapped->next)
        mapped->next->previous = mapped->previous;
}

} // namespace markdown::detail
