// The built image through an independent reader, the cross binutils'
// readelf: it must accept the file without complaint and see the same
// header, the one LOAD segment and the section list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "built_image.h"

namespace imagetest {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

std::string readelf(const std::string &options) {
    // Warnings go to standard error; fold them in so that they show.
    return runCommand(std::string(MIPSEL_READELF) + " -W " + options + " '" PLAYLIMIT_IMAGE "' 2>&1");
}

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

TEST(Readelf, ReadsTheImageWithoutWarnings) {
    const std::string output = readelf("-h -l -S");
    EXPECT_THAT(output, ::testing::Not(ContainsRegex("[Ww]arning|[Ee]rror")));
}

TEST(Readelf, SeesTheHeader) {
    const std::string output = readelf("-h");
    EXPECT_THAT(output, ContainsRegex("Class: +ELF32"));
    EXPECT_THAT(output, ContainsRegex("Data: +2's complement, little endian"));
    EXPECT_THAT(output, ContainsRegex("Type: +[^\n]*\\(ffa0\\)"));
    EXPECT_THAT(output, ContainsRegex("Machine: +MIPS R3000"));
    EXPECT_THAT(output, ContainsRegex("Flags: +0x10a23001"));
    EXPECT_THAT(output, ContainsRegex("Entry point address: +" + hex(BuiltImage::get().symbol("module_start"), 0)));
    EXPECT_THAT(output, ContainsRegex("Start of program headers: +52 "));
    EXPECT_THAT(output, ContainsRegex("Number of program headers: +1\n"));
}

TEST(Readelf, SeesOneLoadSegmentAtOffset0x60) {
    const std::string output = readelf("-l");
    const ProgramHeader &segment = BuiltImage::get().file().programHeaders().at(0);
    const std::string load = "LOAD +0x000060 0x00000000 " + hex(segment.physicalAddress, 8) + " " +
                             hex(segment.fileSize, 5) + " " + hex(segment.memorySize, 5) + " R E 0x10";
    EXPECT_THAT(output, ContainsRegex(load));
    EXPECT_THAT(output, ContainsRegex("There is 1 program header"));
    std::size_t loads = 0;
    for (std::size_t at = output.find("LOAD"); at != std::string::npos; at = output.find("LOAD", at + 1)) ++loads;
    EXPECT_EQ(loads, 1u);
}

TEST(Readelf, ListsTheSectionsInTheImagesOrder) {
    const std::string output = readelf("-S");
    const auto &sections = BuiltImage::get().file().sections();
    std::size_t seen = 0;
    std::istringstream lines(output);
    // "  [ 1] .text   PROGBITS  00000000 000060 004fd0 00 AX ..." in header order;
    // the null section [ 0] has no name and is left out.
    for (std::string text; std::getline(lines, text);) {
        const std::size_t open = text.find('[');
        const std::size_t close = text.find(']');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string number = text.substr(open + 1, close - open - 1);
        if (number.find_first_not_of(" 0123456789") != std::string::npos) continue;
        const std::size_t index = std::stoul(number);
        if (index == 0) continue;
        std::istringstream fields(text.substr(close + 1));
        std::string name, type, address, offset, size, entrySize;
        ASSERT_TRUE(fields >> name >> type >> address >> offset >> size >> entrySize) << text;
        ASSERT_LT(index, sections.size());
        ASSERT_EQ(index, seen + 1) << text;
        seen = index;
        const SectionHeader &section = sections[index];
        SCOPED_TRACE(section.name);
        EXPECT_EQ(name, section.name);
        EXPECT_EQ(std::stoul(address, nullptr, 16), section.address);
        EXPECT_EQ(std::stoul(offset, nullptr, 16), section.offset);
        EXPECT_EQ(std::stoul(size, nullptr, 16), section.size);
        if (section.type == 0x700000A0) {
            EXPECT_EQ(type, "LOPROC+0xa0");
            EXPECT_EQ(entrySize, "08");
        }
    }
    EXPECT_EQ(seen + 1, sections.size()) << "readelf lists every section but the null one";
    EXPECT_THAT(output, HasSubstr(" .text "));
    EXPECT_THAT(output, HasSubstr(" .rel.text "));
}

}  // namespace
}  // namespace imagetest
