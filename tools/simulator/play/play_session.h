// A machine played live: what a window or a web page does besides drawing
// and reading its own keys. Each frame the front end hands over the keys
// that went down and up and the wall-clock time since the last frame; the
// session runs the passes that time is worth at the chosen speed, with the
// buttons of the keys held, and says what to show.
//
// Pacing: simulated time follows a target that moves with the wall clock
// (at 1x it never runs ahead of it), so a pass that ends past the target is
// made up for on the next frame. Passes run for at most a budget of wall
// time per frame, leaving time to draw; at a speed the host cannot keep up
// with, the backlog is dropped, not caught up, and the status line shows the
// speed reached. A key tapped within one frame still holds its button for
// one pass.
//
// Sleep: while the handheld sleeps (a standby request put it to sleep) no
// pass runs and simulated time goes on at the chosen speed; the Wake key
// wakes it, with the buttons held then. Pause: while paused, the keys of the
// handheld (its buttons and the power switch) wait and are applied, in
// order, when the session resumes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "keys.h"
#include "machine.h"
#include "screenshot.h"
#include "status_panel.h"

namespace sim {

struct PlaySettings {
    std::uint64_t passBudgetMicros = 13'000;    // wall time passes may take in one advance
    std::uint64_t longestStepMicros = 100'000;  // a late frame catches up by no more than this
    // A steady clock in microseconds, read to keep to the pass budget and to
    // measure the speed reached; empty: std::chrono::steady_clock.
    std::function<std::uint64_t()> wallClock;
    // The front end's name for the Wake key, shown while the handheld sleeps.
    std::string wakeKeyName = "the power switch";
    // How long the note of a SELECT that was no press stays, in wall time.
    std::uint64_t noteMicros = 3'000'000;
};

// Simulated microseconds a wall-clock microsecond while the handheld sleeps
// at the speed "max" (no pass runs, so there is no limit of its own).
inline constexpr std::uint64_t kAsleepMaxFactor = 3600;

class PlaySession {
  public:
    // Starts the machine; a fault in module_start stops the session at once.
    explicit PlaySession(Machine &machine, PlaySettings settings = {});

    // A key went down or up. Front ends pass a held key's first down only,
    // not its repeats.
    void keyDown(Key key);
    void keyUp(Key key);
    // The Quit key went down.
    bool quitRequested() const { return quit_; }

    // Runs the passes that `wallMicros` of wall-clock time since the last
    // advance is worth. Nothing runs while paused or once stopped.
    void advance(std::uint64_t wallMicros);

    // The status line's fields: the machine's, the speed as shown ("1x",
    // "paused", "max (at 212x)") and the stop reason; the note is the front
    // end's.
    Status status() const;
    // What the display shows now (black before the module gives it a frame
    // buffer), decoded again only when it may have changed.
    const Screen &screen() const { return screen_.shown(machine_); }
    // The screen with the status panel below it, kFrameWidth x kFrameHeight,
    // with PAUSED over the screen while paused and `help` over it while the
    // help is shown.
    Screen frame(const std::string &note = "", const std::vector<std::string> &help = {}) const;
    bool helpShown() const { return helpShown_; }
    // The handheld's keys waiting for the session to resume.
    const std::vector<std::pair<Key, bool>> &waitingKeys() const { return waiting_; }

    // Why the run stopped ("fault: ..."), empty while it runs.
    const std::string &stopReason() const { return stopReason_; }
    bool stopped() const { return !stopReason_.empty(); }

    int speed() const { return speed_; }  // index into kPlaySpeeds
    bool paused() const { return paused_; }
    // The buttons of the keys held now.
    std::uint32_t heldButtons() const { return held_; }
    // Simulated against wall-clock time over the last half second or more
    // (0 until measured).
    double measuredSpeed() const { return measured_; }

    Machine &machine() { return machine_; }
    const Machine &machine() const { return machine_; }

  private:
    std::uint64_t now() const;
    void restartPacing();
    void stop(const SimFault &fault);
    void gauge(std::uint64_t simulatedMicros, std::uint64_t wallMicros);
    void apply(Key key, bool down);

    Machine &machine_;
    PlaySettings settings_;
    std::uint32_t held_ = 0, latched_ = 0;
    std::uint64_t target_ = 0;  // simulated time the machine should have reached
    int speed_ = 0;
    bool paused_ = false, quit_ = false, helpShown_ = false;
    std::vector<std::pair<Key, bool>> waiting_;  // handheld keys pressed (true) and let go while paused
    // The last SELECT that was no press, kept in view for noteMicros.
    mutable std::string note_;
    mutable std::uint64_t noteUntil_ = 0, notePass_ = 0;
    std::string stopReason_;
    // The speed gauge: simulated and wall time since it last measured.
    std::uint64_t gaugeSimulated_ = 0, gaugeWall_ = 0;
    double measured_ = 0;
    mutable ScreenWatch screen_;
};

}  // namespace sim
