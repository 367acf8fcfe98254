#include "translated_code.h"

#include <emscripten.h>

// Compiled synchronously: the module is small (about 30 bytes a guest
// instruction), well under the engines' limit for a compile on the page's
// thread. Slots of released functions are used again.
// clang-format off
EM_JS(int, sim_install_translated_code, (const unsigned char *bytes, int size), {
    try {
        var module = new WebAssembly.Module(HEAPU8.slice(bytes, bytes + size));
        var instance = new WebAssembly.Instance(module, {e: {m: wasmMemory, t: wasmTable}});
        var free = Module["translatedSlots"] || (Module["translatedSlots"] = []);
        var slot = free.length ? free.pop() : wasmTable.grow(1);
        wasmTable.set(slot, instance.exports.f);
        return slot;
    } catch (error) {
        console.warn("playlimit-sim: the guest's code runs interpreted: " + error.message);
        return 0;
    }
});
EM_JS(void, sim_release_translated_code, (int slot), {
    wasmTable.set(slot, null);
    Module["translatedSlots"].push(slot);
});
// clang-format on

namespace sim {

alignas(64) TranslatedRun translatedRun;
std::uint64_t translatedExits[kTranslatedExitKinds];

std::uint32_t installTranslatedCode(const std::vector<std::uint8_t> &module) {
    return static_cast<std::uint32_t>(sim_install_translated_code(module.data(), static_cast<int>(module.size())));
}

void releaseTranslatedCode(std::uint32_t function) { sim_release_translated_code(static_cast<int>(function)); }

}  // namespace sim
