// What the display shows: the visible 480 x 272 pixels of the frame buffer
// the module gave the display, decoded from its pixel format.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory_map.h"
#include "services.h"

namespace sim {

inline constexpr int kScreenWidth = 480;
inline constexpr int kScreenHeight = 272;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

struct Screen {
    int width = kScreenWidth, height = kScreenHeight;
    std::vector<Rgb> pixels;  // row by row
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class ScreenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One pixel of the given format (0 5-6-5, 1 5-5-5-1, 2 4-4-4-4, 3 8-8-8-8)
// as the display shows it; alpha is not shown.
Rgb decodePixel(std::uint32_t format, std::uint32_t value);

// Throws ScreenError when no frame buffer was set or it lies outside memory.
Screen captureScreen(const MemoryMap &memory, const DisplayRecord &display);

// The pixels as RGBA bytes, row by row, opaque: what a canvas takes.
std::vector<std::uint8_t> toRgba(const Screen &screen);

}  // namespace sim
