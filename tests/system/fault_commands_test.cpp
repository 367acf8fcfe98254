// The fault lines of the scenario language: each reads as the change it
// names, and a bad one is refused naming its line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "scenario.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

TEST(FaultCommands, EachLineReadsAsItsChange) {
    using Target = sim::FaultChange::Target;
    // Every field is compared for every line, so those a line does not use must hold 0 or Running.
    // A parser that leaves a stray value in one of them fails.
    struct Case {
        const char *line;
        Target target;
        bool on;
        std::int64_t value;
        // 0 is stdin, 1 stdout and 2 stderr.
        int stream;
        sim::ClockMode clock;
        std::uint64_t micros;
    };
    // The wrap time shows the limit: 1h 11m is 4,260 seconds, or 4,260,000,000 microseconds, which
    // fits in 32 bits. The 72m refused below would be 4,320,000,000, above 4,294,967,295.
    const Case cases[] = {
        {"fault off", Target::All, true, 0, 0, sim::ClockMode::Running, 0},
        {"fault dopen", Target::DirectoryOpen, true, 0, 0, sim::ClockMode::Running, 0},
        {"FAULT DOPEN OFF", Target::DirectoryOpen, false, 0, 0, sim::ClockMode::Running, 0},
        {"fault heap-block 0", Target::HeapBlock, true, 0, 0, sim::ClockMode::Running, 0},
        {"fault heap-block -2147483648", Target::HeapBlock, true, INT32_MIN, 0, sim::ClockMode::Running, 0},
        {"fault heap-block off", Target::HeapBlock, false, 0, 0, sim::ClockMode::Running, 0},
        {"fault stdin 1024", Target::Stream, true, 1024, 0, sim::ClockMode::Running, 0},
        {"fault stdout -1", Target::Stream, true, -1, 1, sim::ClockMode::Running, 0},
        {"fault stderr 2147483647", Target::Stream, true, INT32_MAX, 2, sim::ClockMode::Running, 0},
        {"fault stderr off", Target::Stream, false, 0, 2, sim::ClockMode::Running, 0},
        {"fault create-thread", Target::ThreadCreation, true, 0, 0, sim::ClockMode::Running, 0},
        {"fault clock still", Target::Clock, true, 0, 0, sim::ClockMode::Still, 0},
        {"fault clock backwards", Target::Clock, true, 0, 0, sim::ClockMode::Backwards, 0},
        {"fault clock off", Target::Clock, false, 0, 0, sim::ClockMode::Running, 0},
        {"fault clock silent", Target::ClockRead, true, 0, 0, sim::ClockMode::Running, 0},
        {"fault clock wrap in 1h 11m", Target::ClockWrap, true, 0, 0, sim::ClockMode::Running, 4'260'000'000u},
        {"fault controller silent", Target::ControllerRead, true, 0, 0, sim::ClockMode::Running, 0},
        {"fault controller off", Target::ControllerRead, false, 0, 0, sim::ClockMode::Running, 0},
        {"fault standby ignored", Target::Standby, true, 0, 0, sim::ClockMode::Running, 0},
    };
    for (const Case &c : cases) {
        const auto steps = sim::parseScenario(c.line, "t.txt");
        // Ends the test on a wrong count, as steps[0] would otherwise be read from an empty list.
        ASSERT_EQ(steps.size(), 1u) << c.line;
        ASSERT_EQ(steps[0].kind, sim::ScenarioStep::Kind::Fault) << c.line;
        const sim::FaultChange &f = steps[0].fault;
        EXPECT_EQ(f.target, c.target) << c.line;
        EXPECT_EQ(f.on, c.on) << c.line;
        EXPECT_EQ(f.value, c.value) << c.line;
        EXPECT_EQ(f.stream, c.stream) << c.line;
        EXPECT_EQ(f.clock, c.clock) << c.line;
        EXPECT_EQ(f.micros, c.micros) << c.line;
    }
}

TEST(FaultCommands, BadLinesAreRefusedNamingTheLine) {
    for (const char *line : {"fault", "fault dopen on", "fault heap-block 1", "fault heap-block", "fault stdout",
                             "fault stdout 2147483648", "fault stdin -2147483649", "fault clock", "fault clock wrap in 0s",
                             "fault clock wrap in 72m", "fault controller", "fault standby", "fault printer"}) {
        try {
            sim::parseScenario(line, "t.txt");
            // Records the failure without leaving the loop, so the remaining lines are still
            // tried.
            ADD_FAILURE() << line << " was accepted";
        } catch (const sim::ScenarioError &error) {
            EXPECT_THAT(error.what(), HasSubstr("t.txt:1: ")) << line;
        }
    }
}

}  // namespace
}  // namespace systemtest
