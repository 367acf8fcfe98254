/*
 * Holds the two sides that the screen tests compare: the bytes the screen code stored and the
 * pixels a test expects. A test lets the screen draw into a HostFrame and repeats the drawing on a
 * SurfaceModel; matches then compares the two, guard bytes first. pixelOf uses the program's own
 * conversions and the model reads the program's own font, so a mistake in either shows only in
 * tests that spell out their values.
 */
#include "screen_fixture.h"

#include <cstring>

// Initialised before main runs, while the state still holds its load values
// (it is constant-initialised, so it has them before any code runs).
const TextScreen textScreenAtLoad = textScreen;

size_t pixelBytes(PixelMode mode) { return mode == PIXEL_MODE_RGBA8888 ? 4 : 2; }

uint32_t pixelOf(PixelMode mode, Colour32 colour) {
    switch (mode) {
    case PIXEL_MODE_RGB565: return colourToRgb565(colour);
    case PIXEL_MODE_RGBA5551: return colourToRgba5551(colour);
    case PIXEL_MODE_RGBA4444: return colourToRgba4444(colour);
    default: return colour;
    }
}

HostFrame::HostFrame() : bytes_(GUARD_BYTES + SURFACE_PIXELS * 4 + GUARD_BYTES, UNTOUCHED) {}

bool HostFrame::untouched() const {
    for (uint8_t byte : bytes_)
        if (byte != UNTOUCHED) return false;
    return true;
}

uint32_t HostFrame::pixelAt(PixelMode mode, ptrdiff_t byteOffset) const {
    const uint8_t *at = bytes_.data() + GUARD_BYTES + byteOffset;
    if (mode == PIXEL_MODE_RGBA8888) {
        uint32_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    uint16_t half;
    std::memcpy(&half, at, sizeof half);
    return half;
}

testing::AssertionResult HostFrame::matches(const SurfaceModel &model, ptrdiff_t byteOffset) const {
    size_t size = pixelBytes(model.mode);
    // A negative byteOffset wraps in the unsigned sum and still lands right: 8192 + (-4) is 8188.
    // In the 16-bit modes the surface takes half of the room, and the other half counts as
    // outside.
    size_t first = GUARD_BYTES + byteOffset;
    size_t end = first + SURFACE_PIXELS * size;
    for (size_t i = 0; i < bytes_.size(); ++i)
        if ((i < first || i >= end) && bytes_[i] != UNTOUCHED)
            return testing::AssertionFailure() << "byte " << static_cast<ptrdiff_t>(i - first)
                                               << " from the surface start, outside the surface, was written";
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < LINE_PIXELS; ++x) {
            uint32_t actual = pixelAt(model.mode, byteOffset + static_cast<ptrdiff_t>((x + LINE_PIXELS * y) * size));
            if (actual != model.at(x, y))
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << actual
                                                   << ", expected 0x" << model.at(x, y);
        }
    return testing::AssertionSuccess();
}

void SurfaceModel::glyph(int x, int y, uint32_t code, uint32_t forePixel, uint32_t backPixel) {
    // Code 0x141 is masked to 0x41, whose eight row bytes start at 0x41 * 8 = 520.
    const uint8_t *rows = &textScreenFont[(code & 0xFF) * GLYPH_SIZE];
    for (int r = 0; r < GLYPH_SIZE; ++r)
        for (int k = 0; k < GLYPH_SIZE; ++k) at(x + k, y + r) = (rows[r] & (0x80 >> k)) ? forePixel : backPixel;
}
