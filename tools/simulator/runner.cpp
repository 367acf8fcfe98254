/*
 * Plays a parsed scenario against a machine, one step at a time, and stops at the first that
 * fails. run() starts the machine if needed and hands each step to step(), which changes the held
 * buttons, runs passes, suspends, takes screenshots or checks standby requests. Passes go through
 * runPassWith(), so buttons and progress are handled in one place. Expectations look only at what
 * happened since the previous successful one, using the two marks checkedRequests_ and
 * checkedRuns_.
 */
#include "runner.h"

#include <filesystem>

#include "byte_order.h"
#include "screenshot.h"

namespace sim {

ScenarioRunner::ScenarioRunner(Machine &machine, EventLog &log, std::string outputDirectory)
    : machine_(machine), log_(log), outputDirectory_(std::move(outputDirectory)) {}

// Estimates the simulated time of a scenario without running it. A pass length of 0 counts as 1000
// microseconds, and steps that run no pass add nothing. With passes of 16,000, a press, a wait of
// 10 passes and a wait of one second come to 32,000 + 160,000 + 1,000,000 = 1,192,000.
std::uint64_t plannedMicros(const std::vector<ScenarioStep> &steps, std::uint32_t passMicros) {
    const std::uint64_t pass = passMicros ? passMicros : 1000;
    std::uint64_t total = 0;
    for (const auto &step : steps) {
        if (step.kind == ScenarioStep::Kind::WaitTime || step.kind == ScenarioStep::Kind::Suspend) total += step.micros;
        if (step.kind == ScenarioStep::Kind::WaitPasses) total += step.count * pass;
        if (step.kind == ScenarioStep::Kind::Press) total += 2 * pass;
    }
    return total;
}

void ScenarioRunner::runPassWith(std::uint32_t buttons) {
    // The buttons must be set before the pass, which is the one meant to see them.
    machine_.services().setButtons(buttons);
    machine_.runPass();
    if (progress_) progress_->passDone(machine_.clock().elapsedMicros());
}

void ScenarioRunner::runPasses(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) runPassWith(held_);
}

// Runs whole passes until the time is reached, so the last one may end beyond it. A wait of 0 runs
// none.
void ScenarioRunner::runFor(std::uint64_t micros) {
    const std::uint64_t until = machine_.clock().elapsedMicros() + micros;
    while (machine_.clock().elapsedMicros() < until) runPassWith(held_);
}

RunResult ScenarioRunner::run(const std::vector<ScenarioStep> &steps) {
    RunResult result;
    try {
        // A machine that already has passes or threads is not started again, so a scenario can
        // continue on one that is running.
        if (machine_.passes() == 0 && machine_.services().threads().empty()) machine_.start();
        for (const auto &s : steps)
            if (!step(s, result)) break;
    } catch (const SimFault &fault) {
        // A fault ends the scenario as a failed result; only SimFault is turned into one here, and
        // other exceptions reach the caller.
        result.ok = false;
        result.failure = std::string("fault: ") + fault.what();
    }
    log_.flush();
    if (!result.ok) log_.add(LogKind::Failure, machine_.clock().elapsedMicros(), "FAILED: " + result.failure, {{"failure", result.failure}});
    return result;
}

bool ScenarioRunner::step(const ScenarioStep &s, RunResult &result) {
    using Kind = ScenarioStep::Kind;
    auto &services = machine_.services();
    // Fills in the failure with the step's line and text and returns false, so that a case can
    // leave with "return failed(...)" and run() stops.
    auto failed = [&](const std::string &why) {
        result.ok = false;
        result.failure = "line " + std::to_string(s.line) + ": '" + printableExcerpt(s.text) + "': " + why;
        return false;
    };
    switch (s.kind) {
        case Kind::Press:
            // Logged before the passes run, hence the +1 and +2: after 41 completed passes it
            // announces down on 42 and up on 43.
            log_.add(LogKind::Buttons, machine_.clock().elapsedMicros(),
                     "press " + buttonNames(s.buttons) + ": down on pass " + std::to_string(machine_.passes() + 1) +
                         ", up on pass " + std::to_string(machine_.passes() + 2),
                     {{"action", "press"}, {"buttons", buttonNames(s.buttons)}});
            runPassWith(held_ | s.buttons);
            // The second pass makes the release visible to the module, so two presses in a row
            // stay two presses. A button that is also in held_ remains down throughout.
            runPassWith(held_);
            break;
        case Kind::Hold:
            held_ |= s.buttons;
            log_.add(LogKind::Buttons, machine_.clock().elapsedMicros(), "hold " + buttonNames(s.buttons) + " (held: " + buttonNames(held_) + ")",
                     {{"action", "hold"}, {"buttons", buttonNames(s.buttons)}, {"held", buttonNames(held_)}});
            break;
        case Kind::Release:
            // An empty button set means release everything.
            held_ = s.buttons ? held_ & ~s.buttons : 0;
            log_.add(LogKind::Buttons, machine_.clock().elapsedMicros(),
                     "release " + (s.buttons ? buttonNames(s.buttons) : std::string("all")) + " (held: " + buttonNames(held_) + ")",
                     {{"action", "release"}, {"buttons", s.buttons ? buttonNames(s.buttons) : "all"}, {"held", buttonNames(held_)}});
            break;
        case Kind::WaitPasses:
            runPasses(s.count);
            break;
        case Kind::WaitTime:
            runFor(s.micros);
            break;
        case Kind::Suspend:
            services.suspend(s.micros, "scenario line " + std::to_string(s.line));
            break;
        case Kind::SuspendOnStandby:
        case Kind::ContinueOnStandby:
            // An empty optional turns the automatic suspend off again.
            services.setSuspendOnStandby(s.kind == Kind::SuspendOnStandby ? std::optional<std::uint64_t>(s.micros) : std::nullopt);
            log_.add(LogKind::Setting, machine_.clock().elapsedMicros(),
                     s.kind == Kind::SuspendOnStandby ? "from now on a standby request suspends the system for " + formatDuration(s.micros)
                                                      : "from now on standby requests are only recorded");
            break;
        case Kind::Screenshot: {
            const std::string path = outputDirectory_.empty() ? s.path : outputDirectory_ + "/" + s.path;
            // A directory that cannot be made shows as the file that cannot be written.
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            Screen screen;
            try {
                // Captured before the file is written, so a display that cannot be read fails the
                // step and leaves no file.
                screen = captureScreen(machine_.memory(), services.display());
            } catch (const ScreenError &error) {
                return failed(error.what());
            }
            writePng(screen, path);
            result.screenshots.push_back(path);
            log_.add(LogKind::Screenshot, machine_.clock().elapsedMicros(), "screenshot " + path, {{"path", path}});
            break;
        }
        case Kind::ExpectStandby:
        case Kind::ExpectNoStandby:
        case Kind::ExpectStandbyAt: {
            log_.flush();
            // The service's counter runs for the whole session; subtracting the mark leaves the
            // requests since the last check that passed.
            const std::uint64_t since = services.standbyRequests() - checkedRequests_;
            const auto &runs = services.standbyRuns();
            std::string verdict;
            if (s.kind == Kind::ExpectStandby) {
                if (since == 0) return failed("no standby request since the last check");
                verdict = std::to_string(since) + " standby requests since the last check";
            } else if (s.kind == Kind::ExpectNoStandby) {
                if (since != 0) return failed(std::to_string(since) + " standby requests since the last check, expected none");
                verdict = "no standby request since the last check";
            } else {
                if (since == 0) return failed("no standby request since the last check");
                // Requests came in but no new run began, so they continue one that an earlier
                // check already covered and their start cannot be timed again.
                if (runs.size() <= checkedRuns_)
                    return failed("standby was already being requested at the last check");
                const StandbyRun &first = runs[checkedRuns_];
                const auto &presses = services.presses();
                std::uint64_t reference = 0;
                // The last press at or before the first request wins, which relies on presses
                // being in time order. With presses at 5 s and 20 s and a request at 320 s, the
                // measured time is 300 s. Without such a press the reference stays 0, the start of
                // simulated time.
                for (const auto &press : presses)
                    if (press.micros <= first.firstMicros) reference = press.micros;
                const std::uint64_t after = first.firstMicros - reference;
                // The values are unsigned, so the smaller is subtracted from the larger. A request
                // after 299.4 s against an expected 300 s differs by 600,000 microseconds and
                // passes; exactly one second still passes too.
                const std::uint64_t difference = after > s.micros ? after - s.micros : s.micros - after;
                if (difference > 1000000)
                    return failed("the first standby request came " + formatSimTime(after) + " after the " +
                                  (presses.empty() ? "start" : "press") + ", not within a second of " + formatSimTime(s.micros));
                verdict = "standby requested " + formatSimTime(after) + " after the " + (presses.empty() ? "start" : "press") +
                          " (pass " + std::to_string(first.firstPass) + ")";
            }
            // Both marks move together and only on success, so the next expectation starts from
            // here, whichever kind it is.
            checkedRequests_ = services.standbyRequests();
            checkedRuns_ = runs.size();
            log_.add(LogKind::Expect, machine_.clock().elapsedMicros(), "expect ok: " + verdict, {{"command", s.text}});
            break;
        }
    }
    return true;
}

}  // namespace sim
