// The keys of a play session, named after what they do, not after a
// keyboard: the handheld's twelve buttons and the keys that steer the
// simulation. Each front end maps its own key codes onto them (the SDL
// window in window/play_keys.cpp, the web page in its script).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

enum class Key {
    Select, Start, Up, Down, Left, Right, L, R, Triangle, Circle, Cross, Square,
    Speed1, Speed2, Speed3, Speed4,  // 1x, 60x, 600x, as fast as the simulator runs
    Pause,                           // pauses and resumes
    Wake,                            // the power switch: wakes the sleeping handheld
    Help,                            // shows and hides the help over the screen
    Quit,                            // ends the session
};
inline constexpr int kKeyCount = static_cast<int>(Key::Quit) + 1;

// The controller bit a button key holds; 0 for the other keys.
std::uint32_t keyButton(Key key);
// The speed a Speed key chooses (index into kPlaySpeeds).
std::optional<int> keySpeed(Key key);
// "select", "start", ..., "square" (the scenarios' button names),
// "speed1" ... "speed4", "pause", "wake", "help", "quit".
const char *keyName(Key key);
std::optional<Key> keyNamed(std::string_view name);

struct PlaySpeed {
    const char *name;
    std::uint64_t factor;  // simulated microseconds a wall-clock microsecond; 0: as fast as the simulator runs
};
inline constexpr PlaySpeed kPlaySpeeds[4] = {{"1x", 1}, {"60x", 60}, {"600x", 600}, {"max", 0}};

}  // namespace sim
