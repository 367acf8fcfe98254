/*
 * Builds the CPU core for the requested kind over the given guest memory; a kind without a case
 * throws logic_error.
 */
#include <stdexcept>

#include "cpu.h"
#include "interpreter.h"
#include "unicorn_core.h"

namespace sim {

std::unique_ptr<Cpu> makeCpu(CpuKind kind, const GuestMemoryView &memory) {
    switch (kind) {
        case CpuKind::Unicorn: return std::make_unique<UnicornCore>(memory);
        case CpuKind::Interpreter: return makeInterpreter(memory);
    }
    throw std::logic_error("unknown CPU core");
}

}  // namespace sim
