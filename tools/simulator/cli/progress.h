// A long run's progress on a terminal: one line, redrawn in place, with the
// simulated time reached, the time the scenario plans, and the speed. It
// shows only once a run has taken a second, and clears itself before a log
// line is written to the same terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace sim {

class ProgressLine {
  public:
    // `plannedMicros`: the simulated time the scenario will take, as far as
    // its steps tell (0: unknown).
    ProgressLine(std::ostream &out, std::uint64_t plannedMicros);
    ~ProgressLine() { clear(); }

    // After passes, `passes` of them run so far; looks at the wall clock only
    // every few thousand passes, and returns the pass after which it looks
    // next.
    std::uint64_t passDone(std::uint64_t passes, std::uint64_t simulatedMicros) {
        if (passes >= nextLook_) {
            look(passes, simulatedMicros);
            nextLook_ = passes + kPassesBetweenLooks;
        }
        return nextLook_;
    }
    // Takes the line off the terminal (it comes back on the next redraw).
    void clear();

  private:
    static constexpr std::uint64_t kPassesBetweenLooks = 4096;
    using Clock = std::chrono::steady_clock;
    void look(std::uint64_t passes, std::uint64_t simulatedMicros);

    std::ostream &out_;
    std::uint64_t plannedMicros_;
    std::uint64_t nextLook_ = 0;
    Clock::time_point started_ = Clock::now(), lastDrawn_{};
    std::uint64_t startMicros_ = 0, startPasses_ = 0;
    bool startSeen_ = false, shown_ = false;
};

}  // namespace sim
