// The screen surface: load values, configuration, the fill, the setters and
// the colour conversions.
#include <cstring>

#include "screen_fixture.h"

namespace {

using Surface = TextScreenTest;

// Reads the copy taken before main, since other tests change the live state in whatever order they
// run.
TEST(SurfaceLoad, StateHoldsItsLoadValues) {
    EXPECT_EQ(textScreenAtLoad.columns, 68);
    EXPECT_EQ(textScreenAtLoad.rows, 34);
    EXPECT_EQ(textScreenAtLoad.textColour, 0xFFFFFFFFu);
    EXPECT_EQ(textScreenAtLoad.backColour, 0u);
    EXPECT_EQ(textScreenAtLoad.pixelMode, PIXEL_MODE_RGBA8888);
    EXPECT_EQ(textScreenAtLoad.base, uintptr_t{0x04000000});
    EXPECT_EQ(textScreenAtLoad.offset, 0);
    EXPECT_EQ(textScreenAtLoad.cursorColumn, 0);
    EXPECT_EQ(textScreenAtLoad.cursorRow, 0);
    EXPECT_EQ(textScreenAtLoad.initialised, 0u);
}

struct ConversionCase {
    Colour32 colour;
    uint32_t rgb565, rgba5551, rgba4444;
};

// 0x4C2A9F31 is red 0x31, green 0x9F, blue 0x2A and alpha 0x4C. In 5-6-5 that gives 49 >> 3 = 6,
// 159 >> 2 = 39 and 42 >> 3 = 5, so 5 << 11 | 39 << 5 | 6 = 0x2CE6. Red sits in the lowest bits of
// each format.
TEST(SurfaceConversions, KeepTheHighBitsOfEachChannel) {
    const ConversionCase cases[] = {
        {0xFF0000EE, 0x001D, 0x801D, 0xF00E},  // opaque red: red 29 / 29 / 14
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {0x01000000, 0x0000, 0x8000, 0x0000},  // the least alpha makes a 5-5-5-1 pixel opaque
        {0x00FFFFFF, 0xFFFF, 0x7FFF, 0x0FFF},  // alpha 0
        {0x80808080, 0x8410, 0xC210, 0x8888},  // red 16, green 32, blue 16 / 16, 16, 16 / all 8
        {0x0F070307, 0x0000, 0x8000, 0x0000},  // low bits only: dropped, not rounded
        {0x4C2A9F31, 0x2CE6, 0x9666, 0x4293},  // every channel different
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "colour 0x" << std::hex << c.colour);
        EXPECT_EQ(colourToRgb565(c.colour), c.rgb565);
        EXPECT_EQ(colourToRgba5551(c.colour), c.rgba5551);
        EXPECT_EQ(colourToRgba4444(c.colour), c.rgba4444);
    }
}

struct ModeCase {
    PixelMode given, stored;
};
// 0x80000000 and 0xFFFFFFFF are negative when read as signed, so they would slip under an upper
// limit tested with a signed comparison.
const ModeCase MODE_CASES[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {7, 3}, {0x80000000, 3}, {0xFFFFFFFF, 3}};

TEST_F(Surface, PixelModeSetterStoresModesOutOfRangeAsThree) {
    for (const ModeCase &c : MODE_CASES) {
        textScreenSetPixelMode(c.given);
        EXPECT_EQ(textScreen.pixelMode, c.stored) << "mode " << c.given;
    }
}

TEST_F(Surface, ConfigureStoresModesOutOfRangeAsThree) {
    // Configuring paints the surface, so it needs a real frame even though only the stored mode is
    // checked.
    HostFrame frame;
    for (const ModeCase &c : MODE_CASES) {
        textScreenConfigure(frame.base(), c.given, 0);
        EXPECT_EQ(textScreen.pixelMode, c.stored) << "mode " << c.given;
    }
}

// The screen is not configured here, so the frame stays untouched unless a setter paints.
TEST_F(Surface, SettersStoreTheirArgumentAndDoNothingElse) {
    HostFrame frame;
    textScreenSetTextColour(0x12345678);
    textScreenSetBackColour(0x9ABCDEF0);
    textScreenSetOffset(-12345);
    textScreenSetBase(frame.base());

    TextScreen expected = textScreenAtLoad;
    expected.textColour = 0x12345678;
    expected.backColour = 0x9ABCDEF0;
    expected.offset = -12345;
    expected.base = reinterpret_cast<uintptr_t>(frame.base());
    // Comparing the whole state shows that no setter changed a field besides its own.
    EXPECT_EQ(std::memcmp(&textScreen, &expected, sizeof expected), 0);
    EXPECT_TRUE(frame.untouched());
    EXPECT_TRUE(hostSystem().calls.empty());

    textScreenSetBase(nullptr);  // 0 means display memory only to configuration
    EXPECT_EQ(textScreen.base, 0u);
}

TEST_F(Surface, InitSetsUpTheDisplayAndFillsTheWholeSurface) {
    // This pattern, and the cursor and offset values below, differ from what initialisation
    // leaves, so each reset can be seen.
    std::memset(hostDisplayMemory(), HostFrame::UNTOUCHED, HOST_DISPLAY_BYTES);
    textScreen.cursorColumn = 5;
    textScreen.cursorRow = 6;
    textScreen.offset = 0x33;

    textScreenInit();

    const auto &calls = hostSystem().calls;
    // This check ends the test when it fails, because the lines below index the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "sceGeEdramGetAddr");
    EXPECT_EQ(calls[1].name, "sceDisplaySetMode");
    EXPECT_EQ(calls[1].numbers, (std::vector<uint64_t>{0, 480, 272}));
    EXPECT_EQ(calls[2].name, "sceDisplaySetFrameBuf");
    // 0x44000000 is display memory at 0x04000000 seen through the uncached alias, 0x04000000 |
    // 0x40000000, so the processor's stores do not wait in its data cache. The state keeps the
    // same address as its base.
    EXPECT_EQ(calls[2].numbers, (std::vector<uint64_t>{0x44000000, 512, 3, 1}));

    EXPECT_EQ(textScreen.base, uintptr_t{0x44000000});
    EXPECT_EQ(textScreen.pixelMode, PIXEL_MODE_RGBA8888);
    EXPECT_EQ(textScreen.offset, 0);
    EXPECT_EQ(textScreen.cursorColumn, 0);
    EXPECT_EQ(textScreen.cursorRow, 0);
    EXPECT_EQ(textScreen.initialised, 1u);

    // 139,264 words of background from the start of display memory, and
    // nothing after them.
    const uint8_t *memory = hostDisplayMemory();
    size_t surfaceBytes = SURFACE_PIXELS * 4;
    ASSERT_EQ(surfaceBytes, 0x22000u * 4);
    for (size_t i = 0; i < HOST_DISPLAY_BYTES; ++i)
        ASSERT_EQ(memory[i], i < surfaceBytes ? 0 : HostFrame::UNTOUCHED) << "byte " << i;
}

// Initialisation replaces the base, mode, offset and cursor but keeps the back colour chosen
// before it.
TEST_F(Surface, InitFillsWithTheBackColourLastSet) {
    textScreenSetBackColour(0x11223344);
    textScreenInit();
    const uint8_t *memory = hostDisplayMemory();
    for (int i = 0; i < SURFACE_PIXELS; ++i) {
        uint32_t word;
        std::memcpy(&word, memory + 4 * i, 4);
        ASSERT_EQ(word, 0x11223344u) << "pixel " << i;
    }
    EXPECT_EQ(textScreen.backColour, 0x11223344u);
}

TEST_F(Surface, ConfigureWithoutDisplayMakesNoCallAndFillsFromTheGivenBase) {
    for (PixelMode mode : ALL_PIXEL_MODES) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        hostSystemReset();
        HostFrame frame;
        // The state lives on from one mode to the next, so the values that configuring must reset
        // are dirtied again in each round.
        textScreen.offset = 0x33;
        textScreen.cursorColumn = 5;
        textScreen.cursorRow = 6;
        textScreen.initialised = 0;
        textScreenSetBackColour(OPAQUE_RED);

        textScreenConfigure(frame.base(), mode, 0);

        EXPECT_TRUE(hostSystem().calls.empty());
        EXPECT_EQ(textScreen.base, reinterpret_cast<uintptr_t>(frame.base()));
        EXPECT_EQ(textScreen.offset, 0);
        EXPECT_EQ(textScreen.cursorColumn, 0);
        EXPECT_EQ(textScreen.cursorRow, 0);
        EXPECT_EQ(textScreen.initialised, 1u);
        EXPECT_TRUE(frame.matches(SurfaceModel(mode, pixelOf(mode, OPAQUE_RED))));
    }
}

TEST_F(Surface, ConfigureWithDisplayGivesTheDisplayTheBaseItself) {
    HostFrame frame;
    // Mode 9 is stored as 3, and the display must be given that 3. Unlike initialisation,
    // configuring does not ask for the display memory's address and adds no 0x40000000 to the
    // base.
    textScreenConfigure(frame.base(), 9, 1);
    const auto &calls = hostSystem().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "sceDisplaySetMode");
    EXPECT_EQ(calls[0].numbers, (std::vector<uint64_t>{0, 480, 272}));
    EXPECT_EQ(calls[1].name, "sceDisplaySetFrameBuf");
    EXPECT_EQ(calls[1].numbers,
              (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(frame.base()), 512, 3, 1}));
}

TEST_F(Surface, FillWritesTheConvertedColourIntoEveryPixel) {
    // The expected pixels are written out instead of taken from pixelOf, so this does not lean on
    // the conversions it exercises.
    const struct {
        PixelMode mode;
        uint32_t pixel;
    } cases[] = {{0, 0x001D}, {1, 0x801D}, {2, 0xF00E}, {3, 0xFF0000EE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        HostFrame frame;
        textScreenSetBase(frame.base());
        textScreenSetPixelMode(c.mode);
        textScreenFill(OPAQUE_RED);
        EXPECT_TRUE(frame.matches(SurfaceModel(c.mode, c.pixel)));
    }
}

TEST_F(Surface, FillStartsAtTheOffsetRoundedDownToAWholePixel) {
    // Rounding goes down, not towards zero: with four bytes a pixel, 5 becomes 4, -1 becomes -4
    // and -5 becomes -8. A negative start puts the first pixels into the leading guard bytes,
    // which matches then counts as surface.
    const struct {
        PixelMode mode;
        int32_t offset;
        ptrdiff_t start;
    } cases[] = {
        {3, 3, 0}, {3, 5, 4}, {3, 6, 4}, {3, -1, -4}, {3, -3, -4}, {3, -4, -4}, {3, -5, -8},
        {0, 3, 2}, {0, 5, 4}, {0, -1, -2}, {1, 6, 6}, {1, -1, -2}, {2, 7, 6}, {2, -3, -4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", offset " << c.offset);
        HostFrame frame;
        textScreenSetBase(frame.base());
        textScreenSetPixelMode(c.mode);
        textScreenSetOffset(c.offset);
        textScreenFill(0x11223344);
        // The accessor gives the address of the first pixel, with the rounded offset already
        // added.
        EXPECT_EQ(textScreenDrawingStart(), reinterpret_cast<uintptr_t>(frame.base()) + c.start);
        EXPECT_TRUE(frame.matches(SurfaceModel(c.mode, pixelOf(c.mode, 0x11223344)), c.start));
    }
}

TEST_F(Surface, FillBeforeInitialisationStoresAtTheLoadBase) {
    std::memset(hostDisplayMemory(), HostFrame::UNTOUCHED, HOST_DISPLAY_BYTES);
    // Unlike glyphs and text, the fill does not ask whether the screen is initialised. The load
    // base 0x04000000 leads to the same host display memory as the 0x44000000 that initialisation
    // stores.
    textScreenFill(0x11223344);
    const uint8_t *memory = hostDisplayMemory();
    for (int i = 0; i < SURFACE_PIXELS; ++i) {
        uint32_t word;
        std::memcpy(&word, memory + 4 * i, 4);
        ASSERT_EQ(word, 0x11223344u) << "pixel " << i;
    }
    EXPECT_EQ(memory[SURFACE_PIXELS * 4], HostFrame::UNTOUCHED);
    EXPECT_EQ(textScreen.initialised, 0u);
}

TEST_F(Surface, SettingTheBackColourRepaintsNothingUntilTheNextConfigure) {
    HostFrame frame;
    textScreenConfigure(frame.base(), PIXEL_MODE_RGBA5551, 0);
    textScreenSetBackColour(OPAQUE_RED);
    // The first configuring painted the load colour 0, and setting a new colour leaves that on the
    // surface.
    EXPECT_TRUE(frame.matches(SurfaceModel(PIXEL_MODE_RGBA5551, 0x0000)));
    textScreenConfigure(frame.base(), PIXEL_MODE_RGBA5551, 0);
    EXPECT_TRUE(frame.matches(SurfaceModel(PIXEL_MODE_RGBA5551, 0x801D)));
}

}  // namespace
