// Glyph cells: one character of the built-in font as an opaque 8 x 8 block.
#include "textscreen/textscreen.h"

namespace {

// The pixels of every 4-bit run of a glyph row, in the colours of the last
// glyph drawn: run n holds bit 0x8 >> k of n as pixel k. A row is then two
// table reads, with no test of a single bit. Text of one colour (the
// console's usual case) keeps the table; a change of mode or colour builds
// it again, so it always matches the glyph being drawn.
//
// Mode 3: four 32-bit pixels a run. 16-bit modes: words 0 and 1 hold pixels
// 0|1 and 2|3, the left one in the low half (little-endian memory order);
// words 2 and 3 are unused, so that both layouts index the table alike.
struct RunTable {
    uint32_t runs[16][4];
    // What the table was built for. At load all is zero, which is the table
    // of mode 0 in colour 0 over 0, so no flag marks it as not yet built.
    PixelMode mode;
    Colour32 colour, backColour;
};
RunTable runTable;

// Run n is (a, b): its left two pixels are the bits of a = n >> 2, its right
// two those of b = n & 3. The inner loop is unrolled, so each run is a few
// stores of values already in registers.
void buildRunTable(PixelMode mode, Colour32 colour, Colour32 backColour) {
    // Converted once for the table, not once a pixel or a glyph.
    const uint32_t pixel[2] = {textScreenPixelValue(backColour), textScreenPixelValue(colour)};
    uint32_t(*run)[4] = runTable.runs;
    for (int a = 0; a < 4; ++a) {
        uint32_t left0 = pixel[a >> 1], left1 = pixel[a & 1];
#pragma GCC unroll 4
        for (int b = 0; b < 4; ++b, ++run) {
            uint32_t right0 = pixel[b >> 1], right1 = pixel[b & 1];
            if (mode == PIXEL_MODE_RGBA8888) {
                (*run)[0] = left0;
                (*run)[1] = left1;
                (*run)[2] = right0;
                (*run)[3] = right1;
            } else {
                (*run)[0] = left0 | left1 << 16;
                (*run)[1] = right0 | right1 << 16;
            }
        }
    }
    runTable.mode = mode;
    runTable.colour = colour;
    runTable.backColour = backColour;
}

// Kept out of line, so that drawing from a table already built needs no
// stack frame; it builds the table and draws again, which then matches.
__attribute__((noinline)) void buildAndDraw(int32_t x, int32_t y, Colour32 colour, uint32_t code) {
    buildRunTable(textScreen.pixelMode, colour, textScreen.backColour);
    textScreenDrawGlyph(x, y, colour, code);
}

// A 16-bit pixel pair may start at any even address (x is any column).
struct __attribute__((packed, may_alias)) UnalignedWord {
    uint32_t value;
};

// Address arithmetic in unsigned integers: a pixel left of or above the
// drawing start (negative x or y) is reached by wrapping, not by overflow.
uintptr_t pixelAddress(int32_t x, int32_t y, uintptr_t pixelBytes) {
    uintptr_t index = static_cast<uintptr_t>(static_cast<intptr_t>(x)) +
                      static_cast<uintptr_t>(static_cast<intptr_t>(y)) * LINE_PIXELS;
    return textScreenDrawingStart() + index * pixelBytes;
}

}  // namespace

// Every one of the 64 pixels is stored once, and nothing is read back from
// the frame buffer.
void textScreenDrawGlyph(int32_t x, int32_t y, Colour32 colour, uint32_t code) {
    PixelMode mode = textScreen.pixelMode;
    // One test for the three: the table was built for this mode and these colours.
    if (((runTable.mode ^ mode) | (runTable.colour ^ colour) | (runTable.backColour ^ textScreen.backColour)) != 0)
        return buildAndDraw(x, y, colour, code);
    if (textScreen.initialised == 0) return;

    const uint8_t *glyph = &textScreenFont[(code & 0xFF) * GLYPH_SIZE];
    if (mode == PIXEL_MODE_RGBA8888) {
        auto *line = reinterpret_cast<uint32_t *>(pixelAddress(x, y, 4));
        // Unrolled: the loop's own count and branch would add an eighth to
        // the row's cost.
#pragma GCC unroll 8
        for (int row = 0; row < GLYPH_SIZE; ++row, line += LINE_PIXELS) {
            const uint32_t *left = runTable.runs[glyph[row] >> 4];
            const uint32_t *right = runTable.runs[glyph[row] & 0xF];
            line[0] = left[0];
            line[1] = left[1];
            line[2] = left[2];
            line[3] = left[3];
            line[4] = right[0];
            line[5] = right[1];
            line[6] = right[2];
            line[7] = right[3];
        }
    } else {
        // Two pixels a store.
        auto *line = reinterpret_cast<UnalignedWord *>(pixelAddress(x, y, 2));
        for (int row = 0; row < GLYPH_SIZE; ++row, line += LINE_PIXELS / 2) {
            const uint32_t *left = runTable.runs[glyph[row] >> 4];
            const uint32_t *right = runTable.runs[glyph[row] & 0xF];
            line[0].value = left[0];
            line[1].value = left[1];
            line[2].value = right[0];
            line[3].value = right[1];
        }
    }
}
