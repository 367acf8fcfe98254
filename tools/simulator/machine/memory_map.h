// The handheld's address map as the module sees it: user memory and display
// memory (mapped twice: the cached and the uncached view share one buffer).
// Nothing else is mapped, so any other access faults. The host buffers are
// owned here; the CPU cores and the services work on them directly.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu.h"

namespace sim {

inline constexpr std::uint32_t kUserMemoryBase = 0x08800000;
inline constexpr std::uint32_t kUserMemorySize = 24u << 20;
inline constexpr std::uint32_t kUserMemoryEnd = kUserMemoryBase + kUserMemorySize;
inline constexpr std::uint32_t kDisplayMemoryBase = 0x04000000;
inline constexpr std::uint32_t kDisplayMemoryUncachedBase = 0x44000000;
inline constexpr std::uint32_t kDisplayMemorySize = 2u << 20;
inline constexpr std::uint32_t kPageSize = 0x1000;

// A service was handed memory it cannot use (unmapped, the module's code or
// the simulator's trap page).
class MemoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The host bytes behind [address, address + size) of `memory`, or null when
// the range does not lie wholly in one mapped region.
inline std::uint8_t *hostBytes(const GuestMemoryView &memory, std::uint32_t address, std::uint32_t size) {
    if (address - kUserMemoryBase < kUserMemorySize)
        return size <= kUserMemoryEnd - address ? memory.user + (address - kUserMemoryBase) : nullptr;
    const std::uint32_t display = address & ~0x40000000u;  // the two views differ only in bit 30
    if (display - kDisplayMemoryBase < kDisplayMemorySize)
        return size <= kDisplayMemoryBase + kDisplayMemorySize - display ? memory.display + (display - kDisplayMemoryBase)
                                                                         : nullptr;
    return nullptr;
}

class MemoryMap {
  public:
    MemoryMap();
    ~MemoryMap();
    MemoryMap(const MemoryMap &) = delete;
    MemoryMap &operator=(const MemoryMap &) = delete;

    // From now on a map's buffers are zeroed when it ends and handed to the
    // next map made in this process, whose pages are then already the
    // process's own: for a caller that makes many short-lived machines one
    // after another (a fuzz target), where mapping, faulting in and
    // unmapping the buffers would cost more than a short run. Each map still
    // starts with every byte zero.
    static void reuseBuffers();

    // From here on [start, end) holds the module's code and read-only data:
    // executable, never written by the guest or a service.
    void protectCode(std::uint32_t start, std::uint32_t end);
    // The same for the simulator's trap page.
    void protectTraps(std::uint32_t start, std::uint32_t end);
    bool inCode(std::uint32_t address, std::uint32_t size) const { return overlaps(address, size, codeStart_, codeEnd_); }
    bool inTraps(std::uint32_t address, std::uint32_t size) const { return overlaps(address, size, trapStart_, trapEnd_); }

    // The buffers and protected ranges, for a CPU core, which marks its
    // writes to display memory in this map.
    GuestMemoryView view();

    // Display memory's generation: it moves on when display memory may have
    // been written since it was last read, by the guest or through this map.
    // A reader that keeps the generation it last saw compares pixels only
    // when it has moved.
    std::uint64_t displayGeneration() const {
        if (displayWritten_) {
            displayWritten_ = false;
            ++displayGeneration_;
        }
        return displayGeneration_;
    }
    // For host code that writes display memory through host() or the buffer.
    void markDisplayWritten() { displayWritten_ = true; }

    // Which region an address lies in: "user memory", "display memory",
    // "display memory (uncached view)", or "unmapped memory".
    static std::string regionName(std::uint32_t address);

    // The host bytes behind [address, address + size), or null when the range
    // does not lie wholly in one mapped region.
    std::uint8_t *host(std::uint32_t address, std::uint32_t size) { return hostBytes({user_, display_}, address, size); }
    const std::uint8_t *host(std::uint32_t address, std::uint32_t size) const {
        return hostBytes({user_, display_}, address, size);
    }

    // Accesses on behalf of a service: throw MemoryError naming `what` when
    // the range is unmapped or, for writes, lies in the module's code or the
    // trap page.
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size, std::string_view what) const;
    void read(std::uint32_t address, std::span<std::uint8_t> into, std::string_view what) const;
    std::uint32_t readWord(std::uint32_t address, std::string_view what) const;
    std::string readString(std::uint32_t address, std::uint32_t maxLength, std::string_view what) const;
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes, std::string_view what);
    // The host bytes a service may write in place, checked as write() checks.
    std::uint8_t *writable(std::uint32_t address, std::uint32_t size, std::string_view what) {
        // Most writes land between the code and the trap page: one comparison.
        if (address - openStart_ < openEnd_ - openStart_ && size <= openEnd_ - address)
            return user_ + (address - kUserMemoryBase);
        return writableElsewhere(address, size, what);
    }
    void writeWord(std::uint32_t address, std::uint32_t value, std::string_view what);
    void fill(std::uint32_t address, std::uint32_t size, std::uint8_t value);

    // The whole buffers: user memory from kUserMemoryBase, and display memory
    // shared by both views.
    std::span<const std::uint8_t> userMemory() const { return {user_, kUserMemorySize}; }
    std::span<const std::uint8_t> displayMemory() const { return {display_, kDisplayMemorySize}; }

  private:
    [[noreturn]] void refuseWrite(std::uint32_t address, std::uint32_t size, std::string_view what) const;
    std::uint8_t *writableElsewhere(std::uint32_t address, std::uint32_t size, std::string_view what);
    // The user memory from the code's end to the trap page, which holds
    // neither.
    void findOpenStretch();

    static bool overlaps(std::uint32_t address, std::uint32_t size, std::uint32_t start, std::uint32_t end) {
        return address < end && address + static_cast<std::uint64_t>(size) > start;
    }

    std::uint8_t *user_ = nullptr;
    std::uint8_t *display_ = nullptr;
    std::uint32_t codeStart_ = 0, codeEnd_ = 0;
    std::uint32_t trapStart_ = 0, trapEnd_ = 0;
    std::uint32_t openStart_ = kUserMemoryBase, openEnd_ = kUserMemoryEnd;
    mutable bool displayWritten_ = true;
    mutable std::uint64_t displayGeneration_ = 0;
};

}  // namespace sim
