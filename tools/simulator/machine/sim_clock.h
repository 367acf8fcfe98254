// Simulated time. The module's code runs at the handheld's 333 MHz, one
// instruction a cycle; sleeping and suspending add their own time. With a
// fixed pass length every pass costs exactly that, whatever it executes,
// which lets long scenarios run in few passes. Everything is counted in
// whole cycles or microseconds, so time never depends on the host or on
// where the module was loaded.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr std::uint64_t kCyclesPerMicrosecond = 333;
// 2024-06-01 12:00:00 UTC as the real-time clock counts it: microseconds
// since 0001-01-01.
inline constexpr std::uint64_t kDefaultStartTick = 63852840000ull * 1000000ull;

class SimClock {
  public:
    // fixedPassMicros 0: realistic pass length.
    explicit SimClock(std::uint64_t startTick = kDefaultStartTick, std::uint32_t fixedPassMicros = 0)
        : startTick_(startTick), fixedPassMicros_(fixedPassMicros) {}

    void countInstructions(std::uint64_t count) { instructions_ += count; }
    // The thread sleeps; with a fixed pass length the sleep ends the pass.
    void sleep(std::uint64_t micros) {
        if (fixedPassMicros_)
            fixedMicros_ += fixedPassMicros_;
        else
            sleptCycles_ += micros * kCyclesPerMicrosecond;
    }
    // The system is suspended for a while; the clock goes on counting.
    void suspend(std::uint64_t micros) { suspendedMicros_ += micros; }

    std::uint64_t elapsedMicros() const {
        if (fixedPassMicros_) return fixedMicros_ + suspendedMicros_;
        return (instructions_ + sleptCycles_) / kCyclesPerMicrosecond + suspendedMicros_;
    }
    std::uint64_t now() const { return startTick_ + elapsedMicros(); }
    std::uint64_t startTick() const { return startTick_; }
    std::uint64_t instructions() const { return instructions_; }
    bool fixedPassLength() const { return fixedPassMicros_ != 0; }
    std::uint32_t fixedPassMicros() const { return fixedPassMicros_; }

  private:
    std::uint64_t startTick_;
    std::uint32_t fixedPassMicros_;
    std::uint64_t instructions_ = 0;
    std::uint64_t sleptCycles_ = 0;
    std::uint64_t fixedMicros_ = 0;
    std::uint64_t suspendedMicros_ = 0;
};

}  // namespace sim
