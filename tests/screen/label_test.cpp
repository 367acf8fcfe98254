// The label's pixels, compared with the font read from its source: each
// label of the cycle alone on the black surface, labels drawn over longer
// ones, and a whole round of nine presses.
#include <gtest/gtest.h>

#include "screen_session.h"

namespace screentest {
namespace {

constexpr int kWindow = 400;

TEST(Label, FontSourceIsReadAsTheModuleDrawsIt) {
    // 'A' from its rows in the source: 20 50 88 88 F8 88 88 00.
    const ReferenceFont &font = ReferenceFont::source();
    const char *rows[8] = {"..#.....", ".#.#....", "#...#...", "#...#...", "#####...", "#...#...", "#...#...", "........"};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(font.set('A', x, y), rows[y][x] == '#') << x << ", " << y;
}

class EachLabel : public testing::TestWithParam<int> {};

// Steps through the cycle up to the label, repainting the surface black
// before the label's own press, so that the label stands alone on it.
TEST_P(EachLabel, IsDrawnInRedOnBlackInItsCellsAndNothingElse) {
    const int presses = GetParam() + 1;
    const std::string_view label = kLabelCycle[GetParam()];
    Session s;
    for (int i = 1; i < presses; ++i) s.press();
    s.passes(kWindow);  // the window of the earlier presses has closed
    s.paint(Picture{});

    Picture expected;
    expected.print(label);
    s.pass(sim::kButtonSelect);
    EXPECT_EQ(describeDifferences(s.surface(), expected), "") << "on the pass of the press";
    s.passes(kWindow + 100);
    EXPECT_EQ(describeDifferences(s.surface(), expected), "") << "after the window";

    // Every character but the space sets some pixel of its own cell.
    const Picture shown = s.surface();
    for (std::size_t i = 0; i < label.size(); ++i) {
        int red = 0;
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x)
                red += shown.at(kLabelArea.x + static_cast<int>(i) * kCellWidth + x, kLabelArea.y + y) == kLabelColour;
        EXPECT_EQ(red > 0, label[i] != ' ') << "cell of '" << label[i] << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(, EachLabel, testing::Range(0, static_cast<int>(kLabelCycle.size())), [](const auto &info) {
    std::string name(kLabelCycle[info.param]);
    std::erase(name, ' ');
    return name;
});

// A shorter label over a longer one: the old label's last cells remain.
struct LeftOverCase {
    const char *name;
    int pressesToOld;  // presses from the start to the longer label
    std::string_view oldLabel, newLabel;
    int firstColumn, lastColumn;  // text columns still showing the old label
};
void PrintTo(const LeftOverCase &c, std::ostream *out) { *out << c.name; }

class LeftOvers : public testing::TestWithParam<LeftOverCase> {};

TEST_P(LeftOvers, OldCellsRemainButForTheColumnTheLastNewGlyphCovers) {
    const auto &c = GetParam();
    Session s;
    for (int i = 0; i < c.pressesToOld; ++i) s.press();
    s.passes(kWindow);
    Picture old;
    old.print(c.oldLabel);
    ASSERT_EQ(describeDifferences(s.surface(), old), "") << c.oldLabel << " on screen first";

    s.press();
    s.passes(kWindow);
    const Picture shown = s.surface();
    Picture expected = old;
    expected.print(c.newLabel);
    EXPECT_EQ(describeDifferences(shown, expected), "") << c.newLabel << " drawn over " << c.oldLabel;

    // The same, told column by column: the old glyphs from the second pixel
    // column of the first left-over cell up to the eighth column of the
    // last glyph, and background on the first pixel column, which the last
    // new glyph's eighth column covers.
    const int firstX = c.firstColumn * kCellWidth, endX = (c.lastColumn + 1) * kCellWidth + 1;
    bool oldHadRed = false;
    for (int y = kLabelArea.y; y < kLabelArea.y + kCellHeight; ++y) {
        for (int x = firstX + 1; x < endX; ++x) EXPECT_EQ(shown.at(x, y), old.at(x, y)) << x << ", " << y;
        EXPECT_EQ(shown.at(firstX, y), kBackground) << firstX << ", " << y;
        oldHadRed |= old.at(firstX, y) == kLabelColour;
    }
    EXPECT_TRUE(oldHadRed) << "the covered pixel column held part of the old glyph";
    EXPECT_EQ(static_cast<int>(c.newLabel.size()) + 1, c.firstColumn) << "the new label ends just before";
    EXPECT_EQ(static_cast<int>(c.oldLabel.size()), c.lastColumn);
}

INSTANTIATE_TEST_SUITE_P(, LeftOvers,
                         testing::Values(LeftOverCase{"OneHourAfterFiftyMinutes", 3, "50 Minutes", "1 Hour", 7, 10},
                                         LeftOverCase{"TwoHoursAfterOneHourFortyFive", 7, "1 Hour 45 Minutes", "2 Hours", 8, 17}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Label, NinePressesBringBackDisabled) {
    Session s;
    Picture expected;
    for (const auto label : kLabelCycle) {
        s.press();
        expected.print(label);
    }
    s.passes(kWindow);
    EXPECT_EQ(describeDifferences(s.surface(), expected), "")
        << "\"Disabled\" over the left-overs of every longer label before it";
    Picture disabled;
    disabled.print("Disabled");
    const Picture shown = s.surface();
    const Rect cells = labelRect(8);
    for (int y = cells.y; y < cells.y + cells.height; ++y)
        for (int x = cells.x; x < cells.x + cells.width; ++x) ASSERT_EQ(shown.at(x, y), disabled.at(x, y)) << x << ", " << y;

    s.press();
    Picture tenth = expected;
    tenth.print("30 Minutes");
    EXPECT_EQ(describeDifferences(s.surface(), tenth), "") << "the tenth press starts the round again";
}

}  // namespace
}  // namespace screentest
