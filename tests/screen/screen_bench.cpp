// Prints what drawing the label costs: instructions executed by module code
// on a pass that draws each label (no press on that pass), on a pass with
// nothing to draw, and the difference per glyph pixel drawn. Figures only,
// nothing is checked: they follow the module's code.
//
//   screen_bench
#include <algorithm>
#include <cstdio>
#include <vector>

#include "screen_session.h"
#include "services.h"

namespace {

using screentest::kGlyphSize;
using screentest::kLabelCycle;
using screentest::Session;

constexpr int kWindow = 400;

struct PassCost {
    std::uint64_t low = ~0ull, high = 0, total = 0, count = 0;
    void add(std::uint64_t instructions) {
        low = std::min(low, instructions);
        high = std::max(high, instructions);
        total += instructions;
        ++count;
    }
    double mean() const { return count ? double(total) / double(count) : 0; }
};

std::string range(const PassCost &cost) {
    if (cost.low == cost.high) return "";
    return " (" + std::to_string(cost.low) + " to " + std::to_string(cost.high) + ")";
}

}  // namespace

int main() {
    Session s;  // realistic pass length
    s.pass();   // start-up and set-up

    PassCost beforePress;
    for (int i = 0; i < 1000; ++i) {
        s.pass();
        beforePress.add(s.machine.lastPassInstructions());
    }

    // Each label in turn: a press opens its window, the window's other 399
    // passes draw it without a press, then passes with the same setting and
    // nothing to draw (with a limit set, the standby test does more work
    // than with Disabled).
    std::vector<PassCost> drawing(kLabelCycle.size()), nothing(kLabelCycle.size());
    for (std::size_t label = 0; label < kLabelCycle.size(); ++label) {
        s.pass(sim::kButtonSelect);
        for (int i = 1; i < kWindow; ++i) {
            s.pass();
            drawing[label].add(s.machine.lastPassInstructions());
        }
        for (int i = 0; i < 1000; ++i) {
            s.pass();
            nothing[label].add(s.machine.lastPassInstructions());
        }
    }

    std::printf("Instructions executed by module code per pass (simulated, realistic pass length;\n"
                "a pass that counts a second takes a few more, shown as ranges)\n\n");
    std::printf("before any press, nothing to draw: %.1f%s\n\n", beforePress.mean(), range(beforePress).c_str());
    std::printf("%-19s %6s %7s %13s %13s %10s %10s\n", "label", "glyphs", "pixels", "drawing pass", "nothing drawn",
                "drawing", "per pixel");
    for (std::size_t label = 0; label < kLabelCycle.size(); ++label) {
        const auto glyphs = kLabelCycle[label].size();
        const auto pixels = glyphs * kGlyphSize * kGlyphSize;
        const double extra = drawing[label].mean() - nothing[label].mean();
        std::printf("%-19.*s %6zu %7zu %13.1f %13.1f %10.1f %10.2f\n", static_cast<int>(glyphs), kLabelCycle[label].data(),
                    glyphs, pixels, drawing[label].mean(), nothing[label].mean(), extra, extra / double(pixels));
    }

    const std::size_t longest = 6;  // "1 Hour 45 Minutes", 17 glyphs
    const auto pixels = kLabelCycle[longest].size() * kGlyphSize * kGlyphSize;
    const PassCost &draw = drawing[longest], &idle = nothing[longest];
    std::printf("\n\"%.*s\" (%zu glyph pixels):\n", static_cast<int>(kLabelCycle[longest].size()),
                kLabelCycle[longest].data(), pixels);
    std::printf("  pass that draws the label:  %.1f instructions%s\n", draw.mean(), range(draw).c_str());
    std::printf("  pass with nothing to draw:  %.1f instructions%s\n", idle.mean(), range(idle).c_str());
    std::printf("  per glyph pixel drawn:      %.2f instructions for the drawing alone, %.2f for the whole pass\n",
                (draw.mean() - idle.mean()) / double(pixels), draw.mean() / double(pixels));
    return 0;
}
