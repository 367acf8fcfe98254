// Shared by the text screen's tests: a fresh screen state for every test, a
// frame buffer in host memory with guard bytes, and a model of the surface
// that every pixel of the frame is compared with.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_system.h"
#include "textscreen/textscreen.h"

// The screen state as the module image holds it, copied before any test ran.
extern const TextScreen textScreenAtLoad;

constexpr Colour32 OPAQUE_RED = 0xFF0000EE;
constexpr Colour32 OPAQUE_WHITE = 0xFFFFFFFF;
constexpr PixelMode ALL_PIXEL_MODES[] = {PIXEL_MODE_RGB565, PIXEL_MODE_RGBA5551, PIXEL_MODE_RGBA4444,
                                         PIXEL_MODE_RGBA8888};

size_t pixelBytes(PixelMode mode);
// A colour as the frame buffer holds it in that mode.
uint32_t pixelOf(PixelMode mode, Colour32 colour);

// What the surface should hold, pixel by pixel, in one mode's format.
struct SurfaceModel {
    PixelMode mode;
    std::vector<uint32_t> pixels;

    SurfaceModel(PixelMode mode, uint32_t fillPixel) : mode(mode), pixels(SURFACE_PIXELS, fillPixel) {}
    uint32_t &at(int x, int y) { return pixels[x + LINE_PIXELS * y]; }
    uint32_t at(int x, int y) const { return pixels[x + LINE_PIXELS * y]; }
    // Glyph `code` of the font as an opaque 8 x 8 block at (x, y).
    void glyph(int x, int y, uint32_t code, uint32_t forePixel, uint32_t backPixel);
};

// Room for a 32-bit surface with guard bytes on both sides, all holding a
// pattern that no test draws, so that any store outside the surface shows.
class HostFrame {
public:
    static constexpr size_t GUARD_BYTES = 8192;
    static constexpr uint8_t UNTOUCHED = 0xA5;

    HostFrame();
    uint8_t *base() { return bytes_.data() + GUARD_BYTES; }
    // True when every byte of the frame still holds the pattern.
    bool untouched() const;
    // The pixel of that mode at a byte distance from base.
    uint32_t pixelAt(PixelMode mode, ptrdiff_t byteOffset) const;
    // Every pixel of the surface that starts at byteOffset from base equals
    // the model, and every byte outside it still holds the pattern.
    testing::AssertionResult matches(const SurfaceModel &model, ptrdiff_t byteOffset = 0) const;

private:
    std::vector<uint8_t> bytes_;
};

// Every test starts from the load values with fresh stand-ins of the system.
class TextScreenTest : public testing::Test {
protected:
    void SetUp() override {
        hostSystemReset();
        textScreen = textScreenAtLoad;
    }
};
