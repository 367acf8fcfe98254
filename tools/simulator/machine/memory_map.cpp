#include "memory_map.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "byte_order.h"

namespace sim {
namespace {

// Zeroed pages straight from the system, as the unicorn core maps them in
// place, with an inaccessible page on either side: a host access that runs
// off either end stops at once. The system leaves the pages untouched until
// they are used, and takes them back whole: no allocator fills, poisons or
// keeps a block this large (a sanitizer's allocator does all three, at a
// cost of many times a short run's own work).
std::size_t hostPage() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

std::uint8_t *mapZeroedPages(std::size_t size) {
    const std::size_t guard = hostPage();
    void *block = mmap(nullptr, size + 2 * guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    auto *pages = static_cast<std::uint8_t *>(block) + guard;
    if (mprotect(pages, size, PROT_READ | PROT_WRITE) != 0) {
        munmap(block, size + 2 * guard);
        throw std::bad_alloc();
    }
    return pages;
}

void unmapPages(std::uint8_t *pages, std::size_t size) {
    if (pages) munmap(pages - hostPage(), size + 2 * hostPage());
}

// Whether a host page holds only zero, judged a block of words at a time: a
// comparison a block rather than a word, and a written page is most often
// told by its first block. A host page is a whole number of blocks.
bool zeroPage(const std::uint64_t *words, std::size_t count) {
    constexpr std::size_t kBlock = 64;
    for (std::size_t at = 0; at < count; at += kBlock) {
        std::uint64_t any = 0;
        for (std::size_t i = 0; i < kBlock; ++i) any |= words[at + i];
        if (any != 0) return false;
    }
    return true;
}

// Zeroes a buffer from mapZeroedPages, keeping the pages that were written
// (the next map will likely write them again) and giving every other page
// back to the system, which gives it back zeroed when next touched: so only
// the pages the last map wrote are looked at the next time. A page the
// system does not hold was never written, or was swapped out: either way
// giving it back zeroes it.
bool zeroWrittenPages(std::uint8_t *pages, std::size_t size) {
    const std::size_t page = hostPage();
    // The page flags, kept from call to call: one byte for each page.
    thread_local std::vector<unsigned char> held;
    held.resize((size + page - 1) / page);
    if (mincore(pages, size, held.data()) != 0) return false;
    std::size_t released = 0;  // first page of the run to give back
    auto release = [&](std::size_t end) {
        return end == released || madvise(pages + released * page, (end - released) * page, MADV_DONTNEED) == 0;
    };
    for (std::size_t i = 0; i < held.size(); ++i) {
        // Most pages are not held: eight flags are passed over at a time.
        if (i % 8 == 0 && i + 8 <= held.size()) {
            std::uint64_t eight;
            std::memcpy(&eight, &held[i], 8);
            if ((eight & 0x0101010101010101u) == 0) {
                i += 7;
                continue;
            }
        }
        if (!(held[i] & 1)) continue;
        std::uint64_t *words = reinterpret_cast<std::uint64_t *>(pages + i * page);
        if (zeroPage(words, page / 8)) continue;
        if (!release(i)) return false;
        released = i + 1;
        std::memset(words, 0, page);
    }
    return release(held.size());
}

// The buffers of the last map ended, zeroed, once reuse is asked for.
struct SpareBuffers {
    std::mutex lock;
    std::atomic<bool> wanted{false};
    std::uint8_t *user = nullptr, *display = nullptr;
};
SpareBuffers &spare() {
    static SpareBuffers buffers;
    return buffers;
}

std::string where(std::string_view what, std::uint32_t address) { return std::string(what) + " at " + hex32(address); }

}  // namespace

void MemoryMap::reuseBuffers() { spare().wanted = true; }

MemoryMap::MemoryMap() {
    if (spare().wanted) {
        std::lock_guard<std::mutex> hold(spare().lock);
        if (spare().user) {
            user_ = std::exchange(spare().user, nullptr);
            display_ = std::exchange(spare().display, nullptr);
            return;
        }
    }
    user_ = mapZeroedPages(kUserMemorySize);
    try {
        display_ = mapZeroedPages(kDisplayMemorySize);
    } catch (...) {
        unmapPages(user_, kUserMemorySize);
        throw;
    }
}

MemoryMap::~MemoryMap() {
    if (spare().wanted && zeroWrittenPages(user_, kUserMemorySize) && zeroWrittenPages(display_, kDisplayMemorySize)) {
        std::lock_guard<std::mutex> hold(spare().lock);
        if (!spare().user) {
            spare().user = user_;
            spare().display = display_;
            return;
        }
    }
    unmapPages(user_, kUserMemorySize);
    unmapPages(display_, kDisplayMemorySize);
}

void MemoryMap::protectCode(std::uint32_t start, std::uint32_t end) {
    codeStart_ = start;
    codeEnd_ = end;
    findOpenStretch();
}

void MemoryMap::protectTraps(std::uint32_t start, std::uint32_t end) {
    trapStart_ = start;
    trapEnd_ = end;
    findOpenStretch();
}

std::uint8_t *MemoryMap::writableElsewhere(std::uint32_t address, std::uint32_t size, std::string_view what) {
    std::uint8_t *bytes = host(address, size);
    if (!bytes || inCode(address, size) || inTraps(address, size)) refuseWrite(address, size, what);
    if (address - kUserMemoryBase >= kUserMemorySize) displayWritten_ = true;
    return bytes;
}

void MemoryMap::findOpenStretch() {
    openStart_ = std::clamp(codeEnd_, kUserMemoryBase, kUserMemoryEnd);
    const std::uint32_t end = trapStart_ < trapEnd_ ? trapStart_ : kUserMemoryEnd;
    openEnd_ = std::clamp(end, openStart_, kUserMemoryEnd);
}

GuestMemoryView MemoryMap::view() { return {user_, display_, codeStart_, codeEnd_, trapStart_, trapEnd_, &displayWritten_}; }

std::string MemoryMap::regionName(std::uint32_t address) {
    if (address >= kUserMemoryBase && address < kUserMemoryEnd) return "user memory";
    if (address >= kDisplayMemoryBase && address < kDisplayMemoryBase + kDisplayMemorySize) return "display memory";
    if (address >= kDisplayMemoryUncachedBase && address < kDisplayMemoryUncachedBase + kDisplayMemorySize)
        return "display memory (uncached view)";
    return "unmapped memory";
}

void MemoryMap::read(std::uint32_t address, std::span<std::uint8_t> into, std::string_view what) const {
    const auto size = static_cast<std::uint32_t>(into.size());
    const std::uint8_t *bytes = host(address, size);
    if (!bytes) throw MemoryError(where(what, address) + " lies in " + regionName(address));
    if (size) std::memcpy(into.data(), bytes, size);
}

std::vector<std::uint8_t> MemoryMap::read(std::uint32_t address, std::uint32_t size, std::string_view what) const {
    std::vector<std::uint8_t> bytes(size);
    read(address, bytes, what);
    return bytes;
}

std::uint32_t MemoryMap::readWord(std::uint32_t address, std::string_view what) const {
    std::uint8_t bytes[4];
    read(address, bytes, what);
    return readLe32(bytes, 0);
}

std::string MemoryMap::readString(std::uint32_t address, std::uint32_t maxLength, std::string_view what) const {
    std::string text;
    for (std::uint32_t i = 0; i <= maxLength; ++i) {
        const std::uint8_t *c = host(address + i, 1);
        if (!c) throw MemoryError(where(what, address) + " runs into " + regionName(address + i));
        if (*c == 0) return text;
        text.push_back(static_cast<char>(*c));
    }
    throw MemoryError(where(what, address) + " is not NUL-terminated within " + std::to_string(maxLength) + " bytes");
}

void MemoryMap::refuseWrite(std::uint32_t address, std::uint32_t size, std::string_view what) const {
    if (!host(address, size)) throw MemoryError(where(what, address) + " lies in " + regionName(address));
    if (inCode(address, size)) throw MemoryError(where(what, address) + " lies in the module's code");
    throw MemoryError(where(what, address) + " lies in the simulator's trap page");
}

void MemoryMap::write(std::uint32_t address, std::span<const std::uint8_t> bytes, std::string_view what) {
    std::uint8_t *into = writable(address, static_cast<std::uint32_t>(bytes.size()), what);
    if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
}

void MemoryMap::writeWord(std::uint32_t address, std::uint32_t value, std::string_view what) {
    std::uint8_t bytes[4];
    writeLe32(bytes, 0, value);
    write(address, bytes, what);
}

void MemoryMap::fill(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
    std::uint8_t *into = writable(address, size, "filled memory");
    if (size) std::memset(into, value, size);
}

}  // namespace sim
