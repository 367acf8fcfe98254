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
// Inline: it is most of the work a byte costs besides its glyph.
__attribute__((always_inline)) inline void drawCell(uint32_t glyph) {
    textScreenDrawGlyph(textScreen.cursorColumn * CELL_WIDTH, textScreen.cursorRow * CELL_HEIGHT,
                        textScreen.textColour, glyph);
    ++textScreen.cursorColumn;
    if (textScreen.cursorColumn == textScreen.columns) lineEnd();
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
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (byte == TAB) {
            for (int blank = 0; blank < TAB_BLANKS; ++blank) drawCell(BLANK_GLYPH);
        } else if (byte == LINE_FEED) {
            lineEnd();
        } else {
            drawCell(byte);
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
