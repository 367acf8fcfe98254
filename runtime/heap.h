// The run-time's heap: one 65,536-byte block of user memory, taken from the
// system on the first allocation, with a first-fit free list inside it.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t RUNTIME_HEAP_BYTES = 65536;

struct RuntimeHeap {
    uint32_t blockRequested;  // the block is asked for once, success or not
    uint8_t *start;           // null while the heap has no block
    uint8_t *end;             // the heap's current end
    uint8_t *limit;           // the block's end, which the heap never reaches
    struct RuntimeFreeChunk *freeList;
};

// Module-level; zero at load.
extern RuntimeHeap runtimeHeap;

// Moves the heap's end by `increment` bytes and returns the old end, or null
// when there is no block or the new end would reach the block's end or fall
// below its start.
void *runtimeGrowHeap(ptrdiff_t increment);

// malloc and free: 8-byte aligned; null when the block is exhausted.
void *runtimeAllocate(size_t size);
void runtimeRelease(void *memory);
