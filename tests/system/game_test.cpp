// The game beneath the module: its frames at every vertical blank, the
// module's label over them for 400 passes and gone afterwards, and with two
// buffers the label only in the one at the start of display memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "byte_order.h"
#include "screenshot.h"
#include "simulation.h"
#include "status_panel.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

// In an 8-8-8-8 frame buffer word this colour reads as 0xFF0000EE, with red in the lowest byte and
// 0xFF in the top one. That is the value labelPixelsAt compares with.
constexpr sim::Rgb kLabelRed = {0xEE, 0, 0};

sim::ServiceConfig withGame(sim::GameKind game) {
    sim::ServiceConfig services;
    services.game = game;
    return services;
}

// Pixels where red outweighs green and blue: the label, never the game.
int reddish(const sim::Screen &screen) {
    int count = 0;
    // Red must be more than twice each other channel and above 0x80, so shades near the label's
    // red count too. {0xEE, 0, 0} counts; {0x90, 0x50, 0} does not, because 0x90 is below 0xA0.
    for (const auto &p : screen.pixels) count += p.r > 2 * p.g && p.r > 2 * p.b && p.r > 0x80;
    return count;
}

// The label's red pixels in the 8-8-8-8 buffer at `address`.
int labelPixelsAt(const Simulation &s, std::uint32_t address) {
    const auto memory = s.machine.memory().displayMemory();
    int count = 0;
    // The display memory is indexed from its own start, so the address becomes an offset first.
    // The walk then covers exactly one frame, four bytes a pixel.
    for (std::uint32_t at = address - sim::kDisplayMemoryBase; at < address - sim::kDisplayMemoryBase + sim::kGameFrameBytes;
         at += 4)
        count += sim::readLe32(memory, at) == 0xFF0000EEu;
    return count;
}

TEST(Game, TheLabelIsDrawnOverTheGameAndTheGameCoversItWhenTheWindowCloses) {
    // Both machines play the same scenario. The one without a game serves as the map: its red
    // pixels say where the label must appear on the other.
    Simulation none, single(sim::MachineOptions{}, withGame(sim::GameKind::Single));
    for (Simulation *s : {&none, &single}) s->play("wait 2s\npress select");
    const sim::Screen plain = sim::shownScreen(none.machine), over = sim::shownScreen(single.machine);
    int labelPixels = 0, gamePixels = 0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
        if (plain.pixels[i] == kLabelRed) {
            ++labelPixels;
            EXPECT_EQ(over.pixels[i], kLabelRed) << "label pixel " << i << " over the game";
        } else if (over.pixels[i] != sim::Rgb{0, 0, 0}) {
            ++gamePixels;
        }
    }
    EXPECT_GT(labelPixels, 100);
    EXPECT_GT(gamePixels, 100'000) << "the game fills the screen around the label";
    EXPECT_EQ(reddish(over), labelPixels) << "nothing else on the screen is red";

    // At about a millisecond a pass, the label's 400 passes end within these 500 ms, and the
    // game's next frame then paints over it. Without a game nothing repaints those pixels.
    single.play("wait 500ms");
    EXPECT_EQ(reddish(sim::shownScreen(single.machine)), 0) << "half a second later the label is gone";
    none.play("wait 500ms");
    EXPECT_EQ(reddish(sim::shownScreen(none.machine)), labelPixels) << "without a game the label stays";
}

TEST(Game, DrawsAFrameAtEveryVerticalBlankAndThePictureMoves) {
    Simulation s(sim::MachineOptions{}, withGame(sim::GameKind::Single));
    s.play("wait 1s");
    const sim::Screen first = sim::shownScreen(s.machine);
    // The game has been drawing since start-up, so only the difference over the next second is
    // compared.
    const auto frames = s.services().game().framesDrawn();
    s.play("wait 1s");
    EXPECT_EQ(s.services().game().framesDrawn() - frames, sim::kVerticalBlanksPerSecond);
    EXPECT_NE(sim::shownScreen(s.machine).pixels, first.pixels) << "the shape moved";
    const auto &display = s.services().display();
    EXPECT_EQ(display.frameBuffer, sim::kDisplayMemoryBase);
    EXPECT_EQ(display.linePixels, 512u);
    EXPECT_EQ(display.pixelFormat, 3u);
    // The game's frame buffer calls are not logged one by one.
    int frameBufferLines = 0;
    for (const auto &line : s.log.lines()) frameBufferLines += line.find("sceDisplaySetFrameBuf") != std::string::npos;
    EXPECT_EQ(frameBufferLines, 1) << "only the module's own call";
    EXPECT_THAT(s.log.lines().at(1), HasSubstr("game stand-in (single): one buffer at 0x04000000"));
}

TEST(Game, WithTwoBuffersTheLabelIsOnlyInTheFirst) {
    Simulation s(sim::MachineOptions{}, withGame(sim::GameKind::Double));
    s.play("wait 2s\npress select");
    std::set<std::uint32_t> shown;
    // The maxima over all 60 passes are kept because the game redraws its buffers meanwhile: one
    // snapshot could miss the label, whereas a maximum of 0 means no sample held it.
    int labelInFirst = 0, labelInSecond = 0;
    for (int pass = 0; pass < 60; ++pass) {
        s.passes(1);
        shown.insert(s.services().display().frameBuffer);
        labelInFirst = std::max(labelInFirst, labelPixelsAt(s, sim::kDisplayMemoryBase));
        labelInSecond = std::max(labelInSecond, labelPixelsAt(s, sim::kDisplayMemoryBase + sim::kGameFrameBytes));
    }
    // Comparing whole sets shows both that each buffer was displayed and that no third address
    // was.
    EXPECT_EQ(shown, (std::set<std::uint32_t>{sim::kDisplayMemoryBase, sim::kDisplayMemoryBase + sim::kGameFrameBytes}));
    EXPECT_GT(labelInFirst, 100);
    EXPECT_EQ(labelInSecond, 0);
}

TEST(Game, AScenarioLineChangesTheGame) {
    Simulation s;
    s.play("wait 100ms\ngame single\nwait 1s\ngame none\nwait 1s");
    EXPECT_EQ(s.services().game().kind(), sim::GameKind::None);
    // The second of frames drawn by the single-buffer game is not carried over: the count belongs
    // to the game that "game none" put in its place.
    EXPECT_EQ(s.services().game().framesDrawn(), 0u) << "a new game from the line on";
    bool logged = false;
    for (const auto &line : s.log.lines()) logged |= line.find("no game runs beneath the module") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace systemtest
