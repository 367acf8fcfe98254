// Shows the chosen limit on screen after each press.
#pragma once

#include "limiter.h"

// Once, before the loop's first sample.
void limiterAnnounceInit();

// Whether the label is being shown: the announcement's own state, declared
// here only for the step's test below.
extern bool limiterAnnounceWindowOpen;

// The step for a pass on which the window is open or opens.
void limiterAnnounceShow(LimitSetting setting);

// On every pass, after the press handling and before the standby test.
// Inline: most passes have nothing to show, and then cost only this test.
inline void limiterAnnounceStep(bool pressed, LimitSetting setting) {
    // A press inside an open window changes the label, not the window's length.
    if (pressed || limiterAnnounceWindowOpen) limiterAnnounceShow(setting);
}
