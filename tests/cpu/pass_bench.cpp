// Prints how many passes shaped like the module's idle pass the interpreter
// runs a second: 28 instructions, branches taken, not taken and annulled,
// three stub calls served inside the run, the last of which ends it. The
// same source builds natively (build/tests/cpu/pass_bench) and for
// WebAssembly (tests/cpu/pass_bench_wasm.sh), so the two dispatch forms can
// be set side by side. Not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guest.h"
#include "interpreter.h"
#include "mips_encode.h"

namespace {

using namespace cputest;
using namespace cputest::encode;

constexpr std::uint32_t codeAt(int index) { return Guest::kCode + 4 * static_cast<std::uint32_t>(index); }
constexpr int kPeek = 28, kTick = 30, kDelay = 32;  // the stubs

std::vector<std::uint32_t> passCode() {
    return {
        addiu(a0, zero, 1000),  // 0: the delay's argument
        jal(codeAt(kDelay)),        // 1
        sltu(s0, zero, s0),     // 2
        addiu(a1, zero, 1),     // 3: a pass starts here
        jal(codeAt(kPeek)),         // 4
        addu(a0, sp, zero),     // 5
        jal(codeAt(kTick)),         // 6
        addiu(a0, sp, 16),      // 7
        lw(v0, 16, sp),         // 8
        lw(a0, 20, sp),         // 9
        subu(v1, v0, s3),       // 10
        sltu(a1, v0, v1),       // 11
        subu(a2, a0, s2),       // 12
        bnel(a2, a1, 4),        // 13: not taken, its slot annulled
        addiu(s6, s6, 1),       // 14
        sltu(v1, v1, s5),       // 15
        bnel(v1, zero, 2),      // 16: taken
        lw(v0, 4, sp),          // 17
        addiu(s6, s6, 1),       // 18
        andi(v0, v0, 1),        // 19
        beql(v0, zero, 2),      // 20: taken
        lbu(v0, 0, gp),         // 21
        nop,                    // 22
        beq(v0, zero, 2),       // 23: taken
        nop,                    // 24
        nop,                    // 25
        beq(s1, zero, -27),     // 26: taken, back to 0
        lw(s0, 4, sp),          // 27
        encode::syscall(0x1000), nop,   // 28: peek
        encode::syscall(0x1001), nop,   // 30: tick
        encode::syscall(0x1002), nop,   // 32: delay
    };
}

// The stubs' services, about as much work as the machine's: the tick and
// the controller record written into guest memory, the delay ends the run.
struct Stubs final : sim::SyscallServer {
    explicit Stubs(Guest &guest) : guest(guest) {}
    Binding bind(std::uint32_t, std::uint32_t) override { return {&serveThrough, this}; }
    static Outcome serveThrough(void *stubs, std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions) {
        return static_cast<Stubs *>(stubs)->serve(pc, gpr, instructions);
    }
    Outcome serve(std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions) {
        counted += instructions - seen;
        seen = instructions;
        Outcome outcome = Outcome::GoOn;
        if (pc == codeAt(kPeek)) {
            const std::uint32_t record[4] = {static_cast<std::uint32_t>(counted), 0, 0x8080, 0};
            std::memcpy(guest.at(gpr[a0], 16), record, 16);
            gpr[v0] = 1;
        } else if (pc == codeAt(kTick)) {
            const std::uint64_t tick = 500;  // keeps the pass on its idle path
            std::memcpy(guest.at(gpr[a0], 8), &tick, 8);
            gpr[v0] = 0;
        } else {
            gpr[v0] = 0;
            seen = 0;
            outcome = Outcome::RunEnds;
        }
        pc = gpr[ra];
        return outcome;
    }
    Guest &guest;
    std::uint64_t counted = 0, seen = 0;
};

}  // namespace

int main(int argc, char **argv) {
    const long passes = argc > 1 ? std::atol(argv[1]) : 3000000;
    if (passes < 1) {
        std::fprintf(stderr, "pass_bench: the number of passes must be positive\n");
        return 2;
    }
    double best = 0;
    std::uint64_t instructions = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Guest guest;
        guest.placeCode(passCode());
        Stubs stubs(guest);
        auto cpu = sim::makeInterpreter(guest.view());
        cpu->setSyscallServer(&stubs);
        sim::CpuRegisters &registers = cpu->registers();
        registers.gpr[sp] = Guest::kData + 0x1000;
        registers.gpr[gp] = Guest::kData;
        registers.gpr[s5] = 1000001;
        registers.pc = codeAt(3);
        instructions = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < passes; ++i) instructions += cpu->run(1000).instructions;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, passes / seconds);
    }
#if defined(__EMSCRIPTEN__)
    const char *form = "WebAssembly";
#else
    const char *form = "native";
#endif
    std::printf("idle-shaped passes per second: %.0f (%s, %.1f instructions a pass, best of 3 runs of %ld)\n", best, form,
                static_cast<double>(instructions) / passes, passes);
}
