// What the module puts on the screen, seen in display memory and in the
// screenshots: the fill at start-up, the label after a press, its window of
// 400 passes, and labels drawn over longer ones.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "byte_order.h"
#include "screenshot.h"
#include "screenshot_files.h"
#include "simulation.h"
#include "status_panel.h"
#include "tool_runner.h"

namespace systemtest {
namespace {

constexpr std::uint32_t kRed = 0xFF0000EE;
constexpr std::uint32_t kSurfaceBytes = 512 * 272 * 4;
// The label's cells start at text cell (1, 1); a cell is 7 x 8 pixels and a
// glyph one pixel wider than its cell.
constexpr int kLabelX = 7, kLabelY = 8;

std::uint32_t pixel(const Simulation &s, int x, int y) {
    return sim::readLe32(s.machine.memory().displayMemory(), (std::size_t(y) * 512 + x) * 4);
}

void setPixel(Simulation &s, int x, int y, std::uint32_t value) {
    s.machine.memory().writeWord(sim::kDisplayMemoryBase + (std::uint32_t(y) * 512 + x) * 4, value, "test pixel");
}

// Pixels of text cells [first, last] of row 1, past the glyph overlap at
// the left edge of `first`.
std::vector<std::uint32_t> cellPixels(const Simulation &s, int first, int last) {
    std::vector<std::uint32_t> out;
    for (int y = kLabelY; y < kLabelY + 8; ++y)
        for (int x = first * 7 + 1; x < (last + 1) * 7; ++x) out.push_back(pixel(s, x, y));
    return out;
}

TEST(Screen, StartUpFillsTheWholeSurfaceWithBlackAndNothingBeyond) {
    Simulation s;
    // Display memory holds leftovers from before the module.
    std::vector<std::uint8_t> leftovers(sim::kDisplayMemorySize, 0x5A);
    s.machine.memory().write(sim::kDisplayMemoryBase, leftovers, "leftovers");
    s.play("wait 3 passes");
    const auto memory = s.machine.memory().displayMemory();
    std::size_t notBlack = 0;
    for (std::uint32_t at = 0; at < kSurfaceBytes; at += 4) notBlack += sim::readLe32(memory, at) != 0;
    EXPECT_EQ(notBlack, 0u) << "512 x 272 pixels of 0x00000000, the hidden ones included";
    EXPECT_EQ(memory[kSurfaceBytes], 0x5A) << "the fill stops at the surface's end";
    EXPECT_EQ(memory[sim::kDisplayMemorySize - 1], 0x5A);
}

TEST(Screen, PressShowsTheLabelInRedInsideItsCellsOnly) {
    Simulation s;
    s.play("wait 5 passes\npress select");
    const std::string label = "30 Minutes";
    const int right = kLabelX + 7 * static_cast<int>(label.size()) + 1;
    std::size_t red = 0, other = 0, outside = 0;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 512; ++x) {
            const std::uint32_t value = pixel(s, x, y);
            const bool inLabel = x >= kLabelX && x < right && y >= kLabelY && y < kLabelY + 8;
            if (value == kRed) ++red;
            else if (value != 0) ++other;
            if (value != 0 && !inLabel) ++outside;
        }
    EXPECT_GT(red, 40u) << "the label is drawn in 0xFF0000EE";
    EXPECT_EQ(other, 0u) << "only the text colour and the black background";
    EXPECT_EQ(outside, 0u) << "nothing outside the label's cells";
    // Each character but the space has some red in its own cell; the space's
    // cell is all background.
    for (std::size_t i = 0; i < label.size(); ++i) {
        const auto cell = cellPixels(s, 1 + static_cast<int>(i), 1 + static_cast<int>(i));
        const bool anyRed = std::count(cell.begin(), cell.end(), kRed) > 0;
        EXPECT_EQ(anyRed, label[i] != ' ') << "cell of '" << label[i] << "'";
    }
}

TEST(Screen, LabelIsRedrawnOnExactlyFourHundredPassesThenLeftAlone) {
    Simulation s;
    s.machine.start();
    s.passes(3);
    s.services().setButtons(sim::kButtonSelect);
    s.machine.runPass();  // the press: window pass 1
    s.services().setButtons(0);
    const int x = kLabelX + 2, y = kLabelY;  // a pixel of the label's first cell
    const std::uint32_t drawn = pixel(s, x, y);
    // Passes 2 to 400 draw the label again, repairing a changed pixel.
    for (int windowPass = 2; windowPass <= 400; ++windowPass) {
        setPixel(s, x, y, 0x12345678);
        s.machine.runPass();
        ASSERT_EQ(pixel(s, x, y), drawn) << "window pass " << windowPass;
    }
    setPixel(s, x, y, 0x12345678);
    s.passes(5);
    EXPECT_EQ(pixel(s, x, y), 0x12345678u) << "after 400 passes nothing is drawn";
}

TEST(Screen, ShorterLabelCoversOnlyItsOwnCells) {
    Simulation s;
    s.play("press select\npress select\npress select");  // 50 Minutes
    const auto before = cellPixels(s, 7, 10);            // "utes"
    s.play("press select");                              // 1 Hour: six cells
    EXPECT_EQ(cellPixels(s, 7, 10), before) << "the end of \"50 Minutes\" stays";
    EXPECT_NE(cellPixels(s, 1, 6), std::vector<std::uint32_t>(cellPixels(s, 1, 6).size(), 0u));
}

TEST(Screen, EachSettingShowsADifferentLabel) {
    Simulation s;
    s.machine.start();
    std::vector<std::vector<std::uint32_t>> seen;
    for (int press = 0; press < 9; ++press) {
        s.press();
        // Clear the row so that only this label shows, then let it be redrawn.
        for (int y = kLabelY; y < kLabelY + 8; ++y)
            for (int x = 0; x < 480; ++x) setPixel(s, x, y, 0);
        s.passes(1);
        seen.push_back(cellPixels(s, 1, 17));
        for (std::size_t earlier = 0; earlier + 1 < seen.size(); ++earlier)
            EXPECT_NE(seen.back(), seen[earlier]) << "press " << press + 1 << " against press " << earlier + 1;
        s.passes(400);
    }
}

TEST(Screen, WatchedScreenIsTheShownOneAfterEveryKindOfChange) {
    Simulation s(secondPerPass());
    sim::ScreenWatch watch;
    struct Step {
        const char *what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"before the start", [] {}},
        {"the start-up's fill", [&] { s.play("wait 3 passes"); }},
        {"idle passes", [&] { s.passes(5); }},
        {"the label the press draws", [&] { s.press(); }},
        {"the label redrawn", [&] { s.passes(7); }},
        {"a pixel written by the host", [&] { setPixel(s, 479, 271, kRed); }},
        {"nothing", [] {}},
        {"asleep after the limit's standby request", [&] {
             s.play("on standby sleep\nwait 31m");
             EXPECT_TRUE(s.services().asleep());
         }},
        {"woken", [&] {
             s.play("wake");
             EXPECT_FALSE(s.services().asleep());
         }},
    };
    for (const Step &step : steps) {
        step.run();
        EXPECT_EQ(watch.shown(s.machine).pixels, sim::shownScreen(s.machine).pixels) << step.what;
    }
}

TEST(Screen, ScreenshotIsThePngOfTheVisiblePixels) {
    // A folder of this run's own: the test runs on each core at the same time.
    const testsupport::ScratchDirectory scratch;
    const auto directory = scratch.path() / "shots";
    Simulation s;
    sim::ScreenshotFiles screenshots(directory.string());
    sim::ScenarioRunner runner(s.machine, s.log, &screenshots);
    const auto result = runner.run(sim::parseScenario("press select\nscreenshot shot.png", "test"));
    ASSERT_TRUE(result.ok) << result.failure;
    const auto path = directory / "shot.png";
    ASSERT_TRUE(std::filesystem::exists(path));

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
    EXPECT_EQ(png.width, 480u);
    EXPECT_EQ(png.height, 272u);
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x) {
            const std::uint32_t value = pixel(s, x, y);
            const std::size_t at = (std::size_t(y) * 480 + x) * 3;
            ASSERT_EQ(rgb[at], value & 0xFF) << x << "," << y;
            ASSERT_EQ(rgb[at + 1], (value >> 8) & 0xFF) << x << "," << y;
            ASSERT_EQ(rgb[at + 2], (value >> 16) & 0xFF) << x << "," << y;
        }
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        EXPECT_EQ(entry.path().filename(), "shot.png") << "no temporary file left";
}

}  // namespace
}  // namespace systemtest
