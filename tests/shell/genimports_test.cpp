// The import-table generator refuses a malformed table with one line naming
// the file, status 2, and no output file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the generator script through the shell on one malformed table after another and checks its
// exit status, its error text and that no header appears. The cases share one temporary directory
// and the same file names, so the table and the error file are overwritten for each case. The
// directory is removed after the last one.
TEST(ImportGenerator, RefusesAMalformedTableAndWritesNothing) {
    struct BadTable {
        const char *name;
        const char *text;
        const char *reason;
    };
    // Some rows differ from a good table by very little: 0x40O1 has a letter O among its digits,
    // 0x1FFFF needs 17 bits where 16 are allowed, and the byte E9 before a newline starts a UTF-8
    // sequence that is never completed.
    const BadTable cases[] = {
        {"function before a library", "  0x1 int f(void)\n", "before the first library"},
        {"NID that is not a number", "library a 0x4001\n  nid int f(void)\n", "expected '<nid> <declaration>'"},
        {"unreadable declaration", "library a 0x4001\n  0x1 f\n", "cannot read the declaration"},
        {"library without functions", "library a 0x4001\n", "needs 1 to 255 functions"},
        {"function listed twice", "library a 0x4001\n  0x1 int f(void)\nlibrary b 0x4001\n  0x2 int f(void)\n",
         "f listed more than once"},
        {"table that is not UTF-8", "library a 0x4001\n  0x1 int f(void)\n# caf\xe9\n", "imports.table:3: not UTF-8 text"},
        {"attribute that is not a number", "library a 0x40O1\n  0x1 int f(void)\n", "attribute as a number from 0 to 0xFFFF"},
        {"attribute out of range", "library a 0x1FFFF\n  0x1 int f(void)\n", "attribute as a number from 0 to 0xFFFF"},
        {"negative attribute", "library a -1\n  0x1 int f(void)\n", "attribute as a number from 0 to 0xFFFF"},
        {"NID out of range", "library a 0x4001\n  0x1FFFFFFFFF int f(void)\n", "NID from 0 to 0xFFFFFFFF"},
        {"negative NID", "library a 0x4001\n  -0x1 int f(void)\n", "NID from 0 to 0xFFFFFFFF"},
        {"library name that breaks the assembly", "library a\"b 0x4001\n  0x1 int f(void)\n",
         "a library name is letters, digits and '_'"},
    };
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "genimports-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path directory = pattern, table = directory / "imports.table", header = directory / "imports.h",
                   errors = directory / "errors.txt";
    for (const BadTable &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the generator opens it.
        std::ofstream(table) << c.text;
        const std::string command = std::string("'") + PYTHON_EXECUTABLE + "' '" + GENIMPORTS_SCRIPT + "' '" +
                                    table.string() + "' --header '" + header.string() + "' 2> '" + errors.string() + "'";
        int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code; WEXITSTATUS has a meaning only once
        // WIFEXITED holds.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << "bad input";
        std::stringstream message;
        message << std::ifstream(errors).rdbuf();
        const std::string text = message.str();
        EXPECT_EQ(text.find(table.string()), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // The first newline must also be the last character, so a second line fails, and so does a
        // message without its final newline.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        EXPECT_FALSE(fs::exists(header));
    }
    fs::remove_all(directory);
}

}  // namespace
