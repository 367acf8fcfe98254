// An allocator that keeps the largest block given back on each thread and
// hands it out again to the next request that fits: for a large block made
// and freed once per machine (the interpreter's records). A sanitizer's
// allocator maps every block over 128 KiB afresh and unmaps it when freed,
// so a process that makes machine after machine (a fuzz target) would
// otherwise fault in the same pages again for each one.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace sim {

namespace recycled {

struct Block {
    void *bytes = nullptr;
    std::size_t size = 0;
};

// The block kept, and the last one handed out again with its true size:
// the container gives back only the size it asked for.
struct Spare {
    Block kept, lent;
    ~Spare() { ::operator delete(kept.bytes); }
};

inline Spare &spare() {
    thread_local Spare blocks;
    return blocks;
}

inline void *take(std::size_t size) {
    Spare &blocks = spare();
    if (blocks.kept.bytes && blocks.kept.size >= size) {
        blocks.lent = blocks.kept;
        blocks.kept = {};
        return blocks.lent.bytes;
    }
    return ::operator new(size);
}

inline void give(void *bytes, std::size_t size) {
    Spare &blocks = spare();
    if (bytes == blocks.lent.bytes) {
        size = blocks.lent.size;
        blocks.lent = {};
    }
    if (size > blocks.kept.size) {
        ::operator delete(blocks.kept.bytes);
        blocks.kept = {bytes, size};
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
    // The container grows by elements the owner writes whole right after
    // (a resize without a value): they are not made one by one first. Only
    // for types a copy of bytes may create (trivially copyable ones).
    template <typename U>
    void construct(U *) noexcept {
        static_assert(std::is_trivially_copyable_v<U>, "elements left unmade must be trivially copyable");
    }
    template <typename U, typename... Args>
    void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const RecycledAllocator<U> &) const { return true; }
};

}  // namespace sim
