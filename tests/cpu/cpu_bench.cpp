// Prints what the CPU cores cost: instructions a second in a loop of the
// module's usual instructions, and runs a second when every run ends at a
// syscall after a pass-sized stretch of code (about 15 instructions a
// syscall, four syscalls a pass). Not a test: run it from the optimised
// build (build/tests/cpu/cpu_bench).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_cores.h"
#include "guest.h"
#include "mips_encode.h"

namespace {

using namespace cputest;
using namespace cputest::encode;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A loop over a 64-byte record array: loads, stores, compares, a short
// inner branch, as the module's own loops look.
std::vector<std::uint32_t> loopCode() {
    return {
        lw(t0, 0, a0),       // 0: loop head
        lw(t1, 4, a0),       // 1
        addu(t2, t0, t1),    // 2
        sltu(t3, t2, t0),    // 3
        beq(t3, zero, 2),    // 4 -> 7
        sll(t4, t2, 2),      // 5: slot
        addiu(t4, t4, 1),    // 6
        sw(t4, 8, a0),       // 7
        lbu(t5, 12, a0),     // 8
        andi(t5, t5, 0xFF),  // 9
        sb(t5, 13, a0),      // 10
        addiu(a1, a1, -1),   // 11
        srl(t6, t2, 3),      // 12
        addu(v0, v0, t6),    // 13
        bne(a1, zero, -15),  // 14 -> 0
        addiu(a0, a0, 0),    // 15: slot
        encode::syscall(1),  // 16
    };
}

// Four stretches of 15 instructions, each ending in a syscall, then back.
std::vector<std::uint32_t> passCode() {
    std::vector<std::uint32_t> code;
    for (int service = 0; service < 4; ++service) {
        for (int i = 0; i < 7; ++i) {
            code.push_back(lw(t0, 4 * i, a0));
            code.push_back(addiu(t0, t0, 1));
        }
        code.push_back(sw(t0, 32, a0));
        code.push_back(encode::syscall(0x1000 + service));
    }
    code.push_back(j(Guest::kCode));
    code.push_back(nop);
    return code;
}

// The best of three timings of `body` on a fresh core over `code`, and
// the instructions the last one ran.
template <typename Body>
std::pair<double, std::uint64_t> bestOfThree(sim::CpuKind kind, const std::vector<std::uint32_t> &code, Body body) {
    double best = 1e30;
    std::uint64_t instructions = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Guest guest;
        guest.placeCode(code);
        auto cpu = sim::makeCpu(kind, guest.view());
        cpu->registers().gpr[a0] = Guest::kData;
        cpu->registers().pc = Guest::kCode;
        const auto start = std::chrono::steady_clock::now();
        instructions = body(*cpu);
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
    }
    return {best, instructions};
}

void bench(sim::CpuKind kind, const char *name) {
    const std::uint64_t scale = kind == sim::CpuKind::Interpreter ? 10 : 1;
    const auto [loopSeconds, loopInstructions] = bestOfThree(kind, loopCode(), [&](sim::Cpu &cpu) {
        cpu.registers().gpr[a1] = static_cast<std::uint32_t>(2'000'000 * scale);
        return cpu.run(~std::uint64_t{0} >> 1).instructions;
    });
    std::printf("%-12s loop: %llu instructions in %.3f s: %.0f million instructions/s, %.2f ns each\n", name,
                static_cast<unsigned long long>(loopInstructions), loopSeconds, loopInstructions / loopSeconds / 1e6,
                loopSeconds * 1e9 / loopInstructions);
    const std::uint64_t runs = 2'000'000 * scale;
    const auto [runSeconds, runInstructions] = bestOfThree(kind, passCode(), [&](sim::Cpu &cpu) {
        std::uint64_t instructions = 0;
        for (std::uint64_t i = 0; i < runs; ++i) instructions += cpu.run(1000).instructions;
        return instructions;
    });
    std::printf(
        "%-12s syscall runs: %llu in %.3f s: %.1f million runs/s (%.2f million passes/s of four), %.1f "
        "instructions a run\n",
        name, static_cast<unsigned long long>(runs), runSeconds, runs / runSeconds / 1e6, runs / runSeconds / 4e6,
        static_cast<double>(runInstructions) / runs);
}

}  // namespace

int main() {
    bench(sim::CpuKind::Interpreter, "interpreter");
    bench(sim::CpuKind::Unicorn, "unicorn");
}
