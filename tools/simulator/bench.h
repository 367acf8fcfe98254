// `playlimit-sim bench`: figures of the module's cost in the simulator.
// Printed, not checked: they depend on the module's code and on the host.
#pragma once

#include <cstdint>
#include <ostream>

#include "machine.h"

namespace sim {

struct BenchFigures {
    std::uint64_t moduleStartInstructions = 0;
    std::uint64_t firstPassInstructions = 0;  // start-up, screen set-up and the first pass
    double idlePassInstructions = 0;          // mean over idle passes
    std::uint64_t idlePassMin = 0, idlePassMax = 0;
    double announcePassInstructions = 0;      // mean over the 400 passes that draw the label
    std::uint64_t standbyPassInstructions = 0;  // a pass that requests standby
    std::uint32_t deepestStack = 0;           // bytes of user_main's stack ever used
    std::uint32_t stackSize = 0;
    std::uint64_t timedPasses = 0;
    double passesPerSecond = 0;               // idle passes, realistic pass length, wall clock
};

BenchFigures runBench(const ModuleImage &image, const MachineOptions &options, std::uint64_t timedPasses);
void printBench(const BenchFigures &figures, std::ostream &out);

}  // namespace sim
