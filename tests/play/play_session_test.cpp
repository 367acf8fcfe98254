#include "play_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "event_log.h"
#include "module_image.h"
#include "services.h"

namespace playtest {
namespace {

using sim::Key;

// Read here, not through the native file helpers: the session and the
// machine under it link nothing but the standard library, as in a browser.
const sim::ModuleImage &builtImage() {
    static const sim::ModuleImage image = [] {
        std::ifstream file(PLAYLIMIT_IMAGE, std::ios::binary);
        return sim::readModuleImage(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}));
    }();
    return image;
}

// One idle pass is about a millisecond of simulated time; this much more
// than a target is one pass past it.
constexpr std::uint64_t kOnePass = 1'200;

// The built module in a session whose wall clock moves only when the test
// says: `tick` microseconds each time the session reads it.
struct Played {
    explicit Played(std::uint64_t tick = 0, sim::MachineOptions options = {}, sim::ServiceConfig services = {})
        : tick(tick),
          machine(builtImage(), options, services, log),
          session(machine, sim::PlaySettings{.wallClock = [this] { return wall += this->tick; }}) {}
    std::uint64_t simulated() const { return machine.clock().elapsedMicros(); }
    std::size_t presses() const { return machine.services().presses().size(); }

    std::uint64_t tick;
    std::uint64_t wall = 0;
    sim::EventLog log;
    sim::Machine machine;
    sim::PlaySession session;
};

// With passes free of wall time, simulated time follows the wall clock at
// the chosen speed, never ahead of it by more than the pass that crosses.
TEST(Pacing, SimulatedTimeFollowsTheWallClockAtEachSpeed) {
    struct Case {
        Key key;
        std::uint64_t factor;
    };
    for (const Case c : {Case{Key::Speed1, 1}, Case{Key::Speed2, 60}, Case{Key::Speed3, 600}}) {
        Played p;
        p.session.keyDown(c.key);
        const std::uint64_t start = p.simulated();
        for (int frame = 1; frame <= 5; ++frame) {
            p.session.advance(16'667);
            const std::uint64_t due = c.factor * 16'667 * frame;
            EXPECT_GE(p.simulated() - start, due) << sim::keyName(c.key) << " frame " << frame;
            EXPECT_LT(p.simulated() - start, due + kOnePass) << sim::keyName(c.key) << " frame " << frame;
        }
        EXPECT_EQ(p.session.status().speed, sim::kPlaySpeeds[p.session.speed()].name);
    }
}

TEST(Pacing, ALateFrameCatchesUpATenthOfASecondAtMost) {
    Played p;
    const std::uint64_t start = p.simulated();
    p.session.advance(5'000'000);
    EXPECT_GE(p.simulated() - start, 100'000u);
    EXPECT_LT(p.simulated() - start, 100'000u + kOnePass);
}

// Each reading of the clock costs a millisecond: the budget of 13 ms lets a
// dozen passes run a frame.
TEST(Pacing, PassesStopAtTheFramesBudgetAndTheBacklogIsDropped) {
    Played p(1'000);
    p.session.keyDown(Key::Speed3);
    const std::uint64_t passes = p.machine.passes();
    p.session.advance(16'667);
    const std::uint64_t ran = p.machine.passes() - passes;
    EXPECT_GT(ran, 0u);
    EXPECT_LE(ran, 13u);
    // 10 s were due, about 12 ms ran; nothing of the rest is run later.
    p.tick = 0;
    const std::uint64_t reached = p.simulated();
    p.session.advance(0);
    EXPECT_EQ(p.simulated(), reached);
}

TEST(Pacing, AsFastAsItRunsUsesTheBudgetAndShowsTheSpeedReached) {
    Played p(1'000);
    p.session.keyDown(Key::Speed4);
    for (int frame = 0; frame < 6; ++frame) {
        const std::uint64_t passes = p.machine.passes();
        p.session.advance(100'000);
        EXPECT_GT(p.machine.passes(), passes);
        EXPECT_LE(p.machine.passes(), passes + 13);
    }
    // About 12 ms simulated in each 100 ms of wall time.
    EXPECT_GT(p.session.measuredSpeed(), 0.05);
    EXPECT_LT(p.session.measuredSpeed(), 0.2);
    EXPECT_EQ(p.session.status().speed, "max (at 0x)");
}

TEST(Pause, StopsTimeAndResumesWithoutCatchingUp) {
    Played p;
    p.session.advance(16'667);
    p.session.keyDown(Key::Pause);
    EXPECT_TRUE(p.session.paused());
    EXPECT_EQ(p.session.status().speed, "paused");
    const std::uint64_t paused = p.simulated();
    for (int frame = 0; frame < 10; ++frame) p.session.advance(100'000);
    EXPECT_EQ(p.simulated(), paused);
    p.session.keyDown(Key::Pause);
    EXPECT_FALSE(p.session.paused());
    p.session.advance(16'667);
    EXPECT_GE(p.simulated() - paused, 16'667u);
    EXPECT_LT(p.simulated() - paused, 16'667u + kOnePass);
}

TEST(Buttons, AHeldKeyIsOnePressAndATapWithinAFrameStillReachesAPass) {
    Played p;
    p.session.advance(16'667);  // the start-up
    p.session.keyDown(Key::Select);
    EXPECT_EQ(p.session.heldButtons(), sim::kButtonSelect);
    for (int frame = 0; frame < 3; ++frame) p.session.advance(16'667);
    EXPECT_EQ(p.machine.services().buttons(), sim::kButtonSelect);
    EXPECT_EQ(p.presses(), 1u);
    p.session.keyUp(Key::Select);
    p.session.advance(16'667);
    EXPECT_EQ(p.machine.services().buttons(), 0u);
    // Down and up before the next frame.
    p.session.keyDown(Key::Select);
    p.session.keyUp(Key::Select);
    EXPECT_EQ(p.session.heldButtons(), 0u);
    p.session.advance(16'667);
    EXPECT_EQ(p.presses(), 2u);
    EXPECT_EQ(p.machine.services().buttons(), 0u);
}

TEST(Buttons, TheSteeringKeysHoldNoButton) {
    Played p;
    for (Key key : {Key::Speed1, Key::Speed4, Key::Pause, Key::Quit}) p.session.keyDown(key);
    EXPECT_EQ(p.session.heldButtons(), 0u);
    EXPECT_TRUE(p.session.quitRequested());
}

// A fault stops the session with its reason, where and whenever it comes.
TEST(Faults, StopTheSessionWithTheReason) {
    struct Case {
        const char *what;
        sim::MachineOptions options;
    };
    sim::MachineOptions shortStart, shortFirstPass;
    shortStart.startBudget = 10;
    shortFirstPass.firstPassBudget = 10;
    for (const Case &c : {Case{"module_start", shortStart}, Case{"first pass", shortFirstPass}}) {
        Played p(0, c.options);
        p.session.advance(16'667);
        ASSERT_TRUE(p.session.stopped()) << c.what;
        EXPECT_EQ(p.session.stopReason().rfind("fault: ", 0), 0u) << p.session.stopReason();
        EXPECT_EQ(p.session.status().stopReason, p.session.stopReason());
        const std::uint64_t passes = p.machine.passes();
        p.session.advance(16'667);
        EXPECT_EQ(p.machine.passes(), passes) << c.what;
    }
}

// Keys of the handheld pressed while paused wait, in order, for the resume.
TEST(Pause, KeysPressedWhilePausedAreAppliedOnResume) {
    Played p;
    p.session.advance(16'667);
    p.session.keyDown(Key::Pause);
    p.session.keyDown(Key::Select);
    p.session.keyDown(Key::Speed2);  // steering keys act at once
    EXPECT_EQ(p.session.speed(), 1);
    EXPECT_EQ(p.session.heldButtons(), 0u);
    EXPECT_EQ(p.session.status().speed, "paused (select on resume)");
    p.session.keyUp(Key::Select);
    p.session.advance(16'667);
    EXPECT_EQ(p.presses(), 0u);
    p.session.keyDown(Key::Pause);
    EXPECT_TRUE(p.session.waitingKeys().empty());
    p.session.advance(16'667);
    EXPECT_EQ(p.presses(), 1u) << "the press waited for the resume";
    EXPECT_EQ(p.session.heldButtons(), 0u) << "and so did the release";
}

// A pass of just over a second counts a second a pass: the limit of 30
// minutes runs out in 1,800 passes.
sim::MachineOptions secondPerPass() {
    sim::MachineOptions options;
    options.fixedPassMicros = 1'000'001;
    return options;
}

TEST(Sleep, NoPassRunsAsleepTimeMovesAtTheSpeedAndWakingWithSelectHeldIsAPress) {
    sim::ServiceConfig sleeping;
    sleeping.sleepOnStandby = true;
    Played p(0, secondPerPass(), sleeping);
    p.session.keyDown(Key::Select);
    p.session.advance(16'667);
    p.session.keyUp(Key::Select);
    p.session.keyDown(Key::Speed4);
    for (int frame = 0; frame < 2000 && !p.machine.services().asleep(); ++frame) p.session.advance(16'667);
    ASSERT_TRUE(p.machine.services().asleep());
    EXPECT_TRUE(p.session.status().asleep);
    const std::uint64_t passes = p.machine.passes(), asleepAt = p.simulated();
    p.session.keyDown(Key::Speed3);
    p.session.advance(100'000);
    EXPECT_EQ(p.machine.passes(), passes);
    EXPECT_EQ(p.simulated() - asleepAt, 60'000'000u) << "600x: a tenth of a second is a minute";

    p.session.keyDown(Key::Select);
    p.session.keyDown(Key::Wake);
    EXPECT_FALSE(p.machine.services().asleep());
    p.session.advance(16'667);
    p.session.keyUp(Key::Select);
    EXPECT_EQ(p.machine.services().settingMinutes(), 40) << "SELECT held while waking is a press";
    EXPECT_FALSE(p.machine.services().asleep());
}

TEST(Notes, ASelectThatIsNoPressStaysInViewForAWhileOfWallTime) {
    Played p(0, secondPerPass());
    p.session.keyDown(Key::Speed3);  // ten passes a frame
    p.session.advance(16'667);
    p.session.keyDown(Key::L);
    p.session.advance(16'667);
    p.session.keyDown(Key::Select);
    p.session.advance(16'667);
    EXPECT_EQ(p.session.status().ignoredSelect, "SELECT with L held: no press");
    p.session.keyUp(Key::Select);
    p.session.keyUp(Key::L);
    p.session.advance(16'667);  // ten simulated seconds, no wall time
    EXPECT_EQ(p.session.status().ignoredSelect, "SELECT with L held: no press");
    p.wall += 3'000'000;
    EXPECT_EQ(p.session.status().ignoredSelect, "");
}

TEST(Keys, EveryKeyHasANameThatNamesIt) {
    for (int i = 0; i < sim::kKeyCount; ++i) {
        const Key key = static_cast<Key>(i);
        EXPECT_EQ(sim::keyNamed(sim::keyName(key)), key) << sim::keyName(key);
    }
    for (const char *name : {"", "Select", "speed5", "esc", "select+start"}) EXPECT_FALSE(sim::keyNamed(name)) << name;
}

}  // namespace
}  // namespace playtest
