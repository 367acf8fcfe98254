// The screen as the module sets it up: the display's mode and frame buffer,
// given once before the loop's first controller sample, the surface filled
// with black, and nothing else drawn until SELECT is pressed.
#include <gtest/gtest.h>

#include <algorithm>

#include "scenario.h"
#include "screen_session.h"
#include "services.h"

namespace screentest {
namespace {

constexpr std::size_t kSurfaceBytes = kLinePixels * kSurfaceLines * 4;

// Position of the first log line containing `text`, or -1.
long logLine(const Session &s, const std::string &text) {
    const auto &lines = s.log.lines();
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string &line) { return line.find(text) != std::string::npos; });
    return found == lines.end() ? -1 : static_cast<long>(found - lines.begin());
}

TEST(SetUp, DisplayIsGivenTheUncachedSurfaceOnceBeforeTheFirstSample) {
    Session s;
    EXPECT_EQ(s.machine.services().callCount("sceDisplaySetFrameBuf"), 0u) << "module_start leaves the screen alone";

    // SELECT down at the very first sample, so that the sample leaves a line
    // in the log to order the set-up calls against.
    s.pass(sim::kButtonSelect);
    ASSERT_EQ(s.machine.services().callCount("sceCtrlPeekBufferPositive"), 1u);
    const long sample = logLine(s, "SELECT pressed on pass 1");
    ASSERT_GE(sample, 0);

    const auto modes = s.callsTo("sceDisplaySetMode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].thread, sim::ThreadKind::UserMain);
    EXPECT_EQ(modes[0].args[0], 0u) << "mode";
    EXPECT_EQ(modes[0].args[1], 480u) << "width";
    EXPECT_EQ(modes[0].args[2], 272u) << "height";

    const auto buffers = s.callsTo("sceDisplaySetFrameBuf");
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].args[0], kFrameBuffer) << "display memory, uncached view";
    EXPECT_EQ(buffers[0].args[1], 512u) << "pixels a line";
    EXPECT_EQ(buffers[0].args[2], 3u) << "32-bit pixels";
    EXPECT_EQ(buffers[0].args[3], 1u) << "sync";

    const long mode = logLine(s, "sceDisplaySetMode("), buffer = logLine(s, "sceDisplaySetFrameBuf(");
    EXPECT_GE(mode, 0);
    EXPECT_LT(mode, sample) << "display mode set before the first sample";
    EXPECT_LT(buffer, sample) << "frame buffer set before the first sample";

    s.passes(1000);
    EXPECT_EQ(s.machine.services().callCount("sceDisplaySetMode"), 1u) << "set up once, not per pass";
    EXPECT_EQ(s.machine.services().callCount("sceDisplaySetFrameBuf"), 1u);
}

TEST(SetUp, WholeSurfaceIsBlackAndTheFillStopsAtItsEnd) {
    Session s;
    s.fillDisplayMemory(0xA5);  // whatever was on screen before the module
    s.pass();
    const auto memory = s.displayMemory();
    const auto firstNotBlack = std::find_if(memory.begin(), memory.begin() + kSurfaceBytes, [](auto b) { return b != 0; });
    EXPECT_EQ(firstNotBlack - memory.begin(), static_cast<long>(kSurfaceBytes))
        << "512 x 272 words of 0x00000000, the 32 hidden pixels of each line included";
    EXPECT_TRUE(std::all_of(memory.begin() + kSurfaceBytes, memory.end(), [](auto b) { return b == 0xA5; }))
        << "nothing past the surface is written";
}

TEST(SetUp, PressAtTheFirstSampleDrawsOnTheFilledSurface) {
    // Had the fill come after the sample, it would have run over the label
    // drawn on the same pass.
    Session s;
    s.fillDisplayMemory(0xA5);
    s.pass(sim::kButtonSelect);
    Picture expected;
    expected.print("30 Minutes");
    EXPECT_EQ(describeDifferences(s.surface(), expected), "");
}

// Button patterns that contain no SELECT press.
struct NoPressCase {
    const char *name;
    std::vector<std::pair<std::uint32_t, int>> held;  // buttons, passes
};
void PrintTo(const NoPressCase &c, std::ostream *out) { *out << c.name; }

class NothingBeforeAPress : public testing::TestWithParam<NoPressCase> {};

TEST_P(NothingBeforeAPress, DisplayMemoryStaysZero) {
    Session s;
    for (const auto &[buttons, count] : GetParam().held) s.passes(count, buttons);
    const auto memory = s.displayMemory();
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](auto b) { return b == 0; }))
        << "only the set-up's black fill, of memory that was zero";
    EXPECT_TRUE(s.machine.services().presses().empty());
}

std::vector<std::pair<std::uint32_t, int>> everyOtherButton() {
    std::vector<std::pair<std::uint32_t, int>> held;
    for (const auto &button : sim::kButtons)
        if (button.mask != sim::kButtonSelect) held.insert(held.end(), {{button.mask, 30}, {0, 5}});
    return held;
}

constexpr std::uint32_t kL = 0x100, kStart = 0x8;

INSTANTIATE_TEST_SUITE_P(
    , NothingBeforeAPress,
    testing::Values(NoPressCase{"NoButtons", {{0, 3000}}}, NoPressCase{"EachOtherButton", everyOtherButton()},
                    NoPressCase{"AllButSelect", {{0xFFFFFFFE, 500}, {0, 10}}},
                    // SELECT going down while another button is held is no
                    // press, nor is letting go of the other one.
                    NoPressCase{"SelectWhileLHeld", {{kL, 10}, {kL | sim::kButtonSelect, 50}, {sim::kButtonSelect, 50}}},
                    NoPressCase{"SelectWhileStartHeld", {{kStart, 1}, {kStart | sim::kButtonSelect, 1}, {sim::kButtonSelect, 400}}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace screentest
