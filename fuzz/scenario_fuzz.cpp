// The scenario parser on any text: it either gives steps within the
// language's bounds or refuses with one short printable line.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "scenario.h"

// Absolute, a component "..", or control bytes (a NUL would cut it short).
static bool leavesTheOutputFolder(const std::string &path) {
    // The parameter is unsigned so that bytes from 0x80 up do not turn negative and count as below
    // 0x20.
    const bool control = std::any_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    // The slashes added at both ends let one search find ".." as the first, middle or last
    // component: "a/.." becomes "/a/../" and matches, while "a..b" becomes "/a..b/" and does not.
    return path.empty() || path[0] == '/' || ("/" + path + "/").find("/../") != std::string::npos || control;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        for (const auto &step : sim::parseScenario(text, "fuzz.txt")) {
            using Kind = sim::ScenarioStep::Kind;
            if (step.kind == Kind::WaitPasses && (step.count == 0 || step.count > sim::kMaxPasses))
                fuzz::finding("pass count out of bounds: " + std::to_string(step.count));
            // Checked whatever the step's kind, so a step that has no duration must still hold a
            // value within the bound.
            if (step.micros > sim::kMaxDurationMicros) fuzz::finding("duration out of bounds");
            if (step.kind == Kind::Screenshot && leavesTheOutputFolder(step.path))
                fuzz::finding("screenshot name accepted: " + step.path);
            if (step.kind == Kind::Fault) {
                using Target = sim::FaultChange::Target;
                const auto &fault = step.fault;
                // An identifier matters only while the fault is switched on; 0 and negative values
                // pass.
                if (fault.target == Target::HeapBlock && fault.on && fault.value > 0)
                    fuzz::finding("heap block identifier above 0: " + std::to_string(fault.value));
                if (fault.target == Target::Stream && (fault.stream < 0 || fault.stream > 2 || fault.value < INT32_MIN ||
                                                       fault.value > INT32_MAX))
                    fuzz::finding("stream fault out of bounds");
                if (fault.target == Target::ClockWrap && (fault.micros == 0 || fault.micros > sim::kMaxWrapMicros))
                    fuzz::finding("clock wrap out of bounds: " + std::to_string(fault.micros));
            }
        }
    } catch (const sim::ScenarioError &error) {
        // Only this exception counts as a refusal; another type would leave the function uncaught
        // and end the run.
        const std::string message = error.what();
        if (!fuzz::isOnePrintableLine(message)) fuzz::finding("message is not one printable line");
        if (message.size() > 400) fuzz::finding("message of " + std::to_string(message.size()) + " bytes");
    }
    // The same text is parsed again as a bare duration, also after a refused scenario. No value
    // means it was refused, which is fine.
    if (const auto micros = sim::parseDuration(text); micros && *micros > sim::kMaxDurationMicros)
        fuzz::finding("duration out of bounds");
    return 0;
}
