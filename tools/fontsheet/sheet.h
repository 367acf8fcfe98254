// Lays the font out as a picture: a 16 x 16 table of enlarged glyphs with
// hex labels, then sample lines drawn at the console's 7-pixel cell pitch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t red, green, blue;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row, top row first
};

// font: 256 glyphs of 8 bytes, byte i = row i, bit 0x80 >> k = column k.
// scale: screen pixels per font pixel, at least 1.
Picture drawFontSheet(const uint8_t *font, int scale, const std::vector<std::string> &samples);
