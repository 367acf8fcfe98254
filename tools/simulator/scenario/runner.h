// Plays a scenario on a started machine: sets the controller, runs passes,
// takes screenshots and checks expectations, logging each step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"
#include "scenario.h"
#include "screenshot_output.h"

namespace sim {

struct RunResult {
    bool ok = true;
    std::string failure;  // one line: a failed expectation or a fault
    std::vector<std::string> screenshots;
};

// The simulated time `steps` take, as far as they tell: waits, suspends and
// presses at `passMicros` a pass (about a millisecond when 0).
std::uint64_t plannedMicros(const std::vector<ScenarioStep> &steps, std::uint32_t passMicros);

class ScenarioRunner {
  public:
    // Screenshots go to `screenshots`; without one, a scenario that takes
    // any is refused before anything runs.
    ScenarioRunner(Machine &machine, EventLog &log, ScreenshotOutput *screenshots = nullptr);

    // Starts the machine if it has not started, then runs every step; stops at
    // the first failure, which names the step ("bad.txt:11: ..."). A
    // screenshot name the output refuses is refused before anything runs
    // (ScenarioError). Output errors (a screenshot that cannot be written)
    // propagate from the output.
    RunResult run(const std::vector<ScenarioStep> &steps);

    // Looks at the machine after passes the runner runs (a recording and a
    // progress line watch them) and says when to look next: after that many
    // more passes, or after the first pass that ends at or past that
    // simulated time, whichever comes first. The passes in between run
    // without a look.
    struct NextLook {
        std::uint64_t passes = 1;
        std::uint64_t untilMicros = UINT64_MAX;
    };
    using PassObserver = std::function<NextLook(const Machine &)>;
    void setPassObserver(PassObserver observer) { observer_ = std::move(observer); }

    // Single steps, for tests that drive the machine themselves.
    void runPasses(std::uint64_t count);
    void runFor(std::uint64_t micros);

  private:
    struct Verdict {
        bool ok;
        std::string text;  // what held, or why not
        std::vector<LogField> fields = {};
    };
    void runPassWith(std::uint32_t buttons);
    void observe() {
        if (observer_) nextLook_ = observer_(machine_);
    }
    // Up to `count` passes with the held buttons, until the clock reaches
    // `untilMicros` or the handheld falls asleep; returns the passes run.
    std::uint64_t runHeld(std::uint64_t count, std::uint64_t untilMicros = UINT64_MAX);
    bool step(const ScenarioStep &step, RunResult &result);
    Verdict expect(const ScenarioStep &step) const;

    Machine &machine_;
    EventLog &log_;
    ScreenshotOutput *screenshots_;
    PassObserver observer_;
    NextLook nextLook_;
    std::uint32_t held_ = 0;
    std::uint64_t checkedRequests_ = 0;  // standby requests seen by the last expect
    std::size_t checkedRuns_ = 0;
};

// The end of a run's log, as `playlimit-sim run` and the web page write it:
// the game's frames in one line, in place of a line a frame buffer change
// (nothing without a game) ...
void logGameSummary(EventLog &log, const Machine &machine);
// ... and, after a run that went well, that line and how far it went.
void logSummary(EventLog &log, const Machine &machine);

}  // namespace sim
