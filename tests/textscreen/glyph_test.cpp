// Glyph cells: 8 x 8 opaque blocks of the font, in every pixel mode.
#include "screen_fixture.h"

namespace {

constexpr Colour32 BACKGROUND = 0x11223344;  // red 0x44, green 0x33, blue 0x22, alpha 0x11

class Glyph : public TextScreenTest {
protected:
    // A configured screen on a fresh host frame, filled with BACKGROUND.
    SurfaceModel configure(PixelMode mode) {
        // The frame is replaced by one full of the guard pattern, and the back colour is set
        // before configuring, which paints the surface with it. The returned model is that painted
        // surface, ready for the test to draw on.
        frame = HostFrame();
        textScreenSetBackColour(BACKGROUND);
        textScreenConfigure(frame.base(), mode, 0);
        return SurfaceModel(mode, pixelOf(mode, BACKGROUND));
    }
    HostFrame frame;
};

TEST_F(Glyph, LetterAInMode3HasTheFontsPixels) {
    textScreenConfigure(frame.base(), PIXEL_MODE_RGBA8888, 0);
    textScreenDrawGlyph(0, 0, OPAQUE_RED, 'A');

    // The back colour is still its load value 0, so unset pixels read 0. These lines are spelled
    // out by hand, which checks the font itself; the model further down reads the same font and
    // could not.
    const struct {
        int line;
        uint32_t pixels[8];
    } lines[] = {
        {0, {0, 0, OPAQUE_RED, 0, 0, 0, 0, 0}},
        {4, {OPAQUE_RED, OPAQUE_RED, OPAQUE_RED, OPAQUE_RED, OPAQUE_RED, 0, 0, 0}},
        {7, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &l : lines)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(frame.pixelAt(PIXEL_MODE_RGBA8888, 4 * (x + LINE_PIXELS * l.line)), l.pixels[x])
                << "pixel (" << x << ", " << l.line << ")";

    SurfaceModel model(PIXEL_MODE_RGBA8888, 0);
    model.glyph(0, 0, 'A', OPAQUE_RED, 0);
    EXPECT_TRUE(frame.matches(model));
}

TEST_F(Glyph, Mode1ConvertsBothColours) {
    configure(PIXEL_MODE_RGBA5551);
    textScreenDrawGlyph(0, 0, OPAQUE_RED, 'A');
    const uint32_t set = 0x801D;    // red 29, alpha bit
    const uint32_t clear = 0x90C8;  // red 8, green 6, blue 4, alpha bit
    EXPECT_EQ(frame.pixelAt(PIXEL_MODE_RGBA5551, 0), clear);
    // Byte 4 is the third 16-bit pixel, the first one set in the top line of the letter.
    EXPECT_EQ(frame.pixelAt(PIXEL_MODE_RGBA5551, 2 * 2), set);
    SurfaceModel model(PIXEL_MODE_RGBA5551, clear);
    model.glyph(0, 0, 'A', set, clear);
    EXPECT_TRUE(frame.matches(model));
}

TEST_F(Glyph, EveryModeWritesExactlyTheGlyphsBlock) {
    for (PixelMode mode : ALL_PIXEL_MODES) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        SurfaceModel model = configure(mode);
        // Column 13 is odd, so in the 16-bit modes the block starts halfway through a 32-bit word.
        textScreenDrawGlyph(13, 21, OPAQUE_RED, 'A');
        model.glyph(13, 21, 'A', pixelOf(mode, OPAQUE_RED), pixelOf(mode, BACKGROUND));
        EXPECT_TRUE(frame.matches(model));
    }
}

TEST_F(Glyph, OnlyTheLowEightBitsOfTheCodeChooseTheGlyph) {
    const uint32_t fore = OPAQUE_RED, back = BACKGROUND;
    const struct {
        // 0x141 & 0xFF is 0x41, the letter A, and 0x1DB gives 0xDB.
        uint32_t code;
        uint32_t drawnAs;  // a glyph whose pixels the test knows
        // 0 can serve as the marker because neither of the two colours is 0.
        uint32_t everyPixel;  // 0 when the glyph has pixels of both colours
    } cases[] = {
        {0x141, 'A', 0},
        {0xFFFFFFFF, 0xFF, back},  // blank
        {0x20, 0x20, back},
        {0x00, 0x00, back},
        {0xDB, 0xDB, fore},  // solid
        {0x1DB, 0xDB, fore},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        SurfaceModel model = configure(PIXEL_MODE_RGBA8888);
        textScreenDrawGlyph(100, 50, fore, c.code);
        model.glyph(100, 50, c.drawnAs, fore, back);
        for (int y = 50; y < 58 && c.everyPixel != 0; ++y)
            for (int x = 100; x < 108; ++x) {
                // This checks the model and not the screen: a glyph said to be blank or solid has
                // to be so in the font before the comparison below proves it.
                ASSERT_EQ(model.at(x, y), c.everyPixel);
            }
        EXPECT_TRUE(frame.matches(model));
    }
}

TEST_F(Glyph, EachOfThe256GlyphsIsDrawnFromTheFont) {
    configure(PIXEL_MODE_RGBA8888);
    for (uint32_t code = 0; code < 256; ++code) {
        // Each glyph goes into the same cell; the blocks are opaque, so nothing of the one before
        // remains.
        textScreenDrawGlyph(200, 100, OPAQUE_RED, code);
        const uint8_t *rows = &textScreenFont[code * 8];
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                // The high bit is the leftmost pixel: a row byte of 0x20 sets only k = 2.
                uint32_t expected = (rows[r] & (0x80 >> k)) ? OPAQUE_RED : BACKGROUND;
                ASSERT_EQ(frame.pixelAt(PIXEL_MODE_RGBA8888, 4 * (200 + k + LINE_PIXELS * (100 + r))), expected)
                    << "glyph 0x" << std::hex << code << ", row " << r << ", column " << k;
            }
    }
}

// Glyphs one after another, each changing one of what decides its pixels:
// every one shows its own mode and colours, never those of the one before.
TEST_F(Glyph, EachGlyphTakesTheModeAndColoursOfItsOwnCall) {
    // Each step differs from the one before in a single value, apart from the second, which
    // repeats the first. Pixels wrongly kept from an earlier call would show as soon as the one
    // value they depend on changes.
    const struct {
        PixelMode mode;
        Colour32 colour, back;
    } steps[] = {
        {PIXEL_MODE_RGBA8888, OPAQUE_RED, BACKGROUND}, {PIXEL_MODE_RGBA8888, OPAQUE_RED, BACKGROUND},
        {PIXEL_MODE_RGBA8888, 0xFF00FF00, BACKGROUND}, {PIXEL_MODE_RGBA8888, 0xFF00FF00, 0},
        {PIXEL_MODE_RGBA5551, 0xFF00FF00, 0},          {PIXEL_MODE_RGB565, 0xFF00FF00, 0},
        {PIXEL_MODE_RGB565, 0, 0},                     {PIXEL_MODE_RGBA8888, 0, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(testing::Message() << "mode " << step.mode << ", colour 0x" << std::hex << step.colour
                                        << " over 0x" << step.back);
        SurfaceModel model = configure(step.mode);
        // Set after configure, which puts BACKGROUND back: the surface around the block keeps
        // BACKGROUND and only the block shows step.back.
        textScreenSetBackColour(step.back);
        textScreenDrawGlyph(7, 8, step.colour, 'A');  // an odd column: 16-bit pairs between words
        model.glyph(7, 8, 'A', pixelOf(step.mode, step.colour), pixelOf(step.mode, step.back));
        EXPECT_TRUE(frame.matches(model));
    }
}

TEST_F(Glyph, NothingIsDrawnBeforeInitialisation) {
    for (PixelMode mode : ALL_PIXEL_MODES) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        textScreenSetBase(frame.base());  // where the glyph would land
        textScreenSetPixelMode(mode);
        // The modes share one frame, since a store made in one round would still be seen in the
        // later ones.
        textScreenDrawGlyph(0, 0, OPAQUE_RED, 0xDB);
        textScreenDrawGlyph(469, 264, OPAQUE_RED, 'A');
        EXPECT_TRUE(frame.untouched());
    }
}

TEST_F(Glyph, OffsetMovesTheGlyphByWholePixelsRoundedDown) {
    const struct {
        PixelMode mode;
        int32_t offset;
        int shift;  // pixels
    } cases[] = {
        {3, 6, 1}, {0, 6, 3}, {1, 6, 3}, {2, 6, 3},
        {3, -1, -1}, {0, -1, -1}, {1, -1, -1}, {2, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", offset " << c.offset);
        SurfaceModel model = configure(c.mode);
        // Configuring sets the offset to 0 and paints the surface there, so the offset comes after
        // it and moves the glyph alone. It counts bytes and is rounded down: 6 is 1 pixel of four
        // bytes or 3 of two, and -1 is a whole pixel to the left in every mode.
        textScreenSetOffset(c.offset);
        textScreenDrawGlyph(16, 8, OPAQUE_RED, 'A');
        model.glyph(16 + c.shift, 8, 'A', pixelOf(c.mode, OPAQUE_RED), pixelOf(c.mode, BACKGROUND));
        EXPECT_TRUE(frame.matches(model));
    }
}

TEST_F(Glyph, LastColumnAndLastRowStayInsideTheSurface) {
    const struct {
        int x, y;
    } positions[] = {{469, 0}, {0, 264}, {469, 264}};
    for (PixelMode mode : ALL_PIXEL_MODES)
        for (const auto &p : positions) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at (" << p.x << ", " << p.y << ")");
            SurfaceModel model = configure(mode);
            textScreenDrawGlyph(p.x, p.y, OPAQUE_RED, 0xDB);
            model.glyph(p.x, p.y, 0xDB, pixelOf(mode, OPAQUE_RED), pixelOf(mode, BACKGROUND));
            // The solid block covers pixels x to x + 7 of lines y to y + 7 only.
            EXPECT_EQ(model.at(p.x + 7, p.y + 7), pixelOf(mode, OPAQUE_RED));
            EXPECT_EQ(model.at(p.x + 8, p.y), pixelOf(mode, BACKGROUND));
            EXPECT_TRUE(frame.matches(model));
        }
}

// The eighth column of A is empty but still drawn, as background, so it blanks pixel column 7 of
// the solid block beside it, while column 8 keeps the block. The model has to repeat the two
// glyphs in this order.
TEST_F(Glyph, ALetterDrawnLaterOwnsTheFirstColumnOfTheCellToItsRight) {
    SurfaceModel model = configure(PIXEL_MODE_RGBA8888);
    textScreenDrawGlyph(7, 0, OPAQUE_RED, 0xDB);  // the right-hand neighbour first
    textScreenDrawGlyph(0, 0, OPAQUE_RED, 'A');
    model.glyph(7, 0, 0xDB, OPAQUE_RED, BACKGROUND);
    model.glyph(0, 0, 'A', OPAQUE_RED, BACKGROUND);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(frame.pixelAt(PIXEL_MODE_RGBA8888, 4 * (7 + LINE_PIXELS * y)), BACKGROUND) << "line " << y;
        EXPECT_EQ(frame.pixelAt(PIXEL_MODE_RGBA8888, 4 * (8 + LINE_PIXELS * y)), OPAQUE_RED) << "line " << y;
    }
    EXPECT_TRUE(frame.matches(model));
}

}  // namespace
