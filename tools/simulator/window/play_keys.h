// The keyboard of `playlimit-sim play`: which SDL key is which key of the
// play session (a button of the handheld, or a key that steers the
// simulation).
#pragma once

#include <SDL_keycode.h>

#include <optional>

#include "keys.h"

namespace sim {

std::optional<Key> sessionKey(SDL_Keycode key);

// The key list for --help and the window.
inline constexpr const char kKeyHelp[] =
    "Keys: space SELECT, Enter START, arrows the direction pad, Q/W L/R,\n"
    "I/L/K/J triangle/circle/cross/square; 1/2/3/4 speed 1x/60x/600x/as fast as it runs;\n"
    "P pause; Escape or closing the window ends the run.";

}  // namespace sim
