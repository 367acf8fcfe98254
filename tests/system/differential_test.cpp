// The two CPU cores against each other on the real image: the same random
// scenario (presses, holds, other buttons, suspends) on a machine with each
// core, compared after every pass: registers, instructions, the clock, the
// calls made and logged, and guest memory (what has been handed out every
// pass, all of user and display memory every so often and at the end).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "byte_order.h"
#include "import_catalog.h"
#include "simulation.h"

namespace systemtest {
namespace {

struct Twin {
    explicit Twin(sim::CpuKind cpu, sim::MachineOptions options)
        : machine(builtImage(), withCpu(options, cpu), sim::ServiceConfig{}, log) {}
    static sim::MachineOptions withCpu(sim::MachineOptions options, sim::CpuKind cpu) {
        options.symbols = sim::readLinkedElfFile(PLAYLIMIT_ELF);
        options.cpu = sim::cpuFactory(cpu);
        return options;
    }
    sim::EventLog log;
    sim::Machine machine;
};

// The first differing byte of two buffers, as a message; empty when equal.
std::string difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint32_t base) {
    if (std::memcmp(a.data(), b.data(), a.size()) == 0) return "";
    const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
    return "memory differs at " + sim::hex32(base + static_cast<std::uint32_t>(at)) + ": " +
           std::to_string(a[at]) + " against " + std::to_string(b[at]);
}

std::string compareMemory(const sim::Machine &a, const sim::Machine &b, bool whole) {
    const auto userA = a.memory().userMemory(), userB = b.memory().userMemory();
    std::string found;
    if (whole) {
        found = difference(userA, userB, sim::kUserMemoryBase);
    } else {
        // What the loader and the allocator have handed out.
        const std::uint32_t low = a.services().lowPool() - sim::kUserMemoryBase;
        const std::uint32_t high = a.services().highPool() - sim::kUserMemoryBase;
        found = difference(userA.first(low), userB.first(low), sim::kUserMemoryBase);
        if (found.empty()) found = difference(userA.subspan(high), userB.subspan(high), sim::kUserMemoryBase + high);
    }
    if (found.empty()) found = difference(a.memory().displayMemory(), b.memory().displayMemory(), sim::kDisplayMemoryBase);
    return found;
}

std::string compare(const Twin &a, const Twin &b, bool wholeMemory) {
    const auto &ra = a.machine.cpu().registers(), &rb = b.machine.cpu().registers();
    for (int r = 0; r < 32; ++r)
        if (ra.gpr[r] != rb.gpr[r])
            return "register " + std::to_string(r) + ": " + sim::hex32(ra.gpr[r]) + " against " + sim::hex32(rb.gpr[r]);
    if (ra.pc != rb.pc || ra.hi != rb.hi || ra.lo != rb.lo) return "pc, hi or lo differ";
    if (a.machine.lastPassInstructions() != b.machine.lastPassInstructions())
        return "instructions: " + std::to_string(a.machine.lastPassInstructions()) + " against " +
               std::to_string(b.machine.lastPassInstructions());
    if (a.machine.clock().elapsedMicros() != b.machine.clock().elapsedMicros()) return "the clocks differ";
    for (std::size_t service = 0; service < sim::importCatalog().size(); ++service)
        if (a.machine.services().callCount(service) != b.machine.services().callCount(service))
            return std::string("calls of ") + sim::importCatalog()[service].function + " differ";
    if (a.log.lines() != b.log.lines()) return "the event logs differ";
    return compareMemory(a.machine, b.machine, wholeMemory);
}

struct Seeded {
    const char *name;
    unsigned seed;
    std::uint32_t fixedPassMicros;  // 0: realistic passes
    int passes;
    unsigned pressesPer10000;       // chance of a SELECT press on a pass
};

class CoresAgree : public ::testing::TestWithParam<Seeded> {};

TEST_P(CoresAgree, OnTheRealImageThroughARandomScenario) {
    const Seeded &c = GetParam();
    sim::MachineOptions options;
    options.fixedPassMicros = c.fixedPassMicros;
    Twin ours(sim::CpuKind::Interpreter, options), reference(sim::CpuKind::Unicorn, options);
    for (auto *twin : {&ours, &reference}) twin->machine.start();
    ASSERT_EQ(compare(ours, reference, true), "") << "after module_start";

    std::mt19937 random(c.seed);
    std::uint32_t held = 0;
    for (int pass = 1; pass <= c.passes; ++pass) {
        // Mostly nothing; now and then SELECT, another button, a hold or a
        // release, or the system suspended for a while. A press early on
        // sets a limit.
        const unsigned roll = random() % 10000;
        const std::uint32_t other = 2u << (random() % 23);
        if (pass == 9) held = 0;
        std::uint32_t buttons = held;
        if (pass == 10 || roll < c.pressesPer10000) buttons |= sim::kButtonSelect;
        else if (roll < 100) buttons |= other;
        else if (roll < 120) held ^= other;
        else if (roll < 130) held = 0;
        const bool suspend = roll >= 9990;
        const std::uint64_t suspendMicros = (random() % 600) * 1000000ull;
        for (auto *twin : {&ours, &reference}) {
            if (suspend) twin->machine.services().suspend(suspendMicros, "the test");
            twin->machine.services().setButtons(buttons);
            twin->machine.runPass();
        }
        const std::string found = compare(ours, reference, pass % 256 == 0 || pass == c.passes);
        ASSERT_EQ(found, "") << "after pass " << pass;
    }
    EXPECT_GT(ours.machine.services().presses().size(), 0u);
    if (c.fixedPassMicros) {
        EXPECT_GT(ours.machine.services().standbyRequests(), 0u) << "the scenario should reach a limit";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CoresAgree,
                         ::testing::Values(Seeded{"RealisticPasses", 1, 0, 3000, 60},
                                           Seeded{"SecondPerPassOnePress", 2, 1000001, 4000, 0},
                                           Seeded{"SecondPerPassMorePresses", 3, 1000001, 6000, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// Damaged copies of the built image, a word put in place of module_start's
// first instruction: both cores stop with the same report, state and count.
struct Damage {
    const char *name;
    std::uint32_t word;
};

class CoresAgreeOnDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CoresAgreeOnDamage, WithTheSameFaultReport) {
    std::vector<std::uint8_t> file = builtImage().file;
    sim::writeLe32(file, builtImage().segment.offset + builtImage().moduleStart, GetParam().word);
    const sim::ModuleImage image = sim::readModuleImage(file);
    std::string reports[2];
    sim::CpuRegisters registers[2];
    const sim::CpuKind kinds[] = {sim::CpuKind::Interpreter, sim::CpuKind::Unicorn};
    for (int i = 0; i < 2; ++i) {
        sim::MachineOptions options;
        options.symbols = sim::readLinkedElfFile(PLAYLIMIT_ELF);
        options.cpu = sim::cpuFactory(kinds[i]);
        sim::EventLog log;
        sim::Machine machine(image, options, sim::ServiceConfig{}, log);
        try {
            machine.start();
            for (int pass = 0; pass < 3; ++pass) machine.runPass();
            reports[i] = "no fault";
        } catch (const sim::SimFault &fault) {
            reports[i] = fault.what();
        }
        registers[i] = machine.cpu().registers();
    }
    EXPECT_NE(reports[0], "no fault");
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(registers[0].gpr, registers[1].gpr);
    EXPECT_EQ(registers[0].pc, registers[1].pc);
}

// Words unicorn would run though the decoder refuses them.
INSTANTIATE_TEST_SUITE_P(Words, CoresAgreeOnDamage,
                         ::testing::Values(Damage{"StoreConditional", 0xE3AB0006},   // sc $t3, 6($sp)
                                           Damage{"LoadLinked", 0xC3A40008},         // ll $a0, 8($sp)
                                           Damage{"TrapAlways", 0x00000034},         // teq $zero, $zero
                                           Damage{"Cache", 0xBFA00000},              // cache 0, 0($sp)
                                           Damage{"Prefetch", 0xCFA20000},           // pref 2, 0($sp)
                                           Damage{"CoprocessorZero", 0x40026800},    // mfc0 $v0, $13
                                           Damage{"ShiftFieldSet", 0x00827E21}),     // addu with sa set
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace systemtest
