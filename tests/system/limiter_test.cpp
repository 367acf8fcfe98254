// The limiter at its boundary: when standby is requested, for every limit,
// for presses while over the limit, after a suspend, and never when Disabled.
// Most cases use a pass of just over a second, so each pass counts one second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "simulation.h"

namespace systemtest {
namespace {

// Runs single passes until `done`, at most `limit` of them.
template <typename Done>
void passUntil(Simulation &s, Done done, std::uint64_t limit) {
    // `done` is tested before each pass, so nothing runs when it already holds. Reaching `limit`
    // returns silently, which is why callers check the outcome themselves afterwards.
    for (std::uint64_t i = 0; i < limit && !done(); ++i) s.machine.runPass();
}

// Scans the whole log, so one call at the end of a case covers its passes from the start. A
// matching line is printed with the failure.
void expectNoUnexplainedRequest(const Simulation &s) {
    for (const auto &line : s.log.lines()) EXPECT_EQ(line.find("NOT over the limit"), std::string::npos) << line;
}

struct LimitCase {
    int presses;
    int minutes;
};

class EveryLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(EveryLimit, FirstRequestOnThePassThatCountsTheThresholdThenOnEveryPass) {
    const auto [presses, minutes] = GetParam();
    // Passes and seconds are interchangeable here because each pass counts one second: 30 minutes
    // is 1800 seconds and so 1800 passes.
    const std::uint64_t threshold = minutes * 60;
    Simulation s(secondPerPass());
    s.machine.start();
    for (int i = 0; i < presses; ++i) s.press();
    ASSERT_EQ(s.services().settingMinutes(), minutes);
    // The count restarts at the last press, so the pass numbers below are measured from that press
    // and not from the start of the machine.
    const std::uint64_t pressPass = s.services().presses().back().pass;

    // Stops one pass short of the threshold. With one press that is pressPass + 1799, with 1799
    // seconds counted; the extra 10 only caps the loop.
    passUntil(s, [&] { return s.machine.passes() == pressPass + threshold - 1; }, threshold + 10);
    EXPECT_EQ(s.services().expectedSeconds(), static_cast<std::int64_t>(threshold - 1));
    EXPECT_EQ(s.services().standbyRequests(), 0u) << "no request one second before the limit";

    // Counting and testing happen within the same pass, so the pass that counts the last second
    // also makes the request.
    s.machine.runPass();
    ASSERT_EQ(s.services().standbyRequests(), 1u) << "the pass whose count reaches " << threshold;
    EXPECT_EQ(s.services().standbyRuns().at(0).firstPass, pressPass + threshold);

    // One request plus five makes six. Requests on consecutive passes extend a single run, so the
    // list of runs stays at one entry while its last pass moves on.
    s.passes(5);
    EXPECT_EQ(s.services().standbyRequests(), 6u) << "one request on every later pass";
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    EXPECT_EQ(s.services().standbyRuns()[0].lastPass, pressPass + threshold + 5);
    expectNoUnexplainedRequest(s);
}

// Limits go up by 10 minutes as far as 60 and by 15 after that. The generated test names are built
// from the minutes, which must stay distinct between the cases.
INSTANTIATE_TEST_SUITE_P(Limits, EveryLimit,
                         ::testing::Values(LimitCase{1, 30}, LimitCase{2, 40}, LimitCase{3, 50}, LimitCase{4, 60},
                                           LimitCase{5, 75}, LimitCase{6, 90}, LimitCase{7, 105}, LimitCase{8, 120}),
                         [](const auto &info) { return std::to_string(info.param.minutes) + "Minutes"; });

TEST(Limiter, ThirtyMinutesAtTheRealisticPassLength) {
    Simulation s;
    s.machine.start();
    s.press();
    const std::uint64_t pressPass = s.services().presses().back().pass;
    // 1799 seconds at about 1000 passes each need nearly 1.8 million passes, so the cap of 1.9
    // million leaves room without letting a stuck count run forever.
    passUntil(s, [&] { return s.services().expectedSeconds() == 1799; }, 1'900'000);
    ASSERT_EQ(s.services().expectedSeconds(), 1799);
    EXPECT_EQ(s.services().standbyRequests(), 0u);

    passUntil(s, [&] { return s.services().expectedSeconds() == 1800; }, 2000);
    ASSERT_EQ(s.services().standbyRequests(), 1u) << "requested on the pass that counted second 1800";
    const auto &run = s.services().standbyRuns().at(0);
    EXPECT_EQ(run.firstPass, s.machine.passes());
    // A second is counted every 1000 passes of just over a millisecond.
    EXPECT_GE(run.firstPass - pressPass, 1'799'000u);
    // 1800 seconds times 1000 passes gives the upper bound; the lower one allows a single counting
    // interval of 1000 passes less.
    EXPECT_LE(run.firstPass - pressPass, 1'800'000u);
    const std::uint64_t after = run.firstMicros - s.services().presses().back().micros;
    EXPECT_GE(after, 1799'000'000u);
    EXPECT_LE(after, 1801'000'000u);

    // These three passes last about three milliseconds in all, far less than a second, yet each
    // adds a request: requests follow passes, not counted seconds.
    s.passes(3);
    EXPECT_EQ(s.services().standbyRequests(), 4u);
    expectNoUnexplainedRequest(s);
}

class Disabled : public ::testing::TestWithParam<int> {};

TEST_P(Disabled, NeverRequestsStandbyHoweverLong) {
    Simulation s(secondPerPass());
    s.machine.start();
    // Eight presses step through the eight limits up to 120 minutes, so the ninth wraps round to
    // 0. No press at all leaves the setting at 0 too.
    for (int i = 0; i < GetParam(); ++i) s.press();
    ASSERT_EQ(s.services().settingMinutes(), 0);
    // 10,800 seconds is well past the longest limit of 7200, so a limit still in force after the
    // ninth press would show up as requests.
    s.passes(3 * 3600);  // three hours of counted seconds
    EXPECT_GE(s.services().expectedSeconds(), 3 * 3600 - 20);
    EXPECT_EQ(s.services().standbyRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presses, Disabled, ::testing::Values(0, 9),
                         [](const auto &info) { return std::to_string(info.param) + "Presses"; });

TEST(Limiter, PressWhileOverTheLimitStopsTheRequestsAndStartsANewCount) {
    Simulation s(secondPerPass());
    s.machine.start();
    s.press();
    passUntil(s, [&] { return s.services().standbyRequests() == 10; }, 2000);
    ASSERT_EQ(s.services().standbyRequests(), 10u);

    // The buttons are set directly and one pass is run, so that the pass of the press can be
    // checked alone, before any later pass.
    s.services().setButtons(sim::kButtonSelect);
    s.machine.runPass();
    EXPECT_EQ(s.services().standbyRequests(), 10u) << "the pass of the press resets the count before the test";
    ASSERT_EQ(s.services().settingMinutes(), 40);
    const std::uint64_t pressPass = s.machine.passes();
    s.passes(100);
    EXPECT_EQ(s.services().standbyRequests(), 10u);

    // The second press selects 40 minutes, or 2400 seconds. 100 passes have already gone by since
    // then, so about 2300 remain and 2500 is enough. The gap without requests is what makes this a
    // second run.
    passUntil(s, [&] { return s.services().standbyRequests() > 10; }, 2500);
    ASSERT_EQ(s.services().standbyRuns().size(), 2u);
    EXPECT_EQ(s.services().standbyRuns()[1].firstPass, pressPass + 2400);
}

TEST(Limiter, FirstPassAfterASuspendRequestsStandbyAgain) {
    Simulation s(secondPerPass());
    s.machine.start();
    s.press();
    passUntil(s, [&] { return s.services().standbyRequests() == 1; }, 2000);
    s.passes(2);
    ASSERT_EQ(s.services().standbyRequests(), 3u);

    // The suspend moves the clock on by exactly 600,000,000 microseconds and runs no pass, so the
    // next pass is the first one to see the jump.
    const std::uint64_t before = s.machine.clock().elapsedMicros();
    s.services().suspend(10 * 60 * 1000000ull, "test");
    EXPECT_EQ(s.machine.clock().elapsedMicros(), before + 10 * 60 * 1000000ull);
    s.machine.runPass();
    EXPECT_EQ(s.services().standbyRequests(), 4u) << "the count is still over the limit after resuming";
    EXPECT_EQ(s.services().standbyRuns().back().lastPass, s.machine.passes());
}

TEST(Limiter, TenMinutesWithoutAPassCountAsOneSecond) {
    Simulation s(secondPerPass());
    s.machine.start();
    s.press();
    s.press();  // 40 Minutes: 2400 seconds
    const std::uint64_t pressPass = s.services().presses().back().pass;
    // Leaves 2390 of the 2400 seconds counted. If the ten minutes were added as 600 seconds, the
    // limit would be passed at once on resuming.
    passUntil(s, [&] { return s.machine.passes() == pressPass + 2390; }, 3000);
    s.services().suspend(10 * 60 * 1000000ull, "test");
    // The first of these passes spans the whole suspend but still counts one second, so the nine
    // bring the count to 2399 and the next one to 2400.
    s.passes(9);
    EXPECT_EQ(s.services().standbyRequests(), 0u) << "the ten minutes counted as more than one second";
    s.passes(1);
    EXPECT_EQ(s.services().standbyRequests(), 1u) << "second 2400 is counted ten passes after the suspend";
}

TEST(Limiter, WhenEveryRequestSuspendsTheSystemEachResumedPassAsksAgain) {
    sim::ServiceConfig services;
    // Here the suspend comes from the request itself, so no test code has to call suspend between
    // the passes.
    services.suspendOnStandbyMicros = 10 * 60 * 1000000ull;
    Simulation s(secondPerPass(), services);
    s.machine.start();
    s.press();
    passUntil(s, [&] { return s.services().standbyRequests() == 1; }, 2000);
    const std::uint64_t firstAt = s.machine.clock().elapsedMicros();
    // Three more passes give requests two to four, each adding ten minutes to the clock. The time
    // check is a lower bound because the passes take time of their own.
    s.passes(3);
    EXPECT_EQ(s.services().standbyRequests(), 4u);
    // Each request suspended the system for ten minutes.
    EXPECT_GE(s.machine.clock().elapsedMicros() - firstAt, 3 * 10 * 60 * 1000000ull);
}

TEST(Limiter, RealisticSuspendThenResumeRequestsOnTheFirstPass) {
    Simulation s;
    // The two extra seconds are needed because each counted second comes slightly late: after
    // exactly 30 minutes the count has not yet reached 1800.
    s.play(
        "press select\n"
        "wait 30m\n"
        "wait 2s\n"
        "expect standby\n"
        "suspend 10m\n"
        "wait 1 pass\n"
        "expect standby\n");
}

TEST(Limiter, SelectHeldOverManyPassesIsOnePress) {
    Simulation s(secondPerPass());
    s.machine.start();
    // Only the change from up to down counts. If holding SELECT registered as a second press, the
    // limit would be 40 minutes and the first request would come after 2400 passes instead of
    // 1800.
    s.passes(50, sim::kButtonSelect);
    s.passes(1);
    ASSERT_EQ(s.services().presses().size(), 1u);
    passUntil(s, [&] { return s.services().standbyRequests() > 0; }, 3000);
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    EXPECT_EQ(s.services().standbyRuns()[0].firstPass, s.services().presses()[0].pass + 1800) << "30 minutes, not 40";
}

TEST(Limiter, SelectWhileAnotherButtonIsDownIsNoPress) {
    constexpr std::uint32_t kStart = 0x8;
    Simulation s(secondPerPass());
    s.machine.start();
    s.passes(1, kStart);
    // SELECT goes down while start was already down on the pass before, which rules it out as a
    // press. Releasing start later does not turn the held SELECT into one.
    s.passes(5, kStart | sim::kButtonSelect);
    s.passes(5, sim::kButtonSelect);  // start released while SELECT stays down
    s.passes(1);
    // 2500 passes exceed both 1800 and 2400, so one or even two presses wrongly accepted would
    // have led to a request by now.
    s.passes(2500);
    EXPECT_EQ(s.services().standbyRequests(), 0u) << "still Disabled";
}

TEST(Limiter, TheLogSaysWhySelectWasNoPress) {
    Simulation s(secondPerPass());
    // Start and l are down on pass 1 and SELECT joins them on pass 2, the pass the log line must
    // name. The reason has to be logged exactly once.
    s.play(
        "hold start+l\n"
        "wait 1 pass\n"
        "press select\n"
        "release\n"
        "wait 1 pass\n");
    EXPECT_EQ(s.services().presses().size(), 0u);
    const auto &lines = s.log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return line.find("SELECT down on pass 2 is no press: start+l was down on the pass before") !=
                                       std::string::npos;
                            }),
              1);
}

TEST(Limiter, SelectTogetherWithAnotherButtonAfterNothingDownIsAPress) {
    constexpr std::uint32_t kStart = 0x8;
    Simulation s(secondPerPass());
    s.machine.start();
    s.passes(1);
    // What matters is the pass before, on which nothing was down; a second button going down on
    // the same pass as SELECT does not spoil the press.
    s.press(kStart | sim::kButtonSelect);
    // The press helper also runs a pass after the one that sees the button go down, hence the
    // minus one.
    const std::uint64_t pressPass = s.machine.passes() - 1;
    passUntil(s, [&] { return s.services().standbyRequests() > 0; }, 3000);
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    EXPECT_EQ(s.services().standbyRuns()[0].firstPass, pressPass + 1800);
}

// Half-second passes count a second every third pass, whatever the clock's
// words do in between: a start just below a change of the upper word puts
// that change inside the count.
class ClockStart : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(ClockStart, CountingDoesNotDependOnTheClocksReading) {
    sim::MachineOptions options;
    // Two passes make exactly 1,000,000 microseconds, which is not yet enough to count a second;
    // the third pass counts it. 1800 seconds therefore take 5400 passes, within the cap of 6000.
    options.fixedPassMicros = 500000;
    options.clockStart = GetParam();
    Simulation s(options);
    s.machine.start();
    s.press();
    const std::uint64_t pressPass = s.services().presses().back().pass;
    passUntil(s, [&] { return s.services().standbyRequests() > 0; }, 6000);
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    EXPECT_EQ(s.services().standbyRuns()[0].firstPass, pressPass + 3 * 1800);
    expectNoUnexplainedRequest(s);
}

// The second reading lies 10,000,000 below the step of the upper word from 14865 to 14866, the
// third as far below its step from 0 to 1.
INSTANTIATE_TEST_SUITE_P(Readings, ClockStart,
                         ::testing::Values(sim::kDefaultStartTick, (std::uint64_t{1} << 32) * 14866 - 10'000'000,
                                           (std::uint64_t{1} << 32) - 10'000'000));

// Passes of 1.0002 s: each counted second is late by as much as at the
// realistic pass length, so the first request at two hours comes 1.44 s
// after the nominal time, on the pass whose count reaches 7200.
sim::MachineOptions driftingSecondPerPass() {
    sim::MachineOptions options;
    // The extra 200 microseconds add up over the counted seconds: 7200 of them give 1.44 s, 1800
    // give 0.36 s.
    options.fixedPassMicros = 1000200;
    return options;
}

TEST(StandbyAt, FollowsTheCountingRuleNotTheNominalTime) {
    Simulation s(driftingSecondPerPass());
    // Eight presses select 120 minutes. Each takes two passes, so the last falls on pass 15 and
    // the request on pass 15 + 7200 = 7215. The extra 5 s of waiting covers the 1.44 s of
    // lateness.
    const auto result = s.runner.run(sim::parseScenario(
        "press select\npress select\npress select\npress select\n"
        "press select\npress select\npress select\npress select\n"
        "wait 2h 5s\n"
        "expect standby at 2:00:00\n",
        "two-hours.txt"));
    ASSERT_TRUE(result.ok) << result.failure;
    const auto &run = s.services().standbyRuns().at(0);
    EXPECT_GT(run.firstMicros - *run.pressMicros, 7201'000'000u) << "more than a second past the nominal time";
    EXPECT_THAT(s.log.lines().back(), ::testing::HasSubstr("standby requested 2:00:01.440 after the press (pass 7,215), on the "
                                                           "pass on which the count reached 7,200 seconds (2:00:00.000)"));
}

TEST(StandbyAt, AnotherCountFailsNamingTheFileAndLine) {
    // The count at the first request is 1800, so a time one second to either side must fail, each
    // with its own wording. The request falls on pass 1801 because the press is on pass 1.
    const std::pair<const char *, const char *> cases[] = {
        {"29:59", "t.txt:3: 'expect standby at 29:59': the first standby request came 30:00.360 after the press (pass 1,801) "
                  "with 1,800 seconds counted, after the count passed 1,799 seconds"},
        {"30:01", "t.txt:3: 'expect standby at 30:01': the first standby request came 30:00.360 after the press (pass 1,801) "
                  "with only 1,800 seconds counted, before the count reached 1,801 seconds"},
    };
    for (const auto &[time, failure] : cases) {
        Simulation s(driftingSecondPerPass());
        const auto result = s.runner.run(sim::parseScenario(std::string("press select\nwait 31m\nexpect standby at ") + time, "t.txt"));
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.failure, ::testing::HasSubstr(failure));
    }
}

// After a press that ended the requests, only a window that starts after the
// press tells whether the new limit holds.
TEST(StandbyWindow, LooksBackOnlyAsFarAsItSays) {
    struct Case {
        const char *expectation;
        bool holds;
    };
    // Requests run from about minute 30 to the second press at minute 31, and the script ends near
    // minute 37. Five minutes back reaches minute 32, after the requests; ten minutes back reaches
    // minute 27 and includes them, as does an expectation without a window.
    for (const auto &[expectation, holds] : {Case{"expect no standby for 5m", true}, Case{"expect no standby", false},
                                             Case{"expect standby for 5m", false}, Case{"expect standby for 10m", true},
                                             Case{"expect no standby for 10m", false}}) {
        Simulation s(secondPerPass());
        const auto result = s.runner.run(sim::parseScenario(
            std::string("press select\nwait 31m\npress select\nwait 6m\n") + expectation, "t.txt"));
        EXPECT_EQ(result.ok, holds) << expectation << ": " << result.failure;
    }
}

TEST(SimulatedTime, ThousandIdlePassesTakeJustOverOneSecond) {
    Simulation s;
    s.machine.start();
    // Runs the first passes before measuring, so that startup work does not enter the figure. The
    // bounds then put the average idle pass between 1.00 and 1.01 milliseconds.
    s.passes(10);
    const std::uint64_t before = s.machine.clock().elapsedMicros();
    s.passes(1000);
    const std::uint64_t elapsed = s.machine.clock().elapsedMicros() - before;
    EXPECT_GT(elapsed, 1'000'000u);
    EXPECT_LT(elapsed, 1'010'000u);
}

}  // namespace
}  // namespace systemtest
