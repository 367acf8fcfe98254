// Pictures the window tests read back: X window dumps (xwd), PNG
// screenshots and the frames of an animated GIF, all as 0xRRGGBB pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status_panel.h"

namespace windowtest {

// A colour of the simulator's as these pictures hold it: 0xRRGGBB.
inline std::uint32_t rgb(sim::Rgb c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; }

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The rectangle as an image of its own.
    Image crop(int x, int y, int w, int h) const;
    bool operator==(const Image &) const = default;
};

// The pixels of `colour` in the status panel of `frame`, a picture of the
// screen with the panel below it.
std::ptrdiff_t panelPixelsOf(const Image &frame, sim::Rgb colour);

// Pixels plainly red, as the module's label is: the game beneath has none.
int reddish(const Image &picture);

struct GifFrame {
    Image image;  // the whole picture once the frame is drawn
    int delayCentis = 0;
};

// Each throws std::runtime_error naming the file when it cannot be read.
Image readXwd(const std::string &path);
Image readPng(const std::string &path);
std::vector<GifFrame> readGifFrames(const std::string &path);

}  // namespace windowtest
