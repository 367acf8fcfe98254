// What the window and the recordings show: the handheld's screen as the
// display shows it, with a status panel below it, outside the screen: the
// simulated time, the speed, the time since the last SELECT press, the limit
// the module should be counting towards and whether it asks for standby.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "machine.h"
#include "screenshot.h"

namespace sim {

inline constexpr int kPanelRows = 3;
inline constexpr int kPanelRowPitch = 10;
inline constexpr int kPanelHeight = 4 + kPanelRows * kPanelRowPitch;
inline constexpr int kFrameWidth = kScreenWidth;
inline constexpr int kFrameHeight = kScreenHeight + kPanelHeight;
// Text cells as wide as the module's console uses.
inline constexpr int kPanelCellWidth = 7;
inline constexpr int kPanelColumns = kFrameWidth / kPanelCellWidth;

inline constexpr Rgb kPanelBackground = {0x30, 0x30, 0x38};
inline constexpr Rgb kPanelText = {0xE0, 0xE0, 0xE0};
inline constexpr Rgb kStandbyMarkText = {0xFF, 0xFF, 0xFF};
inline constexpr Rgb kStandbyMarkBack = {0xC0, 0x00, 0x00};
inline constexpr Rgb kFaultText = {0xFF, 0x60, 0x60};

struct Status {
    std::uint64_t micros = 0;                 // simulated time since loading
    std::string speed;                        // "60x", "paused", "frame 1m"
    std::optional<std::uint64_t> sincePress;  // none before the first press
    int limitMinutes = 0;
    bool standbyNow = false;  // the last pass asked for standby
    std::uint64_t standbyRequests = 0;
    std::string note;        // the third row
    std::string stopReason;  // why the run stopped, when it did: in place of the second and third rows
};

// The machine's state as the panel shows it; speed, note and stop reason are
// the caller's.
Status readStatus(const Machine &machine);

// The limit's label: "Disabled", "30 Minutes", ...
std::string limitLabel(int minutes);

// The panel's rows as text, each at most kPanelColumns characters.
struct PanelRow {
    std::string text;
    std::size_t markStart = 0, markLength = 0;  // the standby mark's characters
    bool stopped = false;                       // drawn in the colour of a fault
};
std::array<PanelRow, kPanelRows> panelRows(const Status &status);

// What the display shows now: black before the module gives it a frame
// buffer, or while the one it gave cannot be shown.
Screen shownScreen(const Machine &machine);

// The screen with the panel below it: kFrameWidth x kFrameHeight.
Screen composeFrame(const Screen &screen, const Status &status);

}  // namespace sim
