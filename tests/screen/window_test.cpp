// The label's window: on which passes the label is drawn, and which label.
// Before each pass the label's area is painted with a marker colour; a pass
// that draws the label writes every pixel of the label's cells, so what it
// drew can be read back exactly.
#include <gtest/gtest.h>

#include <array>

#include "screen_session.h"

namespace screentest {
namespace {

constexpr std::uint32_t kMarker = 0x5EED5EED;
constexpr std::uint32_t kSelect = 0x1, kStart = 0x8;
const std::string kNothing = "nothing";

Picture filled(std::uint32_t value) {
    Picture picture;
    std::fill(picture.pixels.begin(), picture.pixels.end(), value);
    return picture;
}

// The label's area as each label would leave it over `before`.
std::array<Picture, kLabelCycle.size()> labelsOver(std::uint32_t before) {
    std::array<Picture, kLabelCycle.size()> pictures;
    for (std::size_t i = 0; i < kLabelCycle.size(); ++i) {
        pictures[i] = filled(before);
        pictures[i].print(kLabelCycle[i]);
    }
    return pictures;
}

bool areaMatches(const Session &s, const Picture &expected) {
    for (int y = kLabelArea.y; y < kLabelArea.y + kLabelArea.height; ++y)
        for (int x = kLabelArea.x; x < kLabelArea.x + kLabelArea.width; ++x)
            if (s.pixel(x, y) != expected.at(x, y)) return false;
    return true;
}

// Runs one pass and tells what it drew in the label's area: a label,
// "nothing", or "something else".
std::string drawnOnPass(Session &s, std::uint32_t buttons) {
    // The first pass runs the set-up, whose fill blackens the area anyway.
    const bool first = s.machine.passes() == 0;
    static const auto overMarker = labelsOver(kMarker), overBlack = labelsOver(kBackground);
    if (!first) s.paint(kLabelArea, kMarker);
    s.pass(buttons);

    static const Picture black, marker = filled(kMarker);
    if (areaMatches(s, first ? black : marker)) return kNothing;
    const auto &labels = first ? overBlack : overMarker;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (areaMatches(s, labels[i])) return std::string(kLabelCycle[i]);
    return "something else";
}

struct Held {
    int from, to;  // passes [from, to), counted from 0
    std::uint32_t buttons;
};
Held pressAt(int pass) { return {pass, pass + 1, kSelect}; }

struct Shown {
    int from, to;
    const char *label;
};

struct WindowCase {
    const char *name;
    int passes;
    std::vector<Held> held;
    std::vector<Shown> shown;  // nothing on the other passes
};
void PrintTo(const WindowCase &c, std::ostream *out) { *out << c.name; }

// "[0, 400) 30 Minutes; [400, 700) nothing"
std::string runs(const std::vector<std::string> &perPass) {
    std::string text;
    for (std::size_t start = 0, end; start < perPass.size(); start = end) {
        for (end = start; end < perPass.size() && perPass[end] == perPass[start];) ++end;
        text += (text.empty() ? "[" : "; [") + std::to_string(start) + ", " + std::to_string(end) + ") " + perPass[start];
    }
    return text;
}

class Window : public testing::TestWithParam<WindowCase> {};

TEST_P(Window, LabelIsDrawnOnTheExpectedPasses) {
    const auto &c = GetParam();
    std::vector<std::uint32_t> buttons(c.passes, 0);
    for (const auto &h : c.held)
        for (int p = h.from; p < h.to; ++p) buttons[p] = h.buttons;
    std::vector<std::string> expected(c.passes, kNothing);
    for (const auto &s : c.shown)
        for (int p = s.from; p < s.to; ++p) expected[p] = s.label;

    Session s;
    std::vector<std::string> drawn;
    for (int p = 0; p < c.passes; ++p) drawn.push_back(drawnOnPass(s, buttons[p]));
    EXPECT_EQ(runs(drawn), runs(expected));
}

std::vector<Held> presses(std::initializer_list<int> passes) {
    std::vector<Held> held;
    for (int p : passes) held.push_back(pressAt(p));
    return held;
}

INSTANTIATE_TEST_SUITE_P(
    , Window,
    testing::Values(
        WindowCase{"PressAtTheFirstSample", 700, presses({0}), {{0, 400, "30 Minutes"}}},
        WindowCase{"PressLater", 1000, presses({100}), {{100, 500, "30 Minutes"}}},
        // Presses inside the window change the label from their own pass on,
        // but the window still closes 400 passes after it opened.
        WindowCase{"PressesInsideTheWindow",
                   800,
                   presses({10, 150, 300}),
                   {{10, 150, "30 Minutes"}, {150, 300, "40 Minutes"}, {300, 410, "50 Minutes"}}},
        WindowCase{"PressOnTheLastPassDrawsOnceAndCloses",
                   1200,
                   presses({0, 399, 600}),
                   {{0, 399, "30 Minutes"}, {399, 400, "40 Minutes"}, {600, 1000, "50 Minutes"}}},
        WindowCase{"PressOnThePassAfterTheWindowOpensANewOne",
                   900,
                   presses({0, 400}),
                   {{0, 400, "30 Minutes"}, {400, 800, "40 Minutes"}}},
        WindowCase{"SelectHeldIsOnePress",
                   1600,
                   {{0, 1000, kSelect}, pressAt(1100)},
                   {{0, 400, "30 Minutes"}, {1100, 1500, "40 Minutes"}}},
        WindowCase{"SelectWithAnotherButtonAfterNothingDown", 500, {{5, 50, kSelect | kStart}}, {{5, 405, "30 Minutes"}}},
        WindowCase{"RoundToDisabled",
                   1000,
                   presses({0, 2, 4, 6, 8, 10, 12, 14, 500}),
                   {{0, 2, "30 Minutes"},
                    {2, 4, "40 Minutes"},
                    {4, 6, "50 Minutes"},
                    {6, 8, "1 Hour"},
                    {8, 10, "1 Hour 15 Minutes"},
                    {10, 12, "1 Hour 30 Minutes"},
                    {12, 14, "1 Hour 45 Minutes"},
                    {14, 400, "2 Hours"},
                    {500, 900, "Disabled"}}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace screentest
