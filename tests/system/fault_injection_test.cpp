// The module under injected faults of the system services: a call that
// fails or answers out of range at start-up, a read that writes nothing, a
// clock that stands still, runs backwards or wraps its low word, a standby
// request without effect. In each case the module carries on as its rules
// say, and the limiter still works afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "byte_order.h"
#include "simulation.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

// The run-time's heap record: blockRequested, start, end, limit, freeList.
struct HeapView {
    std::uint32_t start, end;
};
HeapView heap(const Simulation &s) {
    const std::uint32_t at = s.symbol("runtimeHeap");
    return {s.machine.memory().readWord(at + 4, "heap"), s.machine.memory().readWord(at + 8, "heap")};
}

// The run-time's descriptor table (1,024 pointers), then its working directory.
constexpr std::uint32_t kDescriptors = 1024;
std::uint32_t descriptorSlot(const Simulation &s, std::uint32_t index) {
    return s.machine.memory().readWord(s.symbol("runtimeState") + 4 * index, "descriptor table");
}
std::string runtimeWorkingDirectory(const Simulation &s) {
    return s.machine.memory().readString(s.symbol("runtimeState") + 4 * kDescriptors, 256, "working directory");
}

// The limiter still works: a press sets 30 minutes, and with a second a
// pass standby is requested on the pass whose count reaches 1800, then on
// every pass, each request explained by the clock readings.
void expectLimiterWorks(Simulation &s) {
    const std::size_t pressesBefore = s.services().presses().size();
    const std::uint64_t requestsBefore = s.services().standbyRequests();
    const int minutesBefore = s.services().settingMinutes();
    s.press();
    ASSERT_EQ(s.services().presses().size(), pressesBefore + 1) << "the press is seen";
    const std::uint64_t pressPass = s.services().presses().back().pass;
    const int minutes = s.services().settingMinutes();
    ASSERT_NE(minutes, minutesBefore);
    ASSERT_NE(minutes, 0);
    for (int i = 0; i < minutes * 60 + 10 && s.services().standbyRequests() == requestsBefore; ++i) s.machine.runPass();
    ASSERT_GT(s.services().standbyRequests(), requestsBefore);
    const sim::StandbyRun &run = s.services().standbyRuns().back();
    EXPECT_EQ(run.firstPass, pressPass + static_cast<std::uint64_t>(minutes) * 60);
    s.passes(3);
    EXPECT_EQ(s.services().standbyRuns().back().lastPass, run.firstPass + 3) << "a request on every later pass";
    for (const auto &line : s.log.lines()) EXPECT_EQ(line.find("NOT over the limit"), std::string::npos) << line;
}

struct StartFaultCase {
    const char *name;
    std::string faults;  // scenario lines before the first pass
    std::function<void(const Simulation &)> check;
};

void PrintTo(const StartFaultCase &c, std::ostream *out) { *out << c.name; }

void expectNoStreamEntered(const Simulation &s) {
    for (std::uint32_t i = 0; i < kDescriptors; ++i) ASSERT_EQ(descriptorSlot(s, i), 0u) << "slot " << i;
}

// Only the streams whose descriptors lie in the table are entered, each with
// one allocation of its own; nothing is written past the table.
std::function<void(const Simulation &)> streamsEntered(std::vector<std::uint32_t> slots) {
    return [slots](const Simulation &s) {
        std::uint32_t entered = 0;
        for (std::uint32_t i = 0; i < kDescriptors; ++i) {
            const bool expected = std::find(slots.begin(), slots.end(), i) != slots.end();
            const std::uint32_t stream = descriptorSlot(s, i);
            EXPECT_EQ(stream != 0, expected) << "slot " << i;
            if (stream) {
                EXPECT_EQ(s.machine.memory().readWord(stream, "stream"), i) << "the stream's system descriptor";
                ++entered;
            }
        }
        const HeapView h = heap(s);
        EXPECT_EQ(h.end - h.start, 16 * entered) << "one 16-byte chunk a stream entered";
        EXPECT_EQ(runtimeWorkingDirectory(s), s.services().workingDirectory()) << "the memory past the table is untouched";
    };
}

void heapRefused(const Simulation &s) {
    EXPECT_EQ(s.callsTo("sceKernelAllocPartitionMemory").size(), 1u) << "the block is asked for once";
    EXPECT_EQ(s.services().callCount("sceKernelGetBlockHeadAddr"), 0u);
    EXPECT_TRUE(s.services().blocks().empty());
    EXPECT_EQ(heap(s).start, 0u) << "the heap stays empty";
    expectNoStreamEntered(s);
}

class StartFaults : public ::testing::TestWithParam<StartFaultCase> {};

TEST_P(StartFaults, StartUpCarriesOnAndTheLimiterWorks) {
    const StartFaultCase &c = GetParam();
    Simulation s(secondPerPass());
    s.play(c.faults + "\nwait 3 passes");
    EXPECT_EQ(s.machine.moduleStartResult(), 0);
    c.check(s);
    expectLimiterWorks(s);
}

INSTANTIATE_TEST_SUITE_P(
    Injected, StartFaults,
    ::testing::Values(
        StartFaultCase{"DirectoryOpenFails", "fault dopen",
                       [](const Simulation &s) {
                           EXPECT_EQ(s.services().callCount("sceIoDopen"), 1u);
                           EXPECT_EQ(s.services().callCount("sceIoDclose"), 0u);
                           EXPECT_EQ(s.services().callCount("sceIoChdir"), 0u);
                           EXPECT_EQ(s.services().workingDirectory(), "");
                           EXPECT_EQ(runtimeWorkingDirectory(s), "") << "the working directory is left unchanged";
                           streamsEntered({0, 1, 2})(s);
                       }},
        StartFaultCase{"HeapBlockZero", "fault heap-block 0", heapRefused},
        StartFaultCase{"HeapBlockMinusOne", "fault heap-block -1", heapRefused},
        StartFaultCase{"HeapBlockError", "fault heap-block -2147352359", heapRefused},  // 0x800200D9, no memory
        StartFaultCase{"StdinAt1024", "fault stdin 1024", streamsEntered({1, 2})},
        StartFaultCase{"StdoutAt1024", "fault stdout 1024", streamsEntered({0, 2})},
        StartFaultCase{"StderrAt1024", "fault stderr 1024", streamsEntered({0, 1})},
        StartFaultCase{"StdoutFarOut", "fault stdout 2147483647", streamsEntered({0, 2})},
        StartFaultCase{"StdoutNegative", "fault stdout -1", streamsEntered({0, 2})},
        StartFaultCase{"StdoutLowest", "fault stdout -2147483648", streamsEntered({0, 2})},
        StartFaultCase{"StderrAtTheLastSlot", "fault stderr 1023", streamsEntered({0, 1, 1023})},
        StartFaultCase{"EveryStreamOut", "fault stdin -1\nfault stdout 1024\nfault stderr 4096", streamsEntered({})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ThreadCreationFault, ItsResultGoesToStartThreadUnexaminedAndModuleStartStillReturnsZero) {
    Simulation s;
    s.play("fault create-thread\nexpect no standby");
    EXPECT_EQ(s.machine.moduleStartResult(), 0);
    const auto creates = s.callsTo("sceKernelCreateThread");
    const auto starts = s.callsTo("sceKernelStartThread");
    ASSERT_EQ(creates.size(), 1u);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_LT(static_cast<std::int32_t>(creates[0].result), 0);
    EXPECT_EQ(starts[0].args[0], creates[0].result) << "the failed result is passed on as the thread";
    EXPECT_EQ(starts[0].args[1], sim::MachineOptions::defaultArguments().size());
    EXPECT_EQ(starts[0].args[2], s.machine.argumentBlock());
    EXPECT_EQ(s.services().calls().size(), 2u) << "module_start makes no further call";
    EXPECT_FALSE(s.machine.threadRunning());
    EXPECT_THAT(s.log.lines(), ::testing::Contains(HasSubstr("no thread runs: sceKernelCreateThread failed")));

    const auto result = s.runner.run(sim::parseScenario("wait 1 pass", "t"));
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.failure, HasSubstr("no pass can run: module_start started no thread"));
}

// A clock that stands still, or a reading that writes nothing, counts no
// second: with the limit set, no standby comes however long it lasts. Once
// the clock runs again, counting resumes and standby comes on the pass
// whose count reaches the limit.
class StoppedClock : public ::testing::TestWithParam<const char *> {};

TEST_P(StoppedClock, CountsNoSecondUntilItRunsAgain) {
    Simulation s(secondPerPass());
    s.play(std::string("press select\nwait 100 passes\n") + GetParam() + "\nwait 3000 passes");
    ASSERT_EQ(s.services().settingMinutes(), 30);
    const std::int64_t counted = s.services().expectedSeconds();
    EXPECT_LE(counted, 102) << "no second counted while the clock stood";
    EXPECT_EQ(s.services().standbyRequests(), 0u) << "3000 one-second passes, no standby";

    const std::uint64_t resumed = s.machine.passes();
    s.play("fault clock off\nwait 1800 passes");
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    const sim::StandbyRun &run = s.services().standbyRuns()[0];
    EXPECT_EQ(run.countedSeconds, 1800);
    EXPECT_EQ(run.countReachedPass, run.firstPass);
    EXPECT_EQ(run.firstPass, resumed + static_cast<std::uint64_t>(1800 - counted));
    EXPECT_EQ(run.lastPass, s.machine.passes());
    for (const auto &line : s.log.lines()) EXPECT_EQ(line.find("NOT over the limit"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Injected, StoppedClock, ::testing::Values("fault clock still", "fault clock silent"),
                         [](const auto &info) { return std::string(info.index ? "ReadWritesNothing" : "StandsStill"); });

TEST(SilentClock, FromTheStartTheModuleKeepsItsInitialTickAndCountsNothing) {
    Simulation s(secondPerPass());
    s.play("fault clock silent\npress select\nwait 3000 passes");
    EXPECT_EQ(s.services().lastReading(), 0u);
    EXPECT_EQ(s.services().expectedSeconds(), 0);
    EXPECT_EQ(s.services().standbyRequests(), 0u);
    s.play("fault off\nwait 1 pass");
    expectLimiterWorks(s);
}

// Each reading of a clock running backwards lies below the last counted
// one, so the unsigned difference is huge and every pass counts a second:
// at a millisecond a pass the 30 minutes are over after 1800 passes.
TEST(BackwardsClock, CountsASecondEveryPass) {
    Simulation s;
    s.play("wait 10 passes\npress select\nfault clock backwards");
    const std::uint64_t pressPass = s.services().presses().back().pass;
    const std::uint64_t before = s.services().lastReading();
    s.play("wait 1850 passes\nexpect standby");
    EXPECT_LT(s.services().lastReading(), before);
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    const sim::StandbyRun &run = s.services().standbyRuns()[0];
    EXPECT_EQ(run.countedSeconds, 1800);
    EXPECT_EQ(run.countReachedPass, run.firstPass);
    // Counting starts once the readings fall below the last counted one,
    // a dozen passes back.
    EXPECT_LT(run.firstPass, pressPass + 1801 + 20);
    EXPECT_LT(s.machine.clock().elapsedMicros(), 2'000'000u) << "about 1.8 s of simulated time";
    s.play("fault clock off\nwait 5 passes");
    EXPECT_EQ(s.services().standbyRuns()[0].lastPass, s.machine.passes()) << "still over the limit";
}

// Half-second passes count a second every third pass; the low word's wrap
// in the middle of the count changes nothing, and the high word takes the
// carry.
TEST(ClockWrap, TheCountRunsOnAcrossTheWrapOfTheLowWord) {
    sim::MachineOptions options;
    options.fixedPassMicros = 500000;
    Simulation s(options);
    s.play("press select\nwait 10 passes\nfault clock wrap in 10s");
    const std::uint64_t high = s.services().lastReading() >> 32;
    s.play("wait 10 passes");
    EXPECT_GT(s.services().lastReading() & 0xFFFFFFFFu, 0xFFFFFFFFu - 10'000'000u) << "just before the wrap";
    s.play("wait 30 passes");
    EXPECT_EQ(s.services().lastReading() >> 32, high + 1) << "the carry reached the high word";
    EXPECT_LT(s.services().lastReading() & 0xFFFFFFFFu, 20'000'000u);
    s.play("wait 5400 passes");
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    const sim::StandbyRun &run = s.services().standbyRuns()[0];
    EXPECT_EQ(run.countedSeconds, 1800);
    EXPECT_EQ(run.countReachedPass, run.firstPass);
    for (const auto &line : s.log.lines()) EXPECT_EQ(line.find("NOT over the limit"), std::string::npos) << line;
}

// A controller read that writes nothing leaves the previous sample in
// place: buttons that change meanwhile are not seen, and a SELECT that was
// down in the kept sample still counts as down afterwards.
TEST(SilentController, TheModuleKeepsItsPreviousSample) {
    Simulation s(secondPerPass());
    s.play("hold select\nwait 2 passes\nfault controller silent\nrelease\nwait 5 passes\nhold select\nwait 5 passes\n"
           "fault controller off\nwait 2 passes");
    EXPECT_EQ(s.services().presses().size(), 1u) << "SELECT stayed down in the kept sample: no second press";
    EXPECT_EQ(s.services().settingMinutes(), 30);

    s.play("release\nwait 2 passes\nfault controller silent\nhold select\nwait 5 passes\nrelease\nwait 5 passes\n"
           "fault controller off\nwait 2 passes");
    EXPECT_EQ(s.services().presses().size(), 1u) << "a press while the reads wrote nothing is not seen";
    EXPECT_EQ(s.services().settingMinutes(), 30);
    EXPECT_EQ(s.services().callCount("sceCtrlPeekBufferPositive"), s.machine.passes()) << "one read a pass all along";
    s.play("fault off");
    expectLimiterWorks(s);
}

// A standby request that has no effect is made again on every pass for as
// long as the limit stays reached; once requests take effect again, the
// system suspends and, after resuming, is asked again.
TEST(IgnoredStandby, TheRequestIsMadeAgainOnEveryPass) {
    Simulation s(secondPerPass());
    s.play("on standby suspend 10m\nfault standby ignored\npress select\nwait 1810 passes");
    ASSERT_EQ(s.services().standbyRuns().size(), 1u);
    const sim::StandbyRun &run = s.services().standbyRuns()[0];
    EXPECT_EQ(run.lastPass - run.firstPass + 1, run.requests) << "a request on every pass";
    EXPECT_GE(run.requests, 9u);
    EXPECT_EQ(run.lastPass, s.machine.passes());
    EXPECT_EQ(s.machine.clock().elapsedMicros(), s.machine.passes() * 1000001) << "the system never suspended";
    EXPECT_THAT(s.log.lines(), ::testing::Contains(HasSubstr("the request has no effect [injected fault]")));

    s.play("fault standby off\nwait 1 pass");
    EXPECT_EQ(s.machine.clock().elapsedMicros(), s.machine.passes() * 1000001 + 600'000'000u) << "one suspend of 10 minutes";
    s.play("wait 1 pass");
    EXPECT_EQ(s.services().standbyRuns().back().lastPass, s.machine.passes()) << "asked again after resuming";
}

}  // namespace
}  // namespace systemtest
