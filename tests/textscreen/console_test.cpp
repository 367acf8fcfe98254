// The text console: cursor, writing, tabs, line ends, wrapping, clearing and
// formatted output, checked pixel by pixel against a model of the surface.
#include <climits>
#include <cwchar>

#include "screen_fixture.h"

namespace {

constexpr Colour32 TEXT = 0xFF30C0E0;
constexpr Colour32 BACK = 0x80402010;
constexpr Colour32 EARLIER = 0xFF00FF00;  // what the surface showed before the test wrote

// One thing the console is expected to draw: a glyph in a cell, or a whole cleared row.
struct Step {
    bool clearsRow;
    int column, row;
    uint32_t glyph;
};
Step draw(int column, int row, uint32_t glyph) { return {false, column, row, glyph}; }
Step clearRow(int row) { return {true, 0, row, 0}; }

// Printable text from a cell on: one cell a byte, the row ending after column 67.
std::vector<Step> printable(int column, int row, const std::string &text) {
    // Each glyph comes before the wrap it causes, so text that ends in column 67 also leaves a
    // cleared row: one byte at (67, 33) gives its glyph, then row (33 + 1) % 34 = 0 cleared.
    std::vector<Step> steps;
    for (unsigned char byte : text) {
        steps.push_back(draw(column, row, byte));
        if (++column == 68) {
            column = 0;
            row = (row + 1) % 34;
            steps.push_back(clearRow(row));
        }
    }
    return steps;
}

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step> &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A run of distinct printable characters, so that every cell's glyph shows where it went.
std::string printableRun(size_t length) {
    std::string text;
    // The characters run from '!' to '~' and repeat after 94. A row takes 68 of them, and 68 * n
    // is no multiple of 94 for n below 47, so no two of the 34 rows hold the same text.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(0x21 + i % 94);
    return text;
}

class Console : public TextScreenTest {
protected:
    void SetUp() override { freshScreen(); }

    // An initialised 32-bit screen on a fresh host frame that still shows EARLIER.
    void freshScreen() {
        // The qualified call reaches the base class; a plain SetUp() would come back here through
        // the override without end.
        TextScreenTest::SetUp();
        frame = HostFrame();
        textScreenSetTextColour(TEXT);
        textScreenSetBackColour(BACK);
        // The new frame may lie at another address, so the screen is pointed at it again.
        // Configuring paints BACK and homes the cursor. The fill with EARLIER has to follow, or a
        // cell painted in BACK would look like one never touched.
        textScreenConfigure(frame.base(), PIXEL_MODE_RGBA8888, 0);
        textScreenFill(EARLIER);
        model = SurfaceModel(PIXEL_MODE_RGBA8888, EARLIER);
    }

    // Replays the expected steps on the model in the console's own order. Order matters because
    // glyphs are 8 pixels wide on a 7-pixel pitch: each one also sets the first pixel column of
    // the cell to its right, and the later of two neighbours decides that column.
    void apply(const std::vector<Step> &steps) {
        for (const Step &s : steps) {
            // A cleared row is 68 blocks with both colours BACK, so the shape of the glyph does
            // not count.
            if (s.clearsRow)
                for (int column = 0; column < 68; ++column) model.glyph(column * 7, s.row * 8, 0xDB, BACK, BACK);
            else
                model.glyph(s.column * 7, s.row * 8, s.glyph, TEXT, BACK);
        }
    }

    void expectCursor(int column, int row) {
        EXPECT_EQ(textScreenCursorColumn(), column);
        EXPECT_EQ(textScreenCursorRow(), row);
    }

    HostFrame frame;
    SurfaceModel model{PIXEL_MODE_RGBA8888, EARLIER};
};

struct WriteCase {
    const char *what;
    int column, row;  // cursor before
    std::string bytes;
    std::vector<Step> steps;
    int endColumn, endRow;
};

std::vector<WriteCase> writeCases() {
    const std::string line = printableRun(68);
    // A tab is worth five blank glyphs, not a move to a tab stop: from column 62 it ends at 67,
    // from 63 it fills the row and wraps to 0, and from 65 it puts three blanks in this row and
    // two in the next.
    const std::string blank(5, ' ');
    // A line feed clears the row it enters. After a full row the wrap has already moved to row 1,
    // so the line feed goes on to row 2 and row 1 stays empty. After row 33 comes row 0 again;
    // nothing scrolls.
    return {
        {"two letters", 0, 0, "AB", {draw(0, 0, 'A'), draw(1, 0, 'B')}, 2, 0},
        {"a full row wraps at once", 0, 0, line, printable(0, 0, line), 0, 1},
        {"a line feed after a full row", 0, 0, line + "\n", printable(0, 0, line) + std::vector{clearRow(2)}, 0, 2},
        {"the last cell of the last row", 67, 33, "Z", {draw(67, 33, 'Z'), clearRow(0)}, 0, 0},
        {"a line feed in the last row", 5, 33, "\n", {clearRow(0)}, 0, 0},
        {"a line feed mid-row", 9, 4, "\n", {clearRow(5)}, 0, 5},
        {"two line feeds from column 0", 0, 3, "\n\n", {clearRow(4), clearRow(5)}, 0, 5},
        {"a tab at column 0", 0, 0, "\t", printable(0, 0, blank), 5, 0},
        {"a tab at column 62", 62, 2, "\t", printable(62, 2, blank), 67, 2},
        {"a tab at column 63", 63, 2, "\t", printable(63, 2, blank), 0, 3},
        {"a tab at column 65", 65, 2, "\t", printable(65, 2, blank), 2, 3},
        {"control and high bytes are glyphs",
         10, 7, std::string("\x00\x0D\xE9", 3), {draw(10, 7, 0x00), draw(11, 7, 0x0D), draw(12, 7, 0xE9)}, 13, 7},
        {"a mixed run", 1, 1, "A\tB\nC",
         std::vector{draw(1, 1, 'A')} + printable(2, 1, blank) +
             std::vector{draw(7, 1, 'B'), clearRow(2), draw(0, 2, 'C')},
         1, 2},
    };
}

TEST_F(Console, WriteDrawsEachByteAndMovesTheCursor) {
    for (const WriteCase &c : writeCases()) {
        SCOPED_TRACE(c.what);
        freshScreen();

        textScreenSetCursor(c.column, c.row);
        // The result counts bytes taken, not cells drawn: a tab gives 1 for its five blanks, and a
        // line feed gives 1 though it draws no glyph.
        EXPECT_EQ(textScreenWrite(c.bytes.data(), static_cast<int32_t>(c.bytes.size())),
                  static_cast<int32_t>(c.bytes.size()));
        apply(c.steps);
        expectCursor(c.endColumn, c.endRow);
        EXPECT_TRUE(frame.matches(model));
    }
}

TEST_F(Console, SetCursorTakesEachCoordinateOnItsOwn) {
    const struct {
        int column, row, endColumn, endRow;
    } cases[] = {
        {-1, 5, 3, 5},         {68, 34, 3, 4}, {10, 40, 10, 4}, {67, 33, 67, 33},
        {0, 0, 0, 0},          {3, -1, 3, 4},  {INT_MIN, INT_MAX, 3, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.column << ", " << c.row << ")");
        // A known position first, so that a refused coordinate shows as the old 3 or 4: (-1, 5)
        // keeps column 3 and takes row 5, and (10, 40) takes column 10 and keeps row 4.
        textScreenSetCursor(3, 4);
        textScreenSetCursor(c.column, c.row);
        expectCursor(c.endColumn, c.endRow);
    }
    EXPECT_TRUE(frame.matches(model));  // moving the cursor clears nothing
}

TEST_F(Console, SetCursorWorksBeforeInitialisation) {
    textScreen = textScreenAtLoad;
    textScreenSetCursor(12, 13);
    expectCursor(12, 13);
}

TEST_F(Console, ShorterTextOverALongerOneLeavesItsEnd) {
    const std::string earlier = "ABCDEFGHIJKLMNOPQ", later = "abcdefg";
    textScreenSetCursor(1, 1);
    textScreenWrite(earlier.data(), 17);
    textScreenSetCursor(1, 1);
    textScreenWrite(later.data(), 7);

    // The new letters cover cells 1 to 7. H to Q stay in cells 8 to 17, except that H gives up the
    // pixel column it shares with g.
    apply(printable(1, 1, earlier) + printable(1, 1, later));
    expectCursor(8, 1);
    // Cell 7's glyph overlaps the first pixel column of cell 8 with background.
    for (int y = 8; y < 16; ++y) EXPECT_EQ(model.at(56, y), BACK);
    EXPECT_TRUE(frame.matches(model));
}

TEST_F(Console, WriteBeforeInitialisationDoesNothing) {
    HostFrame untouched;
    textScreen = textScreenAtLoad;
    // The base points at a watched frame, so a store made in spite of the missing set-up would be
    // seen there.
    textScreenSetBase(untouched.base());
    textScreenSetCursor(3, 4);

    EXPECT_EQ(textScreenWrite("AB\n\t", 4), 0);
    EXPECT_EQ(textScreenPuts("AB"), 0);
    EXPECT_EQ(textScreenPrintf("%d", 42), 0);
    textScreenClear();

    expectCursor(3, 4);
    EXPECT_TRUE(untouched.untouched());
    EXPECT_EQ(textScreen.initialised, 0u);
}

TEST_F(Console, WriteOfNoBytesDoesNothing) {
    textScreenSetCursor(3, 4);
    // The pointer leads to real letters, so a length misread as a large unsigned number would draw
    // something.
    for (int32_t length : {0, -1, INT32_MIN}) EXPECT_EQ(textScreenWrite("AB", length), 0) << length;
    expectCursor(3, 4);
    EXPECT_TRUE(frame.matches(model));
}

TEST_F(Console, ClearRowPaintsItsCellsInTheBackColour) {
    textScreenSetCursor(3, 4);
    textScreenClearRow(5);
    textScreenClearRow(33);
    apply({clearRow(5), clearRow(33)});
    // 68 cells of 7 pixels plus the last glyph's eighth column: pixels 0 to 476.
    EXPECT_EQ(model.at(476, 40), BACK);
    EXPECT_EQ(model.at(477, 40), EARLIER);
    expectCursor(3, 4);
    EXPECT_TRUE(frame.matches(model));
}

TEST_F(Console, ClearFillsWithTheBackColourLastSetAndHomesTheCursor) {
    textScreenWrite("AB", 2);
    textScreenSetCursor(30, 20);
    // The colour changes between writing and clearing, so the clear must use the current one. It
    // covers the whole surface, including the pixels right of column 476 that clearing single rows
    // leaves alone.
    textScreenSetBackColour(0x01020304);
    textScreenClear();
    expectCursor(0, 0);
    EXPECT_TRUE(frame.matches(SurfaceModel(PIXEL_MODE_RGBA8888, 0x01020304)));
    EXPECT_TRUE(hostSystem().calls.empty());
}

TEST_F(Console, TextInA16BitModeUsesBothConvertedColours) {
    // A new frame is needed: the fixture's 32-bit surface has covered bytes that lie outside a
    // 16-bit one, and matches wants those still untouched.
    frame = HostFrame();
    textScreenConfigure(frame.base(), PIXEL_MODE_RGBA4444, 0);
    textScreenSetCursor(1, 1);
    EXPECT_EQ(textScreenWrite("A", 1), 1);
    SurfaceModel expected(PIXEL_MODE_RGBA4444, 0x8421);  // BACK
    expected.glyph(7, 8, 'A', 0xF3CE, 0x8421);            // TEXT over BACK
    EXPECT_TRUE(frame.matches(expected));
}

TEST_F(Console, PutsWritesTheTextUpToItsEnd) {
    EXPECT_EQ(textScreenPuts(""), 0);
    EXPECT_EQ(textScreenPuts("Hi\0there"), 2);
    apply(printable(0, 0, "Hi"));
    expectCursor(2, 0);
    EXPECT_TRUE(frame.matches(model));
}

TEST_F(Console, PrintfWritesTheFormattedText) {
    textScreenSetCursor(1, 1);
    EXPECT_EQ(textScreenPrintf("Disabled"), 8);
    // The second call goes on where the first stopped: 1 + 8 = 9, and four more characters end at
    // column 13.
    EXPECT_EQ(textScreenPrintf("%d:%s", 42, "x"), 4);
    apply(printable(1, 1, "Disabled42:x"));
    expectCursor(13, 1);
    EXPECT_TRUE(frame.matches(model));
}

TEST_F(Console, PrintfWritesAtMost2047Characters) {
    const struct {
        size_t length;
        int32_t written;
    } cases[] = {{2046, 2046}, {2047, 2047}, {2048, 2047}, {5000, 2047}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " characters");
        freshScreen();

        std::string text = printableRun(c.length);
        EXPECT_EQ(textScreenPrintf("%s", text.c_str()), c.written);
        // Only the part that fits is expected; the result does not tell 2048 from 5000, as both
        // give 2047.
        apply(printable(0, 0, text.substr(0, c.written)));
        // 2047 = 30 rows of 68, and 7 more.
        if (c.written == 2047) expectCursor(7, 30);
        EXPECT_TRUE(frame.matches(model));
    }
}

TEST_F(Console, PrintfOfNothingOrOfAFailedFormatDrawsNothing) {
    const char *empty = "";
    textScreenSetCursor(3, 4);
    EXPECT_EQ(textScreenPrintf(empty), 0);
    EXPECT_EQ(textScreenPrintf("%s", ""), 0);
    // A wide character outside the "C" locale cannot be formatted: the result is negative.
    EXPECT_EQ(textScreenPrintf("%lc", static_cast<wint_t>(0x20AC)), 0);
    expectCursor(3, 4);
    EXPECT_TRUE(frame.matches(model));
}

}  // namespace
