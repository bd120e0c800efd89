#pragma once

namespace platform {

// What a large structure held stays with the allocator once it is freed: in the middle of a heap,
// behind what is still in use, and in the heap of whichever thread made it. Trimming hands every
// heap's free pages back to the system.

// Trims now, if the memory resident and not in use grew by a few megabytes since the last trim
// (a trim asks the system again for every free page, given back before or not); any thread.
void giveFreedMemoryBack();

// Has the heaps give back the free memory at their ends as it comes free, from then on, beyond a
// megabyte kept for the next large block: a trim leaves the end of a thread's own heap (not the
// main one) to the allocator, which would keep up to twice the largest block freed so far there,
// tens of megabytes once a long document was let go of. Blocks of up to a few megabytes come from
// the heaps, not from mappings of their own made and unmade at each use. And has small blocks
// merge as they are freed, so that a heap a long document was freed into holds a few large free
// blocks, quick to trim and to count. Call once, at start-up.
void keepHeapsCompact();

// Trims once the current turn of the event loop has ended, so that what the turn lets go of last
// goes back too, on a thread of the shared pool; one trim however many ask in the turn. Main
// thread only.
void giveFreedMemoryBackSoon();

} // namespace platform
