// The CPU cores a native build offers: the machine's own interpreter and the
// unicorn reference core, chosen by name on the command line and in tests.
#pragma once

#include <memory>

#include "cpu.h"

namespace sim {

enum class CpuKind { Interpreter, Unicorn };

// What MachineOptions::cpu takes to run on that core.
CpuFactory cpuFactory(CpuKind kind);
std::unique_ptr<Cpu> makeCpu(CpuKind kind, const GuestMemoryView &memory);

}  // namespace sim
