// The limiter's pass logic against the cases that decide its behaviour.
#include <gtest/gtest.h>

#include <vector>

#include "host_system.h"
#include "limiter/limiter.h"

namespace {

// Measured from a zeroed state's last counted tick of 0, this is 5,000 seconds, so a first pass at
// START counts a second.
constexpr Tick START = 5'000'000'000ull;  // a clock reading well above one second
constexpr uint32_t NONE = 0, SELECT = 0x1, START_BUTTON = 0x8;

struct Sample {
    uint32_t buttons;
    Tick tick;
};

struct Outcome {
    LimitSetting setting;
    int32_t elapsed;
    bool standby;
};

class LimiterPass : public ::testing::Test {
protected:
    void SetUp() override { hostSystemReset(); }

    // The host's request counter runs on through a test, so standby is read from its change across
    // this one pass. Buttons and clock are set first because limiterPass reads both from the host.
    Outcome pass(uint32_t buttons, Tick tick) {
        hostSystem().buttons = buttons;
        hostSystem().tick = tick;
        int before = hostSystem().standbyRequests;
        limiterPass(state);
        return {state.setting, state.elapsedSeconds, hostSystem().standbyRequests != before};
    }

    // The samples share one state, so each outcome depends on those before it.
    std::vector<Outcome> passes(const std::vector<Sample> &samples) {
        std::vector<Outcome> outcomes;
        for (const Sample &sample : samples) outcomes.push_back(pass(sample.buttons, sample.tick));
        return outcomes;
    }

    // Fresh for each test, but not for each row of a table: the loops below clear it themselves.
    LimiterState state{};
};

TEST_F(LimiterPass, MakesItsCallsInOrderAndSleepsOneMillisecond) {
    // Already at the limit of 30 * 60 = 1800 seconds, so that the standby request appears among
    // the calls.
    state.setting = 30;
    state.elapsedSeconds = 1800;
    pass(NONE, START);
    std::vector<std::string> names;
    for (const HostCall &call : hostSystem().calls) names.push_back(call.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sceCtrlPeekBufferPositive", "sceRtcGetCurrentTick",
                                                "scePowerRequestStandby", "sceKernelDelayThread"}));
    EXPECT_EQ(hostSystem().calls[0].numbers[1], 1u);  // one record
    EXPECT_EQ(hostSystem().calls[3].numbers[0], 1000u);
}

struct ClockCase {
    const char *name;
    Tick lastCounted;
    Tick now;
    bool counts;
};

// The difference must exceed 1,000,000, not just reach it. A clock set back by 5 gives an unsigned
// difference of 2^64 - 5, which counts. In the "far apart" row the true difference is 2^32 + 150;
// its low word alone is 150 and would miss the second.
TEST_F(LimiterPass, CountsAtMostOneSecondAPassBy64BitDifference) {
    const ClockCase cases[] = {
        {"first pass, from zero", 0, START, true},
        {"exactly one second", START, START + 1'000'000, false},
        {"one microsecond more", START, START + 1'000'001, true},
        {"ten minutes at once", START, START + 600'000'000, true},
        {"clock went backwards", START, START - 5, true},
        {"low word wrapped, far apart", 0x1'0000'0000ull - 100, 0x2'0000'0000ull + 50, true},
        {"low word wrapped, close", 0x1'0000'0000ull - 100, 0x1'0000'0000ull + 50, false},
    };
    for (const ClockCase &c : cases) {
        SCOPED_TRACE(c.name);
        state = {};
        state.lastCountedTick = c.lastCounted;
        Outcome outcome = pass(NONE, c.now);
        EXPECT_EQ(outcome.elapsed, c.counts ? 1 : 0);
        // The last counted tick jumps to the current reading when a second counts and otherwise
        // stays put, so short passes add up.
        EXPECT_EQ(state.lastCountedTick, c.counts ? c.now : c.lastCounted);
    }
}

// The third pass is 999,999 after the reading that counted second two, the fourth 1,000,001. The
// stall's other 599 seconds are dropped, not paid out over later passes.
TEST_F(LimiterPass, NextSecondIsMeasuredFromTheReadingThatCountedTheLast) {
    auto outcomes = passes({{NONE, START},
                            {NONE, START + 600'000'000},          // a long stall: one second
                            {NONE, START + 600'000'000 + 999'999},  // not yet
                            {NONE, START + 601'000'001}});        // now
    EXPECT_EQ(outcomes[1].elapsed, 2);
    EXPECT_EQ(outcomes[2].elapsed, 2);
    EXPECT_EQ(outcomes[3].elapsed, 3);
}

struct ButtonCase {
    const char *name;
    std::vector<uint32_t> buttons;
    std::vector<LimitSetting> settings;  // after each pass
};

// A press needs SELECT down now and no button at all in the sample before. A zeroed state counts
// as such a sample, so the very first can be a press. Letting go of START while SELECT stays down
// is none, as the earlier sample was not empty. 0xFFFFFFFE is every bit except SELECT.
TEST_F(LimiterPass, SeesAPressOnlyAfterASampleWithNoButtonDown) {
    const ButtonCase cases[] = {
        {"SELECT in the very first sample", {SELECT}, {30}},
        {"SELECT held is one press", {SELECT, SELECT, SELECT, SELECT}, {30, 30, 30, 30}},
        {"released and pressed again", {SELECT, NONE, SELECT}, {30, 30, 40}},
        {"SELECT while START is held, then START released",
         {START_BUTTON, START_BUTTON | SELECT, SELECT, SELECT, NONE, SELECT},
         {0, 0, 0, 0, 0, 30}},
        {"SELECT with START in the same sample", {NONE, START_BUTTON | SELECT}, {0, 30}},
        {"other buttons alone never step", {START_BUTTON, NONE, 0x10, NONE, 0xFFFFFFFE}, {0, 0, 0, 0, 0}},
    };
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.name);
        state = {};
        std::vector<LimitSetting> settings;
        for (uint32_t buttons : c.buttons) settings.push_back(pass(buttons, START).setting);
        EXPECT_EQ(settings, c.settings);
    }
}

TEST_F(LimiterPass, PressesCycleThroughTheTableAndResetTheCount) {
    // Eight presses reach 120, the ninth wraps to Disabled and the tenth starts again at 30.
    const LimitSetting expected[] = {30, 40, 50, 60, 75, 90, 105, 120, 0, 30};
    Tick now = START;
    for (LimitSetting setting : expected) {
        // This pass also releases SELECT; without it the next sample would be a held button and no
        // press.
        pass(NONE, now += 2'000'000);  // counts a second
        ASSERT_GT(state.elapsedSeconds, 0);
        Outcome outcome = pass(SELECT, now += 2'000'000);
        EXPECT_EQ(outcome.setting, setting);
        EXPECT_EQ(outcome.elapsed, 0);  // the press to Disabled included
        // The count is back at 0 after a press, so only this tick shows that the same pass had
        // counted a second first.
        EXPECT_EQ(state.lastCountedTick, now) << "the second is counted before the press";
    }
}

TEST_F(LimiterPass, PressLeavesTheLastCountedTickAlone) {
    pass(NONE, START);
    Outcome outcome = pass(SELECT, START + 500'000);
    EXPECT_EQ(outcome.elapsed, 0);
    EXPECT_EQ(state.lastCountedTick, START);
    // The second is measured from START, so it arrives only 500,001 microseconds after the press.
    EXPECT_EQ(pass(NONE, START + 1'000'001).elapsed, 1) << "the first second after a press may be short";
}

TEST_F(LimiterPass, RequestsStandbyFromThePassThatReachesTheThresholdOn) {
    for (const LimitEntry &entry : limitTable) {
        // Disabled has 0 minutes, which would make a threshold of 0; it has a test of its own
        // below.
        if (entry.minutes == 0) continue;
        SCOPED_TRACE(entry.label);
        const int32_t threshold = entry.minutes * 60;
        state = {};
        state.setting = entry.minutes;
        // For 30 minutes the count starts at 1798, and the passes bring it to 1799, 1799, 1800,
        // 1800 and 1801. Standby is requested on each pass from 1800 on, whether or not that pass
        // counted a second.
        state.elapsedSeconds = threshold - 2;
        state.lastCountedTick = START;
        auto outcomes = passes({{NONE, START + 1'000'001},   // reaches threshold - 1
                                {NONE, START + 1'500'000},   // no second counted
                                {NONE, START + 2'000'002},   // reaches the threshold
                                {NONE, START + 2'000'003},   // over the limit, no second counted
                                {NONE, START + 3'000'004}}); // and beyond
        EXPECT_EQ(outcomes[0].elapsed, threshold - 1);
        EXPECT_FALSE(outcomes[0].standby);
        EXPECT_FALSE(outcomes[1].standby);
        EXPECT_EQ(outcomes[2].elapsed, threshold);
        EXPECT_TRUE(outcomes[2].standby);
        EXPECT_TRUE(outcomes[3].standby);
        EXPECT_TRUE(outcomes[4].standby);
    }
}

TEST_F(LimiterPass, APressOverTheLimitStopsTheRequestsAtOnce) {
    state.setting = 30;
    state.elapsedSeconds = 1900;
    state.lastCountedTick = START;
    // All three ticks lie within a second of the last counted one, so the count changes only by
    // the press. The press pass itself requests nothing, which means the limit is checked after
    // the press has cleared the count.
    auto outcomes = passes({{NONE, START + 10}, {SELECT, START + 20}, {NONE, START + 30}});
    EXPECT_TRUE(outcomes[0].standby);
    EXPECT_FALSE(outcomes[1].standby);
    EXPECT_EQ(outcomes[1].setting, 40);
    EXPECT_FALSE(outcomes[2].standby);
}

TEST_F(LimiterPass, AfterResumingTheFirstPassRequestsStandbyAgain) {
    state.setting = 30;
    state.elapsedSeconds = 1800;
    state.lastCountedTick = START;
    EXPECT_TRUE(pass(NONE, START + 1000).standby);
    // The request does not clear the count, so it is still at the limit on waking, and the long
    // gap adds just one second.
    Outcome resumed = pass(NONE, START + 8ull * 3600 * 1'000'000);  // eight hours asleep
    EXPECT_EQ(resumed.elapsed, 1801) << "the pause counts as one second";
    EXPECT_TRUE(resumed.standby);
}

TEST_F(LimiterPass, DisabledNeverRequestsStandby) {
    // Far above the largest threshold of 7,200, yet low enough that the seconds added here stay
    // within int32_t.
    state.elapsedSeconds = 2'000'000'000;
    state.lastCountedTick = START;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(pass(NONE, START + (i + 1) * 2'000'000ull).standby);
    EXPECT_EQ(hostSystem().standbyRequests, 0);
}

TEST(LimitTable, HoldsTheNineLimitsWithTheirLabels) {
    const LimitEntry expected[] = {{0, "Disabled"},
                                   {30, "30 Minutes"},
                                   {40, "40 Minutes"},
                                   {50, "50 Minutes"},
                                   {60, "1 Hour"},
                                   {75, "1 Hour 15 Minutes"},
                                   {90, "1 Hour 30 Minutes"},
                                   {105, "1 Hour 45 Minutes"},
                                   {120, "2 Hours"}};
    for (int row = 0; row < LIMIT_COUNT; ++row) {
        EXPECT_EQ(limitTable[row].minutes, expected[row].minutes);
        EXPECT_STREQ(limitTable[row].label, expected[row].label);
        // Looks the label up by minutes, where the lines above read it by row, so both ways must
        // agree.
        EXPECT_STREQ(limiterLabel(expected[row].minutes), expected[row].label);
    }
}

}  // namespace
