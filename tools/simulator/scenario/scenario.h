// Scenarios: what a user does with the handheld, one command a line.
//
//   # comments run to the end of a line
//   press select            SELECT down for one pass, then up for one pass
//   press select+start      several buttons at once
//   hold l                  keep buttons down from now on ...
//   release l               ... until released; `release` alone lets go of all
//   wait 400 passes         run passes of the module's loop (at most kMaxPasses)
//   wait 30m | wait 1h 30m | wait 59 minutes | wait 1 hour | wait 90s | wait 1500ms
//                           run passes until that much simulated time has passed
//   suspend 10m             the system suspends and resumes 10 minutes later
//   on standby suspend 10m  from now on each standby request suspends the system
//   on standby continue     (the default) standby requests are only recorded
//   on standby sleep        from now on a standby request puts the handheld to
//                           sleep: no pass runs, waits only move time on ...
//   wake                    ... until the power switch wakes it
//   game single             the game beneath the module from now on: none,
//                           single (one frame buffer) or double (two in turn)
//   screenshot shot.png     write what the display shows (relative to --out; no
//                           absolute names, no '..'; the name ends in .png)
//   expect standby          fail unless standby was requested since the last expect
//   expect no standby       fail if it was
//   expect standby for 5m   fail unless standby was requested in the last 5 minutes
//   expect no standby for 5m   fail if it was
//   expect standby at 30:00 fail unless the first request since the last expect
//                           came on the pass on which the module's count of
//                           seconds since the last press reached 1800 (by its
//                           rule, from the clock readings it was given); the
//                           time is M:SS, H:MM:SS or a duration (30m, 1h 30m),
//                           in whole seconds and above zero
//   fault ...               switches a fault of the system services on or off
//                           from now on (the list: scenarioHelp); faults given
//                           before anything runs hold from module_start on
//
// Buttons: select start up right down left l r triangle circle cross square.
// Numbers are decimal digits only; durations and times are at most
// kMaxDurationMicros. White space may stand between a number and its unit and
// between a duration's parts, not inside a number or a unit. A byte-order
// mark at the start of the text is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "buttons.h"
#include "fault_injection.h"
#include "game_stand_in.h"

namespace sim {

class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Ten thousand hours is more than any scenario needs; a pass lasts at least a
// millisecond, so the bound on pass counts is the passes of that time.
inline constexpr std::uint64_t kMaxDurationMicros = 36'000'000'000'000ull;
inline constexpr std::uint64_t kMaxPasses = kMaxDurationMicros / 1000;

struct ScenarioStep {
    enum class Kind {
        Press,
        Hold,
        Release,
        WaitPasses,
        WaitTime,
        Suspend,
        SuspendOnStandby,
        ContinueOnStandby,
        SleepOnStandby,
        Wake,
        Game,
        Screenshot,
        ExpectStandby,
        ExpectNoStandby,
        ExpectStandbyAt,
        Fault,
    };
    Kind kind;
    std::uint32_t buttons = 0;  // Press, Hold, Release (0: release all)
    std::uint64_t count = 0;    // WaitPasses
    std::uint64_t micros = 0;   // WaitTime, Suspend, SuspendOnStandby, ExpectStandbyAt;
                                // ExpectStandby and ExpectNoStandby: the window (0: since the last expect)
    std::string path;           // Screenshot
    FaultChange fault;          // Fault
    GameKind game = GameKind::None;  // Game
    std::string origin;         // the file ("scenarios/default.txt") or "-c", printable
    int line = 0;
    std::string text;           // the command as written

    // "scenarios/default.txt:11", as errors name a step.
    std::string where() const { return origin + ":" + std::to_string(line); }
};

// Parses a scenario; `origin` names it in errors ("scenarios/default.txt").
// Throws ScenarioError, whose message is one printable line.
std::vector<ScenarioStep> parseScenario(const std::string &text, const std::string &origin);

// "30m", "1h30m", "2s", "1500ms", "250us", "30m 1s", "59 minutes", "1 hour",
// "1h 30m", "90 seconds"; nullopt when malformed or longer than
// kMaxDurationMicros.
std::optional<std::uint64_t> parseDuration(const std::string &text);

// The scenario commands, for `run --help`.
const char *scenarioHelp();

}  // namespace sim
