/*
 * Maps a core's kind to the object that runs it, directly or through a factory that remembers the
 * kind.
 */
#include "cpu_cores.h"

#include <stdexcept>

#include "interpreter.h"
#include "unicorn_core.h"

namespace sim {

std::unique_ptr<Cpu> makeCpu(CpuKind kind, const GuestMemoryView &memory) {
    switch (kind) {
        case CpuKind::Unicorn: return std::make_unique<UnicornCore>(memory);
        case CpuKind::Interpreter: return makeInterpreter(memory);
    }
    // Reached only by a value outside the enumeration.
    throw std::logic_error("unknown CPU core");
}

CpuFactory cpuFactory(CpuKind kind) {
    return [kind](const GuestMemoryView &memory) { return makeCpu(kind, memory); };
}

}  // namespace sim
