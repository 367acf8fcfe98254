/*
 * Measures what the module costs in the simulator and how fast the simulator runs, then prints
 * both. Instruction figures come from machines built with the caller's own core: one goes from its
 * start through idle passes to the label's window, another is driven until it requests standby.
 * Speeds are then taken for each core in the settings, on new machines so that no earlier run's
 * state carries over. Within one machine the order of the passes matters, since each figure
 * describes the state that the passes before it left behind.
 */
#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "event_log.h"
#include "runner.h"

namespace sim {
namespace {

constexpr std::uint32_t kSecondPerPass = 1000001;  // every pass counts one second

// A started machine of its own, with what runs it.
struct BenchMachine {
    BenchMachine(const ModuleImage &image, MachineOptions options) : machine(image, options, ServiceConfig{}, log), runner(machine, log) {
        machine.start();
    }
    // Members are initialised in the order declared here, and the machine takes the log and the
    // runner takes the machine, so this order must stay.
    EventLog log;
    Machine machine;
    ScenarioRunner runner;
};

// Works on its own copy, so the caller's options keep their pass length. The callers here pass 0
// for the realistic length.
MachineOptions withPassLength(MachineOptions options, std::uint32_t fixedPassMicros) {
    options.fixedPassMicros = fixedPassMicros;
    return options;
}

// Presses SELECT (30 minutes) and runs one-second passes until the module
// asks for standby, which it then does on every pass.
void runToStandby(BenchMachine &m) {
    // The button is down for exactly one pass, which makes it a single press.
    m.machine.services().setButtons(kButtonSelect);
    m.machine.runPass();
    // Thirty minutes at a second a pass is about 1,800 passes, so 4,000 leaves ample room and
    // still ends the loop if standby is never requested.
    m.machine.services().setButtons(0);
    while (m.machine.services().standbyRequests() == 0 && m.machine.passes() < 4000) m.machine.runPass();
    // One more pass, so that the machine's last pass is one that began after standby was first
    // requested; runBench reads its instruction count.
    m.machine.runPass();
}

template <typename Work>
double wallSeconds(Work work) {
    // The steady clock never steps back, so a change of the host's time cannot distort the result.
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Gives 0 when the clock saw no time pass, instead of dividing by zero.
double perSecond(std::uint64_t passes, double seconds) { return seconds > 0 ? double(passes) / seconds : 0; }

// Passes per second over `passes` passes, the best of a few runs: on a
// shared host the best run is the one least disturbed.
constexpr int kTimedRuns = 3;
// The runs follow one another on the same machine, so it advances by three times `passes` in all.
double bestPassesPerSecond(ScenarioRunner &runner, std::uint64_t passes) {
    double best = 0;
    for (int run = 0; run < kTimedRuns; ++run) best = std::max(best, perSecond(passes, wallSeconds([&] { runner.runPasses(passes); })));
    return best;
}

CoreSpeed measureSpeed(const ModuleImage &image, MachineOptions options, CpuKind core, const BenchSettings &settings) {
    // `options` is a copy, so replacing the core here leaves the instruction figures and the other
    // cores' runs alone.
    options.cpu = cpuFactory(core);
    CoreSpeed speed;
    speed.timedPasses = settings.timedPasses;
    {
        BenchMachine m(image, withPassLength(options, 0));
        m.runner.runPasses(2000);  // start-up and a warm core
        speed.idlePassesPerSecond = bestPassesPerSecond(m.runner, settings.timedPasses);
        speed.core = m.machine.cpu().name();
    }
    {
        BenchMachine m(image, withPassLength(options, kSecondPerPass));
        // From here on the module requests standby on every pass, so the timed runs hold nothing
        // else.
        runToStandby(m);
        speed.standbyPassesPerSecond = bestPassesPerSecond(m.runner, settings.timedPasses);
    }
    // With 0 the span is skipped and speed.idleMicros stays 0, which printBench takes as the sign
    // to leave its line out.
    if (settings.idleMicros) {
        speed.idleMicros = settings.idleMicros;
        // The machine is built inside the timed work so that start-up counts. It is gone when the
        // lambda returns, so its pass count is copied out before that.
        speed.idleSpanSeconds = wallSeconds([&] {
            BenchMachine m(image, withPassLength(options, 0));
            m.runner.runFor(settings.idleMicros);
            speed.idleSpanPasses = m.machine.passes();
        });
    }
    return speed;
}

}  // namespace

BenchFigures runBench(const ModuleImage &image, const MachineOptions &options, const BenchSettings &settings) {
    BenchFigures figures;
    {
        // The steps in this block share one machine and must keep their order: start, first pass,
        // idle passes, then the press.
        BenchMachine m(image, withPassLength(options, 0));
        Machine &machine = m.machine;
        figures.moduleStartInstructions = machine.moduleStartInstructions();
        m.runner.runPasses(1);
        figures.firstPassInstructions = machine.lastPassInstructions();

        constexpr int kIdlePasses = 2000;
        // The minimum starts at the largest 64-bit value, so the first pass always replaces it.
        std::uint64_t total = 0, low = ~0ull, high = 0;
        for (int i = 0; i < kIdlePasses; ++i) {
            m.runner.runPasses(1);
            const std::uint64_t count = machine.lastPassInstructions();
            total += count;
            low = std::min(low, count);
            high = std::max(high, count);
        }
        figures.idlePassInstructions = double(total) / kIdlePasses;
        figures.idlePassMin = low;
        figures.idlePassMax = high;

        // The press opens the label's window of 400 passes.
        machine.services().setButtons(kButtonSelect);
        // The pass that sees the press is the first of the 400, so the loop below starts at 1 and
        // adds the other 399.
        machine.runPass();
        std::uint64_t announce = machine.lastPassInstructions();
        machine.services().setButtons(0);
        for (int i = 1; i < 400; ++i) {
            machine.runPass();
            announce += machine.lastPassInstructions();
        }
        figures.announcePassInstructions = double(announce) / 400;
        // Read last, so that the depth covers start-up, the idle passes and the label's passes of
        // this machine.
        figures.deepestStack = machine.deepestStackUse();
        for (const auto &thread : machine.services().threads())
            if (thread.started) figures.stackSize = thread.stackSize;
    }
    {
        // A machine of its own, as the long one-second passes would spoil the idle figures above.
        BenchMachine m(image, withPassLength(options, kSecondPerPass));
        runToStandby(m);
        figures.standbyPassInstructions = m.machine.lastPassInstructions();
    }
    // Speeds keep the order of settings.cores; an empty list gives none.
    for (CpuKind core : settings.cores) figures.speeds.push_back(measureSpeed(image, options, core, settings));
    return figures;
}

void printBench(const BenchFigures &f, std::ostream &out) {
    char line[200];
    // Formats into the shared buffer; snprintf cuts a line that would pass 199 characters rather
    // than overrun it.
    auto print = [&](const char *format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        out << line << '\n';
    };
    print("module_start:                     %llu instructions", (unsigned long long)f.moduleStartInstructions);
    print("first pass (start-up and screen): %llu instructions", (unsigned long long)f.firstPassInstructions);
    // Microseconds assume one instruction a clock cycle: at 333 MHz, 666 instructions take 666 /
    // 333 = 2.00 us.
    print("idle pass:                        %.1f instructions (min %llu, max %llu) = %.2f us at 333 MHz",
          f.idlePassInstructions, (unsigned long long)f.idlePassMin, (unsigned long long)f.idlePassMax,
          f.idlePassInstructions / 333.0);
    print("pass drawing the label:           %.1f instructions = %.2f us", f.announcePassInstructions,
          f.announcePassInstructions / 333.0);
    print("pass requesting standby:          %llu instructions", (unsigned long long)f.standbyPassInstructions);
    print("deepest stack of user_main:       %u of %u bytes", f.deepestStack, f.stackSize);
    for (const CoreSpeed &s : f.speeds) {
        print("simulated passes per second:      %.0f idle, %.0f requesting standby (%s core, wall clock, best of %d runs of %llu passes)",
              s.idlePassesPerSecond, s.standbyPassesPerSecond, s.core.c_str(), kTimedRuns, (unsigned long long)s.timedPasses);
        if (s.idleMicros)
            print("%-34s%.2f s wall clock (%s core, %llu passes)", (formatDuration(s.idleMicros) + " of idle passes:").c_str(),
                  s.idleSpanSeconds, s.core.c_str(), (unsigned long long)s.idleSpanPasses);
    }
}

}  // namespace sim
