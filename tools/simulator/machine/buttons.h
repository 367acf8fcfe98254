// The handheld's buttons as the controller reports them, by the names the
// scenarios, the event log and the play session use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct ButtonName {
    const char *name;
    std::uint32_t mask;
};
extern const ButtonName kButtons[12];

// "select+start" as a mask (names in any case); nullopt, naming the unknown
// name in `unknown`, when a name is no button's.
std::optional<std::uint32_t> parseButtons(const std::string &text, std::string *unknown = nullptr);
// "select+start"; bits no button has as "bit4"; "none" for 0.
std::string buttonNames(std::uint32_t mask);

}  // namespace sim
