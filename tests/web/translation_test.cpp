// The web build's translated guest code against its interpreter, under
// node: random instruction sequences (tests/cpu/sequence_generator.h), with
// calls into served stubs mixed in and now and then a control transfer in a
// delay slot, run on two cores of the same build, one
// translating and one not. Each run must end in the same stop (kind, pc,
// code, fault, address, size, instruction count) with the same registers,
// hi, lo, memory and served calls; the first sequences run again with every
// budget from 0 up, so that the budget runs out at each block start; code
// too large to translate runs interpreted. Exits
// with 1 on a difference, printing the seed, or when the translated code
// was never entered or never left one of its ways.
//
//   node translation_test.js [SEQUENCES]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_translation.h"
#include "cpu/decode.h"
#include "cpu/interpreter.h"
#include "guest.h"
#include "mips_encode.h"
#include "sequence_generator.h"

namespace {

using namespace cputest;
using sim::CpuStop;
using sim::SyscallServer;

// The trap page's words: two served stubs (a syscall and its nop).
constexpr std::uint32_t kStubs[] = {Guest::kTrap, Guest::kTrap + 8};

// Serves the trap page's syscalls and every code syscall whose code is a
// multiple of 4. Its outcome follows from the registers and the count, so
// that both cores take the same turns, and each outcome comes up: back to
// the return address (the most), elsewhere in the code, afresh, the run's
// end, not served.
class Server final : public SyscallServer {
  public:
    struct Call {
        std::uint32_t pc;
        std::uint64_t instructions;
        bool operator==(const Call &other) const { return pc == other.pc && instructions == other.instructions; }
    };
    std::vector<Call> calls;

    Binding bind(std::uint32_t pc, std::uint32_t code) override {
        if (pc >= Guest::kTrap || code % 4 == 0) return {&serve, this};
        return {};
    }

  private:
    static Outcome serve(void *context, std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions) {
        auto &self = *static_cast<Server *>(context);
        self.calls.push_back({pc, instructions});
        const std::uint32_t pick = (gpr[a0] ^ static_cast<std::uint32_t>(instructions) * 2654435761u) >> 28;
        gpr[v0] = static_cast<std::uint32_t>(instructions);
        gpr[v1] += pc;
        if (pick < 9) return pc = gpr[ra], Outcome::GoOn;
        // Afresh only so often: a loop through the call would never end.
        if (pick < 11) return pc = gpr[ra], self.calls.size() < 256 ? Outcome::GoOnAfresh : Outcome::GoOn;
        if (pick < 13) return pc = Guest::kCode + 4 * (instructions % 16), Outcome::GoOn;
        if (pick < 15) return pc = gpr[ra], Outcome::RunEnds;
        return Outcome::NotServed;
    }
};

// Calls into the stubs in place of some pairs of ordinary instructions (the
// call and its delay slot), and now and then a linking branch or jalr whose
// source is its link register, which the interpreter reads first and the
// translator leaves to it.
void addServedCalls(std::vector<std::uint32_t> &code, std::uint64_t seed) {
    std::mt19937_64 random(seed * 7919);
    for (std::uint32_t &word : code) {
        const sim::Op op = sim::decode(word).op;
        const bool linking = op == sim::Op::Bltzal || op == sim::Op::Bgezal || op == sim::Op::Bltzall ||
                             op == sim::Op::Bgezall;
        if (random() % 100 >= 30) continue;
        if (linking) word = (word & ~(0x1Fu << 21)) | (ra << 21);
        if (op == sim::Op::Jalr) word = (word & ~(0x1Fu << 21)) | (((word >> 11) & 0x1F) << 21);
    }
    const auto ordinary = [](std::uint32_t word) {
        const sim::Op op = sim::decode(word).op;
        return !sim::isControlTransfer(op) && op != sim::Op::Syscall;
    };
    for (std::size_t i = 0; i + 2 < code.size(); ++i)
        if (random() % 100 < 10 && ordinary(code[i]) && ordinary(code[i + 1]) && (i == 0 || ordinary(code[i - 1])))
            code[i] = jal(kStubs[random() % 2]);
}

// Now and then a branch, jump, call or syscall in a delay slot, which
// faults in the interpreter, whichever way the code runs.
void misplaceControlTransfer(std::vector<std::uint32_t> &code, std::uint64_t seed) {
    std::mt19937_64 random(seed * 104729);
    if (random() % 8) return;
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        if (!sim::isControlTransfer(sim::decode(code[i]).op) || random() % 2) continue;
        const std::uint32_t words[] = {j(Guest::kCode), beq(1, 2, -4), syscall(4), jal(kStubs[0]), jr(ra)};
        code[i + 1] = words[random() % std::size(words)];
        return;
    }
}

struct Side {
    Guest guest;
    Server server;
    std::unique_ptr<sim::Cpu> cpu;

    void load(const Sequence &sequence, bool translated) {
        guest.placeCode(sequence.code);
        guest.placeTraps({syscall(0xF0000), nop, syscall(0xF0001), nop});
        for (std::size_t w = 0; w < std::size(kWindows); ++w)
            std::memcpy(guest.at(kWindows[w]), sequence.windows[w].data(), kWindow);
        sim::interp::setTranslation({translated, 0});
        cpu = sim::makeInterpreter(guest.view());
        server.calls.clear();
        cpu->setSyscallServer(&server);
        cpu->registers() = sequence.registers;
        cpu->watchLoads(sequence.watchStart, sequence.watchEnd);
    }
};

std::string describe(const CpuStop &stop) {
    char text[160];
    std::snprintf(text, sizeof text, "kind %d pc %08x code %x fault %d address %08x size %u after %llu",
                  static_cast<int>(stop.kind), stop.pc, stop.code, static_cast<int>(stop.fault), stop.address,
                  stop.size, static_cast<unsigned long long>(stop.instructions));
    return text;
}

std::string differences(Side &a, Side &b, const CpuStop &stopA, const CpuStop &stopB) {
    std::ostringstream text;
    if (describe(stopA) != describe(stopB)) text << "stop: " << describe(stopA) << " / " << describe(stopB) << "\n";
    const sim::CpuRegisters &ra = a.cpu->registers(), &rb = b.cpu->registers();
    for (int r = 0; r < 32; ++r)
        if (ra.gpr[r] != rb.gpr[r]) text << "r" << r << ": " << std::hex << ra.gpr[r] << " / " << rb.gpr[r] << std::dec << "\n";
    if (ra.pc != rb.pc || ra.hi != rb.hi || ra.lo != rb.lo) text << "pc, hi or lo differ\n";
    for (std::uint32_t window : kWindows)
        if (std::memcmp(a.guest.at(window), b.guest.at(window), kWindow) != 0)
            text << "memory differs in the window at " << std::hex << window << std::dec << "\n";
    if (!(a.server.calls == b.server.calls)) text << "served calls differ\n";
    return text.str();
}

std::string code(const Sequence &sequence) {
    std::ostringstream text;
    for (std::size_t i = 0; i < sequence.code.size(); ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "  %08x: %08x %s\n", Guest::kCode + 4 * static_cast<unsigned>(i),
                      sequence.code[i], sim::opName(sim::decode(sequence.code[i]).op));
        text << line;
    }
    return text.str();
}

// Runs the sequence on both cores as the machine would (on after syscalls,
// spent budgets and served ends, until a fault); false on a difference.
bool sameOnBoth(Side &interpreted, Side &translated, const Sequence &sequence, std::uint64_t seed) {
    interpreted.load(sequence, false);
    translated.load(sequence, true);
    std::ostringstream runs;
    for (int run = 0; run < 6; ++run) {
        const CpuStop a = interpreted.cpu->run(sequence.budget);
        const CpuStop b = translated.cpu->run(sequence.budget);
        runs << "run " << run << ": " << describe(a) << "\n";
        const std::string found = differences(interpreted, translated, a, b);
        if (!found.empty()) {
            std::printf("seed %llu, budget %llu: interpreted / translated differ\n%s%s%s",
                        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(sequence.budget),
                        runs.str().c_str(), found.c_str(), code(sequence).c_str());
            return false;
        }
        if (a.kind == CpuStop::Kind::Fault) break;
    }
    return true;
}

}  // namespace

int run(int argc, char **argv) {
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
    constexpr std::uint64_t kEveryBudget = 300, kLargestBudget = 64;
    auto interpreted = std::make_unique<Side>(), translated = std::make_unique<Side>();
    int failures = 0;
    for (std::uint64_t seed = 1; seed <= count && failures < 3; ++seed) {
        Sequence sequence = Generator(seed).make();
        addServedCalls(sequence.code, seed);
        misplaceControlTransfer(sequence.code, seed);
        if (!sameOnBoth(*interpreted, *translated, sequence, seed)) ++failures;
        for (std::uint64_t budget = 0; seed <= kEveryBudget && budget <= kLargestBudget && !failures; ++budget) {
            sequence.budget = budget;
            if (!sameOnBoth(*interpreted, *translated, sequence, seed)) ++failures;
        }
    }
    // Code past the size translated runs interpreted, to the same end.
    {
        Sequence large = Generator(1).make();
        large.code.assign(40000, nop);
        large.code.push_back(syscall(0x1001));
        large.budget = 100000;
        const std::uint64_t entered = sim::interp::translationCounts.entries;
        if (!sameOnBoth(*interpreted, *translated, large, 0)) ++failures;
        if (sim::interp::translationCounts.entries != entered) {
            std::printf("code of 160 KB was translated\n");
            ++failures;
        }
    }
    const auto &counts = sim::interp::translationCounts;
    std::printf("%llu sequences; translated code entered %llu times, left %llu times at an instruction, "
                "%llu for a block, %llu after a service\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(counts.entries),
                static_cast<unsigned long long>(counts.exits[0]), static_cast<unsigned long long>(counts.exits[1]),
                static_cast<unsigned long long>(counts.exits[2]));
    if (failures) return 1;
    if (!counts.entries || !counts.exits[0] || !counts.exits[1] || !counts.exits[2]) {
        std::printf("translated code was not run every way: the test covers too little\n");
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::printf("translation_test: %s\n", error.what());
        return 1;
    }
}
