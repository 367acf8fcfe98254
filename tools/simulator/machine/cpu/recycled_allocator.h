// An allocator that keeps the largest block given back on each thread and
// hands it out again to the next request that fits: for a large block made
// and freed once per machine (the interpreter's records). A sanitizer's
// allocator maps every block over 128 KiB afresh and unmaps it when freed,
// so a process that makes machine after machine (a fuzz target) would
// otherwise fault in the same pages again for each one.
#pragma once

#include <cstddef>
#include <new>

namespace sim {

namespace recycled {

struct Block {
    void *bytes = nullptr;
    std::size_t size = 0;
    ~Block() { ::operator delete(bytes); }
};

inline Block &spare() {
    thread_local Block block;
    return block;
}

inline void *take(std::size_t size) {
    Block &block = spare();
    if (block.bytes && block.size >= size) {
        block.size = 0;
        void *bytes = block.bytes;
        block.bytes = nullptr;
        return bytes;
    }
    return ::operator new(size);
}

// A block of `size` bytes from take(); `capacity` is what it was made with.
inline void give(void *bytes, std::size_t capacity) {
    Block &block = spare();
    if (capacity > block.size) {
        ::operator delete(block.bytes);
        block.bytes = bytes;
        block.size = capacity;
    } else {
        ::operator delete(bytes);
    }
}

}  // namespace recycled

template <typename T>
struct RecycledAllocator {
    using value_type = T;
    RecycledAllocator() = default;
    template <typename U>
    RecycledAllocator(const RecycledAllocator<U> &) {}
    T *allocate(std::size_t count) { return static_cast<T *>(recycled::take(count * sizeof(T))); }
    void deallocate(T *block, std::size_t count) { recycled::give(block, count * sizeof(T)); }
    template <typename U>
    bool operator==(const RecycledAllocator<U> &) const { return true; }
};

}  // namespace sim
