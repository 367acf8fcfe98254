// The imagebuilder program as the build runs it: a good module becomes an
// image; every fault is refused with one line naming the input and the
// reason, a non-zero exit status and no output file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "tool_runner.h"

namespace imagebuildertest {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::readText;
using testsupport::ScratchDirectory;
using testsupport::ToolResult;

fs::path fixture(const std::string &name) { return fs::path(FIXTURE_DIR) / name; }

// Runs the image builder; its output streams go to files in `logs`.
ToolResult runTool(const std::vector<std::string> &arguments, const fs::path &logs) {
    return testsupport::runProgram(IMAGEBUILDER_PATH, arguments, logs);
}

// Reads the file anew on every call, so each case edits its own copy and no change carries over to
// another.
std::vector<char> goodModuleBytes() {
    std::ifstream in(fixture("good.elf"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the builder is started on the returned path.
fs::path writeInput(const fs::path &directory, const std::string &name, const std::vector<char> &bytes) {
    const fs::path path = directory / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Each case makes its input in the directory it is given.
using InputMaker = std::function<fs::path(const fs::path &)>;

// The fixture is used where it lies and the given directory is ignored; the message must then name
// the fixture's own path.
InputMaker linked(const std::string &name) {
    return [name](const fs::path &) { return fixture(name); };
}
InputMaker source(const std::string &name) {
    return [name](const fs::path &) { return fs::path(FIXTURE_SOURCE_DIR) / name; };
}
// The bytes are captured by value, so the maker outlives its arguments. An empty vector still
// creates a file, of length 0.
InputMaker written(const std::string &name, std::vector<char> bytes) {
    return [name, bytes](const fs::path &directory) { return writeInput(directory, name, bytes); };
}
// The good module with a 16-bit header field changed.
InputMaker goodWithHalf(std::size_t offset, std::uint16_t value) {
    // The work waits until the case runs: the table of cases is built at program start, and
    // reading the fixture is left to the returned function.
    return [offset, value](const fs::path &directory) {
        std::vector<char> bytes = goodModuleBytes();
        // Low byte first, as in a little-endian file: 0xFFA0 at offset 16 puts A0 at 16 and FF at
        // 17. at() throws if the fixture is too short to hold the field.
        bytes.at(offset) = static_cast<char>(value & 0xFF);
        bytes.at(offset + 1) = static_cast<char>(value >> 8);
        return writeInput(directory, "patched.elf", bytes);
    };
}
// The good module with a 32-bit field of section [index]'s header changed.
InputMaker goodWithSectionWord(std::size_t index, std::size_t field, std::uint32_t value) {
    return [index, field, value](const fs::path &directory) {
        std::vector<char> bytes = goodModuleBytes();
        std::uint32_t headers = 0;
        std::memcpy(&headers, bytes.data() + 32, 4);  // e_shoff
        for (int shift = 0; shift < 32; shift += 8) {
            // Section headers are 40 bytes each. For index 1, field 32 and value 3, the bytes 03
            // 00 00 00 go to headers + 72 through headers + 75.
            bytes.at(headers + 40 * index + field + shift / 8) = static_cast<char>(value >> shift);
        }
        return writeInput(directory, "patched.elf", bytes);
    };
}
// The good module with its first little-endian word `from` changed to `to`.
InputMaker goodWithWordReplaced(std::uint32_t from, std::uint32_t to) {
    return [from, to](const fs::path &directory) {
        std::vector<char> bytes = goodModuleBytes();
        const std::string wanted(reinterpret_cast<const char *>(&from), 4);
        // The search goes byte by byte without regard to alignment and takes the first match, so
        // `from` must not occur earlier in the file than the field meant.
        const auto at = std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end());
        // A fixture that no longer holds the word stops the case here, rather than letting it run
        // on an unchanged module.
        if (at == bytes.end()) throw std::runtime_error("word not in the fixture");
        std::memcpy(&*at, &to, 4);
        return writeInput(directory, "patched.elf", bytes);
    };
}
// The good module cut to `keep` bytes, or short by -keep bytes.
InputMaker goodCutTo(long keep) {
    return [keep](const fs::path &directory) {
        std::vector<char> bytes = goodModuleBytes();
        // 30 keeps the first 30 bytes; -1 drops the last one. That one byte is enough to cut the
        // section headers, which end the file in good.elf.
        bytes.resize(keep >= 0 ? static_cast<std::size_t>(keep) : bytes.size() - static_cast<std::size_t>(-keep));
        return writeInput(directory, "truncated.elf", bytes);
    };
}

struct RefusalCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    InputMaker input;
    std::string reason;  // a regular expression the message must contain
};

// GoogleTest finds this by argument lookup and prints the case's name in its output instead of the
// raw bytes of the struct.
void PrintTo(const RefusalCase &refusal, std::ostream *out) { *out << refusal.name; }

// Holds no state; it ties the test below to its parameter type.
class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Inputs, outputs and logs have separate directories so that listing the output directory shows
// just what the builder left there, not the input or the captured streams.
TEST_P(Refusal, PrintsOneLineNamingInputAndReasonAndWritesNothing) {
    ScratchDirectory inputs, outputs, logs;
    const fs::path input = GetParam().input(inputs.path());
    const fs::path image = outputs.path() / "module.prx";

    const ToolResult result = runTool({input.string(), "-o", image.string()}, logs.path());

    // The exact status matters: a crash or some other failure also gives a non-zero status but is
    // not a refusal.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.standardOutput, IsEmpty());
    const std::string prefix = "imagebuilder: " + input.string() + ": ";
    // Stops the test on a mismatch, because the substr below needs a message at least as long as
    // the prefix.
    ASSERT_TRUE(result.standardError.starts_with(prefix)) << result.standardError;
    // One newline in all, together with the check that the text ends in one, means exactly one
    // complete line.
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
        << result.standardError;
    EXPECT_TRUE(result.standardError.ends_with("\n"));
    EXPECT_THAT(result.standardError.substr(prefix.size()), ContainsRegex(GetParam().reason));
    EXPECT_THAT(outputs.entries(), IsEmpty()) << "no image and no temporary file may be left";
}

// Each reason is a regular expression, so literal dots and parentheses are escaped. The last two
// cases edit words found by value: 0x54584946 is stored as 46 49 58 54, and 0x54584900 turns the
// first of those bytes into 0, so the module name ends before it starts.
const RefusalCase kRefusals[] = {
    {"TextFile", source("not_elf.txt"), "it is not an ELF file"},
    {"EmptyFile", written("empty.elf", {}), "the file is empty"},
    {"MissingFile", [](const fs::path &directory) { return directory / "absent.elf"; },
     "cannot open the file: No such file or directory"},
    {"Directory", [](const fs::path &directory) { return directory; }, "cannot read the file: it is a directory"},
    {"HostObject", linked("host_object.o"), "64-bit ELF file; a 32-bit one is needed"},
    {"BigEndian", linked("big_endian.o"), "big-endian; a little-endian one is needed"},
    {"OtherMachine", goodWithHalf(18, 3), "for machine 3, not MIPS \\(8\\)"},
    {"ObjectFile", linked("minimal.o"), "object file, not a linked module"},
    {"AlreadyAnImage", goodWithHalf(16, 0xFFA0), "already a module image"},
    {"HeaderCutShort", goodCutTo(30), "truncated: the ELF header is cut short"},
    {"SectionHeadersCutShort", goodCutTo(-1), "truncated: the section headers extend past the end"},
    {"CutInHalf", [](const fs::path &directory) { return goodCutTo(long(goodModuleBytes().size() / 2))(directory); },
     "truncated"},
    {"MisalignedSection", goodWithSectionWord(1, 32 /* sh_addralign of .text */, 3),
     "section \\.text has an invalid alignment 3"},
    {"TwoSegments", linked("two_segments.elf"), "2 loadable segments; the image holds one"},
    {"SegmentNotAtZero", linked("not_at_zero.elf"), "segment starts at 0x00010000, not at 0"},
    {"SectionOutOfOrder", linked("out_of_order.elf"), "section \\.init is out of order: it must come before \\.rodata"},
    {"DynamicRelocations", linked("dynamic_relocations.elf"), "loaded section \\.rel\\.dyn has no place in a module image"},
    {"GpRelative32", linked("gprel32.elf"),
     "R_MIPS_GPREL32 at 0x[0-9a-f]{8} in \\.rodata cannot be expressed in the image"},
    {"UndefinedSymbol", linked("undefined_symbol.elf"),
     "R_MIPS_32 at 0x[0-9a-f]{8} in \\.data refers to the undefined symbol 'missingFunction'"},
    {"HighWithoutLow", linked("lone_hi16.elf"), "R_MIPS_HI16 at 0x00000004 in \\.text has no R_MIPS_LO16 after it"},
    {"NoModuleInfo", linked("no_module_info.elf"), "it has no module_info"},
    {"ModuleInfoElsewhere", linked("module_info_in_rodata.elf"),
     "module_info is in \\.rodata, not in \\.rodata\\.sceModuleInfo"},
    {"NoModuleStart", linked("no_module_start.elf"), "it has no module_start"},
    {"ExportsStartOnZeroWord", linked("exports_start_on_zero_word.elf"),
     "export table start is 0x[0-9a-f]{8}, not just past the zero word of \\.lib\\.ent\\.top"},
    {"GpNotRelocated", linked("gp_not_relocated.elf"), "gp field at 0x[0-9a-f]{8} has no 32-bit relocation"},
    // Rules the builder leaves to the loader: the image it would write is read
    // back by the loader's rules and refused with the loader's reason.
    {"UnknownExportNid", goodWithWordReplaced(0xD632ACDB /* module_start */, 0xD6328ADB),
     "the system loader would refuse the image: export NID 0xD6328ADB is not a known module entry point"},
    {"EmptyModuleName", goodWithWordReplaced(0x54584946 /* "FIXT" */, 0x54584900),
     "the system loader would refuse the image: module name is empty"},
};

// Names each test after its case instead of its index, so adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(ImageBuilder, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return info.param.name; });

// Success is silent: both streams must be empty, and the image must be the sole entry of its
// directory, which also rules out a leftover temporary file.
TEST(ImageBuilderCommandLine, WritesTheImageOfAGoodModuleAndNothingElse) {
    ScratchDirectory outputs, logs;
    const fs::path image = outputs.path() / "module.prx";

    const ToolResult result = runTool({fixture("good.elf").string(), "-o", image.string()}, logs.path());

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_THAT(result.standardOutput, IsEmpty());
    EXPECT_THAT(result.standardError, IsEmpty());
    EXPECT_THAT(outputs.entries(), ElementsAre("module.prx"));
    const std::string header = readText(image).substr(0, 4);
    // The literal is split because E is a hexadecimal digit and would otherwise be taken into the
    // \x7f escape.
    EXPECT_EQ(header, "\x7f" "ELF");
}

// Uses a module that is refused for its relocations, not for an unreadable header. The old
// contents must survive, so the builder may not open the output for writing before the input has
// passed.
TEST(ImageBuilderCommandLine, RefusedInputLeavesAnEarlierImageUntouched) {
    ScratchDirectory outputs, logs;
    const fs::path image = outputs.path() / "module.prx";
    std::ofstream(image) << "earlier image";

    const ToolResult result = runTool({fixture("gprel32.elf").string(), "-o", image.string()}, logs.path());

    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(readText(image), "earlier image");
    EXPECT_THAT(outputs.entries(), ElementsAre("module.prx"));
}

// Here the input is good and the output is at fault, so the message must begin with the output's
// path. The empty listing shows that the missing parent directory is not created.
TEST(ImageBuilderCommandLine, UnwritableOutputIsNamedInTheMessage) {
    ScratchDirectory outputs, logs;
    const fs::path image = outputs.path() / "missing-directory" / "module.prx";

    const ToolResult result = runTool({fixture("good.elf").string(), "-o", image.string()}, logs.path());

    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.standardError,
              "imagebuilder: " + image.string() + ": cannot create the file: No such file or directory\n");
    EXPECT_THAT(outputs.entries(), IsEmpty());
}

// Help needs neither an input nor -o, succeeds, and goes to standard output rather than standard
// error.
TEST(ImageBuilderCommandLine, HelpDescribesTheUsage) {
    ScratchDirectory logs;
    const ToolResult result = runTool({"--help"}, logs.path());

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.standardOutput, ContainsRegex("Usage: imagebuilder"));
    EXPECT_THAT(result.standardOutput, ContainsRegex("-o,--output"));
}

// Only part of the message is matched, and any non-zero status will do, unlike the exact status 2
// asked of a refused module.
TEST(ImageBuilderCommandLine, MissingOutputOptionIsAnError) {
    ScratchDirectory logs;
    const ToolResult result = runTool({fixture("good.elf").string()}, logs.path());

    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.standardError, ContainsRegex("--output is required"));
}

}  // namespace
}  // namespace imagebuildertest
