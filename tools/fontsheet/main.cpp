// fontsheet: draws the module's built-in font as an enlarged PNG sheet, with
// the limit labels underneath as the console shows them, for reviewing the
// glyphs by eye.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "png_file.h"
#include "sheet.h"
#include "textscreen/textscreen.h"

namespace {

constexpr int DEFAULT_SCALE = 4;
constexpr int LARGEST_SCALE = 16;  // larger sheets run to hundreds of megabytes

const char USAGE[] =
    "usage: fontsheet <out.png> [--scale N]\n"
    "\n"
    "Draws the text screen's 256 glyphs as a 16 x 16 PNG sheet, each font pixel\n"
    "enlarged to N x N (default 4, at most 16), with a grid between the cells and\n"
    "the row and column of each code in hex. Column 7 of each cell is tinted: on\n"
    "screen it lies under the next cell. Below the table, the limit labels and a\n"
    "few sample lines are drawn in red on black at the console's 7-pixel pitch.\n";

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
    "\xE0\xE1\xE3\xE4\xE5\xE6\xE8\xE9\xEA\xEB \xAB\xAC\xBA \xF1\xF2\xF3\xF6\xF7\xF8\xFB\xFD",
};

int fail(const std::string &message) {
    std::fprintf(stderr, "fontsheet: %s\n", message.c_str());
    return 2;  // bad input: an option or the output file
}

bool parseScale(const std::string &text, int &scale) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    scale = std::atoi(text.c_str());
    return scale >= 1 && scale <= LARGEST_SCALE;
}

}  // namespace

int main(int argc, char **argv) {
    std::string output;
    int scale = DEFAULT_SCALE;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (argument == "--scale") {
            if (i + 1 == argc) return fail("--scale needs a number (see --help)");
            const std::string value = argv[++i];
            if (!parseScale(value, scale))
                return fail("--scale " + value + ": expected a whole number from 1 to " + std::to_string(LARGEST_SCALE));
        } else if (argument.size() > 1 && argument[0] == '-') {
            return fail("unknown option " + argument + " (see --help)");
        } else if (output.empty()) {
            output = argument;
        } else {
            return fail("more than one output file: " + output + " and " + argument + " (see --help)");
        }
    }
    if (output.empty()) return fail("no output file given (see --help)");

    const Picture sheet = drawFontSheet(textScreenFont, scale, SAMPLES);
    const std::string error = writePng(output, sheet);
    if (!error.empty()) return fail(output + ": " + error);
    return 0;
}
