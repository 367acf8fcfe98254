// The functions the page's script calls (through emscripten's cwrap): plain
// C names over one WebSession. Strings come back in a buffer that holds
// until the next call that returns one.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiled_translation.h"
#include "web_session.h"

namespace {

web::WebSession &session() {
    static web::WebSession theSession;
    return theSession;
}

web::ScenarioOutcome &lastScenario() {
    static web::ScenarioOutcome outcome;
    return outcome;
}

const char *returned(std::string text) {
    static std::string buffer;
    buffer = std::move(text);
    return buffer.c_str();
}

}  // namespace

extern "C" {

// The loader's reason for refusing the image, or "" when it plays.
EMSCRIPTEN_KEEPALIVE const char *pl_load_image(const std::uint8_t *bytes, std::size_t length) {
    return returned(session().loadImage(std::vector<std::uint8_t>(bytes, bytes + length)));
}

EMSCRIPTEN_KEEPALIVE int pl_key(const char *name, int down) { return session().key(name, down != 0); }

// `wallMicros` of wall-clock time went by since the last call.
EMSCRIPTEN_KEEPALIVE void pl_advance(double wallMicros) {
    session().advance(wallMicros > 0 ? static_cast<std::uint64_t>(wallMicros) : 0);
}

// 480 x 272 RGBA pixels, valid until the next call.
EMSCRIPTEN_KEEPALIVE const std::uint8_t *pl_screen() { return session().screen().data(); }

EMSCRIPTEN_KEEPALIVE const char *pl_status() { return returned(session().status()); }
EMSCRIPTEN_KEEPALIVE const char *pl_fault() { return returned(session().stopReason()); }
// Whether the play session has a key that wakes the handheld from sleep.
EMSCRIPTEN_KEEPALIVE int pl_has_wake() { return session().hasKey("wake"); }

// Runs a scenario; 1 when it went well. The log, the failure and the
// screenshots stay readable until the next run.
EMSCRIPTEN_KEEPALIVE int pl_run_scenario(const char *text, const char *origin, const char *outputDirectory) {
    lastScenario() = session().runScenario(text, origin, outputDirectory);
    return lastScenario().ok;
}
EMSCRIPTEN_KEEPALIVE const char *pl_scenario_log() { return returned(lastScenario().log); }
EMSCRIPTEN_KEEPALIVE const char *pl_scenario_failure() { return returned(lastScenario().failure); }
EMSCRIPTEN_KEEPALIVE int pl_shot_count() { return static_cast<int>(lastScenario().screenshots.size()); }
EMSCRIPTEN_KEEPALIVE const char *pl_shot_name(int index) {
    const auto &shots = lastScenario().screenshots;
    return returned(index >= 0 && std::size_t(index) < shots.size() ? shots[index].path : "");
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t *pl_shot_pixels(int index) {
    const auto &shots = lastScenario().screenshots;
    return index >= 0 && std::size_t(index) < shots.size() ? shots[index].rgba.data() : nullptr;
}

// How many translations of guest code the engine is compiling still.
EMSCRIPTEN_KEEPALIVE int pl_translations_pending() { return static_cast<int>(sim::interp::translationsPending()); }

EMSCRIPTEN_KEEPALIVE double pl_bench_idle(double passes) {
    return session().idlePassesPerSecond(passes >= 1 ? static_cast<std::uint64_t>(passes) : 1);
}

}  // extern "C"
