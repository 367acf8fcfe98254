// The CPU core the simulator's tests run on. CTest registers the system and
// screen tests once per core and names it in PLAYLIMIT_TEST_CPU
// ("interpreter" or "unicorn"); unset, the machine's default core runs.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "capstone_disassembler.h"
#include "cpu_cores.h"
#include "machine.h"

namespace testsupport {

inline sim::CpuKind cpuUnderTest() {
    const char *name = std::getenv("PLAYLIMIT_TEST_CPU");
    if (!name || !*name) return sim::CpuKind::Interpreter;
    if (std::string(name) == "interpreter") return sim::CpuKind::Interpreter;
    if (std::string(name) == "unicorn") return sim::CpuKind::Unicorn;
    throw std::invalid_argument(std::string("PLAYLIMIT_TEST_CPU: '") + name + "' names no CPU core");
}

// `options` as the tests run them: on the core under test, instructions
// named by capstone as on the command line.
inline sim::MachineOptions onCpuUnderTest(sim::MachineOptions options) {
    options.cpu = sim::cpuFactory(cpuUnderTest());
    if (!options.disassembler) options.disassembler = sim::capstoneDisassembler();
    return options;
}

}  // namespace testsupport
