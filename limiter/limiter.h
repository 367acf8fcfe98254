// The play-time limiter: the module's main loop. About once a millisecond
// it samples the controller and the clock, counts elapsed seconds, steps
// the limit on a SELECT press and asks for standby once the seconds counted
// since the last press reach the limit.
#pragma once

#include <stdint.h>

#include "system_types.h"

// The chosen limit in whole minutes; 0 is Disabled.
typedef int32_t LimitSetting;

// The longest label, "1 Hour 45 Minutes", and its NUL. Held in the entry
// itself: a pointer would need a relocation each.
constexpr int LIMIT_LABEL_BYTES = 18;

struct LimitEntry {
    LimitSetting minutes;
    char label[LIMIT_LABEL_BYTES];
};

constexpr int LIMIT_COUNT = 9;
extern const LimitEntry limitTable[LIMIT_COUNT];

constexpr Tick MICROSECONDS_PER_SECOND = 1'000'000;
constexpr SceUInt PASS_DELAY_MICROSECONDS = 1000;

// The setting a press leads to: the next row of the table, then the first again.
LimitSetting limiterNextSetting(LimitSetting setting);

// The setting's label; the first row's for a value not in the table.
const char *limiterLabel(LimitSetting setting);

// Seconds after which standby is requested; not used for Disabled.
constexpr int32_t limiterThresholdSeconds(LimitSetting setting) { return setting * 60; }

// The loop's state as limiterPass takes it; runLimiter keeps the same
// pieces as separate locals, so that they can live in registers.
struct LimiterState {
    LimitSetting setting;
    int32_t elapsedSeconds;
    Tick lastCountedTick;
    bool buttonBefore;  // any button was down in the previous pass's sample
    ControllerRecord sample;
    Tick currentTick;
};

// One pass of the loop: sample, count a second, handle a press, announce,
// enforce, remember, wait.
void limiterPass(LimiterState &state);

[[noreturn]] void runLimiter(int count, const char *const *vector);
