#include "sheet.h"

#include <algorithm>

namespace {

constexpr int GLYPHS_PER_LINE = 16;
constexpr int GLYPH_PIXELS = 8;
constexpr int CELL_PITCH = 7;  // the console's cell width

constexpr Rgb PAPER{255, 255, 255};
constexpr Rgb INK{0, 0, 0};
// Column 7 of a glyph lies under the next cell on screen; tinting it shows
// at a glance which glyphs reach into it.
constexpr Rgb OVERLAP_PAPER{224, 232, 248};
constexpr Rgb GRID{150, 150, 150};
constexpr Rgb LABEL{110, 110, 110};
constexpr Rgb SAMPLE_PAPER{0, 0, 0};
constexpr Rgb SAMPLE_INK{238, 0, 0};  // the announcement's red on black

void fillRect(Picture &picture, int x, int y, int width, int height, Rgb colour) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            picture.pixels[static_cast<size_t>(row) * picture.width + column] = colour;
}

bool glyphBit(const uint8_t *font, int code, int column, int row) {
    return (font[code * GLYPH_PIXELS + row] & (0x80 >> column)) != 0;
}

// Draws only the set pixels, so a later glyph never erases an earlier one.
void drawGlyphInk(Picture &picture, const uint8_t *font, int code, int x, int y, int scale,
                  Rgb ink) {
    for (int row = 0; row < GLYPH_PIXELS; ++row)
        for (int column = 0; column < GLYPH_PIXELS; ++column)
            if (glyphBit(font, code, column, row))
                fillRect(picture, x + column * scale, y + row * scale, scale, scale, ink);
}

char hexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

}  // namespace

Picture drawFontSheet(const uint8_t *font, int scale, const std::vector<std::string> &samples) {
    const int line = std::max(1, scale / 3);
    const int cell = GLYPH_PIXELS * scale;
    const int margin = cell + 2 * scale;  // room for the hex labels
    const int tableWidth = GLYPHS_PER_LINE * cell + (GLYPHS_PER_LINE + 1) * line;
    const int tableBottom = margin + tableWidth;

    size_t longest = 0;
    for (const std::string &sample : samples) longest = std::max(longest, sample.size());
    const int sampleLine = (GLYPH_PIXELS + 2) * scale;
    const int samplesTop = tableBottom + 2 * scale;
    const int samplesWidth = static_cast<int>(longest) * CELL_PITCH * scale + 2 * scale;
    const int samplesHeight = samples.empty() ? 0 : static_cast<int>(samples.size()) * sampleLine + 2 * scale;

    Picture picture;
    picture.width = std::max(margin + tableWidth + scale, margin + samplesWidth + scale);
    picture.height = samplesTop + samplesHeight + scale;
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, PAPER);

    fillRect(picture, margin, margin, tableWidth, tableWidth, GRID);
    for (int code = 0; code < 256; ++code) {
        const int x = margin + line + (code % GLYPHS_PER_LINE) * (cell + line);
        const int y = margin + line + (code / GLYPHS_PER_LINE) * (cell + line);
        fillRect(picture, x, y, cell, cell, PAPER);
        fillRect(picture, x + 7 * scale, y, scale, cell, OVERLAP_PAPER);
        drawGlyphInk(picture, font, code, x, y, scale, INK);
    }
    for (int i = 0; i < GLYPHS_PER_LINE; ++i) {
        const int along = margin + line + i * (cell + line);
        const int digit = static_cast<unsigned char>(hexDigit(i));
        drawGlyphInk(picture, font, digit, along + scale, scale, scale, LABEL);  // low digit, above
        drawGlyphInk(picture, font, digit, scale, along, scale, LABEL);          // high digit, left
    }

    if (!samples.empty()) {
        fillRect(picture, margin, samplesTop, samplesWidth, samplesHeight, SAMPLE_PAPER);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int y = samplesTop + scale + static_cast<int>(i) * sampleLine + scale;
            for (size_t k = 0; k < samples[i].size(); ++k) {
                // As on screen: each glyph is drawn whole, background included,
                // so its column 7 is covered by the next cell's column 0.
                const int x = margin + scale + static_cast<int>(k) * CELL_PITCH * scale;
                fillRect(picture, x, y, cell, cell, SAMPLE_PAPER);
                drawGlyphInk(picture, font, static_cast<unsigned char>(samples[i][k]), x, y, scale,
                             SAMPLE_INK);
            }
        }
    }
    return picture;
}
