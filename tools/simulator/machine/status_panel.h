// What the window and the recordings show: the handheld's screen as the
// display shows it (dark while the handheld sleeps), with a status panel
// below it, outside the screen: the simulated time, the speed, the time since
// the last SELECT press, the limit and the time left before standby as the
// module counts it, whether it asks for standby or the handheld sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Where the seconds the module has counted since the last press come from.
enum class CountSource {
    Model,   // the simulator's own model of the count, from the clock readings it gave
    Module,  // the module's own count, read from guest memory (the linked ELF tells where)
};

struct Status {
    std::uint64_t micros = 0;                 // simulated time since loading
    std::string speed;                        // "60x", "paused", "frame 1m"
    std::optional<std::uint64_t> sincePress;  // none before the first press
    int limitMinutes = 0;
    std::int64_t countedSeconds = 0;          // seconds counted since the last press
    CountSource countSource = CountSource::Model;
    bool standbyNow = false;  // the last pass asked for standby
    std::uint64_t standbyRequests = 0;
    bool asleep = false;
    std::string wakeKey;        // the key that wakes the handheld, for the ASLEEP mark
    std::string ignoredSelect;  // "SELECT with L held: no press", while it is news
    std::string note;           // the third row
    std::string stopReason;     // why the run stopped, when it did: in place of the second and third rows
};

// How long a SELECT that was no press stays in the status, in simulated time.
inline constexpr std::uint64_t kIgnoredSelectShownMicros = 3'000'000;

// The machine's state as the panel shows it; speed, wake key, note and stop
// reason are the caller's. The count is the module's own where the machine
// knows where it keeps it (readModuleCount), else the simulator's model.
Status readStatus(const Machine &machine);

// "SELECT with L held: no press", for the last SELECT that was no press when
// it came after the last press.
std::string ignoredSelectNote(const Services &services);

// "27:57 left", "0:00 left", "1,234 s counted" (Disabled).
std::string timeLeftText(int limitMinutes, std::int64_t countedSeconds);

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
// buffer, while the one it gave cannot be shown, and while the handheld sleeps.
Screen shownScreen(const Machine &machine);

// shownScreen for a front end that shows the screen again and again: the
// screen is decoded anew only when display memory may have been written or
// the display's settings or its sleep changed since the last call (always while the frame
// buffer lies in user memory, whose writes are not watched).
class ScreenWatch {
  public:
    const Screen &shown(const Machine &machine);

  private:
    bool decoded_ = false, watchable_ = false, asleep_ = false;
    DisplayRecord display_;
    std::uint64_t generation_ = 0;
    Screen screen_;
};

// The screen with the panel below it: kFrameWidth x kFrameHeight.
Screen composeFrame(const Screen &screen, const Status &status);

// Lines of text in a dark box in the middle of the screen part of a frame
// (the help, PAUSED), in the panel's font.
inline constexpr Rgb kOverlayBack = {0x10, 0x10, 0x18};
inline constexpr Rgb kOverlayText = {0xFF, 0xFF, 0xFF};
void drawOverlay(Screen &frame, const std::vector<std::string> &lines);

}  // namespace sim
