#include "play_session.h"

#include <algorithm>
#include <chrono>

namespace sim {
namespace {

constexpr std::uint64_t kGaugePeriodMicros = 500'000;

}  // namespace

PlaySession::PlaySession(Machine &machine, PlaySettings settings) : machine_(machine), settings_(std::move(settings)) {
    try {
        if (!machine_.started()) machine_.start();
    } catch (const SimFault &fault) {
        stop(fault);
    }
    target_ = machine_.clock().elapsedMicros();
}

std::uint64_t PlaySession::now() const {
    if (settings_.wallClock) return settings_.wallClock();
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void PlaySession::restartPacing() {
    target_ = machine_.clock().elapsedMicros();
    gaugeSimulated_ = gaugeWall_ = 0;
    measured_ = 0;
}

void PlaySession::stop(const SimFault &fault) { stopReason_ = std::string("fault: ") + fault.what(); }

void PlaySession::keyDown(Key key) {
    if (const std::uint32_t button = keyButton(key)) {
        held_ |= button;
        latched_ |= button;  // a tap shorter than a frame still reaches one pass
    } else if (const auto speed = keySpeed(key)) {
        speed_ = *speed;
        restartPacing();
    } else if (key == Key::Pause) {
        paused_ = !paused_;
        restartPacing();
    } else if (key == Key::Quit) {
        quit_ = true;
    }
}

void PlaySession::keyUp(Key key) { held_ &= ~keyButton(key); }

void PlaySession::advance(std::uint64_t wallMicros) {
    const std::uint64_t before = machine_.clock().elapsedMicros();
    if (stopped() || paused_) {
        target_ = before;
        return;
    }
    const std::uint64_t started = now();
    const PlaySpeed &speed = kPlaySpeeds[speed_];
    const std::uint64_t step = std::min(wallMicros, settings_.longestStepMicros);
    target_ += speed.factor * step;
    try {
        while ((speed.factor == 0 || machine_.clock().elapsedMicros() < target_) &&
               now() - started < settings_.passBudgetMicros) {
            machine_.services().setButtons(held_ | latched_);
            machine_.runPass();
            latched_ = 0;
        }
    } catch (const SimFault &fault) {
        stop(fault);
    }
    // Behind: what could not be run in time is dropped, not caught up.
    if (machine_.clock().elapsedMicros() < target_) target_ = machine_.clock().elapsedMicros();
    gauge(machine_.clock().elapsedMicros() - before, step);
}

void PlaySession::gauge(std::uint64_t simulatedMicros, std::uint64_t wallMicros) {
    gaugeSimulated_ += simulatedMicros;
    gaugeWall_ += wallMicros;
    if (gaugeWall_ >= kGaugePeriodMicros) {
        measured_ = double(gaugeSimulated_) / double(gaugeWall_);
        gaugeSimulated_ = gaugeWall_ = 0;
    }
}

Status PlaySession::status() const {
    Status status = readStatus(machine_);
    const PlaySpeed &speed = kPlaySpeeds[speed_];
    status.speed = paused_ ? "paused" : speed.name;
    if (!paused_ && measured_ > 0 && (speed.factor == 0 || measured_ < 0.95 * double(speed.factor)))
        status.speed += " (at " + std::to_string(std::uint64_t(measured_ + 0.5)) + "x)";
    status.stopReason = stopReason_;
    return status;
}

Screen PlaySession::frame(const std::string &note) const {
    Status shown = status();
    shown.note = note;
    return composeFrame(screen(), shown);
}

}  // namespace sim
