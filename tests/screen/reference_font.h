// What the screen should show, worked out without the module: the font read
// straight from its source text (textscreen/font.txt), and pictures of the
// 512 x 272 surface with labels painted on them the way the console draws
// them, one 8 x 8 glyph per 7-pixel cell, later cells over earlier ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace screentest {

inline constexpr int kLinePixels = 512;
inline constexpr int kSurfaceLines = 272;
inline constexpr int kCellWidth = 7;
inline constexpr int kCellHeight = 8;
inline constexpr int kGlyphSize = 8;

inline constexpr std::uint32_t kLabelColour = 0xFF0000EE;
inline constexpr std::uint32_t kBackground = 0x00000000;
inline constexpr int kLabelColumn = 1;
inline constexpr int kLabelRow = 1;

// The labels in the order SELECT steps through them, starting after Disabled.
inline constexpr std::array<std::string_view, 9> kLabelCycle = {
    "30 Minutes",        "40 Minutes",        "50 Minutes",        "1 Hour", "1 Hour 15 Minutes",
    "1 Hour 30 Minutes", "1 Hour 45 Minutes", "2 Hours",           "Disabled",
};
inline constexpr int kLongestLabel = 17;

class ReferenceFont {
  public:
    // Throws std::runtime_error naming file:line when the source is malformed.
    static ReferenceFont read(const std::string &path);
    // The font of this build's source tree.
    static const ReferenceFont &source();

    bool set(unsigned char code, int x, int y) const { return rows_[code][y][x] == '#'; }

  private:
    std::array<std::array<std::string, kGlyphSize>, 256> rows_;
};

// The surface as 32-bit pixels, row by row.
struct Picture {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kLinePixels * kSurfaceLines, kBackground);

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kLinePixels + x]; }
    std::uint32_t &at(int x, int y) { return pixels[static_cast<std::size_t>(y) * kLinePixels + x]; }
    bool operator==(const Picture &) const = default;

    // Draws `text` from text cell (column, row) on, as the console would.
    void print(std::string_view text, int column = kLabelColumn, int row = kLabelRow);
};

// The pixel rectangle that labels can touch: the cells of the longest label
// plus the eighth column of its last glyph.
struct Rect {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
inline constexpr Rect kLabelArea = {kLabelColumn * kCellWidth, kLabelRow * kCellHeight,
                                     kLongestLabel * kCellWidth + 1, kCellHeight};
// The pixels that a label of `length` characters covers.
inline constexpr Rect labelRect(int length) {
    return {kLabelColumn * kCellWidth, kLabelRow * kCellHeight, length * kCellWidth + 1, kCellHeight};
}

// "(12, 9): 0x00000000, expected 0xFF0000EE; ... (57 pixels differ)", or
// empty when they match.
std::string describeDifferences(const Picture &actual, const Picture &expected);

}  // namespace screentest
