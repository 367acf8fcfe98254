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

std::map<std::vector<std::uint8_t>, CompiledTranslation> &kept() {
    static std::map<std::vector<std::uint8_t>, CompiledTranslation> translations;  // nodes never move
    return translations;
}

TranslationSetting setting;

}  // namespace

const CompiledTranslation *findTranslation(const std::vector<std::uint8_t> &key) {
    const auto found = kept().find(key);
    return found == kept().end() ? nullptr : &found->second;
}

const CompiledTranslation &addTranslation(std::vector<std::uint8_t> key, Translation translation) {
    CompiledTranslation &compiled = kept()[std::move(key)];
    compiled.entries = std::move(translation.entries);
    simCompileTranslation(translation.module.data(), translation.module.size(), &compiled.function);
    return compiled;
}

std::size_t translationsPending() {
    std::size_t pending = 0;
    for (const auto &entry : kept()) pending += entry.second.function == 0;
    return pending;
}

void setTranslation(TranslationSetting to) { setting = to; }
TranslationSetting translationSetting() { return setting; }

}  // namespace sim::interp
