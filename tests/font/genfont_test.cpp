// The font generator refuses a malformed source with one line naming the
// file and line, a non-zero status, and no output file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A well-formed source: 256 blank glyphs. Glyph n's header is on line
// 9n + 1 and its rows on the eight lines after it.
Lines validFont() {
    // Gives 256 * 9 = 2304 lines. In zero-based terms glyph n has its header at index 9n and row r
    // at 9n + 1 + r, which the tests rely on when they edit single lines.
    Lines lines;
    for (int code = 0; code < 256; ++code) {
        char header[16];
        std::snprintf(header, sizeof header, "0x%02X glyph", code);
        lines.push_back(header);
        for (int row = 0; row < 8; ++row) lines.push_back("........");
    }
    return lines;
}

struct GeneratorRun {
    // The exit status, or -1 when the command did not end by exiting normally.
    int status;
    std::string errors;
};

class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "genfont-test-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs the string's own writable storage, and
        // pattern holds the real directory name afterwards. A failed ASSERT here keeps the test
        // body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        source = directory / "font.txt";
        output = directory / "font_table.cpp";
    }
    void TearDown() override { fs::remove_all(directory); }

    void writeSource(const Lines &lines) {
        // Opening truncates an earlier source, so one test can write many. The stream closes on
        // return, which puts the text on disk before the generator is started.
        std::ofstream file(source, std::ios::binary);
        for (const std::string &line : lines) file << line << '\n';
    }

    GeneratorRun generate() {
        const fs::path errors = directory / "errors.txt";
        // Single quotes keep a path with spaces as one argument. Standard error goes to a file
        // inside the test directory, which is why that file is part of the later count of entries.
        const std::string command = std::string("'") + PYTHON_EXECUTABLE + "' '" + GENFONT_SCRIPT + "' '" +
                                    source.string() + "' -o '" + output.string() + "' 2> '" +
                                    errors.string() + "'";
        const int result = std::system(command.c_str());
        std::ifstream file(errors);
        std::stringstream text;
        text << file.rdbuf();
        // std::system returns a wait status, not an exit code, so it must be unpacked with the
        // wait macros.
        return {WIFEXITED(result) ? WEXITSTATUS(result) : -1, text.str()};
    }

    fs::path directory, source, output;
};

TEST_F(Generator, WritesTheTableForAWellFormedSource) {
    Lines lines = validFont();
    // 0xDB is 219, so its first row is at index 9 * 219 + 1 = 1972 and its last seven further on.
    // The last row, "#......#", must come out as 0x81, with the leftmost mark in the high bit.
    lines[1 + 9 * 0xDB] = "########";
    lines[1 + 9 * 0xDB + 7] = "#......#";
    writeSource(lines);
    const GeneratorRun run = generate();
    ASSERT_EQ(run.status, 0) << run.errors;
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("const uint8_t textScreenFont[256 * GLYPH_SIZE]"), std::string::npos);
    EXPECT_NE(text.str().find("0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81,  // 0xDB glyph"),
              std::string::npos);
}

struct Fault {
    const char *what;
    std::function<void(Lines &)> spoil;
    int line;  // the line the error must name
};

const Fault FAULTS[] = {
    {"row too short", [](Lines &l) { l[1] = "......."; }, 2},
    {"row too long", [](Lines &l) { l[2] = "........."; }, 3},
    {"stray character in a row", [](Lines &l) { l[9 * 5 + 4] = "...x...."; }, 9 * 5 + 5},
    {"space after a row", [](Lines &l) { l[9 * 7 + 8] = "........ "; }, 9 * 7 + 9},
    {"code out of order", [](Lines &l) { l[9 * 1] = "0x02 glyph"; }, 10},
    {"code given twice", [](Lines &l) { l[9 * 0x41] = "0x40 glyph"; }, 9 * 0x41 + 1},
    {"header without a name", [](Lines &l) { l[9 * 3] = "0x03"; }, 9 * 3 + 1},
    {"not a header", [](Lines &l) { l[9 * 3] = "glyph 3"; }, 9 * 3 + 1},
    {"row missing inside a glyph", [](Lines &l) { l.erase(l.begin() + 9 * 4 + 3); }, 9 * 4 + 9},
    {"last glyph missing", [](Lines &l) { l.resize(l.size() - 9); }, 255 * 9},
    {"last glyph cut short", [](Lines &l) { l.resize(l.size() - 3); }, 256 * 9 - 3},
    {"a 257th glyph", [](Lines &l) { l.push_back("0x00 again"); }, 256 * 9 + 1},
    {"not UTF-8", [](Lines &l) { l[9 * 2] = "0x02 \xFF\xFE"; }, 9 * 2 + 1},
};

TEST_F(Generator, RefusesAMalformedSourceNamingTheLineAndWritesNothing) {
    for (const Fault &fault : FAULTS) {
        SCOPED_TRACE(fault.what);
        // Clears any output from the previous round, so the existence check below speaks for this
        // fault alone.
        fs::remove(output);
        Lines lines = validFont();
        fault.spoil(lines);
        writeSource(lines);
        const GeneratorRun run = generate();
        EXPECT_NE(run.status, 0);
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        const std::string where = source.string() + ":" + std::to_string(fault.line) + ":";
        EXPECT_NE(run.errors.find(where), std::string::npos) << "expected " << where << " in " << run.errors;
    }
}

TEST_F(Generator, LeavesAnEarlierOutputAloneWhenItRefuses) {
    { std::ofstream(output) << "earlier table\n"; }
    Lines lines = validFont();
    // Index 1801 is the first row of glyph 200, so the fault comes after many valid glyphs.
    lines[9 * 200 + 1] = "#";
    writeSource(lines);
    EXPECT_NE(generate().status, 0);
    std::ifstream file(output);
    std::string kept;
    std::getline(file, kept);
    EXPECT_EQ(kept, "earlier table");
    // Counting the directory entries also catches a temporary file left behind by the refused run.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 3)
        << "only the source, the earlier output and the captured errors";
}

TEST_F(Generator, RefusesAMissingSource) {
    // No source has been written at this point. The error must name the path, and no line number
    // is expected.
    const GeneratorRun run = generate();
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_NE(run.errors.find(source.string()), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

}  // namespace
