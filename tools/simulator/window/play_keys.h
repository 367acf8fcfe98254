// The keyboard of `playlimit-sim play`: which SDL key is which key of the
// play session (a button of the handheld, or a key that steers the
// simulation).
#pragma once

#include <SDL_keycode.h>

#include <optional>
#include <string>
#include <vector>

#include "keys.h"

namespace sim {

std::optional<Key> sessionKey(SDL_Keycode key);

// The key list for --help.
inline constexpr const char kKeyHelp[] =
    "Keys: space SELECT, Enter START, arrows the direction pad, Q/W L/R,\n"
    "I/L/K/J triangle/circle/cross/square; Backspace the power switch (wakes the\n"
    "sleeping handheld; hold space with it to press SELECT as it wakes);\n"
    "1/2/3/4 speed 1x/60x/600x/as fast as it runs; P pause (keys pressed while\n"
    "paused are applied on resume); H or F1 help; Escape or closing the window ends the run.";

// The help the window shows over the screen: every key, a line each.
const std::vector<std::string> &windowHelp();

}  // namespace sim
