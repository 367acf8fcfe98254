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
// When an interpreter whose syscall server is set from now on compiles the
// guest's code to WebAssembly (translator.h). By default
// the first run (a module's start code, which runs once) is interpreted and
// the code is translated as the second starts, which keeps the translation
// out of a page's load; the tests translate at once, or not at all to compare.
enum class CodeTranslation { Off, AfterFirstRun, AtOnce };
void setCodeTranslation(CodeTranslation when);
// Whether `cpu` is an interpreter that runs translated code.
bool runsTranslatedCode(const Cpu &cpu);
#endif

}  // namespace sim
