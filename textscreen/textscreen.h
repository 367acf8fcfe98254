// The debug text screen: a console drawn with a built-in 8 x 8 font
// straight into display memory, in one of four pixel formats.
//
// One screen per module: the state is module-level and no handle is passed.
// Nothing here is re-entrant or locked; only the module's one thread calls it.
#pragma once

#include <stdint.h>

// Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31 (bytes R, G, B, A in memory).
typedef uint32_t Colour32;

// The frame buffer's pixel format, and the display's own code for it.
typedef uint32_t PixelMode;
constexpr PixelMode PIXEL_MODE_RGB565 = 0;
constexpr PixelMode PIXEL_MODE_RGBA5551 = 1;
constexpr PixelMode PIXEL_MODE_RGBA4444 = 2;
constexpr PixelMode PIXEL_MODE_RGBA8888 = 3;

constexpr int LINE_PIXELS = 512;    // pixels from one line's start to the next
constexpr int SCREEN_WIDTH = 480;   // visible pixels of a line
constexpr int SCREEN_HEIGHT = 272;  // lines
constexpr int SURFACE_PIXELS = LINE_PIXELS * SCREEN_HEIGHT;
constexpr int CELL_WIDTH = 7;       // a glyph is 8 wide: its last column lies under the next cell
constexpr int CELL_HEIGHT = 8;
constexpr int GLYPH_SIZE = 8;
constexpr int FORMAT_BUFFER_BYTES = 2048;

// The handheld's display memory, and the bit that selects its uncached view.
constexpr uintptr_t DISPLAY_MEMORY = 0x04000000;
constexpr uintptr_t UNCACHED_VIEW = 0x40000000;

struct TextScreen {
    uintptr_t base;        // first byte of the frame buffer; what the display shows
    int32_t offset;        // bytes from base to the drawing start
    PixelMode pixelMode;   // always 0 to 3
    Colour32 textColour;
    Colour32 backColour;
    int32_t cursorColumn;
    int32_t cursorRow;
    int32_t columns;       // 68, never changed
    int32_t rows;          // 34, never changed
    uint32_t initialised;  // set by textScreenConfigure, never cleared
};

// The screen's state; read by the tests, changed only through the operations below.
extern TextScreen textScreen;

// The built-in font: 256 glyphs of 8 bytes, top row first, bit 0x80 leftmost.
extern const uint8_t textScreenFont[256 * GLYPH_SIZE];

// Surface and colour formats.
void textScreenInit();
void textScreenConfigure(void *base, PixelMode mode, uint32_t setDisplay);
void textScreenFill(Colour32 colour);
void textScreenSetTextColour(Colour32 colour);
void textScreenSetBackColour(Colour32 colour);
void textScreenSetPixelMode(PixelMode mode);
void textScreenSetOffset(int32_t offset);
void textScreenSetBase(void *base);
uint32_t colourToRgb565(Colour32 colour);
uint32_t colourToRgba5551(Colour32 colour);
uint32_t colourToRgba4444(Colour32 colour);

// Shared by the fill and the glyph drawing.
// Where pixel (0, 0) lies: base plus offset rounded down (towards minus
// infinity) to a whole pixel of the current mode. Inline: every glyph needs it.
inline uintptr_t textScreenDrawingStart() {
    int32_t pixelBytes = textScreen.pixelMode == PIXEL_MODE_RGBA8888 ? 4 : 2;
    // Masking with -pixelBytes rounds down, negative offsets included.
    int32_t offset = textScreen.offset & -pixelBytes;
    return textScreen.base + static_cast<uintptr_t>(static_cast<intptr_t>(offset));
}
// A colour as a pixel of the current mode: converted in the 16-bit modes,
// unchanged in mode 3.
uint32_t textScreenPixelValue(Colour32 colour);

// Glyph cells.
void textScreenDrawGlyph(int32_t x, int32_t y, Colour32 colour, uint32_t code);

// Text console.
int32_t textScreenCursorColumn();
int32_t textScreenCursorRow();
void textScreenSetCursor(int32_t column, int32_t row);
void textScreenClearRow(int32_t row);
void textScreenClear();
int32_t textScreenWrite(const char *bytes, int32_t length);
int32_t textScreenPuts(const char *text);
int32_t textScreenPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
