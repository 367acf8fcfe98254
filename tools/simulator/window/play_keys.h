// The keyboard of `playlimit-sim play`: which key holds which button of the
// handheld, and which keys steer the simulation.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>

namespace sim {

struct PlaySpeed {
    const char *name;
    std::uint64_t factor;  // simulated microseconds a wall-clock microsecond; 0: as fast as the simulator runs
};
inline constexpr PlaySpeed kPlaySpeeds[4] = {{"1x", 1}, {"60x", 60}, {"600x", 600}, {"max", 0}};

struct KeyAction {
    enum class Kind { None, Button, Speed, Pause, Quit };
    Kind kind = Kind::None;
    std::uint32_t button = 0;  // Button: the controller bit
    int speed = 0;             // Speed: index into kPlaySpeeds
};

KeyAction keyAction(SDL_Keycode key);

// The key list for --help and the window.
inline constexpr const char kKeyHelp[] =
    "Keys: space SELECT, Enter START, arrows the direction pad, Q/W L/R,\n"
    "I/L/K/J triangle/circle/cross/square; 1/2/3/4 speed 1x/60x/600x/as fast as it runs;\n"
    "P pause; Escape or closing the window ends the run.";

}  // namespace sim
