/*
 * Draws a throttled status line: the first look only records a baseline, and later ones measure
 * rates against it, so the speeds shown are averages since then. Erasing the line leaves the
 * baseline alone, so the next due look draws it again.
 */
#include "progress.h"

#include <cstdio>

#include "event_log.h"

namespace sim {

namespace {

constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

}  // namespace

ProgressLine::ProgressLine(std::ostream &out, std::uint64_t plannedMicros) : out_(out), plannedMicros_(plannedMicros) {}

void ProgressLine::look(std::uint64_t passes, std::uint64_t simulatedMicros) {
    const auto now = Clock::now();
    if (!startSeen_) {
        startSeen_ = true;
        startMicros_ = simulatedMicros;
        startPasses_ = passes;
        started_ = now;
        return;
    }
    if (now - started_ < kShowAfter || now - lastDrawn_ < kRedrawEvery) return;
    lastDrawn_ = now;
    const double wall = std::chrono::duration<double>(now - started_).count();
    // 30,000,000 simulated microseconds in 2 wall seconds give 15x.
    const double speed = (simulatedMicros - startMicros_) / 1e6 / wall;
    const double passesPerSecond = (passes - startPasses_) / wall;
    char line[160];
    // Past the plan, or with none, the percentage is dropped; at 0 of 0 the divisor 1 avoids
    // dividing by zero.
    if (plannedMicros_ >= simulatedMicros)
        std::snprintf(line, sizeof line, "%s of %s simulated (%.0f%%), %.0fx real time, %.0f passes/s",
                      formatSimTime(simulatedMicros).c_str(), formatSimTime(plannedMicros_).c_str(),
                      100.0 * simulatedMicros / (plannedMicros_ ? plannedMicros_ : 1), speed, passesPerSecond);
    else
        std::snprintf(line, sizeof line, "%s simulated, %.0fx real time, %.0f passes/s", formatSimTime(simulatedMicros).c_str(),
                      speed, passesPerSecond);
    // Erasing to the line's end removes what a longer earlier text left.
    out_ << '\r' << line << "\033[K" << std::flush;
    shown_ = true;
}

void ProgressLine::clear() {
    // Nothing drawn, nothing written: short runs leave no escape codes.
    if (!shown_) return;
    out_ << "\r\033[K" << std::flush;
    shown_ = false;
}

}  // namespace sim
