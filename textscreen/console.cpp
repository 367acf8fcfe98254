// The text console: a cursor on a grid of 68 x 34 cells of 7 x 8 pixels.
// It never scrolls; a row is cleared as the cursor enters it by a line end,
// so the newest line overwrites the oldest.
#include "textscreen/textscreen.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr uint8_t TAB = 9;
constexpr uint8_t LINE_FEED = 10;
constexpr int TAB_BLANKS = 5;     // a tab always advances five cells; no tab stops
constexpr uint32_t BLANK_GLYPH = 0x20;
constexpr uint32_t SOLID_GLYPH = 0xDB;

void lineEnd() {
    textScreen.cursorColumn = 0;
    ++textScreen.cursorRow;
    if (textScreen.cursorRow == textScreen.rows) textScreen.cursorRow = 0;
    textScreenClearRow(textScreen.cursorRow);
}

// The wrap is immediate: filling the last column ends the line at once.
void drawCell(uint32_t glyph) {
    textScreenDrawGlyph(textScreen.cursorColumn * CELL_WIDTH, textScreen.cursorRow * CELL_HEIGHT,
                        textScreen.textColour, glyph);
    ++textScreen.cursorColumn;
    if (textScreen.cursorColumn == textScreen.columns) lineEnd();
}

bool isControl(uint8_t byte) { return byte == TAB || byte == LINE_FEED; }

// Draws the bytes from `byte` on up to a tab or line feed, the end of the run
// or the end of the row; returns where it stopped. The cursor and colour stay
// in locals meanwhile: drawing a glyph changes neither, and the line end that
// may follow reads the cursor once it is stored.
const char *drawPlainBytes(const char *byte, const char *end) {
    int32_t column = textScreen.cursorColumn;
    const int32_t y = textScreen.cursorRow * CELL_HEIGHT;
    const Colour32 colour = textScreen.textColour;
    const int32_t columns = textScreen.columns;
    do {
        textScreenDrawGlyph(column * CELL_WIDTH, y, colour, static_cast<uint8_t>(*byte));
        ++byte;
        ++column;
    } while (byte != end && column != columns && !isControl(static_cast<uint8_t>(*byte)));
    textScreen.cursorColumn = column;
    if (column == columns) lineEnd();
    return byte;
}

}  // namespace

int32_t textScreenCursorColumn() { return textScreen.cursorColumn; }
int32_t textScreenCursorRow() { return textScreen.cursorRow; }

// Each coordinate is taken or refused on its own.
void textScreenSetCursor(int32_t column, int32_t row) {
    if (column >= 0 && column < textScreen.columns) textScreen.cursorColumn = column;
    if (row >= 0 && row < textScreen.rows) textScreen.cursorRow = row;
}

// The solid glyph in the background colour paints every pixel of its block.
void textScreenClearRow(int32_t row) {
    for (int32_t column = 0; column < textScreen.columns; ++column)
        textScreenDrawGlyph(column * CELL_WIDTH, row * CELL_HEIGHT, textScreen.backColour, SOLID_GLYPH);
}

void textScreenClear() {
    // The fill itself does not test for initialisation.
    if (textScreen.initialised == 0) return;
    textScreenSetCursor(0, 0);
    textScreenFill(textScreen.backColour);
}

int32_t textScreenWrite(const char *bytes, int32_t length) {
    if (textScreen.initialised == 0 || length < 1) return 0;
    // Only the length bounds the run: a NUL inside it is drawn like any byte.
    const char *end = bytes + length;
    for (const char *byte = bytes; byte != end;) {
        if (*byte == TAB) {
            for (int blank = 0; blank < TAB_BLANKS; ++blank) drawCell(BLANK_GLYPH);
            ++byte;
        } else if (*byte == LINE_FEED) {
            lineEnd();
            ++byte;
        } else {
            byte = drawPlainBytes(byte, end);
        }
    }
    return length;
}

int32_t textScreenPuts(const char *text) { return textScreenWrite(text, static_cast<int32_t>(strlen(text))); }

int32_t textScreenPrintf(const char *format, ...) {
    char buffer[FORMAT_BUFFER_BYTES];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // The formatted length may exceed what was stored; write only what was.
    if (length > FORMAT_BUFFER_BYTES - 1) length = FORMAT_BUFFER_BYTES - 1;
    // A negative length (a format that could not be processed) draws nothing.
    return textScreenWrite(buffer, length);
}
