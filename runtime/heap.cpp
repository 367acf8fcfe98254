#include "heap.h"

#include "system_imports.h"

RuntimeHeap runtimeHeap;

// Every allocation is preceded by its chunk's size; free chunks link up.
struct RuntimeFreeChunk {
    size_t size;  // bytes of the whole chunk, header included
    RuntimeFreeChunk *next;
};

namespace {

constexpr size_t ALIGNMENT = 8;
constexpr size_t HEADER = ALIGNMENT;  // keeps the payload aligned
constexpr size_t SMALLEST_CHUNK = HEADER + sizeof(RuntimeFreeChunk);

// Named, so that it is small data reached from gp rather than a literal.
constexpr char BLOCK_NAME[] = "block";

void takeBlock() {
    runtimeHeap.blockRequested = 1;
    SceUID block = sceKernelAllocPartitionMemory(2, BLOCK_NAME, 0, RUNTIME_HEAP_BYTES, nullptr);
    if (block <= 0) return;
    auto *head = static_cast<uint8_t *>(sceKernelGetBlockHeadAddr(block));
    if (!head) return;
    runtimeHeap.start = runtimeHeap.end = head;
    runtimeHeap.limit = head + RUNTIME_HEAP_BYTES;
}

size_t chunkSizeFor(size_t size) {
    if (size > RUNTIME_HEAP_BYTES) return 0;
    size_t chunk = (size + HEADER + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    return chunk < SMALLEST_CHUNK ? SMALLEST_CHUNK : chunk;
}

}  // namespace

void *runtimeGrowHeap(ptrdiff_t increment) {
    if (!runtimeHeap.blockRequested) takeBlock();
    if (!runtimeHeap.start) return nullptr;
    uint8_t *oldEnd = runtimeHeap.end;
    ptrdiff_t used = oldEnd - runtimeHeap.start;
    ptrdiff_t room = runtimeHeap.limit - oldEnd;
    if (increment >= room || -increment > used) return nullptr;
    runtimeHeap.end = oldEnd + increment;
    return oldEnd;
}

void *runtimeAllocate(size_t size) {
    size_t needed = chunkSizeFor(size);
    if (needed == 0) return nullptr;

    for (RuntimeFreeChunk **link = &runtimeHeap.freeList; *link; link = &(*link)->next) {
        RuntimeFreeChunk *chunk = *link;
        if (chunk->size < needed) continue;
        if (chunk->size - needed >= SMALLEST_CHUNK) {
            // Split: the tail stays free.
            auto *rest = reinterpret_cast<RuntimeFreeChunk *>(reinterpret_cast<uint8_t *>(chunk) + needed);
            rest->size = chunk->size - needed;
            rest->next = chunk->next;
            *link = rest;
            chunk->size = needed;
        } else {
            *link = chunk->next;
        }
        return reinterpret_cast<uint8_t *>(chunk) + HEADER;
    }

    if (!runtimeHeap.blockRequested) takeBlock();
    if (!runtimeHeap.start) return nullptr;
    // The block's head is aligned by the system; keep the end aligned too.
    auto *chunk = static_cast<uint8_t *>(runtimeGrowHeap(static_cast<ptrdiff_t>(needed)));
    if (!chunk) return nullptr;
    reinterpret_cast<RuntimeFreeChunk *>(chunk)->size = needed;
    return chunk + HEADER;
}

void runtimeRelease(void *memory) {
    if (!memory) return;
    auto *chunk = reinterpret_cast<RuntimeFreeChunk *>(static_cast<uint8_t *>(memory) - HEADER);
    // Keep the list in address order so that neighbours can merge.
    RuntimeFreeChunk **link = &runtimeHeap.freeList;
    while (*link && *link < chunk) link = &(*link)->next;
    chunk->next = *link;
    *link = chunk;
    auto endOf = [](RuntimeFreeChunk *c) { return reinterpret_cast<uint8_t *>(c) + c->size; };
    if (chunk->next && endOf(chunk) == reinterpret_cast<uint8_t *>(chunk->next)) {
        chunk->size += chunk->next->size;
        chunk->next = chunk->next->next;
    }
    if (link != &runtimeHeap.freeList) {
        auto *before = reinterpret_cast<RuntimeFreeChunk *>(reinterpret_cast<uint8_t *>(link) -
                                                            offsetof(RuntimeFreeChunk, next));
        if (endOf(before) == reinterpret_cast<uint8_t *>(chunk)) {
            before->size += chunk->size;
            before->next = chunk->next;
        }
    }
}
