// The simulator's own CPU core: an interpreter over instructions decoded
// once, when the core is made, from the code range and the trap page.
#pragma once

#include <memory>

#include "cpu.h"

namespace sim {

// Throws std::invalid_argument when the code range or the trap page does not
// lie in user memory or does not start on a word.
std::unique_ptr<Cpu> makeInterpreter(const GuestMemoryView &memory);

}  // namespace sim
