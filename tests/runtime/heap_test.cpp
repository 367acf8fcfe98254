// The heap inside its one block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host_system.h"
#include "runtime/heap.h"

namespace {

class Heap : public ::testing::Test {
protected:
    void SetUp() override {
        hostSystemReset();
        runtimeHeap = {};
    }
    uint8_t *blockStart() { return hostSystem().block.data(); }
};

TEST_F(Heap, GrowsOnlyWithinTheBlockAndNeverReachesItsEnd) {
    runtimeGrowHeap(0);  // takes the block
    ASSERT_NE(runtimeHeap.start, nullptr);
    EXPECT_EQ(runtimeHeap.start, blockStart());
    EXPECT_EQ(runtimeGrowHeap(-1), nullptr) << "below the start";
    EXPECT_EQ(runtimeGrowHeap(65536), nullptr) << "reaching the end";
    EXPECT_EQ(runtimeGrowHeap(65535), blockStart());
    EXPECT_EQ(runtimeGrowHeap(1), nullptr);
    EXPECT_EQ(runtimeGrowHeap(-65535), blockStart() + 65535);
    EXPECT_EQ(runtimeHeap.end, blockStart());
    EXPECT_EQ(hostSystem().callsNamed("sceKernelAllocPartitionMemory").size(), 1u);
}

TEST_F(Heap, AllocationsAreAlignedDisjointAndInsideTheBlock) {
    std::vector<uint8_t *> taken;
    for (size_t size : {1, 7, 8, 9, 100, 0}) {
        auto *memory = static_cast<uint8_t *>(runtimeAllocate(size));
        ASSERT_NE(memory, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 8, 0u);
        EXPECT_GE(memory, blockStart());
        EXPECT_LE(memory + size, blockStart() + RUNTIME_HEAP_BYTES);
        std::memset(memory, 0xA5, size);  // ASan checks the block's bounds
        taken.push_back(memory);
    }
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_GT(taken[i], taken[i - 1]);
}

TEST_F(Heap, RunsOutWithoutOverrunningTheBlock) {
    size_t total = 0;
    while (void *memory = runtimeAllocate(1000)) {
        std::memset(memory, 0x5A, 1000);
        total += 1000;
        ASSERT_LT(total, RUNTIME_HEAP_BYTES);
    }
    EXPECT_GT(total, 60000u);
    EXPECT_LT(runtimeHeap.end, runtimeHeap.limit);
    EXPECT_EQ(runtimeAllocate(SIZE_MAX), nullptr);
}

TEST_F(Heap, ReusesAndMergesReleasedMemory) {
    void *a = runtimeAllocate(100);
    void *b = runtimeAllocate(100);
    void *c = runtimeAllocate(100);
    runtimeRelease(a);
    EXPECT_EQ(runtimeAllocate(50), a) << "first fit";
    runtimeRelease(a);
    runtimeRelease(c);
    runtimeRelease(b);  // joins both neighbours
    EXPECT_EQ(runtimeAllocate(300), a);
    runtimeRelease(nullptr);
}

// A released chunk of exactly the size asked for is taken again, whole, and
// the heap does not grow: a first fit that skipped it would move the end on
// every cycle until the block ran out. Likewise a chunk too little larger to
// split, and an exact fit behind a chunk that is too small.
TEST_F(Heap, ReusesAReleasedChunkOfExactlyTheSizeAskedFor) {
    for (size_t size : {1, 8, 16, 24, 100, 1000, 4096}) {
        SetUp();
        void *chunk = runtimeAllocate(size);
        void *after = runtimeAllocate(8);  // keeps the chunk off the heap's end
        ASSERT_NE(chunk, nullptr);
        ASSERT_NE(after, nullptr);
        runtimeRelease(chunk);
        uint8_t *end = runtimeHeap.end;
        for (int cycle = 0; cycle < 2000; ++cycle) {
            void *again = runtimeAllocate(size);
            ASSERT_EQ(again, chunk) << size << " bytes, cycle " << cycle;
            runtimeRelease(again);
        }
        EXPECT_EQ(runtimeHeap.end, end) << size;
        EXPECT_EQ(runtimeHeap.freeList, reinterpret_cast<RuntimeFreeChunk *>(static_cast<uint8_t *>(chunk) - 8))
            << "the whole chunk went back";
    }
}

TEST_F(Heap, TakesAChunkTooLittleLargerToSplitWholeAndFindsAnExactFitBehindASmallOne) {
    // A chunk is its 8-byte header and the payload rounded up to 8, at least
    // a header and a free-list record.
    constexpr size_t smallest = 8 + sizeof(size_t) + sizeof(void *);
    void *small = runtimeAllocate(1);  // a chunk of the smallest size
    void *gap1 = runtimeAllocate(1);
    void *larger = runtimeAllocate(smallest + 8);  // smallest + 16 bytes
    void *gap2 = runtimeAllocate(1);
    runtimeRelease(small);
    runtimeRelease(larger);
    uint8_t *end = runtimeHeap.end;
    // smallest + 8 bytes are needed: the small chunk is too small, the larger
    // one would leave 8 bytes, too few for a chunk of their own.
    EXPECT_EQ(runtimeAllocate(smallest), larger);
    EXPECT_EQ(runtimeAllocate(1), small) << "an exact fit";
    EXPECT_EQ(runtimeHeap.freeList, nullptr);
    EXPECT_EQ(runtimeHeap.end, end);
    runtimeRelease(gap1);
    runtimeRelease(gap2);
}

// Requests of 0 and 1 bytes take the smallest chunk: room for a header and,
// once released, a free-list record, so that neither the payload nor the
// record written on release reaches the next chunk's header.
TEST_F(Heap, TheSmallestChunksKeepTheirNeighboursHeadersWhenReleasedAndReused) {
    constexpr size_t smallest = 8 + sizeof(size_t) + sizeof(void *);
    constexpr size_t kHeader = 8;
    for (size_t size : {0, 1}) {
        SetUp();
        SCOPED_TRACE(size);
        uint8_t *chunk[6];
        for (auto &c : chunk) {
            c = static_cast<uint8_t *>(runtimeAllocate(size));
            ASSERT_NE(c, nullptr);
            std::memset(c, 0xA5, size);
        }
        for (int i = 1; i < 6; ++i) EXPECT_GE(static_cast<size_t>(chunk[i] - chunk[i - 1]), smallest) << i;
        auto header = [&](int i) {
            std::vector<uint8_t> bytes(chunk[i] - kHeader, chunk[i]);
            return bytes;
        };
        std::vector<std::vector<uint8_t>> before;
        for (int i = 0; i < 6; ++i) before.push_back(header(i));

        // Two chunks apart: each keeps its neighbours' headers.
        runtimeRelease(chunk[1]);
        runtimeRelease(chunk[3]);
        for (int i : {0, 2, 4, 5}) EXPECT_EQ(header(i), before[i]) << "after releasing 1 and 3, chunk " << i;
        EXPECT_EQ(runtimeAllocate(size), chunk[1]);
        EXPECT_EQ(runtimeAllocate(size), chunk[3]);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(header(i), before[i]) << "after reusing 1 and 3, chunk " << i;

        // Two neighbours merge, and split again when reused one by one.
        runtimeRelease(chunk[2]);
        runtimeRelease(chunk[1]);
        for (int i : {0, 3, 4, 5}) EXPECT_EQ(header(i), before[i]) << "after releasing 1 and 2, chunk " << i;
        EXPECT_EQ(runtimeAllocate(size), chunk[1]);
        EXPECT_EQ(runtimeAllocate(size), chunk[2]);
        EXPECT_EQ(runtimeHeap.freeList, nullptr);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(header(i), before[i]) << "after reusing 1 and 2, chunk " << i;
        for (int i = 0; i < 6; ++i) std::memset(chunk[i], 0x5A, size);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(header(i), before[i]) << "after writing every payload, chunk " << i;
    }
}

TEST_F(Heap, FailsEveryAllocationWithoutABlock) {
    hostSystem().blockId = 0;
    EXPECT_EQ(runtimeAllocate(8), nullptr);
    EXPECT_EQ(runtimeAllocate(8), nullptr);
    EXPECT_EQ(runtimeGrowHeap(0), nullptr);
    EXPECT_EQ(hostSystem().callsNamed("sceKernelAllocPartitionMemory").size(), 1u);
}

}  // namespace
