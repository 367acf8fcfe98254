/*
 * Turns wall-clock time and key events into machine passes. keyDown() and keyUp() update the held
 * buttons through apply(), or queue the handheld's keys while paused; advance() then moves a
 * simulated-time target and runs passes until the clock reaches it or the wall-time budget is
 * spent. Anything that breaks the link between the two clocks, such as a speed change, a resume or
 * a wake, goes through restartPacing(). A SimFault becomes a stop reason, after which advance()
 * runs nothing more.
 */
#include "play_session.h"

#include <algorithm>
#include <chrono>

#include "buttons.h"

namespace sim {
namespace {

constexpr std::uint64_t kGaugePeriodMicros = 500'000;

// The handheld's own keys wait while paused; the others steer the session.
bool handheldKey(Key key) { return keyButton(key) != 0 || key == Key::Wake; }

}  // namespace

PlaySession::PlaySession(Machine &machine, PlaySettings settings) : machine_(machine), settings_(std::move(settings)) {
    try {
        if (!machine_.started()) machine_.start();
    } catch (const SimFault &fault) {
        stop(fault);
    }
    // Pacing starts from the machine's present time, since it may have been started and run before
    // this session.
    target_ = machine_.clock().elapsedMicros();
}

std::uint64_t PlaySession::now() const {
    if (settings_.wallClock) return settings_.wallClock();
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Puts the target at the present simulated time and discards the gauge's samples. At "max" the
// target does not move while the clock runs on; without this, a change to 1x would run no pass
// until the target had caught up.
void PlaySession::restartPacing() {
    target_ = machine_.clock().elapsedMicros();
    gaugeSimulated_ = gaugeWall_ = 0;
    measured_ = 0;
}

void PlaySession::stop(const SimFault &fault) { stopReason_ = std::string("fault: ") + fault.what(); }


void PlaySession::apply(Key key, bool down) {
    if (!down) {
        // Only held_ is cleared; latched_ keeps the button until a pass has seen it.
        held_ &= ~keyButton(key);
        return;
    }
    if (key == Key::Wake) {
        if (!machine_.services().asleep()) return;
        machine_.services().wake("the power switch" + (held_ ? ", " + buttonNames(held_) + " held" : std::string()));
        restartPacing();
        return;
    }
    held_ |= keyButton(key);
    latched_ |= keyButton(key);  // a tap shorter than a frame still reaches one pass
}

void PlaySession::keyDown(Key key) {
    if (handheldKey(key)) {
        if (paused_) waiting_.push_back({key, true});
        else apply(key, true);
    } else if (key == Key::Help) {
        helpShown_ = !helpShown_;
    } else if (const auto speed = keySpeed(key)) {
        speed_ = *speed;
        restartPacing();
    } else if (key == Key::Pause) {
        paused_ = !paused_;
        if (!paused_) {
            // Replayed in order through apply(), so a button pressed and released during the pause
            // ends up not held but still latched for one pass.
            for (const auto &[waitingKey, down] : waiting_) apply(waitingKey, down);
            waiting_.clear();
        }
        restartPacing();
    } else if (key == Key::Quit) {
        quit_ = true;
    }
}

void PlaySession::keyUp(Key key) {
    if (!keyButton(key)) return;
    if (paused_) waiting_.push_back({key, false});
    else apply(key, false);
}

void PlaySession::advance(std::uint64_t wallMicros) {
    const std::uint64_t before = machine_.clock().elapsedMicros();
    if (stopped() || paused_) {
        // The target stays with the clock, so time spent paused is not owed on resume.
        target_ = before;
        return;
    }
    const std::uint64_t started = now();
    const PlaySpeed &speed = kPlaySpeeds[speed_];
    // A frame 250 ms late counts as 100 ms by default, which at 60x adds 6 simulated seconds to
    // the target.
    const std::uint64_t step = std::min(wallMicros, settings_.longestStepMicros);
    target_ += speed.factor * step;
    if (machine_.services().asleep()) {
        // Asleep: time goes on at the chosen speed, and no pass runs.
        const std::uint64_t asleep = (speed.factor ? speed.factor : kAsleepMaxFactor) * step;
        machine_.services().passAsleep(asleep);
        target_ = machine_.clock().elapsedMicros();
        gauge(asleep, step);
        return;
    }
    try {
        // The budget is tested between passes, so a single pass can overrun it. At factor 0 the
        // target is not consulted, and the budget or sleep ends the loop.
        while (!machine_.services().asleep() && (speed.factor == 0 || machine_.clock().elapsedMicros() < target_) &&
               now() - started < settings_.passBudgetMicros) {
            machine_.services().setButtons(held_ | latched_);
            machine_.runPass();
            // Cleared only after a pass has run. When the clock is already past the target and no
            // pass runs, the tap waits for a later advance.
            latched_ = 0;
        }
    } catch (const SimFault &fault) {
        stop(fault);
    }
    // Behind, or fallen asleep: what could not be run is dropped, not caught up.
    if (machine_.clock().elapsedMicros() < target_ || machine_.services().asleep()) target_ = machine_.clock().elapsedMicros();
    gauge(machine_.clock().elapsedMicros() - before, step);
}

void PlaySession::gauge(std::uint64_t simulatedMicros, std::uint64_t wallMicros) {
    gaugeSimulated_ += simulatedMicros;
    gaugeWall_ += wallMicros;
    // Averages over at least half a second of wall time, then starts a new window: 30 simulated
    // seconds in 0.5 gives 60.
    if (gaugeWall_ >= kGaugePeriodMicros) {
        measured_ = double(gaugeSimulated_) / double(gaugeWall_);
        gaugeSimulated_ = gaugeWall_ = 0;
    }
}

Status PlaySession::status() const {
    Status status = readStatus(machine_);
    const PlaySpeed &speed = kPlaySpeeds[speed_];
    status.speed = paused_ ? "paused" : speed.name;
    if (paused_ && !waiting_.empty()) {
        std::string keys;
        // Only presses are listed; the queued releases are left out.
        for (const auto &[key, down] : waiting_)
            if (down) keys += (keys.empty() ? "" : "+") + std::string(keyName(key));
        if (!keys.empty()) status.speed += " (" + keys + " on resume)";
    }
    const bool asleep = machine_.services().asleep();
    // The speed reached is shown at "max", or when it is below 95% of the chosen one: at 60x, a
    // measured 56.4 shows as "60x (at 56x)" and 58 shows nothing.
    if (!paused_ && !asleep && measured_ > 0 && (speed.factor == 0 || measured_ < 0.95 * double(speed.factor)))
        status.speed += " (at " + std::to_string(std::uint64_t(measured_ + 0.5)) + "x)";
    status.wakeKey = settings_.wakeKeyName;
    // The machine's note lasts a few seconds of simulated time, which at a
    // high speed is no time at all: it is kept for a while of wall time.
    const auto &ignored = machine_.services().lastIgnoredSelect();
    if (ignored && ignored->pass != notePass_) {
        // Remembering the pass makes one ignored SELECT start the wall-time period once, not again
        // on each status() call.
        notePass_ = ignored->pass;
        note_ = ignoredSelectNote(machine_.services());
        noteUntil_ = now() + settings_.noteMicros;
    }
    if (!note_.empty() && now() < noteUntil_ && ignoredSelectNote(machine_.services()) == note_) status.ignoredSelect = note_;
    status.stopReason = stopReason_;
    return status;
}

Screen PlaySession::frame(const std::string &note, const std::vector<std::string> &help) const {
    Status shown = status();
    shown.note = note;
    Screen frame = composeFrame(screen(), shown);
    // Help takes precedence over PAUSED when both apply.
    if (helpShown_ && !help.empty()) drawOverlay(frame, help);
    else if (paused_) drawOverlay(frame, {"PAUSED", "P resumes"});
    return frame;
}

}  // namespace sim
