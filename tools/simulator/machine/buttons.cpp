/*
 * Translates between button masks and "+"-joined names, both ways through one table.
 */
#include "buttons.h"

#include <cctype>

namespace sim {

// Names must be lower case, as parseButtons() lowers its input, and each mask a single bit, as
// buttonNames() compares bit by bit.
const ButtonName kButtons[12] = {
    {"select", 0x000001}, {"start", 0x000008},    {"up", 0x000010},     {"right", 0x000020},
    {"down", 0x000040},   {"left", 0x000080},     {"l", 0x000100},      {"r", 0x000200},
    {"triangle", 0x001000}, {"circle", 0x002000}, {"cross", 0x004000},  {"square", 0x008000},
};

namespace {

std::string lower(std::string text) {
    for (auto &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<std::uint32_t> parseButtons(const std::string &text, std::string *unknown) {
    std::uint32_t mask = 0;
    std::size_t at = 0;
    const std::string names = lower(text);
    // The <= lets an empty name through to fail: "" and "select+" are both rejected.
    // "Select+Start" gives 0x1, then 0x9.
    while (at <= names.size()) {
        std::size_t plus = names.find('+', at);
        const std::string name = names.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        bool found = false;
        for (const auto &button : kButtons)
            if (name == button.name) {
                mask |= button.mask;
                found = true;
            }
        if (!found) {
            if (unknown) *unknown = name;
            return std::nullopt;
        }
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    return mask;
}

std::string buttonNames(std::uint32_t mask) {
    std::string text;
    for (const auto &button : kButtons)
        if (mask & button.mask) text += (text.empty() ? "" : "+") + std::string(button.name);
    // Adds the set bits missing from the table, so 0x0B reads "select+start+bit1". The loop ends
    // when the shift pushes bit 31 out, leaving 0.
    for (std::uint32_t bit = 1; bit; bit <<= 1) {
        bool known = false;
        for (const auto &button : kButtons) known |= (button.mask == bit);
        if ((mask & bit) && !known) text += (text.empty() ? "" : "+") + std::string("bit") + std::to_string(__builtin_ctz(bit));
    }
    return text.empty() ? "none" : text;
}

}  // namespace sim
