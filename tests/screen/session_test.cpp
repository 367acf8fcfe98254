// Whole sessions as a user would have them: stepping to a limit with SELECT,
// seeing it on screen, and standby coming when the limit is used up. Every
// pass here lasts just over a second, so each one counts a second and two
// hours take 7200 passes instead of 7.2 million.
#include <gtest/gtest.h>

#include "screen_session.h"

namespace screentest {
namespace {

constexpr int kWindow = 400;

TEST(Session, TwoHoursChosenStandbyComesOnThePassThatCountsSecond7200) {
    Session s(secondPerPass());
    s.pass();  // the first pass counts a second from the clock's start already
    for (int i = 0; i < 7; ++i) s.press();
    s.pass(0x1);  // the eighth press: 2 Hours, the count back to 0
    const std::uint64_t pressPass = s.machine.passes();
    const std::uint64_t pressMicros = s.machine.clock().elapsedMicros();
    ASSERT_EQ(s.standbyRequests(), 0u);

    // Each later pass counts one second: the pass pressPass + n makes it n.
    for (int n = 1; n < 7200; ++n) {
        s.pass();
        ASSERT_EQ(s.standbyRequests(), 0u) << "a request after " << n << " seconds";
    }
    s.pass();
    EXPECT_EQ(s.standbyRequests(), 1u) << "on the pass whose count reaches 7200";
    EXPECT_EQ(s.machine.services().expectedSeconds(), 7200) << "the simulator counts 7200 seconds by the clock too";
    EXPECT_EQ(s.machine.passes(), pressPass + 7200);
    EXPECT_GE(s.machine.clock().elapsedMicros() - pressMicros, 7200ull * 1'000'000) << "2:00:00 after the press";
    s.passes(3);
    EXPECT_EQ(s.standbyRequests(), 4u) << "and on every pass after, while no press comes";

    Picture expected;
    for (int i = 0; i < 8; ++i) expected.print(kLabelCycle[i]);
    EXPECT_EQ(describeDifferences(s.surface(), expected), "") << "\"2 Hours\" remains on screen";
}

TEST(Session, DisabledAfterNinePressesNeverAsksForStandby) {
    Session s(secondPerPass());
    for (int i = 0; i < 9; ++i) s.press();
    s.passes(8000);  // well past the longest limit
    EXPECT_EQ(s.standbyRequests(), 0u);
    Picture disabled;
    for (const auto label : kLabelCycle) disabled.print(label);
    EXPECT_EQ(describeDifferences(s.surface(), disabled), "") << "\"Disabled\" on screen";
}

// The same session on a module loaded at two places: the same pixels, pass
// for pass.
TEST(Session, ScreenIsTheSameWhereverTheModuleIsLoaded) {
    sim::MachineOptions low, high;
    low.loadAddress = 0x08804000;
    high.loadAddress = 0x08A40010;
    Session a(low), b(high);
    auto both = [&](auto step) {
        step(a);
        step(b);
    };

    both([](Session &s) { s.pass(); });
    EXPECT_EQ(a.displayMemory(), b.displayMemory()) << "after the set-up";
    for (int press = 0; press < 4; ++press) {
        both([](Session &s) { s.pass(0x1); });
        EXPECT_EQ(a.displayMemory(), b.displayMemory()) << "on the pass of press " << press + 1;
        both([](Session &s) { s.passes(kWindow); });
        EXPECT_EQ(a.displayMemory(), b.displayMemory()) << "after the window of press " << press + 1;
    }
    Picture expected;
    for (int i = 0; i < 4; ++i) expected.print(kLabelCycle[i]);
    EXPECT_EQ(describeDifferences(a.surface(), expected), "");
    EXPECT_EQ(a.machine.services().display().frameBuffer, b.machine.services().display().frameBuffer);
}

}  // namespace
}  // namespace screentest
