// The screen surface: the screen's state, setting up the display, colour
// conversions and the fill of the whole frame buffer.
#include "textscreen/textscreen.h"

#include "system_imports.h"

// constinit: the state must be in the image as data, with nothing to run
// at start-up (the module has no constructor list).
// Writable small data with initial values goes into .sdata by name; the
// module's link keeps the compiler's own .sdata.<name> sections, which hold
// constants, write-protected.
__attribute__((section(".sdata"))) constinit TextScreen textScreen = {
    .base = DISPLAY_MEMORY,
    .offset = 0,
    .pixelMode = PIXEL_MODE_RGBA8888,
    .textColour = 0xFFFFFFFF,
    .backColour = 0x00000000,
    .cursorColumn = 0,
    .cursorRow = 0,
    .columns = 68,
    .rows = 34,
    .initialised = 0,
};

namespace {

// The display's codes for an LCD-sized mode and for switching at the next frame.
constexpr int DISPLAY_MODE_LCD = 0;
constexpr int DISPLAY_SYNC_NEXT_FRAME = 1;

// Any mode out of range (unsigned, so -1 too) is written as 32-bit pixels.
PixelMode storedPixelMode(PixelMode mode) { return mode > PIXEL_MODE_RGBA8888 ? PIXEL_MODE_RGBA8888 : mode; }

// Frame-buffer words, which may also hold two 16-bit pixels.
typedef uint32_t __attribute__((may_alias)) FrameWord;
typedef uint16_t __attribute__((may_alias)) FrameHalfword;

constexpr uint32_t FILL_UNROLL = 64;

// Unrolled into runs of 64 plain stores: the loop's own step and branch are
// paid once a run, not once a word. One copy serves every mode.
__attribute__((noinline)) void fillWords(FrameWord *word, uint32_t value, uint32_t count) {
    FrameWord *runsEnd = word + (count & ~(FILL_UNROLL - 1));
    while (word != runsEnd) {
#pragma GCC unroll 64
        for (uint32_t i = 0; i < FILL_UNROLL; ++i) word[i] = value;
        word += FILL_UNROLL;
    }
    for (uint32_t rest = count & (FILL_UNROLL - 1); rest != 0; --rest) *word++ = value;
}

// In the 16-bit modes two pixels go into each word store. The drawing start
// is only 2-byte aligned there, so a start between words takes one pixel
// alone first, and the last pixel then needs its own store too.
void fillHalfwords(uintptr_t start, uint16_t value) {
    uint32_t count = SURFACE_PIXELS;
    if ((start & 2) != 0) {
        *reinterpret_cast<FrameHalfword *>(start) = value;
        start += 2;
        reinterpret_cast<FrameHalfword *>(start)[SURFACE_PIXELS - 2] = value;
        count -= 2;
    }
    fillWords(reinterpret_cast<FrameWord *>(start), value | static_cast<uint32_t>(value) << 16, count / 2);
}

}  // namespace

void textScreenInit() { textScreenConfigure(nullptr, PIXEL_MODE_RGBA8888, 1); }

// Out of line: textScreenInit calls it, and a second copy would only cost room.
__attribute__((noinline)) void textScreenConfigure(void *base, PixelMode mode, uint32_t setDisplay) {
    mode = storedPixelMode(mode);
    textScreen.cursorRow = 0;
    textScreen.cursorColumn = 0;
    uintptr_t address = reinterpret_cast<uintptr_t>(base);
    // The uncached view: stores reach the display without a cache write-back.
    if (address == 0) address = reinterpret_cast<uintptr_t>(sceGeEdramGetAddr()) | UNCACHED_VIEW;
    textScreen.base = address;
    textScreen.pixelMode = mode;
    textScreen.offset = 0;
    if (setDisplay != 0) {
        sceDisplaySetMode(DISPLAY_MODE_LCD, SCREEN_WIDTH, SCREEN_HEIGHT);
        sceDisplaySetFrameBuf(reinterpret_cast<void *>(textScreen.base), LINE_PIXELS,
                              static_cast<int>(textScreen.pixelMode), DISPLAY_SYNC_NEXT_FRAME);
    }
    textScreenFill(textScreen.backColour);
    textScreen.initialised = 1;
}

uint32_t textScreenPixelValue(Colour32 colour) {
    switch (textScreen.pixelMode) {
    case PIXEL_MODE_RGB565: return colourToRgb565(colour);
    case PIXEL_MODE_RGBA5551: return colourToRgba5551(colour);
    case PIXEL_MODE_RGBA4444: return colourToRgba4444(colour);
    default: return colour;
    }
}

void textScreenFill(Colour32 colour) {
    // No test of initialised: configuration fills before it sets the flag.
    uint32_t value = textScreenPixelValue(colour);
    if (textScreen.pixelMode == PIXEL_MODE_RGBA8888)
        fillWords(reinterpret_cast<FrameWord *>(textScreenDrawingStart()), value, SURFACE_PIXELS);
    else
        fillHalfwords(textScreenDrawingStart(), static_cast<uint16_t>(value));
}

void textScreenSetTextColour(Colour32 colour) { textScreen.textColour = colour; }
void textScreenSetBackColour(Colour32 colour) { textScreen.backColour = colour; }
void textScreenSetPixelMode(PixelMode mode) { textScreen.pixelMode = storedPixelMode(mode); }
void textScreenSetOffset(int32_t offset) { textScreen.offset = offset; }
void textScreenSetBase(void *base) { textScreen.base = reinterpret_cast<uintptr_t>(base); }

// Each conversion keeps the high bits of every channel; nothing is rounded.
uint32_t colourToRgb565(Colour32 colour) {
    uint32_t red = (colour >> 3) & 0x1F;
    uint32_t green = (colour >> 10) & 0x3F;
    uint32_t blue = (colour >> 19) & 0x1F;
    return red | green << 5 | blue << 11;
}

uint32_t colourToRgba5551(Colour32 colour) {
    uint32_t red = (colour >> 3) & 0x1F;
    uint32_t green = (colour >> 11) & 0x1F;
    uint32_t blue = (colour >> 19) & 0x1F;
    uint32_t opaque = (colour >> 24) != 0 ? 1 : 0;  // any alpha at all
    return red | green << 5 | blue << 10 | opaque << 15;
}

uint32_t colourToRgba4444(Colour32 colour) {
    uint32_t red = (colour >> 4) & 0xF;
    uint32_t green = (colour >> 12) & 0xF;
    uint32_t blue = (colour >> 20) & 0xF;
    uint32_t alpha = colour >> 28;
    return red | green << 4 | blue << 8 | alpha << 12;
}
