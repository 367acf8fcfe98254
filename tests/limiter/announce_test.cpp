// The setting announcement: when the label is drawn, where, in which colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_system.h"
#include "limiter/announce.h"
#include "textscreen/textscreen.h"

namespace {

// Taken before a test runs. SetUp copies it back, so a screen that one test set up and drew on is
// not carried into the next.
const TextScreen loadedScreen = textScreen;

class Announce : public ::testing::Test {
protected:
    // The host is reset before the announcement is set up, because the display calls made by
    // limiterAnnounceInit must be the only ones recorded: the first test expects exactly one of
    // each.
    void SetUp() override {
        hostSystemReset();
        textScreen = loadedScreen;
        limiterAnnounceInit();
    }

    // Runs one step and tells whether it drew: a draw leaves the cursor just
    // past the label on row 1, and nothing else moves it.
    bool step(bool pressed, LimitSetting setting) {
        // Without parking the cursor on row 0, the row left by an earlier draw would make a step
        // that drew nothing look like a draw.
        textScreenSetCursor(0, 0);
        limiterAnnounceStep(pressed, setting);
        return textScreenCursorRow() == 1;
    }

    // The passes, counted from 1, on which a run of steps drew.
    std::vector<int> drawnPasses(int passes, const std::vector<int> &pressesOn) {
        std::vector<int> drawn;
        LimitSetting setting = 0;
        for (int pass = 1; pass <= passes; ++pass) {
            bool pressed = std::find(pressesOn.begin(), pressesOn.end(), pass) != pressesOn.end();
            // The setting moves on before the step, so the pass of a press already gets the
            // setting that the press chose.
            if (pressed) setting = limiterNextSetting(setting);
            if (step(pressed, setting)) drawn.push_back(pass);
        }
        return drawn;
    }

    // Both ends are included: range(5, 404) holds 400 passes.
    static std::vector<int> range(int first, int last) {
        std::vector<int> passes;
        for (int pass = first; pass <= last; ++pass) passes.push_back(pass);
        return passes;
    }
};

TEST_F(Announce, InitSetsUpTheScreenBeforeAnything) {
    EXPECT_EQ(hostSystem().callsNamed("sceDisplaySetMode").size(), 1u);
    EXPECT_EQ(hostSystem().callsNamed("sceDisplaySetFrameBuf").size(), 1u);
    EXPECT_EQ(textScreen.initialised, 1u);
}

TEST_F(Announce, DrawsOnExactlyFourHundredPassesFromTheOpeningPress) {
    struct WindowCase {
        const char *name;
        std::vector<int> pressesOn;
        std::vector<int> drawn;
    };
    // The pass of the press is the first of the 400, so a press on pass 5 draws up to 404. A press
    // inside an open window does not lengthen it: presses on 1 and 400 still end at 400, while one
    // on 401 draws up to 800.
    const WindowCase cases[] = {
        {"no press", {}, {}},
        {"one press", {5}, range(5, 404)},
        {"a second press inside the window", {1, 100}, range(1, 400)},
        {"a press on the closing pass draws once and closes", {1, 400}, range(1, 400)},
        {"the next press opens a new window", {1, 401}, [] {
             std::vector<int> passes = range(1, 400);
             for (int pass = 401; pass <= 800; ++pass) passes.push_back(pass);
             return passes;
         }()},
    };
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once for the whole test, so each row repeats it to start with no
        // window open.
        SetUp();
        EXPECT_EQ(drawnPasses(900, c.pressesOn), c.drawn);
    }
}

TEST_F(Announce, ShowsTheNewLabelFromThePressOnInRedOnBlack) {
    EXPECT_TRUE(step(true, 30));
    EXPECT_EQ(textScreenCursorColumn(), 1 + 10) << "\"30 Minutes\" from column 1";
    EXPECT_EQ(textScreen.textColour, 0xFF0000EEu);
    EXPECT_EQ(textScreen.backColour, 0x00000000u);
    EXPECT_TRUE(step(true, 40));
    EXPECT_EQ(textScreenCursorColumn(), 1 + 10);
    // No press here: the label follows the setting handed to each step, not the one at the press.
    EXPECT_TRUE(step(false, 60));
    EXPECT_EQ(textScreenCursorColumn(), 1 + 6) << "\"1 Hour\"";
}

TEST_F(Announce, DrawsTheLabelsGlyphsAtCellOneOne) {
    const char *label = "1 Hour 45 Minutes";
    step(true, 105);
    auto *pixels = reinterpret_cast<const uint32_t *>(textScreen.base);
    for (int i = 0; label[i]; ++i) {
        // A glyph is eight bytes, one per row. The cast keeps the index from going negative where
        // char is signed.
        const uint8_t *glyph = &textScreenFont[static_cast<uint8_t>(label[i]) * 8];
        int left = (1 + i) * CELL_WIDTH;
        // The last character owns all eight columns; the others lose column 7
        // to their right-hand neighbour.
        int width = label[i + 1] ? CELL_WIDTH : GLYPH_SIZE;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < width; ++column) {
                // The top bit of a glyph byte is the leftmost pixel.
                uint32_t expected = glyph[row] & (0x80 >> column) ? 0xFF0000EE : 0;
                ASSERT_EQ(pixels[(8 + row) * LINE_PIXELS + left + column], expected)
                    << "character " << i << " row " << row << " column " << column;
            }
    }
}

}  // namespace
