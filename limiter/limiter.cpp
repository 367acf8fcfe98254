#include "limiter.h"

#include "announce.h"
#include "system_imports.h"

const LimitEntry limitTable[LIMIT_COUNT] = {
    {0, "Disabled"},
    {30, "30 Minutes"},
    {40, "40 Minutes"},
    {50, "50 Minutes"},
    {60, "1 Hour"},
    {75, "1 Hour 15 Minutes"},
    {90, "1 Hour 30 Minutes"},
    {105, "1 Hour 45 Minutes"},
    {120, "2 Hours"},
};

namespace {

int rowOf(LimitSetting setting) {
    for (int row = 0; row < LIMIT_COUNT; ++row)
        if (limitTable[row].minutes == setting) return row;
    return 0;
}

}  // namespace

LimitSetting limiterNextSetting(LimitSetting setting) {
    return limitTable[(rowOf(setting) + 1) % LIMIT_COUNT].minutes;
}

const char *limiterLabel(LimitSetting setting) { return limitTable[rowOf(setting)].label; }

void limiterPass(LimiterState &state) {
    sceCtrlPeekBufferPositive(&state.sample, 1);
    sceRtcGetCurrentTick(&state.currentTick);

    // At most one second a pass, measured from the reading that counted the
    // last one; modulo 2^64, so a clock going backwards counts one too.
    if (state.currentTick - state.lastCountedTick > MICROSECONDS_PER_SECOND) {
        ++state.elapsedSeconds;
        state.lastCountedTick = state.currentTick;
    }

    // A press needs a sample with no button at all down before it.
    bool pressed = (state.sample.buttons & BUTTON_SELECT) != 0 && !state.buttonBefore;
    if (pressed) {
        state.setting = limiterNextSetting(state.setting);
        state.elapsedSeconds = 0;
    }

    limiterAnnounceStep(pressed, state.setting);

    if (state.setting != 0 && state.elapsedSeconds >= limiterThresholdSeconds(state.setting))
        scePowerRequestStandby();

    state.buttonBefore = state.sample.buttons != 0;
    sceKernelDelayThread(PASS_DELAY_MICROSECONDS);
}

void runLimiter(int, const char *const *) {
    limiterAnnounceInit();
    LimiterState state{};
    for (;;) limiterPass(state);
}
