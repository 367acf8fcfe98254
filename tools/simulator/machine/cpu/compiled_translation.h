// Translated guest code compiled by the JavaScript engine and put in the
// function table, so that C++ calls it through a function pointer, wasm to
// wasm. Translations are kept by the records they come from for the
// process's life: a machine made again for the same image (a scenario, the
// bench) finds its code translated and compiled. A browser's main thread compiles large modules only
// asynchronously: the core interprets until the code is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "translator.h"

namespace sim::interp {

// A translation given to the engine: its entry table, and the table index
// of its function, 0 while it compiles, -1 when it could not be.
struct CompiledTranslation {
    std::vector<std::int32_t> entries;
    std::int32_t function = 0;
};

// The translation kept for the code whose records `key` holds, if any.
const CompiledTranslation *findTranslation(const std::vector<std::uint8_t> &key);
// Compiles `translation` and keeps it for `key`.
const CompiledTranslation &addTranslation(std::vector<std::uint8_t> key, Translation translation);

// How many modules are compiling still.
std::size_t translationsPending();

// What translated code did, counted for the tests: how often it was
// entered and how often it left by each TranslatedExit.
struct TranslationCounts {
    std::uint64_t entries = 0;
    std::uint64_t exits[3] = {};
};
inline TranslationCounts translationCounts;

// Whether cores made from now on translate their code (the tests compare
// both ways), and after how many fresh starts of their own (runs, and
// GoOnAfresh within one: about passes). The first translation of an image
// takes some tens of milliseconds in a browser, better spent in the first
// frames of play than before the page is ready.
struct TranslationSetting {
    bool enabled = true;
    std::uint32_t afterStarts = 64;
};
void setTranslation(TranslationSetting setting);
TranslationSetting translationSetting();

}  // namespace sim::interp
