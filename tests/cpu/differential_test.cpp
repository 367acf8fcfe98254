// The interpreter against the unicorn core on random instruction sequences:
// from the same registers and memory, each run must end in the same stop
// with the same registers, hi, lo, memory and instruction count. The
// sequences come from sequence_generator.h. Seeded: a failure names its sequence's seed and prints its disassembly;
// PLAYLIMIT_CPU_SEED=n runs only that one, PLAYLIMIT_CPU_SEQUENCES=n runs n.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "cpu/decode.h"
#include "cpu/interpreter.h"
#include "cpu_cores.h"
#include "guest.h"
#include "mips_encode.h"
#include "sequence_generator.h"

namespace cputest {
namespace {

using namespace encode;
using sim::CpuStop;

const char *kindName(CpuStop::Kind kind) {
    switch (kind) {
    case CpuStop::Kind::Syscall: return "syscall";
    case CpuStop::Kind::Served: return "served";
    case CpuStop::Kind::Fault: return "fault";
    case CpuStop::Kind::BudgetSpent: return "budget spent";
    }
    return "?";
}

std::string describe(const CpuStop &stop) {
    std::ostringstream text;
    text << kindName(stop.kind) << " pc " << std::hex << stop.pc << " code " << stop.code << " fault "
         << static_cast<int>(stop.fault) << " address " << stop.address << " size " << std::dec << stop.size
         << " after " << stop.instructions << " instructions";
    return text.str();
}

std::string disassemble(const std::vector<std::uint32_t> &code) {
    std::ostringstream text;
    csh handle;
    if (cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS32 | CS_MODE_LITTLE_ENDIAN), &handle) != CS_ERR_OK)
        return "(no disassembler)";
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::uint32_t pc = Guest::kCode + 4 * static_cast<std::uint32_t>(i);
        cs_insn *insn = nullptr;
        char line[256];
        if (cs_disasm(handle, reinterpret_cast<const std::uint8_t *>(&code[i]), 4, pc, 1, &insn) == 1) {
            std::snprintf(line, sizeof line, "  %08x: %08x  %s %s\n", pc, code[i], insn->mnemonic, insn->op_str);
            cs_free(insn, 1);
        } else {
            std::snprintf(line, sizeof line, "  %08x: %08x  (%s)\n", pc, code[i], sim::invalidReason(code[i]));
        }
        text << line;
    }
    cs_close(&handle);
    return text.str();
}

// One guest and one core of each kind on it, set up from a sequence.
struct Side {
    Guest guest;
    std::unique_ptr<sim::Cpu> cpu;

    void load(const Sequence &sequence, sim::CpuKind kind) {
        guest.placeCode(sequence.code);
        guest.placeTraps({syscall(0xF0000), nop, syscall(0xF0001), nop});
        for (std::size_t w = 0; w < std::size(kWindows); ++w)
            std::memcpy(guest.at(kWindows[w]), sequence.windows[w].data(), kWindow);
        cpu = sim::makeCpu(kind, guest.view());
        cpu->registers() = sequence.registers;
        cpu->watchLoads(sequence.watchStart, sequence.watchEnd);
    }
};

// The differences between two runs, empty when there are none: the stop,
// and the registers and memory it leaves, also after a fault (the state
// before the faulting instruction).
std::string compare(Side &a, Side &b, const CpuStop &stopA, const CpuStop &stopB) {
    std::ostringstream text;
    const auto sameStop = [](const CpuStop &x, const CpuStop &y) {
        if (x.kind != y.kind || x.pc != y.pc || x.instructions != y.instructions) return false;
        if (x.kind == CpuStop::Kind::Syscall && x.code != y.code) return false;
        return x.kind != CpuStop::Kind::Fault || (x.fault == y.fault && x.address == y.address && x.size == y.size);
    };
    if (!sameStop(stopA, stopB))
        text << "stop: " << a.cpu->name() << " " << describe(stopA) << "; " << b.cpu->name() << " " << describe(stopB)
             << "\n";
    const sim::CpuRegisters &ra = a.cpu->registers(), &rb = b.cpu->registers();
    for (int r = 0; r < 32; ++r)
        if (ra.gpr[r] != rb.gpr[r])
            text << "r" << r << ": " << std::hex << ra.gpr[r] << " vs " << rb.gpr[r] << std::dec << "\n";
    if (ra.pc != rb.pc) text << "pc: " << std::hex << ra.pc << " vs " << rb.pc << std::dec << "\n";
    if (ra.hi != rb.hi) text << "hi: " << std::hex << ra.hi << " vs " << rb.hi << std::dec << "\n";
    if (ra.lo != rb.lo) text << "lo: " << std::hex << ra.lo << " vs " << rb.lo << std::dec << "\n";
    for (std::uint32_t window : kWindows)
        for (std::uint32_t i = 0; i < kWindow; ++i)
            if (a.guest.at(window + i)[0] != b.guest.at(window + i)[0]) {
                text << "memory differs from " << std::hex << window + i << std::dec << "\n";
                break;
            }
    return text.str();
}

std::uint64_t sequenceCount() {
    const char *count = std::getenv("PLAYLIMIT_CPU_SEQUENCES");
    return count && *count ? std::strtoull(count, nullptr, 10) : 2000;
}

TEST(Differential, InterpreterMatchesUnicornOnRandomSequences) {
    Side interpreter, unicorn;
    const std::uint64_t count = sequenceCount();
    int failures = 0;
    const char *only = std::getenv("PLAYLIMIT_CPU_SEED");
    const std::uint64_t first = only && *only ? std::strtoull(only, nullptr, 10) : 1;
    const std::uint64_t last = only && *only ? first : count;
    // Beyond the first ones, sequences that once told the cores apart: an
    // overflow by an instruction whose operand an earlier add of the block
    // had written.
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
    if (!(only && *only))
        for (std::uint64_t seed : {9751u, 10446u, 11820u})
            if (seed > last) seeds.push_back(seed);
    for (std::uint64_t seed : seeds) {
        if (failures == 3) break;
        const Sequence sequence = Generator(seed).make();
        interpreter.load(sequence, sim::CpuKind::Interpreter);
        unicorn.load(sequence, sim::CpuKind::Unicorn);
        std::ostringstream runs;
        // Go on after syscalls and spent budgets, as the machine does.
        for (int run = 0; run < 4; ++run) {
            const CpuStop a = interpreter.cpu->run(sequence.budget);
            const CpuStop b = unicorn.cpu->run(sequence.budget);
            runs << "run " << run << ": " << describe(a) << "\n";
            const std::string difference = compare(interpreter, unicorn, a, b);
            if (!difference.empty()) {
                ADD_FAILURE() << "sequence seed " << seed << ", budget " << sequence.budget << ", watch " << std::hex
                              << sequence.watchStart << ".." << sequence.watchEnd << std::dec << "\n"
                              << runs.str() << difference << disassemble(sequence.code);
                ++failures;
                break;
            }
            if (a.kind == CpuStop::Kind::Fault) break;
        }
    }
}

}  // namespace
}  // namespace cputest
