/*
 * Carries out scenario steps in order on a simulated machine and checks what the module asked for.
 * run() checks the screenshot names, starts the machine if needed and passes the steps to step(),
 * which changes the buttons, lets passes or time go by, or asks expect() for a verdict. The
 * buttons in held_ last from step to step, and checkedRequests_ and checkedRuns_ mark how far
 * earlier expectations have looked. A failed step or a SimFault ends the run and is described in
 * the RunResult. logSummary writes the closing lines and is called separately.
 */
#include "runner.h"

#include <algorithm>

#include "byte_order.h"
#include "decimal.h"
#include "game_stand_in.h"
#include "screenshot.h"
#include "status_panel.h"

namespace sim {

// screenshots may be null: run() then refuses a scenario with a screenshot step before carrying
// out a step, so step() uses the pointer untested.
ScenarioRunner::ScenarioRunner(Machine &machine, EventLog &log, ScreenshotOutput *screenshots)
    : machine_(machine), log_(log), screenshots_(screenshots) {}

// Estimates the simulated time from the steps alone; suspensions set off by standby requests are
// not foreseen. A pass length of 0 counts as 1000 microseconds, so a press and "wait 400 passes"
// then give 2,000 + 400,000 = 402,000.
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

// The buttons are set before the pass so that this pass sees them. held_ stays as it is, which
// lets a press add buttons for one pass.
void ScenarioRunner::runPassWith(std::uint32_t buttons) {
    machine_.services().setButtons(buttons);
    machine_.runPass();
    observe();
}

// Runs one batch of passes with the held buttons and returns how many ran, which may be fewer than
// asked, so callers loop. With an observer the batch stops at its next look: for a count of 400
// and a look due in 16 passes, 16 run and runPasses comes back for 384.
std::uint64_t ScenarioRunner::runHeld(std::uint64_t count, std::uint64_t untilMicros) {
    machine_.services().setButtons(held_);
    if (!observer_) return machine_.runPasses(count, untilMicros);
    // As far as the observer's next look, a pass at least.
    std::uint64_t run;
    // A look that is already due would leave nothing to run and stall the callers' loops, so one
    // pass is asked for. The min keeps a count of 0 at 0.
    if (nextLook_.passes <= 1 || nextLook_.untilMicros <= machine_.clock().elapsedMicros())
        run = machine_.runPasses(std::min<std::uint64_t>(count, 1), untilMicros);
    else
        run = machine_.runPasses(std::min(count, nextLook_.passes), std::min(untilMicros, nextLook_.untilMicros));
    if (run) observe();
    return run;
}

void ScenarioRunner::runPasses(std::uint64_t count) {
    // No pass runs while the handheld sleeps: the passes end with the sleep.
    while (count) {
        const std::uint64_t run = runHeld(count);
        // Without this exit count would stay the same and the loop would never end. The remaining
        // passes are dropped and the step still succeeds, whereas a wait that begins asleep is
        // refused in step().
        if (!run) break;
        count -= run;
    }
}

// The deadline is fixed once, so however the clock moves meanwhile, it counts towards the same
// wait. If the handheld falls asleep partway, the next turn of the loop spends the remainder
// asleep.
void ScenarioRunner::runFor(std::uint64_t micros) {
    const std::uint64_t until = machine_.clock().elapsedMicros() + micros;
    while (machine_.clock().elapsedMicros() < until) {
        if (machine_.services().asleep()) {
            // Asleep, time goes on without passes.
            machine_.services().passAsleep(until - machine_.clock().elapsedMicros());
            observe();
            break;
        }
        runHeld(UINT64_MAX, until);
    }
}

RunResult ScenarioRunner::run(const std::vector<ScenarioStep> &steps) {
    // Checked for the whole scenario up front, so a bad name throws before a step has run instead
    // of failing late in a long run. This lies outside the try and reaches the caller as a
    // ScenarioError, not as a RunResult.
    for (const auto &s : steps)
        if (s.kind == ScenarioStep::Kind::Screenshot)
            if (const auto problem = screenshots_ ? screenshots_->nameProblem(s.path) : "screenshots have nowhere to go")
                throw ScenarioError(s.where() + ": " + printable(*problem) + " in '" + printableExcerpt(s.text) + "'");
    RunResult result;
    const ScenarioStep *current = nullptr;
    try {
        std::size_t first = 0;
        // Just the unbroken row of fault steps at the front goes before start(): with fault,
        // fault, wait, fault, the first two do and the main loop begins at index 2. On a machine
        // already started, the main loop takes them all.
        if (!machine_.started()) {
            // Faults given before anything runs hold from module_start on.
            for (; first < steps.size() && steps[first].kind == ScenarioStep::Kind::Fault; ++first) {
                current = &steps[first];
                step(steps[first], result);
            }
            // A fault raised by start() itself must not be blamed on the last step carried out
            // before it.
            current = nullptr;
            machine_.start();
        }
        for (std::size_t i = first; i < steps.size(); ++i) {
            current = &steps[i];
            if (!step(steps[i], result)) break;
        }
    } catch (const SimFault &fault) {
        result.ok = false;
        result.failure = (current ? current->where() + ": '" + printableExcerpt(current->text) + "': " : std::string()) +
                         "fault: " + fault.what();
    }
    log_.flush();
    if (!result.ok) log_.add(LogKind::Failure, machine_.clock().elapsedMicros(), "FAILED: " + result.failure, {{"failure", result.failure}});
    return result;
}

// Returns true when the step succeeded; on false, result already holds the failure text and run()
// stops.
bool ScenarioRunner::step(const ScenarioStep &s, RunResult &result) {
    using Kind = ScenarioStep::Kind;
    auto &services = machine_.services();
    auto failed = [&](const std::string &why) {
        result.ok = false;
        result.failure = s.where() + ": '" + printableExcerpt(s.text) + "': " + why;
        return false;
    };
    // These two kinds need passes to run. A timed wait is allowed, since runFor can let time go by
    // asleep.
    if (services.asleep() && (s.kind == Kind::Press || s.kind == Kind::WaitPasses))
        return failed("the handheld is asleep and runs no pass until 'wake'");
    switch (s.kind) {
        case Kind::Press:
            // Logged before the passes run, hence the additions: after 99 passes the press is down
            // on pass 100 and up on pass 101.
            log_.add(LogKind::Buttons, machine_.clock().elapsedMicros(),
                     "press " + buttonNames(s.buttons) + ": down on pass " + groupedDecimal(machine_.passes() + 1) +
                         ", up on pass " + groupedDecimal(machine_.passes() + 2),
                     {{"action", "press"}, {"buttons", buttonNames(s.buttons)}});
            // Held buttons stay down through both passes, so pressing one that is already held
            // does not let it up.
            runPassWith(held_ | s.buttons);
            runPassWith(held_);
            break;
        case Kind::Hold:
            // No pass runs here; the new mask reaches the machine with the next pass. Holding l
            // and then r gives 0x100 | 0x200 = 0x300.
            held_ |= s.buttons;
            log_.add(LogKind::Buttons, machine_.clock().elapsedMicros(), "hold " + buttonNames(s.buttons) + " (held: " + buttonNames(held_) + ")",
                     {{"action", "hold"}, {"buttons", buttonNames(s.buttons)}, {"held", buttonNames(held_)}});
            break;
        case Kind::Release:
            // Mask 0 means release everything. With 0x300 held, releasing l (0x100) leaves 0x200.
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
            services.suspend(s.micros, s.where());
            break;
        case Kind::SleepOnStandby:
            // Sleeping and suspending on standby exclude each other, so whichever is chosen clears
            // the other setting.
            services.setSuspendOnStandby(std::nullopt);
            services.setSleepOnStandby(true);
            log_.add(LogKind::Setting, machine_.clock().elapsedMicros(),
                     "from now on a standby request puts the handheld to sleep until 'wake'");
            break;
        case Kind::Wake:
            if (!services.asleep()) return failed("the handheld is not asleep");
            services.wake("the power switch, " + s.where() + (held_ ? ", " + buttonNames(held_) + " held" : ""));
            // No pass runs in this step, so the observer has to be told of the waking here.
            observe();
            break;
        case Kind::Game:
            services.setGame(s.game);
            break;
        case Kind::SuspendOnStandby:
        case Kind::ContinueOnStandby:
            services.setSleepOnStandby(false);
            services.setSuspendOnStandby(s.kind == Kind::SuspendOnStandby ? std::optional<std::uint64_t>(s.micros) : std::nullopt);
            log_.add(LogKind::Setting, machine_.clock().elapsedMicros(),
                     s.kind == Kind::SuspendOnStandby ? "from now on a standby request suspends the system for " + formatDuration(s.micros)
                                                      : "from now on standby requests are only recorded");
            break;
        case Kind::Fault:
            log_.add(LogKind::Fault, machine_.clock().elapsedMicros(), "fault: " + services.injectFault(s.fault) + " (" + s.where() + ")",
                     {{"command", s.text}});
            break;
        case Kind::Screenshot: {
            Screen screen;
            // run() catches SimFault; a ScreenError is turned into an ordinary failed step here.
            try {
                // Asleep, the screen is dark.
                if (services.asleep()) screen.pixels.assign(std::size_t(kScreenWidth) * kScreenHeight, Rgb{0, 0, 0});
                else screen = captureScreen(machine_.memory(), services.display());
            } catch (const ScreenError &error) {
                return failed(error.what());
            }
            const std::string path = screenshots_->keep(s.path, screen);
            result.screenshots.push_back(path);
            log_.add(LogKind::Screenshot, machine_.clock().elapsedMicros(), "screenshot " + tools::printableName(path), {{"path", path}});
            break;
        }
        case Kind::ExpectStandby:
        case Kind::ExpectNoStandby:
        case Kind::ExpectStandbyAt: {
            log_.flush();
            Verdict verdict = expect(s);
            if (!verdict.ok) return failed(verdict.text);
            // The marks move on after a check that passed, of whichever kind, so the next
            // expectation counts from here. With 3 requests now and 5 later, it sees 2.
            checkedRequests_ = services.standbyRequests();
            checkedRuns_ = services.standbyRuns().size();
            verdict.fields.insert(verdict.fields.begin(), {"command", s.text});
            log_.add(LogKind::Expect, machine_.clock().elapsedMicros(), "expect ok: " + verdict.text, verdict.fields);
            break;
        }
    }
    return true;
}

namespace {

// "2:00:01.412 after the press"
std::string sinceReference(std::uint64_t micros, const StandbyRun &run) {
    return formatSimTime(micros - run.pressMicros.value_or(0)) + " after the " + (run.pressMicros ? "press" : "start");
}

// Why no request came yet: " (limit 30 Minutes, 1,799 of 1,800 seconds
// counted)". A wait of exactly the limit ends a little before the module's
// count gets there, since each counted second spans a little more.
std::string whereTheCountIs(const Machine &machine) {
    const Status status = readStatus(machine);
    if (status.limitMinutes == 0) return " (the limit is Disabled)";
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // number.
    return " (limit " + limitLabel(status.limitMinutes) + ", " + withThousands(std::uint64_t(std::max<std::int64_t>(status.countedSeconds, 0))) +
           " of " + countOf(std::uint64_t(status.limitMinutes) * 60, "second", "seconds") + " counted)";
}

}  // namespace

// Judges without changing anything; step() moves the marks. A failure carries the reason, a
// success also the fields for the log.
ScenarioRunner::Verdict ScenarioRunner::expect(const ScenarioStep &s) const {
    using Kind = ScenarioStep::Kind;
    const auto &services = machine_.services();
    const auto &runs = services.standbyRuns();
    const std::uint64_t now = machine_.clock().elapsedMicros();
    // For "standby at", micros is the time to check; for the other two it is the length of a
    // window, with 0 for none. A window ignores the marks and may see requests that an earlier
    // check has counted.
    if (s.kind != Kind::ExpectStandbyAt && s.micros) {
        // A window of simulated time ending now.
        const std::string window = "in the last " + formatDuration(s.micros);
        // A window longer than the run so far begins at 0 instead of wrapping round. At 100 s, a
        // window of 30 s begins at 70 s, and a request at exactly 70 s counts.
        const std::uint64_t start = now > s.micros ? now - s.micros : 0;
        const bool requested = !runs.empty() && runs.back().lastMicros >= start;
        const std::string last =
            runs.empty() ? "" : "pass " + groupedDecimal(runs.back().lastPass) + ", " + formatDuration(now - runs.back().lastMicros) + " ago";
        if (s.kind == Kind::ExpectStandby) {
            if (!requested)
                return {false, "no standby request " + window + (runs.empty() ? whereTheCountIs(machine_) : " (the last was on " + last + ")")};
            return {true, "standby requested " + window + " (the last on " + last + ")", {{"last_request_pass", runs.back().lastPass}}};
        }
        if (requested) return {false, "standby requested " + window + " (the last on " + last + "), expected none"};
        return {true, "no standby request " + window};
    }

    const std::uint64_t since = services.standbyRequests() - checkedRequests_;
    if (s.kind == Kind::ExpectStandby) {
        if (since == 0) return {false, "no standby request since the last check" + whereTheCountIs(machine_)};
        return {true, countOf(since, "standby request", "standby requests") + " since the last check", {{"requests", since}}};
    }
    if (s.kind == Kind::ExpectNoStandby) {
        if (since != 0) return {false, countOf(since, "standby request", "standby requests") + " since the last check, expected none"};
        return {true, "no standby request since the last check"};
    }

    // The module asks on the pass on which its count reaches the limit's
    // seconds; each counted second spans a little more than a second, so
    // that pass comes later than the nominal time by up to a pass a second.
    if (since == 0) return {false, "no standby request since the last check" + whereTheCountIs(machine_)};
    // Requests since the last check may all belong to a run that had begun by then; with one run
    // checked and still one now, there is no new first request to time. The test also keeps the
    // index below in range.
    if (runs.size() <= checkedRuns_) return {false, "standby was already being requested at the last check"};
    const StandbyRun &first = runs[checkedRuns_];
    // Compared in whole seconds: 30:00 gives 1,800, and a fraction in the step is dropped.
    const auto limit = static_cast<std::int64_t>(s.micros / 1000000);
    const std::string request = "the first standby request came " + sinceReference(first.firstMicros, first) + " (pass " +
                                groupedDecimal(first.firstPass) + ")";
    const std::string count = countOf(limit, "second", "seconds") + " (" + formatSimTime(s.micros) + ")";
    if (first.countedSeconds < limit)
        return {false, request + " with only " + countOf(first.countedSeconds, "second", "seconds") + " counted, before the count reached " + count};
    if (first.countedSeconds > limit)
        return {false, request + " with " + countOf(first.countedSeconds, "second", "seconds") + " counted, after the count passed " + count};
    // Equal seconds are not enough, as the count keeps its value over many passes. If it reaches
    // 1,800 on pass 1,000 and the request comes on pass 1,003, both tests above let it through and
    // this one fails it.
    if (first.countReachedPass != first.firstPass)
        return {false, request + ", but the count reached " + count + " " + sinceReference(first.countReachedMicros, first) +
                           " (pass " + groupedDecimal(first.countReachedPass) + ")"};
    return {true,
            "standby requested " + sinceReference(first.firstMicros, first) + " (pass " + groupedDecimal(first.firstPass) +
                "), on the pass on which the count reached " + count,
            {{"seconds", limit},
             {"request_pass", first.firstPass},
             {"request_after_us", first.firstMicros - first.pressMicros.value_or(0)}}};
}

// The game's frames in one line, in place of a line a frame buffer change.
void logGameSummary(EventLog &log, const Machine &machine) {
    // A game that has been turned off still gets its line if it drew frames.
    const GameStandIn &game = machine.services().game();
    if (game.kind() == GameKind::None && game.framesDrawn() == 0) return;
    log.add(LogKind::Game, machine.clock().elapsedMicros(),
            std::string("game stand-in (") + gameKindName(game.kind()) + "): " + withThousands(game.framesDrawn()) +
                " frames drawn",
            {{"game", gameKindName(game.kind())}, {"frames", game.framesDrawn()}});
}

// The run's last lines: the game's frames and how far it went.
void logSummary(EventLog &log, const Machine &machine) {
    // The result line says "ok" without looking at a RunResult, so it is for the caller to use
    // this after a run that succeeded.
    logGameSummary(log, machine);
    const std::uint64_t micros = machine.clock().elapsedMicros();
    log.add(LogKind::Result, micros,
            "ok: " + countOf(machine.passes(), "pass", "passes") + ", " + formatSimTime(micros) + " simulated, " +
                countOf(machine.services().standbyRequests(), "standby request", "standby requests"),
            {{"passes", machine.passes()}, {"simulated_us", micros}, {"standby_requests", machine.services().standbyRequests()}});
}

}  // namespace sim
