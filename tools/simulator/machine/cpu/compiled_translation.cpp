#include "compiled_translation.h"

#include <emscripten/emscripten.h>

#include <map>

namespace sim::interp {
namespace {

// The engine compiles the bytes, instantiates them over the simulator's own
// memory and table, and puts the function in the table. Synchronously where
// the engine allows it (node, workers), else on the main thread's next turns.
// clang-format off
EM_JS(void, simCompileTranslation, (const std::uint8_t *bytes, std::size_t length, std::int32_t *slot), {
    var code = HEAPU8.slice(bytes, bytes + length);
    var imports = {env: {memory: wasmMemory, table: wasmTable}};
    function install(instance) {
        var index = wasmTable.grow(1);
        wasmTable.set(index, instance.exports.run);
        HEAP32[slot >> 2] = index;
    }
    function refuse(error) {
        console.warn("guest code runs interpreted: " + error);
        HEAP32[slot >> 2] = -1;
    }
    try {
        install(new WebAssembly.Instance(new WebAssembly.Module(code), imports));
    } catch (error) {
        if (!(error instanceof RangeError)) return refuse(error);
        WebAssembly.instantiate(code, imports).then(function (result) { install(result.instance); }, refuse);
    }
});
// clang-format on

std::map<std::vector<std::uint8_t>, std::int32_t> &compiled() {
    static std::map<std::vector<std::uint8_t>, std::int32_t> modules;  // nodes never move
    return modules;
}

bool enabled = true;

}  // namespace

const std::int32_t *compiledTranslation(std::vector<std::uint8_t> module) {
    auto [at, added] = compiled().try_emplace(std::move(module), 0);
    if (added) simCompileTranslation(at->first.data(), at->first.size(), &at->second);
    return &at->second;
}

std::size_t translationsPending() {
    std::size_t pending = 0;
    for (const auto &entry : compiled()) pending += entry.second == 0;
    return pending;
}

void setTranslationEnabled(bool on) { enabled = on; }
bool translationEnabled() { return enabled; }

}  // namespace sim::interp
