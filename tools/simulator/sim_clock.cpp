/*
 * Keeps simulated time, either as a fixed step per sleep call or as instructions and slept cycles
 * divided by the clock rate.
 */
#include "sim_clock.h"

namespace sim {

void SimClock::sleep(std::uint64_t micros) {
    if (fixedPassMicros_)
        fixedMicros_ += fixedPassMicros_;
    else
        sleptCycles_ += micros * kCyclesPerMicrosecond;
}

std::uint64_t SimClock::elapsedMicros() const {
    if (fixedPassMicros_) return fixedMicros_ + suspendedMicros_;
    return (instructions_ + sleptCycles_) / kCyclesPerMicrosecond + suspendedMicros_;
}

}  // namespace sim
