/*
 * Measures how many instructions a module executes in typical situations, and how fast the
 * simulator runs it, then prints the figures. One machine goes through start-up, idle passes, a
 * button press and a timed run; the order matters, because each stage continues from the state the
 * last one left. A second machine with long passes is driven towards the standby request. The
 * measuring half fills one record, which the printing half only formats.
 */
#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "runner.h"

namespace sim {

BenchFigures runBench(const ModuleImage &image, const MachineOptions &options, std::uint64_t timedPasses) {
    BenchFigures figures;
    {
        EventLog log;
        MachineOptions realistic = options;
        // Changed on a copy, so the caller's options reach the second machine unaltered.
        realistic.fixedPassMicros = 0;
        Machine machine(image, realistic, ServiceConfig{}, log);
        ScenarioRunner runner(machine, log, "");
        machine.start();
        figures.moduleStartInstructions = machine.moduleStartInstructions();
        // Counted apart from the idle passes, so that start-up work does not distort their
        // average.
        runner.runPasses(1);
        figures.firstPassInstructions = machine.lastPassInstructions();

        constexpr int kIdlePasses = 2000;
        // The extremes start at opposite ends, so the first pass sets both.
        std::uint64_t total = 0, low = ~0ull, high = 0;
        for (int i = 0; i < kIdlePasses; ++i) {
            // Passes run one at a time because the machine reports only the count of the latest
            // one.
            runner.runPasses(1);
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
        machine.runPass();
        // The pass with the button down is the first of the 400, so the loop starts at 1 and adds
        // the other 399.
        std::uint64_t announce = machine.lastPassInstructions();
        machine.services().setButtons(0);
        for (int i = 1; i < 400; ++i) {
            machine.runPass();
            announce += machine.lastPassInstructions();
        }
        figures.announcePassInstructions = double(announce) / 400;

        // A steady clock is unaffected by changes to the system time. Only the passes are timed,
        // not the setup.
        const auto started = std::chrono::steady_clock::now();
        runner.runPasses(timedPasses);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        figures.timedPasses = timedPasses;
        figures.passesPerSecond = wall.count() > 0 ? double(timedPasses) / wall.count() : 0;
        // Read at the end so that it covers all the stages above; the standby run uses another
        // machine and is not included.
        figures.deepestStack = machine.deepestStackUse();
        for (const auto &thread : machine.services().threads())
            if (thread.started) figures.stackSize = thread.stackSize;
    }
    {
        // Over the limit: one second a pass reaches 30 minutes in 1800 passes.
        EventLog log;
        MachineOptions fast = options;
        // The extra microsecond takes 1800 passes to 1800.0018 seconds, just past 30 minutes
        // instead of exactly on it.
        fast.fixedPassMicros = 1000001;
        Machine machine(image, fast, ServiceConfig{}, log);
        ScenarioRunner runner(machine, log, "");
        machine.start();
        machine.services().setButtons(kButtonSelect);
        machine.runPass();
        // Released after one pass. The wait below also ends at 4000 passes, so a module that never
        // requests standby cannot hang the bench.
        machine.services().setButtons(0);
        while (machine.services().standbyRequests() == 0 && machine.passes() < 4000) machine.runPass();
        machine.runPass();
        figures.standbyPassInstructions = machine.lastPassInstructions();
    }
    return figures;
}

void printBench(const BenchFigures &f, std::ostream &out) {
    char line[200];
    // The values reach snprintf as variadic arguments, which are not converted to fit the format;
    // hence the casts to match %llu. Text beyond the buffer is cut off.
    auto print = [&](const char *format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        out << line << '\n';
    };
    print("module_start:                     %llu instructions", (unsigned long long)f.moduleStartInstructions);
    print("first pass (start-up and screen): %llu instructions", (unsigned long long)f.firstPassInstructions);
    // The time assumes one instruction per clock cycle: at 333 MHz, 6660 instructions take 20 us.
    print("idle pass:                        %.1f instructions (min %llu, max %llu) = %.2f us at 333 MHz",
          f.idlePassInstructions, (unsigned long long)f.idlePassMin, (unsigned long long)f.idlePassMax,
          f.idlePassInstructions / 333.0);
    print("pass drawing the label:           %.1f instructions = %.2f us", f.announcePassInstructions,
          f.announcePassInstructions / 333.0);
    print("pass requesting standby:          %llu instructions", (unsigned long long)f.standbyPassInstructions);
    print("deepest stack of user_main:       %u of %u bytes", f.deepestStack, f.stackSize);
    print("simulated passes per second:      %.0f (%llu idle passes, realistic pass length, wall clock)", f.passesPerSecond,
          (unsigned long long)f.timedPasses);
}

}  // namespace sim
