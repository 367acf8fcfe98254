// The web build's translated code against its own interpreter, in the same
// WebAssembly build under node: random instruction sequences (those the
// interpreter and the unicorn core are compared on, with calls into served
// stubs and, now and then, a control transfer in a delay slot) run on one
// interpreter with translation off and one with it on. Every run must end
// in the same stop (kind, pc, fault, address, size, instruction count) with
// the same registers, hi, lo and memory; the runs go on after syscalls,
// served ends and spent budgets. Every eighth sequence also runs with each
// budget up to its length, so that the budget runs out at each of its block
// starts. Each way translated code hands a run back must have been taken.
//
//   node translation_test.js [SEQUENCES [trace]]   (trace: each seed on stderr, to find a hang)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/interpreter.h"
#include "cpu/translated_code.h"
#include "guest.h"
#include "random_sequences.h"

namespace {

using namespace cputest;
using sim::CpuStop;
using Outcome = sim::SyscallServer::Outcome;

// The served stubs: a syscall and a nop, in the trap page and behind the
// code. Their codes choose the service's outcome and where it goes on.
constexpr std::uint32_t kCodeStubs = Guest::kCode + 4 * 64;
struct Service {
    std::uint32_t code;
    Outcome outcome;
    std::int32_t returnOffset;  // from ra; kToTrapPage: into the trap page instead
};
constexpr std::int32_t kToTrapPage = 0x7FFFFFFF;
constexpr Service kServices[] = {
    {0xA0, Outcome::GoOn, 0},        {0xA1, Outcome::GoOnAfresh, 0}, {0xA2, Outcome::RunEnds, 0},
    {0xA3, Outcome::NotServed, 0},   {0xA4, Outcome::GoOn, 4},       {0xA5, Outcome::GoOn, kToTrapPage},
};
constexpr std::uint32_t kServiceCount = std::size(kServices);

class Server final : public sim::SyscallServer {
  public:
    Binding bind(std::uint32_t, std::uint32_t code) override {
        for (const Service &service : kServices)
            if (service.code == code) return {&serve, const_cast<Service *>(&service)};
        return {};
    }

  private:
    // Leaves marks of the count it was given and of the registers it read.
    static Outcome serve(void *context, std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions) {
        const Service &service = *static_cast<const Service *>(context);
        if (service.outcome == Outcome::NotServed) return service.outcome;
        gpr[2] = static_cast<std::uint32_t>(instructions);
        gpr[3] = gpr[3] * 3 + gpr[4];
        pc = service.returnOffset == kToTrapPage ? Guest::kTrap + 4 : gpr[31] + service.returnOffset;
        // A loop through a fresh start would never spend its budget.
        if (service.outcome == Outcome::GoOnAfresh && instructions > 2000) return Outcome::RunEnds;
        return service.outcome;
    }
};

std::vector<std::uint32_t> stubAddresses() {
    std::vector<std::uint32_t> stubs;
    for (std::uint32_t i = 0; i < kServiceCount; ++i) {
        stubs.push_back(Guest::kTrap + 16 + 8 * i);
        stubs.push_back(kCodeStubs + 8 * i);
    }
    return stubs;
}

// Now and then a branch, a jump, a call or a syscall in a delay slot: the
// interpreter's fault, whichever way the code runs.
void misplaceControlTransfer(Sequence &sequence, std::uint64_t seed) {
    std::mt19937_64 random(seed * 7919);
    if (random() % 8) return;
    std::vector<std::uint32_t> &code = sequence.code;
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        if (!sim::isControlTransfer(sim::decode(code[i]).op) || random() % 2) continue;
        const std::uint32_t words[] = {j(Guest::kCode), beq(1, 2, -4), syscall(0xA0), jal(kCodeStubs), jr(ra)};
        code[i + 1] = words[random() % std::size(words)];
        return;
    }
}

// The code: the sequence, nops up to the stubs, the stubs.
std::vector<std::uint32_t> codeOf(const Sequence &sequence) {
    std::vector<std::uint32_t> code = sequence.code;
    code.resize((kCodeStubs - Guest::kCode) / 4, nop);
    for (const Service &service : kServices) code.push_back(syscall(service.code)), code.push_back(nop);
    return code;
}

struct Side {
    Guest guest;
    Server server;
    std::unique_ptr<sim::Cpu> cpu;

    void load(const Sequence &sequence, bool translated) {
        guest.placeCode(codeOf(sequence));
        std::vector<std::uint32_t> traps{syscall(0xF0000), nop, syscall(0xF0001), nop};
        for (const Service &service : kServices) traps.push_back(syscall(service.code)), traps.push_back(nop);
        guest.placeTraps(traps);
        for (std::size_t w = 0; w < std::size(kWindows); ++w)
            std::memcpy(guest.at(kWindows[w]), sequence.windows[w].data(), kWindow);
        sim::setCodeTranslation(translated ? sim::CodeTranslation::AtOnce : sim::CodeTranslation::Off);
        cpu = sim::makeInterpreter(guest.view());
        cpu->registers() = sequence.registers;
        cpu->watchLoads(sequence.watchStart, sequence.watchEnd);
        cpu->setSyscallServer(&server);
        if (sim::runsTranslatedCode(*cpu) != translated) throw std::runtime_error("translation is not as asked");
    }
};

std::string describe(const CpuStop &stop) {
    std::ostringstream text;
    text << "kind " << int(stop.kind) << " pc 0x" << std::hex << stop.pc << " code 0x" << stop.code << " fault "
         << std::dec << int(stop.fault) << " at 0x" << std::hex << stop.address << std::dec << " size " << stop.size
         << " after " << stop.instructions;
    return text.str();
}

// The differences of two runs' ends, empty when there are none.
std::string compare(Side &a, Side &b, const CpuStop &x, const CpuStop &y) {
    std::ostringstream text;
    const bool sameStop = x.kind == y.kind && x.pc == y.pc && x.instructions == y.instructions &&
                          x.code == y.code && x.fault == y.fault && x.address == y.address && x.size == y.size;
    if (!sameStop) text << "stop: interpreted " << describe(x) << "; translated " << describe(y) << "\n";
    const sim::CpuRegisters &ra = a.cpu->registers(), &rb = b.cpu->registers();
    for (int r = 0; r < 32; ++r)
        if (ra.gpr[r] != rb.gpr[r]) text << "r" << r << ": " << std::hex << ra.gpr[r] << " vs " << rb.gpr[r] << std::dec << "\n";
    if (ra.pc != rb.pc) text << "pc: " << std::hex << ra.pc << " vs " << rb.pc << std::dec << "\n";
    if (ra.hi != rb.hi || ra.lo != rb.lo) text << "hi or lo differ\n";
    for (std::uint32_t window : kWindows)
        if (std::memcmp(a.guest.at(window), b.guest.at(window), kWindow) != 0) text << "memory differs at 0x" << std::hex << window << std::dec << "\n";
    return text.str();
}

std::string hexWords(const std::vector<std::uint32_t> &code) {
    std::ostringstream text;
    for (std::uint32_t word : code) text << std::hex << word << " ";
    return text.str();
}

Side interpreted, translated;

// Runs a sequence on both sides, going on after stops as the machine does;
// false on a difference, which it prints.
bool runBoth(std::uint64_t seed, const Sequence &sequence, std::uint64_t budget, int runs, std::uint64_t *instructions) {
    interpreted.load(sequence, false);
    translated.load(sequence, true);
    std::ostringstream stops;
    for (int run = 0; run < runs; ++run) {
        const CpuStop x = interpreted.cpu->run(budget), y = translated.cpu->run(budget);
        stops << "  run " << run << ": " << describe(x) << "\n";
        if (run == 0 && instructions) *instructions = x.instructions;
        const std::string difference = compare(interpreted, translated, x, y);
        if (!difference.empty()) {
            std::printf("FAIL sequence seed %llu, budget %llu:\n%s%s  code: %s\n", static_cast<unsigned long long>(seed),
                        static_cast<unsigned long long>(budget), stops.str().c_str(), difference.c_str(),
                        hexWords(sequence.code).c_str());
            return false;
        }
        if (x.kind == CpuStop::Kind::Fault) break;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
    const std::vector<std::uint32_t> stubs = stubAddresses();
    int failures = 0;
    std::uint64_t budgetRuns = 0;
    for (std::uint64_t seed = 1; seed <= count && failures < 3; ++seed) {
        if (argc > 2) std::fprintf(stderr, "seed %llu\n", static_cast<unsigned long long>(seed));
        Sequence sequence = Generator(seed, stubs).make();
        misplaceControlTransfer(sequence, seed);
        std::uint64_t instructions = 0;
        if (!runBoth(seed, sequence, sequence.budget, 6, &instructions)) {
            ++failures;
            continue;
        }
        if (seed % 8) continue;
        if (!runBoth(seed, sequence, 100000, 1, &instructions)) {
            ++failures;
            continue;
        }
        for (std::uint64_t budget = 0; budget <= std::min<std::uint64_t>(instructions, 120) && failures < 3; ++budget) {
            ++budgetRuns;
            if (!runBoth(seed, sequence, budget, 2, nullptr)) ++failures;
        }
    }
    static const char *const kExitNames[] = {"resume",     "resume in a delay slot", "resume in a call's delay slot",
                                             "budget spent", "resume at a pc",       "served end"};
    static_assert(std::size(kExitNames) == sim::kTranslatedExitKinds);
    for (std::size_t kind = 0; kind < sim::kTranslatedExitKinds; ++kind) {
        std::printf("%-30s %llu\n", kExitNames[kind], static_cast<unsigned long long>(sim::translatedExits[kind]));
        if (sim::translatedExits[kind] == 0) {
            std::printf("FAIL: translated code never left by \"%s\"\n", kExitNames[kind]);
            ++failures;
        }
    }
    std::printf("%s: %llu sequences, %llu budget runs\n", failures ? "FAILED" : "ok", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(budgetRuns));
    return failures ? 1 : 0;
}
