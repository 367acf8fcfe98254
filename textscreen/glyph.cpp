// Glyph cells: one character of the built-in font as an opaque 8 x 8 block.
#include "textscreen/textscreen.h"

namespace {

// Every one of the 64 pixels is stored: set bits in the foreground, clear
// bits in the background. Nothing is read back from the frame buffer.
template <typename Pixel>
void drawBlock(uintptr_t topLeftAddress, const uint8_t *glyph, Pixel foreground, Pixel background) {
    Pixel *topLeft = reinterpret_cast<Pixel *>(topLeftAddress);
    for (int row = 0; row < GLYPH_SIZE; ++row) {
        Pixel *line = topLeft + row * LINE_PIXELS;
        uint32_t bits = glyph[row];
        for (int column = 0; column < GLYPH_SIZE; ++column)
            line[column] = (bits & (0x80u >> column)) != 0 ? foreground : background;
    }
}

// Address arithmetic in unsigned integers: a pixel left of or above the
// drawing start (negative x or y) is reached by wrapping, not by overflow.
template <typename Pixel>
uintptr_t pixelAddress(int32_t x, int32_t y) {
    uintptr_t index = static_cast<uintptr_t>(static_cast<intptr_t>(x)) +
                      static_cast<uintptr_t>(static_cast<intptr_t>(y)) * LINE_PIXELS;
    return textScreenDrawingStart() + index * sizeof(Pixel);
}

}  // namespace

void textScreenDrawGlyph(int32_t x, int32_t y, Colour32 colour, uint32_t code) {
    const uint8_t *glyph = &textScreenFont[(code & 0xFF) * GLYPH_SIZE];
    // Converted once a glyph, not once a pixel.
    uint32_t foreground = textScreenPixelValue(colour);
    uint32_t background = textScreenPixelValue(textScreen.backColour);
    if (textScreen.initialised == 0) return;

    if (textScreen.pixelMode == PIXEL_MODE_RGBA8888)
        drawBlock<uint32_t>(pixelAddress<uint32_t>(x, y), glyph, foreground, background);
    else
        drawBlock<uint16_t>(pixelAddress<uint16_t>(x, y), glyph, static_cast<uint16_t>(foreground),
                            static_cast<uint16_t>(background));
}
