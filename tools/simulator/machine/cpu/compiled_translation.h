// Translated guest code compiled by the JavaScript engine and put in the
// function table, so that C++ calls it through a function pointer, wasm to
// wasm. Compiled modules are kept by their bytes for the process's life: a
// machine made again for the same image (a scenario, the bench) finds its
// code compiled. A browser's main thread compiles large modules only
// asynchronously: the core interprets until the code is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::interp {

// The table index of the module's "run" once compiled: 0 while it
// compiles, -1 when it could not be.
const std::int32_t *compiledTranslation(std::vector<std::uint8_t> module);

// How many modules are compiling still.
std::size_t translationsPending();

// What translated code did, counted for the tests: how often it was
// entered and how often it left by each TranslatedExit.
struct TranslationCounts {
    std::uint64_t entries = 0;
    std::uint64_t exits[3] = {};
};
inline TranslationCounts translationCounts;

// Off, new cores interpret only (the tests compare both ways); on by default.
void setTranslationEnabled(bool enabled);
bool translationEnabled();

}  // namespace sim::interp
