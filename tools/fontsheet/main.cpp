// fontsheet: draws the module's built-in font as an enlarged PNG sheet, with
// the limit labels underneath as the console shows them, for reviewing the
// glyphs by eye.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "picture_name.h"
#include "png_file.h"
#include "sheet.h"
#include "textscreen/textscreen.h"

namespace {

// At 4, a glyph cell is 32 pixels square and the sheet with SAMPLES is 948 x 1509.
constexpr int DEFAULT_SCALE = 4;
// At 16 the sheet is 3792 x 6053, about 69 MB of pixels in memory.
constexpr int LARGEST_SCALE = 16;  // larger sheets run to hundreds of megabytes

const char DESCRIPTION[] =
    "Draws the text screen's 256 glyphs as a 16 x 16 PNG sheet, each font pixel\n"
    "enlarged to N x N, with a grid between the cells and the row and column of\n"
    "each code in hex. Column 7 of each cell is tinted: on screen it lies under\n"
    "the next cell. Below the table, the limit labels and a few sample lines are\n"
    "drawn in red on black at the console's 7-pixel pitch.";

// Each string is one line, and each byte one glyph code, so accented letters are given as the
// font's own codes; a UTF-8 letter would draw as several glyphs. The longest line, now 32 bytes,
// sets the width of the sample block and can widen the whole sheet.
const std::vector<std::string> SAMPLES = {
    "Disabled",
    "30 Minutes",
    "40 Minutes",
    "50 Minutes",
    "1 Hour",
    "1 Hour 15 Minutes",
    "1 Hour 30 Minutes",
    "1 Hour 45 Minutes",
    "2 Hours",
    "The quick brown fox jumps",
    "over the lazy dog.",
    "SPHINX OF BLACK QUARTZ,",
    "JUDGE MY VOW! 0123456789",
    "(a+b)*c=[d/e]; x<y>z? #$%&@",
    "\x18\x17\x17\x12\x17\x17\x19 \xDB\xD7\xCB\xCC \xC0\xC2\xC5\xDB",
    "\x16\x01\x02\x16\x03\x04\x16 \xDD\xDE\xDC\xDF \xCD\xCE\xD1\xD2",
    "\x14\x17\x17\x15\x17\x17\x13 \x0E\x0D\x0B\x0C\x0F",
    "\x1A\x17\x17\x11\x17\x17\x1B \x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A",
    // Split literals: a hex escape would swallow a following letter a-f.
    "Fa\x87" "ade, cr\x88pe, \x9A" "ber, Espa\xA4" "a, \x99l",
    // The accented letters beside their plain ones, then in words.
    "C\x80" "c\x87 E\x90" "e\x82\x8A\x88 a\x85\xA0\x83 i\xA1\x8D\x8C o\xA2\x95\x93 u\xA3\x97\x96",
    "A\x8E" "a\x84 O\x99" "o\x94 U\x9A" "u\x81 \x90t\x82, ch\x83teau, \x8Cle",
    "l\x8A" "ve, \xA0gil, d\xA1" "a, \xA2pera, s\x96r",
    "\xE0\xE1\xE3\xE4\xE5\xE6\xE8\xE9\xEA\xEB \xAB\xAC\xBA \xF1\xF2\xF3\xF6\xF7\xF8\xFB\xFD",
};

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{DESCRIPTION, "fontsheet"};
    std::string output;
    int scale = DEFAULT_SCALE;
    app.add_option("out.png", output, "the sheet to write (a name ending in .png)")
        ->required()
        ->check([](const std::string &path) {
            // CLI11 takes an empty string as a pass and any other as the error message. Checking
            // here refuses a bad name before anything is drawn.
            return fileio::pictureNameProblem(path).value_or("");
        });
    // Both ends of the range are allowed; the lower one keeps to drawFontSheet's rule that the
    // scale is at least 1.
    app.add_option("--scale", scale, "enlargement of each font pixel, 1 to " + std::to_string(LARGEST_SCALE) + " (default " +
                                         std::to_string(DEFAULT_SCALE) + ")")
        ->check(CLI::Range(1, LARGEST_SCALE));
    tools::addVersionFlag(app, "fontsheet");
    // The test is whether there is a status, not its value, so a status of 0 ends the run too.
    if (const auto status = tools::parseCommandLine(app, "fontsheet", argc, argv)) return *status;

    const Picture sheet = drawFontSheet(textScreenFont, scale, SAMPLES);
    const std::string error = writePng(output, sheet);
    if (!error.empty()) {
        // writePng returns only the reason, so the file name is added here.
        std::fprintf(stderr, "fontsheet: %s: %s\n", tools::printableName(output).c_str(), tools::printable(error).c_str());
        return tools::kExitBadInput;
    }
    return 0;
}
