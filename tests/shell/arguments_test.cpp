// Splitting the start arguments. Each block is copied into a heap buffer of
// exactly its length, so AddressSanitizer catches any read past its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/arguments.h"

namespace {

// Feeds shellBuildArguments raw blocks and compares the entries it builds with the strings
// expected. strings() and names() generate the two sides of the long cases. The result vector is
// filled with a marker beforehand, so the closing null and the untouched slots after it can both
// be checked.
struct ArgumentCase {
    const char *name;
    std::string block;
    std::vector<std::string> expected;
};

// The NUL is appended as a char and counts in the length: strings(2) is the 10 bytes arg0, NUL,
// arg1, NUL.
std::string strings(int count) {
    std::string block;
    for (int i = 0; i < count; ++i) block += "arg" + std::to_string(i) + '\0';
    return block;
}

std::vector<std::string> names(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("arg" + std::to_string(i));
    return out;
}

TEST(ShellArguments, SplitsTheBlockIntoAtMostNineteenEntriesAndANull) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside a literal; without it the string would end at the first
    // one.
    const ArgumentCase cases[] = {
        {"empty block", "", {}},
        {"one path", "ms0:/seplugins/playlimit.prx\0"s, {"ms0:/seplugins/playlimit.prx"}},
        {"one letter, empty, one letter", "a\0\0b\0"s, {"a", "", "b"}},
        {"last string without its NUL", "a\0\0b"s, {"a", "", "b"}},
        {"only an unterminated string", "ms0:/x"s, {"ms0:/x"}},
        {"a single NUL", "\0"s, {""}},
        {"nineteen strings", strings(19), names(19)},
        {"twenty-five strings", strings(25), names(19)},
    };
    for (const ArgumentCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto block = std::make_unique<char[]>(c.block.size() ? c.block.size() : 1);
        std::copy(c.block.begin(), c.block.end(), block.get());
        const char *sentinel = reinterpret_cast<const char *>(0x1);
        std::vector<const char *> vector(SHELL_MAX_ARGUMENTS + 1, sentinel);
        int count = shellBuildArguments(static_cast<SceSize>(c.block.size()), block.get(), vector.data());

        ASSERT_EQ(count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(vector[count], nullptr);
        const char *blockEnd = block.get() + c.block.size();
        for (int i = 0; i < count; ++i) {
            // Entries point into the block; read each only up to the block's end.
            ASSERT_GE(vector[i], block.get());
            ASSERT_LE(vector[i], blockEnd);
            std::string text;
            // The bound is tested before the byte is read, because the last string may lack its
            // NUL: in a, NUL, NUL, b the entry at offset 3 ends at blockEnd.
            for (const char *at = vector[i]; at < blockEnd && *at; ++at) text += *at;
            EXPECT_EQ(text, c.expected[i]) << "entry " << i;
        }
        // With three entries, slot 3 is the null and the marker must survive from slot 4 on.
        for (int i = count + 1; i <= SHELL_MAX_ARGUMENTS; ++i) EXPECT_EQ(vector[i], sentinel) << "slot " << i;
    }
}

}  // namespace
