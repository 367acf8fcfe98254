// Sleep and wake: a standby request puts the handheld to sleep, no pass runs
// while time goes on, and on waking the module's first clock reading shows
// the jump, for which it counts one second; SELECT held while waking is a
// press. The module's own count, read through the linked ELF's debug
// information, agrees with the simulator's model of it throughout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module_count.h"
#include "simulation.h"
#include "status_panel.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> linesWith(const Simulation &s, const std::string &text) {
    std::vector<std::string> found;
    for (const auto &line : s.log.lines())
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

TEST(Sleep, AStandbyRequestSleepsUntilWakeAndTheSleepCountsOneSecond) {
    Simulation s(secondPerPass());
    s.play("on standby sleep\npress select\nwait 40m");
    ASSERT_TRUE(s.services().asleep());
    const auto passesAsleep = s.machine.passes();
    const auto counted = s.services().expectedSeconds();
    EXPECT_EQ(counted, 1800) << "asleep on the pass that counted the 1800th second";
    EXPECT_EQ(s.services().standbyRequests(), 1u);
    EXPECT_EQ(sim::shownScreen(s.machine).pixels, std::vector<sim::Rgb>(480 * 272, sim::Rgb{0, 0, 0})) << "dark";

    s.play("wait 2h");
    EXPECT_EQ(s.machine.passes(), passesAsleep) << "no pass runs while asleep";
    s.play("wake\nwait 1 pass");
    EXPECT_EQ(s.services().expectedSeconds(), counted + 1) << "two hours asleep count as one second";
    EXPECT_EQ(readModuleCount(s.machine), counted + 1);
    EXPECT_TRUE(s.services().asleep()) << "still over the limit: the first pass asks again";
    EXPECT_EQ(s.services().standbyRequests(), 2u);

    ASSERT_EQ(linesWith(s, "asleep: standby requested").size(), 2u);
    const auto woke = linesWith(s, "awake after ");
    ASSERT_EQ(woke.size(), 1u);
    EXPECT_THAT(woke[0], HasSubstr("awake after 2:10:0"));  // the rest of the 40 minutes, then 2 hours
    const auto reading = linesWith(s, "first clock reading after waking");
    ASSERT_EQ(reading.size(), 1u);
    EXPECT_THAT(reading[0], HasSubstr("1 second counted for it (1,801 seconds counted)"));
}

TEST(Sleep, SelectHeldWhileWakingIsAPress) {
    Simulation s(secondPerPass());
    s.play("on standby sleep\npress select\nwait 31m\nhold select\nwake\nwait 2 passes\nrelease");
    EXPECT_FALSE(s.services().asleep());
    EXPECT_EQ(s.services().settingMinutes(), 40);
    EXPECT_EQ(s.services().standbyRequests(), 1u) << "the waking pass sees the press before it would ask";
    EXPECT_EQ(readModuleCount(s.machine), s.services().expectedSeconds());
}

struct AsleepStep {
    const char *steps;
    const char *failure;
};

class AsleepRefusal : public ::testing::TestWithParam<AsleepStep> {};

TEST_P(AsleepRefusal, NamesTheStep) {
    Simulation s(secondPerPass());
    const auto result = s.runner.run(sim::parseScenario(GetParam().steps, "t"));
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.failure, HasSubstr(GetParam().failure));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AsleepRefusal,
    ::testing::Values(AsleepStep{"on standby sleep\npress select\nwait 31m\npress select", "t:4: 'press select': the handheld is asleep"},
                      AsleepStep{"on standby sleep\npress select\nwait 31m\nwait 5 passes", "the handheld is asleep and runs no pass"},
                      AsleepStep{"wait 1s\nwake", "t:2: 'wake': the handheld is not asleep"}));

TEST(Sleep, SuspendOnStandbyKeepsItsMeaningAfterSleep) {
    Simulation s(secondPerPass());
    s.play("on standby sleep\non standby suspend 10m\npress select\nwait 1h");
    EXPECT_FALSE(s.services().asleep());
    EXPECT_GT(s.services().standbyRequests(), 1u);
}

// The count as the module keeps it, beside the model, at points of a run
// with presses, a press that does not count, a sleep and a Disabled limit.
TEST(ModuleCount, AgreesWithTheModelAtEveryStep) {
    Simulation s(secondPerPass());
    ASSERT_FALSE(s.machine.moduleCount().empty()) << "the linked ELF tells where the count lives";
    EXPECT_EQ(readModuleCount(s.machine), std::nullopt) << "before the first pass";
    const char *steps[] = {"wait 3 passes", "press select", "wait 100 passes", "hold l\npress select\nrelease",
                           "wait 5 passes", "on standby sleep\nwait 30m", "wait 2h\nwake\nwait 1 pass",
                           "hold select\nwake\nwait 1 pass\nrelease\nwait 7 passes"};
    for (const char *step : steps) {
        s.play(step);
        EXPECT_EQ(readModuleCount(s.machine), s.services().expectedSeconds()) << "after " << step;
        const sim::Status status = sim::readStatus(s.machine);
        EXPECT_EQ(status.countSource, sim::CountSource::Module);
        EXPECT_EQ(status.countedSeconds, s.services().expectedSeconds());
    }
}

TEST(ModuleCount, WithoutDebugInformationTheStatusUsesTheModel) {
    sim::MachineOptions options = secondPerPass();
    options.symbols = sim::readLinkedElfFile(FAULT_ELF);  // symbols, but no debug information
    Simulation s(options);
    s.play("press select\nwait 10 passes");
    const sim::Status status = sim::readStatus(s.machine);
    EXPECT_EQ(status.countSource, sim::CountSource::Model);
    EXPECT_EQ(status.countedSeconds, 11) << "the pass after the press and ten more";
}

}  // namespace
}  // namespace systemtest
