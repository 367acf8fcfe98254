// The simulator's own CPU core: an interpreter over instructions decoded
// once, when the core is made, from the code range and the trap page.
#pragma once

#include <memory>

#include "cpu.h"

namespace sim {

// Throws std::invalid_argument when the code range or the trap page does not
// lie in user memory or does not start on a word.
std::unique_ptr<Cpu> makeInterpreter(const GuestMemoryView &memory);

#ifdef __EMSCRIPTEN__
// Whether the syscall server's setting compiles the guest's code to
// WebAssembly (translator.h); on unless a test turns it off to compare.
void setCodeTranslation(bool on);
// Whether `cpu` is an interpreter that runs translated code.
bool runsTranslatedCode(const Cpu &cpu);
#endif

}  // namespace sim
