/*
 * Turns the font's source text into 256 glyph bitmaps, paints text with them on a Picture, and
 * puts the differences between two pictures into words. Painting takes its glyphs from the shared
 * font, which is read on first use, so a malformed source throws from the first print.
 */
#include "reference_font.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace screentest {

ReferenceFont ReferenceFont::read(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    ReferenceFont font;
    std::string line;
    int number = 0, glyphs = 0;
    // Throws, so the code after a failed check can rely on the condition. `number` must advance
    // with every line read, rows included, for the message to name the right line.
    auto fail = [&](const std::string &why) { throw std::runtime_error(path + ":" + std::to_string(number) + ": " + why); };
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == ';') continue;
        // A header "0xNN name" is followed by eight rows of '#' and '.'.
        unsigned code = 0;
        if (line.size() < 4 || std::sscanf(line.c_str(), "0x%2x", &code) != 1) fail("expected a glyph header");
        // This rejects gaps and duplicates, and also keeps the index in range: two hex digits
        // reach 0xFF at most, so a header after glyph 255 cannot match the count 256.
        if (static_cast<int>(code) != glyphs) fail("glyphs out of order");
        for (auto &row : font.rows_[code]) {
            ++number;
            if (!std::getline(in, row) || row.size() != kGlyphSize || row.find_first_not_of("#.") != std::string::npos)
                fail("expected a row of eight '#' or '.'");
        }
        ++glyphs;
    }
    if (glyphs != 256) fail("the font ends after " + std::to_string(glyphs) + " glyphs");
    return font;
}

const ReferenceFont &ReferenceFont::source() {
    static const ReferenceFont font = read(FONT_SOURCE);
    return font;
}

void Picture::print(std::string_view text, int column, int row) {
    const ReferenceFont &font = ReferenceFont::source();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Cells are 7 pixels apart but glyphs 8 wide. At column 1 the first glyph covers x 7 to 14
        // and the second starts at 14, replacing that column even with background.
        const int left = (column + static_cast<int>(i)) * kCellWidth, top = row * kCellHeight;
        for (int y = 0; y < kGlyphSize; ++y)
            for (int x = 0; x < kGlyphSize; ++x)
                at(left + x, top + y) = font.set(static_cast<unsigned char>(text[i]), x, y) ? kLabelColour : kBackground;
    }
}

std::string describeDifferences(const Picture &actual, const Picture &expected) {
    std::string text;
    int differing = 0;
    for (int y = 0; y < kSurfaceLines; ++y)
        for (int x = 0; x < kLinePixels; ++x) {
            if (actual.at(x, y) == expected.at(x, y)) continue;
            // Five pixels are spelled out, while the count goes on for the total.
            if (++differing <= 5) {
                char line[80];
                std::snprintf(line, sizeof line, "(%d, %d): 0x%08X, expected 0x%08X; ", x, y, actual.at(x, y),
                              expected.at(x, y));
                text += line;
            }
        }
    if (differing) text += "(" + std::to_string(differing) + " pixels differ)";
    return text;
}

}  // namespace screentest
