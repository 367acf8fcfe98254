// `playlimit-sim bench`: figures of the module's cost in the simulator, and
// the simulator's speed on each CPU core. Printed, not checked: they depend
// on the module's code and on the host.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cpu_cores.h"
#include "machine.h"

namespace sim {

// Wall-clock speed of one core, on one host CPU.
struct CoreSpeed {
    std::string core;
    std::uint64_t timedPasses = 0;
    double idlePassesPerSecond = 0;     // realistic pass length, nothing pressed
    double standbyPassesPerSecond = 0;  // every pass requests standby
    std::uint64_t idleMicros = 0;       // simulated idle time run in one go
    std::uint64_t idleSpanPasses = 0;
    double idleSpanSeconds = 0;         // its wall time, start-up included
};

struct BenchFigures {
    std::uint64_t moduleStartInstructions = 0;
    std::uint64_t firstPassInstructions = 0;  // start-up, screen set-up and the first pass
    double idlePassInstructions = 0;          // mean over idle passes
    std::uint64_t idlePassMin = 0, idlePassMax = 0;
    double announcePassInstructions = 0;      // mean over the 400 passes that draw the label
    std::uint64_t standbyPassInstructions = 0;  // a pass that requests standby
    std::uint32_t deepestStack = 0;           // bytes of user_main's stack ever used
    std::uint32_t stackSize = 0;
    std::vector<CoreSpeed> speeds;
};

struct BenchSettings {
    std::uint64_t timedPasses = 1000000;       // idle and standby passes a timed run takes, on each core
    std::uint64_t idleMicros = 7200000000ull;  // two hours
    std::vector<CpuKind> cores = {CpuKind::Interpreter};
};

// The instruction figures come from `options.cpu`; the speeds from each of
// `settings.cores`.
BenchFigures runBench(const ModuleImage &image, const MachineOptions &options, const BenchSettings &settings);
void printBench(const BenchFigures &figures, std::ostream &out);

}  // namespace sim
