/*
 * Ties the keys to their names and, through those names, to controller bits and play speeds;
 * keyName() and keyNamed() are inverses over one table.
 */
#include "keys.h"

#include <string>

#include "buttons.h"

namespace sim {
namespace {

// Indexed by Key, so the order must follow the enum. The first twelve must also be names
// parseButtons() knows.
constexpr const char *kKeyNames[kKeyCount] = {
    "select", "start", "up", "down", "left", "right", "l", "r", "triangle", "circle", "cross", "square",
    "speed1", "speed2", "speed3", "speed4", "pause", "wake", "help", "quit",
};

}  // namespace

std::uint32_t keyButton(Key key) {
    if (key > Key::Square) return 0;
    return parseButtons(kKeyNames[static_cast<int>(key)]).value_or(0);
}

std::optional<int> keySpeed(Key key) {
    if (key < Key::Speed1 || key > Key::Speed4) return std::nullopt;
    return static_cast<int>(key) - static_cast<int>(Key::Speed1);
}

const char *keyName(Key key) { return kKeyNames[static_cast<int>(key)]; }

std::optional<Key> keyNamed(std::string_view name) {
    for (int i = 0; i < kKeyCount; ++i)
        if (name == kKeyNames[i]) return static_cast<Key>(i);
    return std::nullopt;
}

}  // namespace sim
