// Shows the chosen limit on screen after each press.
#pragma once

#include "limiter.h"

// Once, before the loop's first sample.
void limiterAnnounceInit();

// On every pass, after the press handling and before the standby test.
void limiterAnnounceStep(bool pressed, LimitSetting setting);
