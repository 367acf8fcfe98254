#include "announce.h"

#include "textscreen/textscreen.h"

namespace {

constexpr int32_t WINDOW_PASSES = 400;
constexpr int32_t LABEL_COLUMN = 1;
constexpr int32_t LABEL_ROW = 1;
constexpr Colour32 LABEL_COLOUR = 0xFF0000EE;  // opaque red
constexpr Colour32 LABEL_BACKGROUND = 0x00000000;

// The display window: open while the label is being shown.
bool windowOpen;
int32_t windowPasses;

}  // namespace

void limiterAnnounceInit() {
    textScreenInit();
    windowOpen = false;
    windowPasses = 0;
}

void limiterAnnounceStep(bool pressed, LimitSetting setting) {
    // A press inside an open window changes the label, not the window's length.
    if (pressed && !windowOpen) windowOpen = true;
    if (!windowOpen) return;

    if (++windowPasses >= WINDOW_PASSES) {
        windowOpen = false;
        windowPasses = 0;
    }

    // The label is redrawn on every pass of the window, the closing one included.
    textScreenSetCursor(LABEL_COLUMN, LABEL_ROW);
    textScreenSetTextColour(LABEL_COLOUR);
    textScreenSetBackColour(LABEL_BACKGROUND);
    textScreenPrintf(limiterLabel(setting));
}
