// Machine::runPasses, which may run many passes within one run of the core,
// against the same passes run one at a time: the same passes, clock, counts
// and log; each pass keeps a budget of its own; and the scenario runner's
// observer, which need not see every pass, sees those it asks for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulation.h"

namespace systemtest {
namespace {

struct BatchCase {
    const char *name;
    bool secondPerPass;
    bool sleepOnStandby;
    int presses;                 // SELECT presses before the passes
    std::uint64_t passes;        // runPasses' arguments; `afterMicros` is added to the clock's reading
    std::uint64_t afterMicros;   // 0: no clock limit
};

class RunPasses : public ::testing::TestWithParam<BatchCase> {};

TEST_P(RunPasses, MatchesRunningThePassesOneByOne) {
    const BatchCase &c = GetParam();
    sim::ServiceConfig services;
    services.sleepOnStandby = c.sleepOnStandby;
    Simulation batched(c.secondPerPass ? secondPerPass() : sim::MachineOptions{}, services);
    Simulation single(c.secondPerPass ? secondPerPass() : sim::MachineOptions{}, services);
    for (Simulation *s : {&batched, &single}) {
        s->machine.start();
        for (int i = 0; i < c.presses; ++i) s->press();
    }
    const std::uint64_t until = c.afterMicros ? batched.machine.clock().elapsedMicros() + c.afterMicros : UINT64_MAX;

    const std::uint64_t run = batched.machine.runPasses(c.passes, until);
    std::uint64_t expected = 0;
    while (expected < c.passes && single.machine.clock().elapsedMicros() < until && !single.services().asleep()) {
        single.machine.runPass();
        ++expected;
    }

    EXPECT_GT(run, 0u);
    EXPECT_EQ(run, expected);
    EXPECT_EQ(batched.machine.passes(), single.machine.passes());
    EXPECT_EQ(batched.machine.clock().elapsedMicros(), single.machine.clock().elapsedMicros());
    EXPECT_EQ(batched.machine.clock().instructions(), single.machine.clock().instructions());
    EXPECT_EQ(batched.machine.lastPassInstructions(), single.machine.lastPassInstructions());
    EXPECT_EQ(batched.services().standbyRequests(), single.services().standbyRequests());
    EXPECT_EQ(batched.services().asleep(), single.services().asleep());
    EXPECT_EQ(batched.machine.cpu().registers().gpr, single.machine.cpu().registers().gpr);
    EXPECT_EQ(batched.machine.cpu().registers().pc, single.machine.cpu().registers().pc);
    batched.log.flush();
    single.log.flush();
    EXPECT_EQ(batched.log.lines(), single.log.lines());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RunPasses,
    ::testing::Values(BatchCase{"FromTheFirstPass", false, false, 0, 5, 0},
                      BatchCase{"ACountOfRealisticPasses", false, false, 1, 3000, 0},
                      BatchCase{"UntilTheClockReachesAReading", false, false, 0, UINT64_MAX, 2'500'000},
                      BatchCase{"ThroughAStandbyRun", true, false, 1, 1900, 0},
                      BatchCase{"UntilTheHandheldFallsAsleep", true, true, 1, 4000, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RunPassesBudget, EachPassHasABudgetOfItsOwn) {
    sim::MachineOptions roomy;
    roomy.passBudget = 40;  // an idle pass takes 28 instructions
    Simulation s(roomy);
    s.machine.start();
    EXPECT_EQ(s.machine.runPasses(500), 500u) << "500 passes take far more than 40 instructions together";

    sim::MachineOptions tight;
    tight.passBudget = 20;
    Simulation t(tight);
    t.machine.start();
    try {
        t.machine.runPasses(500);
        ADD_FAILURE() << "a pass over its budget of 20 instructions ran";
    } catch (const sim::SimFault &fault) {
        EXPECT_NE(std::string(fault.what()).find("the pass did not reach sceKernelDelayThread within 20 instructions"),
                  std::string::npos)
            << fault.what();
    }
    EXPECT_EQ(t.machine.passes(), 2u) << "the first pass has its own, larger budget";
}

// The runner's observer is asked when to look next and sees the machine
// just then: on the pass it names, or on the first pass that ends at or
// past the time it names.
TEST(RunnerObserver, LooksWhenItAsked) {
    struct Case {
        const char *what;
        sim::ScenarioRunner::NextLook ask;  // micros: added to the look's time
        std::vector<std::uint64_t> looks;   // the passes looked at
    } cases[] = {
        {"every 4 passes", {4, UINT64_MAX}, {1, 5, 9, 10}},
        {"2.5 passes' time after each look", {UINT64_MAX, 2500}, {1, 4, 7, 10}},
        {"the earlier of the two", {2, 2500}, {1, 3, 5, 7, 9, 10}},
        {"every pass", {1, UINT64_MAX}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::MachineOptions options;
        options.fixedPassMicros = 1000;
        Simulation s(options);
        std::vector<std::uint64_t> looks;
        s.runner.setPassObserver([&](const sim::Machine &m) {
            looks.push_back(m.passes());
            sim::ScenarioRunner::NextLook next = c.ask;
            if (next.untilMicros != UINT64_MAX) next.untilMicros += m.clock().elapsedMicros();
            return next;
        });
        s.play("wait 10 passes");
        EXPECT_EQ(looks, c.looks);
    }
}

}  // namespace
}  // namespace systemtest
