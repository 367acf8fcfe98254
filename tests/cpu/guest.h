// Guest memory of the CPU tests' own: user and display buffers, code placed
// at a fixed address and a trap page at the top of user memory, as the
// simulator lays them out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "memory_map.h"

namespace cputest {

class Guest {
  public:
    static constexpr std::uint32_t kCode = sim::kUserMemoryBase + 0x4000;
    static constexpr std::uint32_t kTrap = sim::kUserMemoryEnd - sim::kPageSize;
    static constexpr std::uint32_t kData = sim::kUserMemoryBase + 0x100000;

    Guest() : user_(sim::kUserMemorySize), display_(sim::kDisplayMemorySize) {}

    // Places `words` at kCode. What a longer sequence placed earlier left
    // past their end is cleared, so that a sequence runs as it would alone.
    void placeCode(const std::vector<std::uint32_t> &words) {
        for (std::size_t i = 0; i < words.size(); ++i) setWord(kCode + 4 * static_cast<std::uint32_t>(i), words[i]);
        const std::uint32_t end = kCode + 4 * static_cast<std::uint32_t>(words.size());
        for (std::uint32_t address = end; address < codeEnd_; address += 4) setWord(address, 0);
        codeEnd_ = end;
    }
    void placeTraps(const std::vector<std::uint32_t> &words) {
        for (std::size_t i = 0; i < words.size(); ++i) setWord(kTrap + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    sim::GuestMemoryView view() { return {user_.data(), display_.data(), kCode, codeEnd_, kTrap, sim::kUserMemoryEnd}; }

    // Host bytes behind [address, address + size), which must be mapped.
    std::uint8_t *at(std::uint32_t address, std::uint32_t size = 1) {
        std::uint8_t *bytes = sim::hostBytes(view(), address, size);
        if (!bytes) {
            char text[11];
            std::snprintf(text, sizeof text, "0x%08X", address);
            throw std::out_of_range(std::string("the test touches unmapped guest memory at ") + text);
        }
        return bytes;
    }
    std::uint32_t word(std::uint32_t address) {
        std::uint32_t value;
        std::memcpy(&value, at(address, 4), 4);
        return value;
    }
    void setWord(std::uint32_t address, std::uint32_t value) { std::memcpy(at(address, 4), &value, 4); }

    std::vector<std::uint8_t> &user() { return user_; }
    std::vector<std::uint8_t> &display() { return display_; }

  private:
    std::vector<std::uint8_t> user_, display_;
    std::uint32_t codeEnd_ = kCode;
};

}  // namespace cputest
