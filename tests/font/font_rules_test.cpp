// The font table against the rules its glyphs are drawn to: which columns
// and rows each kind of glyph may use, the box-drawing strokes, the block
// graphics, and the glyphs whose bytes are fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "textscreen/textscreen.h"

namespace {

using Glyph = std::array<uint8_t, GLYPH_SIZE>;

// Copies GLYPH_SIZE consecutive bytes out of the flat table, top row first. The code must lie in 0
// to 255, because the index is used unchecked. With eight rows to a glyph, 0x41 starts at byte 65
// * 8 = 520.
Glyph glyph(int code) {
    Glyph bytes;
    for (int row = 0; row < GLYPH_SIZE; ++row) bytes[row] = textScreenFont[code * GLYPH_SIZE + row];
    return bytes;
}

bool pixel(int code, int column, int row) {
    // Column 0 is the most significant bit of a row byte. Column 3 tests 0x80 >> 3 = 0x10, which
    // is why vertical box strokes appear as 0x10 in the tables below.
    return (textScreenFont[code * GLYPH_SIZE + row] & (0x80 >> column)) != 0;
}

bool columnUsed(int code, int column) {
    for (int row = 0; row < 8; ++row)
        if (pixel(code, column, row)) return true;
    return false;
}

std::string name(int code) {
    char text[8];
    // Four characters and a NUL are enough for codes up to 0xFF, so the eight-byte buffer is not
    // filled.
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

bool inRange(int code, int first, int last) { return code >= first && code <= last; }

// Line graphics and block graphics: everything else is a letter, digit,
// sign or pictogram.
bool isGraphic(int code) {
    // 0xD8 to 0xDA lie between the last two ranges and are not graphics, so the column rules for
    // ordinary signs apply to them.
    return inRange(code, 0x10, 0x1F) || inRange(code, 0xC0, 0xD7) || inRange(code, 0xDB, 0xDF);
}

// Membership works both ways in the column 7 test: a listed code must reach the right edge, and an
// unlisted code that is not a graphic must stay off it.
const std::set<int> RIGHT_EDGE_PICTOGRAMS = {0x01, 0x02, 0x08, 0x0A, 0x0B};
// Also a two-way rule: these characters must use row 7 and the other printable ASCII characters
// must leave it empty.
const std::set<int> DESCENDERS = {',', ';', 'g', 'j', 'p', 'q', 'y'};
// æ Æ £ ₧ ½ ¼ « » Ĳ ¾ ¶ ° √
const std::set<int> WIDE_SIGNS = {0x91, 0x92, 0x9C, 0x9E, 0xAB, 0xAC, 0xAE,
                                  0xAF, 0xB8, 0xBA, 0xBE, 0xF8, 0xFB};

struct FixedGlyph {
    int code;
    const char *what;
    // One byte per row from the top, leftmost pixel in the high bit. An empty initialiser
    // zero-fills the array, which is how the blank entries are written.
    Glyph bytes;
};

// Reading a row: 0xF8 is 11111000, columns 0 to 4, the full width of a letter, and 0x88 is
// 10001000, its two outer columns. The bar byte 0x3C is 00111100, columns 2 to 5.
const FixedGlyph FIXED_GLYPHS[] = {
    {0x41, "A", {0x20, 0x50, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x00}},
    {0x61, "a", {0x00, 0x00, 0x70, 0x08, 0x78, 0x88, 0x78, 0x00}},
    {0x30, "0 with a diagonal stroke", {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70, 0x00}},
    {0x7F, "small outlined triangle", {0x00, 0x00, 0x20, 0x50, 0xF8, 0x00, 0x00, 0x00}},
    {0x15, "cross of box lines", {0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10, 0x10}},
    {0xDB, "full block", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0xDC, "lower half block", {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0xDD, "left half block", {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
    {0xDE, "right half block", {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
    {0xDF, "upper half block", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    {0x00, "blank", {}},
    {0x20, "space", {}},
    {0xFF, "blank", {}},
    // Block graphics whose shape is a plain band or quadrant.
    {0xC0, "rows 6-7", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
    {0xC1, "upper-left and lower-right quadrants", {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}},
    {0xC2, "rows 2-7", {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0xC3, "rows 0-1", {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0xC4, "centred bar, rows 3-4, columns 2-5", {0x00, 0x00, 0x00, 0x3C, 0x3C, 0x00, 0x00, 0x00}},
    {0xC5, "rows 0-5", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
    {0xC6, "columns 0-1", {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}},
    {0xC7, "upper-right and lower-left quadrants", {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0}},
    {0xC8, "columns 0-5", {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC}},
    {0xC9, "columns 6-7", {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03}},
    {0xCA, "columns 2-7", {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}},
    {0xD3, "upper-left quadrant", {0xF0, 0xF0, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00}},
    {0xD4, "lower-right quadrant", {0x00, 0x00, 0x00, 0x00, 0x0F, 0x0F, 0x0F, 0x0F}},
    {0xD5, "upper-right quadrant", {0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00}},
    {0xD6, "lower-left quadrant", {0x00, 0x00, 0x00, 0x00, 0xF0, 0xF0, 0xF0, 0xF0}},
};

TEST(Font, FixedGlyphsHaveTheirExactBytes) {
    for (const FixedGlyph &expected : FIXED_GLYPHS)
        EXPECT_EQ(glyph(expected.code), expected.bytes) << name(expected.code) << " " << expected.what;
}

TEST(Font, OnlyTheThreeBlanksAreBlankAndNoTwoGlyphsAreAlike) {
    const Glyph blank{};
    // std::array compares byte by byte, so it can be a set key. insert() reports false in second
    // when an identical glyph is already there.
    std::set<Glyph> seen;
    for (int code = 0; code < 256; ++code) {
        const Glyph bytes = glyph(code);
        // The blanks are skipped before both checks, since they equal each other and would fail as
        // empty and as duplicates. Their zero bytes are checked by the exact-bytes test instead.
        if (code == 0x00 || code == 0x20 || code == 0xFF) continue;
        EXPECT_NE(bytes, blank) << name(code) << " draws nothing";
        EXPECT_TRUE(seen.insert(bytes).second) << name(code) << " looks exactly like an earlier glyph";
    }
}

TEST(Font, Column7IsSetOnlyByRightEdgePictogramsAndGraphics) {
    for (int code = 0; code < 256; ++code) {
        // The pictogram set is consulted first. A graphic that is not in it meets neither branch,
        // because line and block graphics may use column 7 or leave it clear.
        if (RIGHT_EDGE_PICTOGRAMS.count(code)) {
            EXPECT_TRUE(columnUsed(code, 7)) << name(code) << " should reach the right edge";
        } else if (!isGraphic(code)) {
            EXPECT_FALSE(columnUsed(code, 7)) << name(code) << " sets column 7";
        }
    }
}

TEST(Font, PrintableAsciiStaysInColumns0To4AndAboveRow7ButForDescenders) {
    for (int code = 0x20; code <= 0x7E; ++code) {
        for (int column = 5; column < 8; ++column)
            EXPECT_FALSE(columnUsed(code, column)) << name(code) << " '" << char(code) << "' column " << column;
        const bool usesRow7 = glyph(code)[7] != 0;
        // Comparing two booleans catches both errors: a descender that stops short of row 7, and
        // any other character that reaches into it.
        EXPECT_EQ(usesRow7, DESCENDERS.count(code) == 1) << name(code) << " '" << char(code) << "' row 7";
    }
}

TEST(Font, UpperHalfSignsStayInColumns0To4ButForTheWideOnes) {
    for (int code = 0x80; code <= 0xFE; ++code) {
        if (isGraphic(code)) continue;
        // Column 7 is left out here because the column 7 test already covers these codes. A listed
        // sign must use column 5 or 6, so one redrawn narrower has to leave WIDE_SIGNS as well.
        const bool wide = columnUsed(code, 5) || columnUsed(code, 6);
        EXPECT_EQ(wide, WIDE_SIGNS.count(code) == 1) << name(code);
    }
}

// The box-drawing glyphs: a vertical stroke in column 3 and a horizontal
// stroke in row 3, each running from the centre to the edge of every arm.
struct BoxGlyph {
    int code;
    // The initialisers below follow this order. For 0x11 (up, left, right) rows 0 to 2 are 0x10,
    // row 3 is 0xFF and the rows below are clear.
    bool up, down, left, right;
};

// 0x10 and 0x1F, the codes on either side of this range, do not follow the column 3 and row 3
// layout and have their own test.
const BoxGlyph BOX_GLYPHS[] = {
    {0x11, true, false, true, true},   // ┴
    {0x12, false, true, true, true},   // ┬
    {0x13, true, true, true, false},   // ┤
    {0x14, true, true, false, true},   // ├
    {0x15, true, true, true, true},    // ┼
    {0x16, true, true, false, false},  // │
    {0x17, false, false, true, true},  // ─
    {0x18, false, true, false, true},  // ┌
    {0x19, false, true, true, false},  // ┐
    {0x1A, true, false, false, true},  // └
    {0x1B, true, false, true, false},  // ┘
};

TEST(Font, BoxGlyphsRunToTheEdgeExactlyOnTheirArms) {
    for (const BoxGlyph &box : BOX_GLYPHS) {
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column) {
                // Both halves of a stroke include the centre pixel, so any single arm sets it. For
                // 0x18 (down, right) row 3 is 0x1F and rows 4 to 7 are 0x10. Since all 64 pixels
                // are compared, a stray pixel fails as surely as a missing one.
                const bool onVertical = column == 3 && ((box.up && row <= 3) || (box.down && row >= 3));
                const bool onHorizontal = row == 3 && ((box.left && column <= 3) || (box.right && column >= 3));
                EXPECT_EQ(pixel(box.code, column, row), onVertical || onHorizontal)
                    << name(box.code) << " column " << column << " row " << row;
            }
    }
}

int countBits(uint8_t byte) { return __builtin_popcount(byte); }

TEST(Font, ShortArmedCrossAndPlusSign) {
    // 0x10: a vertical stroke over all 8 rows crossed by one 5-pixel horizontal stroke.
    // 0x1F: a horizontal stroke over all 8 columns crossed by a vertical stroke on rows 1 to 5.
    const Glyph cross = glyph(0x10);
    const Glyph plus = glyph(0x1F);
    // ANDing the rows together keeps just the columns that are set in each of them, which is the
    // vertical stroke. The test finds the column this way instead of prescribing it.
    uint8_t commonColumn = 0xFF;
    for (uint8_t row : cross) commonColumn &= row;
    // This has to be an ASSERT: the loop below treats commonColumn as the stroke, and with no bit
    // or several bits its comparisons would mean nothing.
    ASSERT_EQ(countBits(commonColumn), 1) << "0x10 needs one column set on every row";
    int wideRows = 0;
    for (uint8_t row : cross)
        if (row != commonColumn) {
            ++wideRows;
            EXPECT_EQ(countBits(row), 5);
            EXPECT_TRUE(row & commonColumn);
            // Adding the lowest set bit carries through an unbroken run: 0x7C + 0x04 = 0x80, one
            // bit. A gap stops the carry: 0x6C + 0x04 = 0x70, three bits. The sum is an int so
            // that a run ending in column 0, such as 0xF8 + 0x08 = 0x100, keeps its carry.
            const int pastStroke = row + (row & -row);  // a power of two when the set bits are contiguous
            EXPECT_EQ(pastStroke & (pastStroke - 1), 0) << "0x10 stroke must be unbroken";
        }
    EXPECT_EQ(wideRows, 1);

    int fullRows = 0;
    uint8_t stroke = 0;
    for (int row = 0; row < 8; ++row) {
        // Each row falls in one of three cases: the full horizontal stroke, a piece of the
        // vertical stroke, or empty. The full row counts as part of the vertical stroke, so it too
        // must lie in rows 1 to 5.
        if (plus[row] == 0xFF) {
            ++fullRows;
            EXPECT_TRUE(row >= 1 && row <= 5) << "the strokes must cross";
        } else if (plus[row] != 0) {
            EXPECT_TRUE(row >= 1 && row <= 5) << "0x1F row " << row;
            // The first partial row sets the column and later ones must repeat it. If there is
            // none, stroke stays 0 and the bit count at the end fails.
            if (stroke == 0) stroke = plus[row];
            EXPECT_EQ(plus[row], stroke);
        } else {
            EXPECT_TRUE(row == 0 || row > 5) << "0x1F vertical stroke must cover row " << row;
        }
    }
    EXPECT_EQ(fullRows, 1);
    EXPECT_EQ(countBits(stroke), 1);
}

Glyph mirroredLeftRight(Glyph bytes) {
    for (uint8_t &row : bytes) {
        uint8_t mirrored = 0;
        // Column c, bit 0x80 >> c, moves to bit 0x01 << c, so 0xF0 becomes 0x0F. The glyph is
        // passed by value, so the caller's copy keeps its rows.
        for (int column = 0; column < 8; ++column)
            if (row & (0x80 >> column)) mirrored |= 0x01 << column;
        row = mirrored;
    }
    return bytes;
}

Glyph mirroredTopBottom(Glyph bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

Glyph combined(const Glyph &a, const Glyph &b) {
    Glyph bytes;
    for (int row = 0; row < 8; ++row) bytes[row] = a[row] | b[row];
    return bytes;
}

TEST(Font, DiagonalLinesRunCornerToCorner) {
    const int rising = 0x1D, falling = 0x1E, both = 0x1C;
    // These two loops pin the corner-to-corner pixels of each line. The mirror comparison then
    // ties the remaining pixels of the two glyphs together, and the union check leaves the crossed
    // glyph no pixels of its own.
    for (int row = 0; row < 8; ++row) EXPECT_TRUE(pixel(falling, row, row)) << "row " << row;
    for (int row = 0; row < 8; ++row) EXPECT_TRUE(pixel(rising, 7 - row, row)) << "row " << row;
    EXPECT_EQ(glyph(rising), mirroredLeftRight(glyph(falling)));
    EXPECT_EQ(glyph(both), combined(glyph(rising), glyph(falling)));
}

TEST(Font, SolidTrianglesPointAwayFromTheirEdge) {
    // The checks build on each other: down is examined row by row, up must be its mirror, right is
    // examined by columns, left must mirror right, and the last two glyphs are unions of those.
    const Glyph down = glyph(0xCD), up = glyph(0xCE), right = glyph(0xCF), left = glyph(0xD0);
    // Down from the top edge: full top row, each row narrower, centred, rows 4-7 clear.
    EXPECT_EQ(down[0], 0xFF);
    for (int row = 1; row < 4; ++row) {
        EXPECT_LT(countBits(down[row]), countBits(down[row - 1])) << "row " << row;
        EXPECT_NE(down[row], 0) << "row " << row;
        // The OR equals the row above only when this row adds no pixel outside it. With the
        // left-right symmetry below, the widths can only be 8, 6, 4 and 2, as in 0xFF, 0x7E, 0x3C,
        // 0x18.
        EXPECT_EQ((down[row] | down[row - 1]), down[row - 1]) << "row " << row << " sticks out";
    }
    for (int row = 4; row < 8; ++row) EXPECT_EQ(down[row], 0) << "row " << row;
    EXPECT_EQ(down, mirroredLeftRight(down));
    EXPECT_EQ(up, mirroredTopBottom(down));
    // Right from the left edge: full left column, columns 4-7 clear.
    for (int row = 0; row < 8; ++row) EXPECT_TRUE(pixel(0xCF, 0, row)) << "row " << row;
    for (int column = 4; column < 8; ++column) EXPECT_FALSE(columnUsed(0xCF, column)) << "column " << column;
    EXPECT_EQ(right, mirroredTopBottom(right));
    EXPECT_EQ(left, mirroredLeftRight(right));
    EXPECT_EQ(glyph(0xD1), combined(down, up)) << "hourglass";
    EXPECT_EQ(glyph(0xD2), combined(right, left)) << "bow tie";
}

// A diagonal hatch: every row has strokes, and the row above is the row
// shifted one column, to the right for rising strokes and to the left for
// falling ones, wrapping round so that neighbouring cells continue it.
void expectHatch(int code, bool rising) {
    const Glyph hatch = glyph(code);
    for (int row = 0; row < 8; ++row) {
        EXPECT_NE(hatch[row], 0) << name(code) << " row " << row;
        // The bit that leaves one side comes back at the other, and the cast drops what the int
        // shift pushed above bit 7. For 0x11 the right rotation is 0x08 | 0x80 = 0x88.
        const uint8_t right = static_cast<uint8_t>((hatch[row] >> 1) | (hatch[row] << 7));
        const uint8_t left = static_cast<uint8_t>((hatch[row] << 1) | (hatch[row] >> 7));
        // (row + 7) % 8 is the row above, with row 7 standing above row 0. That wrap is what
        // checks the join between a cell and the one over it.
        EXPECT_EQ(hatch[(row + 7) % 8], rising ? right : left) << name(code) << " row " << row;
    }
}

TEST(Font, HatchesAndCheckerboardTile) {
    expectHatch(0xCB, true);
    expectHatch(0xCC, false);
    const Glyph checkerboard = glyph(0xD7);
    EXPECT_TRUE(checkerboard[0] == 0xCC || checkerboard[0] == 0x33);
    for (int row = 0; row < 8; ++row) {
        // Squares are two pixels high, so rows 0, 1, 4 and 5 repeat the top row and the others
        // invert it. Either phase is accepted.
        const bool likeTopRow = (row / 2) % 2 == 0;
        // The cast is needed because ~ works on an int: without it ~0xCC would be a negative
        // number and not 0x33.
        EXPECT_EQ(checkerboard[row], likeTopRow ? checkerboard[0] : static_cast<uint8_t>(~checkerboard[0]))
            << "row " << row;
    }
}

}  // namespace
