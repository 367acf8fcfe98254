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

const LimitEntry *const LIMIT_TABLE_END = limitTable + LIMIT_COUNT;

// The setting's row; the first for a value not in the table.
const LimitEntry *entryOf(LimitSetting setting) {
    for (const LimitEntry *entry = limitTable; entry != LIMIT_TABLE_END; ++entry)
        if (entry->minutes == setting) return entry;
    return limitTable;
}

}  // namespace

LimitSetting limiterNextSetting(LimitSetting setting) {
    const LimitEntry *next = entryOf(setting) + 1;
    return (next == LIMIT_TABLE_END ? limitTable : next)->minutes;
}

const char *limiterLabel(LimitSetting setting) { return entryOf(setting)->label; }

namespace {

// One pass, over the loop's state given piece by piece: runLimiter keeps the
// pieces that no system call writes in registers, where a pass costs least.
__attribute__((always_inline)) inline void runPass(LimitSetting &setting, int32_t &elapsedSeconds,
                                                   Tick &lastCountedTick, bool &buttonBefore,
                                                   ControllerRecord &sample, Tick &currentTick) {
    sceCtrlPeekBufferPositive(&sample, 1);
    sceRtcGetCurrentTick(&currentTick);

    // At most one second a pass, measured from the reading that counted the
    // last one; modulo 2^64, so a clock going backwards counts one too.
    if (currentTick - lastCountedTick > MICROSECONDS_PER_SECOND) {
        ++elapsedSeconds;
        lastCountedTick = currentTick;
    }

    // A press needs a sample with no button at all down before it.
    bool pressed = (sample.buttons & BUTTON_SELECT) != 0 && !buttonBefore;
    if (pressed) {
        setting = limiterNextSetting(setting);
        elapsedSeconds = 0;
    }

    limiterAnnounceStep(pressed, setting);

    if (setting != 0 && elapsedSeconds >= limiterThresholdSeconds(setting)) scePowerRequestStandby();

    buttonBefore = sample.buttons != 0;
    sceKernelDelayThread(PASS_DELAY_MICROSECONDS);
}

}  // namespace

void limiterPass(LimiterState &state) {
    runPass(state.setting, state.elapsedSeconds, state.lastCountedTick, state.buttonBefore, state.sample,
            state.currentTick);
}

void runLimiter(int, const char *const *) {
    limiterAnnounceInit();
    LimitSetting setting = 0;
    int32_t elapsedSeconds = 0;
    Tick lastCountedTick = 0;
    bool buttonBefore = false;
    ControllerRecord sample{};
    Tick currentTick = 0;
    for (;;) runPass(setting, elapsedSeconds, lastCountedTick, buttonBefore, sample, currentTick);
}
