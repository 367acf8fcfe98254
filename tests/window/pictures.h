// Pictures the window tests read back: X window dumps (xwd), PNG
// screenshots and the frames of an animated GIF, all as 0xRRGGBB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace windowtest {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The rectangle as an image of its own.
    Image crop(int x, int y, int w, int h) const;
    bool operator==(const Image &) const = default;
};

struct GifFrame {
    Image image;  // the whole picture once the frame is drawn
    int delayCentis = 0;
};

// Each throws std::runtime_error naming the file when it cannot be read.
Image readXwd(const std::string &path);
Image readPng(const std::string &path);
std::vector<GifFrame> readGifFrames(const std::string &path);

}  // namespace windowtest
