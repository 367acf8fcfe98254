#include "announce.h"

#include "textscreen/textscreen.h"

namespace {

constexpr int32_t WINDOW_PASSES = 400;
constexpr int32_t LABEL_COLUMN = 1;
constexpr int32_t LABEL_ROW = 1;
constexpr Colour32 LABEL_COLOUR = 0xFF0000EE;  // opaque red
constexpr Colour32 LABEL_BACKGROUND = 0x00000000;

// Passes counted since the display window opened.
int32_t windowPasses;

}  // namespace

bool limiterAnnounceWindowOpen;

void limiterAnnounceInit() {
    textScreenInit();
    limiterAnnounceWindowOpen = false;
    windowPasses = 0;
}

void limiterAnnounceShow(LimitSetting setting) {
    limiterAnnounceWindowOpen = true;
    if (++windowPasses >= WINDOW_PASSES) {
        limiterAnnounceWindowOpen = false;
        windowPasses = 0;
    }

    // The label is redrawn on every pass of the window, the closing one included.
    textScreenSetCursor(LABEL_COLUMN, LABEL_ROW);
    textScreenSetTextColour(LABEL_COLOUR);
    textScreenSetBackColour(LABEL_BACKGROUND);
    textScreenPrintf(limiterLabel(setting));
}
