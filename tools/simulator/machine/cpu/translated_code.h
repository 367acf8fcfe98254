// The web build's translated code in the running program: the module the
// translator made, compiled by the engine and put in the function table, so
// that the interpreter calls it through a function pointer, wasm to wasm.
#pragma once

#include <cstdint>
#include <vector>

#include "translator.h"

namespace sim {

// The one place translated code and the interpreter exchange a run's state.
extern TranslatedRun translatedRun;
// How often translated code has left by each TranslatedExit (for the tests).
extern std::uint64_t translatedExits[kTranslatedExitKinds];

// The function's table index, or 0 when the engine refuses the module (the
// interpreter then runs alone).
std::uint32_t installTranslatedCode(const std::vector<std::uint8_t> &module);
// Frees the table slot (and the code) of an installed function.
void releaseTranslatedCode(std::uint32_t function);

inline void runTranslatedCode(std::uint32_t function, std::uint32_t entry) {
    reinterpret_cast<void (*)(std::uint32_t)>(static_cast<std::uintptr_t>(function))(entry);
}

}  // namespace sim
