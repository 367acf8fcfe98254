// The built image through an independent reader, the cross binutils'
// readelf: it must accept the file without complaint and see the same
// header, the one LOAD segment and the section list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "built_image.h"

namespace imagetest {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// -W keeps readelf from splitting long rows, so each segment and section stays on one line; the
// regular expressions and the line-by-line parsing below rely on that.
std::string readelf(const std::string &options) {
    // Warnings go to standard error; fold them in so that they show.
    return runCommand(std::string(MIPSEL_READELF) + " -W " + options + " '" PLAYLIMIT_IMAGE "' 2>&1");
}

// The width counts the digits after the literal 0x: hex(0x4fd0, 5) gives 0x04fd0, and 0 digits
// means no padding. A longer value is never cut, and eight hex digits fit the buffer with room to
// spare.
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
    // The file type is outside the standard ELF types, so the text before the number is left open
    // and the number in parentheses is what counts; [^\n]* keeps the match on the one line.
    EXPECT_THAT(output, ContainsRegex("Type: +[^\n]*\\(ffa0\\)"));
    EXPECT_THAT(output, ContainsRegex("Machine: +MIPS R3000"));
    EXPECT_THAT(output, ContainsRegex("Flags: +0x10a23001"));
    // readelf prints the entry point without leading zeros, hence 0 digits.
    EXPECT_THAT(output, ContainsRegex("Entry point address: +" + hex(BuiltImage::get().symbol("module_start"), 0)));
    EXPECT_THAT(output, ContainsRegex("Start of program headers: +52 "));
    EXPECT_THAT(output, ContainsRegex("Number of program headers: +1\n"));
}

// The ELF header and one program header end at 52 + 32 = 84, and the next multiple of the 0x10
// alignment is 96, or 0x60. The sizes and the physical address come from our own reading of the
// image, so the test compares two readers rather than fixed numbers.
TEST(Readelf, SeesOneLoadSegmentAtOffset0x60) {
    const std::string output = readelf("-l");
    const ProgramHeader &segment = BuiltImage::get().file().programHeaders().at(0);
    const std::string load = "LOAD +0x000060 0x00000000 " + hex(segment.physicalAddress, 8) + " " +
                             hex(segment.fileSize, 5) + " " + hex(segment.memorySize, 5) + " R E 0x10";
    EXPECT_THAT(output, ContainsRegex(load));
    EXPECT_THAT(output, ContainsRegex("There is 1 program header"));
    std::size_t loads = 0;
    // Each search resumes one character past the last hit, so the loop moves on and ends at npos.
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
        // The column titles start with [Nr], on which std::stoul would throw; a blank is allowed
        // because single digits are padded, as in [ 1].
        if (number.find_first_not_of(" 0123456789") != std::string::npos) continue;
        const std::size_t index = std::stoul(number);
        if (index == 0) continue;
        std::istringstream fields(text.substr(close + 1));
        std::string name, type, address, offset, size, entrySize;
        ASSERT_TRUE(fields >> name >> type >> address >> offset >> size >> entrySize) << text;
        ASSERT_LT(index, sections.size());
        // Indexes must run 1, 2, 3 without a gap or repeat, so a row the parser failed to
        // recognise shows up here at the next row.
        ASSERT_EQ(index, seen + 1) << text;
        seen = index;
        const SectionHeader &section = sections[index];
        SCOPED_TRACE(section.name);
        EXPECT_EQ(name, section.name);
        // readelf prints these columns in hexadecimal without 0x, so the base must be given.
        EXPECT_EQ(std::stoul(address, nullptr, 16), section.address);
        EXPECT_EQ(std::stoul(offset, nullptr, 16), section.offset);
        EXPECT_EQ(std::stoul(size, nullptr, 16), section.size);
        // The processor-specific types start at 0x70000000; readelf has no name for this one and
        // prints its distance from there. Its entries are 8 bytes each.
        if (section.type == 0x700000A0) {
            EXPECT_EQ(type, "LOPROC+0xa0");
            EXPECT_EQ(entrySize, "08");
        }
    }
    // The parsed header list counts the null section: with 10 headers the last index seen is 9.
    // This also fails if readelf printed no rows at all.
    EXPECT_EQ(seen + 1, sections.size()) << "readelf lists every section but the null one";
    EXPECT_THAT(output, HasSubstr(" .text "));
    EXPECT_THAT(output, HasSubstr(" .rel.text "));
}

// Reads "Relocation section '.rel.text' ... entries:" blocks and "Num: Value
// Size Type Bind Vis Ndx Name" symbol lines of the linked ELF.
struct LinkerRelocation {
    std::uint32_t place;
    std::string type;
    // Index into the symbol table, the key used by symbolSections().
    std::uint32_t symbol;
};

// Keeps one piece of state, the list of the section whose heading came last, and appends each row
// to it. Rows stay in readelf's order, which the comparison with the image depends on; the keys
// keep their .rel prefix.
std::map<std::string, std::vector<LinkerRelocation>> linkerRelocations() {
    std::map<std::string, std::vector<LinkerRelocation>> bySection;
    std::istringstream lines(runCommand(std::string(MIPSEL_READELF) + " -rW '" PLAYLIMIT_ELF "'"));
    std::vector<LinkerRelocation> *current = nullptr;
    for (std::string text; std::getline(lines, text);) {
        if (text.starts_with("Relocation section '")) {
            // The heading's fixed part is 20 characters long, so the name starts at 20 and runs to
            // the next quote.
            const std::size_t end = text.find('\'', 20);
            // The pointer stays good while later headings add entries, because a std::map does not
            // move its elements.
            current = &bySection[text.substr(20, end - 20)];
            continue;
        }
        std::istringstream fields(text);
        std::string offset, info, type;
        // Drops blank lines and the column titles, whose third word is not a relocation type, and
        // anything before the first heading.
        if (!current || !(fields >> offset >> info >> type) || !type.starts_with("R_MIPS_")) continue;
        // The low 8 bits of info are the type and the rest the symbol index: 00000502 is symbol 5
        // with type 2.
        current->push_back({static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16)), type,
                            static_cast<std::uint32_t>(std::stoul(info, nullptr, 16) >> 8)});
    }
    return bySection;
}

// Maps each symbol index to readelf's Ndx column, a section number or a word such as ABS. The name
// column is not read, so nameless symbols are kept too.
std::map<std::uint32_t, std::string> symbolSections() {
    std::map<std::uint32_t, std::string> sectionOf;
    std::istringstream lines(runCommand(std::string(MIPSEL_READELF) + " -sW '" PLAYLIMIT_ELF "'"));
    for (std::string text; std::getline(lines, text);) {
        std::istringstream fields(text);
        std::string number, value, size, type, bind, visibility, section;
        if (!(fields >> number >> value >> size >> type >> bind >> visibility >> section)) continue;
        // Symbol rows start with a number and a colon, such as 12:, and std::stoul stops at the
        // colon. The title Num: also ends in a colon, so the first character must be a digit.
        if (number.size() < 2 || number.back() != ':' || !std::isdigit(static_cast<unsigned char>(number[0]))) continue;
        sectionOf[static_cast<std::uint32_t>(std::stoul(number))] = section;
    }
    return sectionOf;
}

TEST(Readelf, EveryLinkerRelocationThatMovesWithTheModuleIsInTheImageInOrder) {
    // The values are the standard MIPS type numbers. They are compared with the whole info word of
    // the image's entries, so any other bit set there fails the test.
    static const std::map<std::string, std::uint32_t> kImageTypes = {
        {"R_MIPS_32", 2}, {"R_MIPS_26", 4}, {"R_MIPS_HI16", 5}, {"R_MIPS_LO16", 6}};
    const auto linker = linkerRelocations();
    const auto sectionOf = symbolSections();
    const ImageFile &image = BuiltImage::get().file();
    std::size_t kept = 0;
    for (const SectionHeader *loaded : BuiltImage::get().loadedSections()) {
        const std::string name = ".rel" + loaded->name;
        SCOPED_TRACE(name);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        const auto found = linker.find(name);
        if (found != linker.end()) {
            for (const LinkerRelocation &relocation : found->second) {
                // What needs no fixing up: no-ops, branches and gp offsets within the
                // segment (gp moves with it; the builder refuses any other), fixed
                // numbers.
                if (relocation.type == "R_MIPS_NONE" || relocation.type == "R_MIPS_PC16" ||
                    relocation.type == "R_MIPS_GPREL16" || sectionOf.at(relocation.symbol) == "ABS")
                    continue;
                // An unlisted type stops the test here instead of being dropped, and the lookup
                // below can rely on finding its key.
                ASSERT_TRUE(kImageTypes.count(relocation.type)) << relocation.type << " at " << relocation.place;
                expected.emplace_back(relocation.place, kImageTypes.at(relocation.type));
            }
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> actual;
        // A section without a table counts as having no relocations, which is right when all the
        // linker's entries were skipped above.
        if (const SectionHeader *table = image.section(name)) {
            for (const RelocationEntry &entry : image.relocations(*table)) actual.emplace_back(entry.place, entry.info);
        }
        EXPECT_EQ(actual, expected);
        kept += actual.size();
    }
    // Without this, a run that found no relocations on either side would pass by comparing empty
    // lists.
    EXPECT_GT(kept, 0u);
}

}  // namespace
}  // namespace imagetest
