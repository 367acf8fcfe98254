// Faults are found, not survived: a small module misbehaves in each way on
// request (its first argument byte), and the run stops with the reason, the
// faulting instruction and its symbol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "byte_order.h"
#include "simulation.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

struct FaultCase {
    const char *name;
    char choice;
    const char *reason;
    const char *where;  // symbol (and offset) of the faulting instruction
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, RunStopsWithTheReasonAndTheFaultingInstruction) {
    const FaultCase &c = GetParam();
    sim::MachineOptions options;
    options.arguments = {static_cast<std::uint8_t>(c.choice), 0};
    Simulation s(options, {}, faultImage());
    const auto result = s.runner.run(sim::parseScenario("wait 3 passes", "test"));
    ASSERT_FALSE(result.ok);
    EXPECT_THAT(result.failure, HasSubstr(c.reason));
    EXPECT_THAT(result.failure, HasSubstr(c.where));
    EXPECT_EQ(result.failure.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, Faults,
    ::testing::Values(
        FaultCase{"StoreToUnmapped", 'w', "write of 4 bytes to unmapped address 0x00000010", "(store_unmapped: sw"},
        FaultCase{"StoreIntoCode", 'c', "write into the module's code at", "(store_code+0x8: sw"},
        FaultCase{"InvalidInstruction", 'i', "doubleword instruction", "(invalid_instruction:"},
        FaultCase{"UnalignedLoad", 'u', "address error on load", "(unaligned_load: lw"},
        FaultCase{"FloatingPoint", 'f', "floating-point instruction", "(float_instruction: add.s"},
        FaultCase{"BranchInDelaySlot", 'b', "branch, jump or syscall in a delay slot", "(branch_in_slot+0x4: b"},
        FaultCase{"SyscallInDelaySlot", 's', "branch, jump or syscall in a delay slot", "(syscall_in_slot+0x4: syscall"},
        // An earlier instruction of the same block, read with the registers
        // at the fault, would fit the fault too.
        FaultCase{"OverflowAfterItsOperandChanged", 'v', "integer overflow", "(overflow_after_change+0x8: add"},
        FaultCase{"LoadAfterItsBaseChanged", 'h', "read of 4 bytes from unmapped address 0x00010000",
                  "(load_after_change+0xC: lw"},
        FaultCase{"StoreConditional", 'k', "load-linked or store-conditional instruction", "(outside_the_set: sc"},
        FaultCase{"InvalidWordAfterAnAnnulledSlot", 'a', "doubleword instruction", "(annulled_slot+0x8:"},
        FaultCase{"ModuleStartNeverReturns", 'l', "module_start did not return within", "(loop_forever"},
        FaultCase{"ForbiddenImport", 'x', "called sceKernelExitThread, which the module must never call",
                  "sceKernelExitThread stub"},
        FaultCase{"NoThreadStarted", 'n', "module_start returned without starting a thread", ""},
        FaultCase{"ThreadEntryReturns", 'r', "thread entry returned", "trap page"},
        FaultCase{"PassNeverSleeps", 'p', "the pass did not reach sceKernelDelayThread", "(thread_spins"},
        FaultCase{"ReadPastArguments", 'o', "past the end of the argument block", "(thread_reads_past_arguments+0x4: lbu"},
        FaultCase{"JumpIntoData", 'd', "execution left the module's code", "(data_word"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Faults, WellBehavedFixtureRunsItsPasses) {
    Simulation s({}, {}, faultImage());
    s.play("wait 100 passes");
    EXPECT_EQ(s.machine.passes(), 100u);
}

// Code is write-protected by whole pages and, where a page is shared with
// data, by watching it: both catch the store.
class CodeProtection : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CodeProtection, StoreIntoCodeFaultsWhereverThePageBoundariesFall) {
    sim::MachineOptions options;
    options.loadAddress = GetParam();
    options.arguments = {'c', 0};
    Simulation s(options, {}, faultImage());
    const auto result = s.runner.run(sim::parseScenario("wait 1 pass", "test"));
    ASSERT_FALSE(result.ok);
    EXPECT_THAT(result.failure, HasSubstr("write into the module's code at " + sim::hex32(GetParam()) + " (module_start)"));
}

INSTANTIATE_TEST_SUITE_P(LoadAddresses, CodeProtection, ::testing::Values(0x08804000u, 0x08804800u, 0x08900FF0u));

TEST(Faults, ServicesRefuseToWriteIntoCode) {
    Simulation s;
    s.machine.start();
    s.passes(2);
    const std::uint32_t code = s.machine.base();
    EXPECT_THROW(s.machine.memory().writeWord(code, 0, "test"), sim::MemoryError);
}

}  // namespace
}  // namespace systemtest
