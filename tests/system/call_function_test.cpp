// Machine::callFunction: a module function called by address between passes
// returns its result and its cost, and leaves the thread and the clock as
// they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "simulation.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

// Calls limiterNextSetting inside the simulated machine between passes and checks the result, the
// cost and what the call leaves behind. The first test drives a second machine through the same
// passes without the calls and compares the two. The others make calls fail and check that the
// machine still runs, and that a machine not yet started refuses a call.
TEST(CallFunction, ReturnsTheResultAndLeavesThePassesAsTheyWere) {
    Simulation called, untouched;
    for (auto *s : {&called, &untouched}) {
        s->machine.start();
        s->press();
    }
    const std::uint32_t next = called.symbol("limiterNextSetting");
    const std::uint64_t clockBefore = called.machine.clock().elapsedMicros();
    struct Step {
        std::uint32_t setting, next;
    };
    // The steps cover leaving 0, two steps inside the cycle, the wrap from 120 back to 0, and 7,
    // which is no setting of the cycle and leads to 30 as 0 does.
    for (const Step step : {Step{0, 30}, Step{30, 40}, Step{105, 120}, Step{120, 0}, Step{7, 30}}) {
        const auto result = called.machine.callFunction(next, {step.setting, 0, 0, 0}, 10000);
        EXPECT_EQ(result.result, step.next) << "after " << step.setting;
        // The next test relies on this: a budget of 2 instructions is too small for the call with
        // 30.
        EXPECT_GT(result.instructions, 2u);
    }
    EXPECT_EQ(called.machine.clock().elapsedMicros(), clockBefore);
    // The thread goes on exactly as on a machine nobody called into.
    for (int pass = 0; pass < 500; ++pass) {
        called.machine.runPass();
        untouched.machine.runPass();
        ASSERT_EQ(called.machine.lastPassInstructions(), untouched.machine.lastPassInstructions()) << "pass " << pass;
    }
    EXPECT_EQ(called.machine.clock().elapsedMicros(), untouched.machine.clock().elapsedMicros());
}

TEST(CallFunction, FaultsAndBudgetsStopTheCallNotTheMachine) {
    Simulation s;
    s.machine.start();
    s.passes(2);
    const std::uint32_t next = s.symbol("limiterNextSetting");
    try {
        s.machine.callFunction(next, {30, 0, 0, 0}, 2);
        ADD_FAILURE() << "the budget of 2 instructions was not enforced";
    } catch (const sim::SimFault &fault) {
        EXPECT_THAT(fault.what(), HasSubstr("the called function did not return within 2 instructions"));
    }
    try {
        s.machine.callFunction(0x10, {}, 1000);
        ADD_FAILURE() << "a call of an unmapped address ran";
    } catch (const sim::SimFault &fault) {
        EXPECT_THAT(fault.what(), HasSubstr("instruction fetch from unmapped address 0x00000010"));
    }
    s.passes(10);
    // 2 passes before the failed calls and 10 after; the calls themselves count as none.
    EXPECT_EQ(s.machine.passes(), 12u);
    // A later call still works after both faults.
    EXPECT_EQ(s.machine.callFunction(next, {60, 0, 0, 0}, 10000).result, 75u);
}

TEST(CallFunction, NeedsAStartedMachine) {
    Simulation s;
    EXPECT_THROW(s.machine.callFunction(s.machine.base(), {}, 1000), sim::SimFault);
}

}  // namespace
}  // namespace systemtest
