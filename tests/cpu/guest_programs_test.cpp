// Guest programs (guests/*.S, assembled with the cross binutils), each
// checking one group of instructions against values worked out from the
// architecture, run on each core by itself: a fault in one core is caught
// without the other core to compare with. guests/check.inc says how a
// program reports.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "cpu/cpu.h"
#include "cpu_cores.h"
#include "guest.h"
#include "mips_encode.h"

namespace cputest {
namespace {

using namespace encode;
using sim::CpuKind;
using sim::CpuStop;

static_assert(Guest::kCode == 0x08804000, "the programs are linked at 0x08804000 (tests/cpu/CMakeLists.txt)");
static_assert(Guest::kData == 0x08900000, "the programs store at SCRATCH (guests/check.inc)");

std::vector<std::uint32_t> programWords(const std::string &name) {
    const std::string path = std::string(GUEST_PROGRAM_DIR) + "/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty() || bytes.size() % 4) throw std::runtime_error(path + " is not a whole number of words");
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// The syscall codes of check.inc: 0 when every check held, N when check N
// failed, kUnreachable when a path that must not run ran.
constexpr std::uint32_t kUnreachable = 0xFFFFF;

const char *coreName(CpuKind kind) { return kind == CpuKind::Interpreter ? "interpreter" : "unicorn"; }

std::string hex(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

class GuestProgram : public ::testing::TestWithParam<std::tuple<const char *, CpuKind>> {};

TEST_P(GuestProgram, EveryCheckHolds) {
    const auto [name, kind] = GetParam();
    Guest guest;
    guest.placeCode(programWords(name));
    guest.placeTraps({syscall(0xF0000), nop});
    const auto cpu = sim::makeCpu(kind, guest.view());
    cpu->registers().pc = Guest::kCode;
    const CpuStop stop = cpu->run(1'000'000);
    const auto &gpr = cpu->registers().gpr;
    ASSERT_EQ(stop.kind, CpuStop::Kind::Syscall)
        << name << " on " << coreName(kind) << " stopped at " << hex(stop.pc) << " by "
        << (stop.kind == CpuStop::Kind::Fault ? "a fault" : "its budget") << ", not at a syscall";
    ASSERT_NE(stop.code, kUnreachable) << name << " on " << coreName(kind) << " ran a path that must not run, at "
                                       << hex(stop.pc);
    ASSERT_EQ(stop.code, 0u) << name << " on " << coreName(kind) << ": check " << stop.code << " (the syscall at "
                             << hex(stop.pc) << ") found " << hex(gpr[v0]) << ", expected " << hex(gpr[v1]);
    EXPECT_GT(gpr[a0], 0u);
    EXPECT_EQ(gpr[s7], gpr[a0]) << name << " on " << coreName(kind) << " ran " << gpr[s7] << " of its " << gpr[a0]
                                << " checks";
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GuestProgram,
    ::testing::Combine(::testing::Values("shifts", "compare", "multiply_divide", "links", "likely", "unaligned"),
                       ::testing::Values(CpuKind::Interpreter, CpuKind::Unicorn)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param)) + "_on_" + coreName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace cputest
