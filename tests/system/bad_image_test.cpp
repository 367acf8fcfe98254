// Bad images are refused with the reason: copies of the built image with a
// few bytes changed, each breaking one thing the loader checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "byte_order.h"
#include "simulation.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

using Image = std::vector<std::uint8_t>;

// Damages copies of the built image and checks that the loader refuses them with the expected
// reason. The helpers turn sections, segment addresses and relocation pairs of the parsed image
// into file offsets, and a case's damage function writes there. The parameterised test then loads
// the copy through both forms of readModuleImage. Further tests check that undamaged images load
// and that a missing file is named in the error.
const sim::ImageSection &section(const char *name) {
    const sim::ImageSection *found = builtImage().findSection(name);
    if (!found) throw std::runtime_error(std::string("the built image has no section ") + name);
    return *found;
}

// In a 32-bit ELF header the word at offset 32 is the file offset of the section table, whose
// entries are 40 bytes long. The header of section 3 is therefore 120 bytes into the table.
std::uint32_t sectionHeader(const sim::ImageSection &s) {
    return sim::readLe32(builtImage().file, 32) + static_cast<std::uint32_t>(s.index) * 40;
}

// Takes an address counted from the start of the segment, and adds the place in the file where the
// segment's bytes begin.
std::uint32_t fileOffset(std::uint32_t segmentAddress) { return builtImage().segment.offset + segmentAddress; }

void put32(Image &image, std::uint32_t offset, std::uint32_t value) { sim::writeLe32(image, offset, value); }
// Stores the low byte first, so 0x4001 becomes 01 40. The two bytes must already exist, since the
// image is not grown.
void put16(Image &image, std::uint32_t offset, std::uint16_t value) {
    image[offset] = static_cast<std::uint8_t>(value);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Offset in the file of the first relocation entry of `type` directly after
// one of `before` in .rel.text.
std::uint32_t relocationAfter(std::uint8_t before, std::uint8_t type) {
    const auto &rel = section(".rel.text");
    const Image &file = builtImage().file;
    // An entry is 8 bytes, a place and then an info word with the type in its low byte. So at - 4
    // reads the info of the entry before and at + 4 that of this one. The scan starts at 8 because
    // the first entry has none before it.
    for (std::uint32_t at = 8; at < rel.size; at += 8)
        if ((sim::readLe32(file, rel.offset + at - 4) & 0xFF) == before && (sim::readLe32(file, rel.offset + at + 4) & 0xFF) == type)
            return rel.offset + at;
    // Returning some default offset instead would let a case damage unrelated bytes.
    throw std::runtime_error("no such relocation pair in .rel.text");
}

// The damage function edits the copy in place and may also shorten it. The reason needs to be only
// a part of the error message.
struct BadImage {
    const char *name;
    std::function<void(Image &)> damage;
    const char *reason;
};

class BadImages : public ::testing::TestWithParam<BadImage> {};

TEST_P(BadImages, AreRefusedWithTheReason) {
    // A copy, because builtImage() is shared by all cases and the damage functions still read
    // offsets from it.
    Image image = builtImage().file;
    GetParam().damage(image);
    std::string reason;
    try {
        sim::readModuleImage(image);
        // FAIL() returns from the test, so the second load is reached only with a reason to
        // compare against.
        FAIL() << "the damaged image was accepted";
    } catch (const sim::ImageError &error) {
        reason = error.what();
        EXPECT_THAT(reason, HasSubstr(GetParam().reason));
        EXPECT_EQ(reason.find('\n'), std::string::npos);
    }
    // Bytes read in place are refused for the same reason.
    try {
        sim::readModuleImage(std::span<const std::uint8_t>(image));
        FAIL() << "the damaged image was accepted from bytes read in place";
    } catch (const sim::ImageError &error) {
        // One side is a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(error.what(), reason);
    }
}

// A function rather than a value, so that the built image is asked for when a case runs and not
// while globals are initialised. The result is used directly as the file offset of the module
// info.
const auto kInfo = [] { return builtImage().segment.physicalAddress; };

// The bare offsets follow the ELF layout. In the file header, 16 is the type, 18 the machine, 28
// the program header's offset, 36 the flags and 44 the program header count; in a section header,
// 4 is the type and 36 the entry size. HighHalfWithoutItsLowHalf finds a type 6 entry (LO16) right
// after a type 5 (HI16) and turns it into type 2, so that a foreign entry follows the HI16.
// LibraryAttributeWrong skips eight 20-byte import entries and writes at byte 6 of the ninth.
INSTANTIATE_TEST_SUITE_P(
    Damage, BadImages,
    ::testing::Values(
        BadImage{"RelocationType3", [](Image &i) { put32(i, section(".rel.text").offset + 4, 3); },
                 "has type 3 (R_MIPS_REL32); only types 2, 4, 5, 6 and 7 are applied"},
        BadImage{"RelocationSectionOfTheWrongType", [](Image &i) { put32(i, sectionHeader(section(".rel.text")) + 4, 9); },
                 "relocation section .rel.text has type 0x9 (expected 0x700000A0)"},
        BadImage{"RelocationEntrySize", [](Image &i) { put32(i, sectionHeader(section(".rel.text")) + 36, 4); },
                 "has entry size 4 (expected 8)"},
        BadImage{"RelocationUpperBits", [](Image &i) { i[section(".rel.text").offset + 5] = 1; }, "has upper bits 0x1 set"},
        BadImage{"RelocationPlaceOutsideTheSegment", [](Image &i) { put32(i, section(".rel.text").offset, 0x00FFFF00); },
                 "lies outside the segment's file part"},
        BadImage{"HighHalfWithoutItsLowHalf", [](Image &i) { i[relocationAfter(5, 6) + 4] = 2; },
                 "comes between an R_MIPS_HI16 and its R_MIPS_LO16"},
        BadImage{"TruncatedSegment", [](Image &i) { i.resize(builtImage().segment.offset + 0x100); }, "past the end of the file (truncated)"},
        BadImage{"TruncatedSectionTable", [](Image &i) { i.resize(i.size() - 20); }, "runs past the end of the file"},
        BadImage{"ShorterThanAHeader", [](Image &i) { i.resize(30); }, "shorter than an ELF header"},
        BadImage{"NotElf", [](Image &i) { i[1] = 'X'; }, "not an ELF file"},
        BadImage{"WrongFileType", [](Image &i) { put16(i, 16, 1); }, "ELF type 0x1 (expected 0xFFA0, a relocatable module)"},
        BadImage{"LinkedProgramInPlaceOfTheImage", [](Image &i) { put16(i, 16, 2); },
                 "ELF type 0x2 (expected 0xFFA0, a relocatable module): a linked program, which the image builder makes"},
        BadImage{"WrongMachine", [](Image &i) { put16(i, 18, 3); }, "ELF machine 3 (expected 8, MIPS)"},
        BadImage{"WrongFlags", [](Image &i) { put32(i, 36, 0x1000); }, "ELF flags 0x00001000"},
        BadImage{"TwoProgramHeaders", [](Image &i) { put16(i, 44, 2); }, "2 program headers (expected exactly one)"},
        BadImage{"ModuleInfoOffsetWrong", [](Image &i) { put32(i, sim::readLe32(i, 28) + 12, kInfo() + 16); },
                 "does not point at .rodata.sceModuleInfo"},
        BadImage{"ModuleNameUnterminated", [](Image &i) { std::fill_n(i.begin() + kInfo() + 4, 28, 'A'); },
                 "module name is not NUL-terminated"},
        BadImage{"ImportTableOutOfRange", [](Image &i) { put32(i, kInfo() + 48, 0x00FFFFF0); }, "import table"},
        BadImage{"UnknownNid", [](Image &i) { put32(i, fileOffset(section(".rodata.sceNid").address), 0x12345678); },
                 "unknown NID 0x12345678"},
        BadImage{"StubSlotAlreadyBound", [](Image &i) { put32(i, fileOffset(section(".sceStub.text").address), 0x0000000C); },
                 "does not hold 'jr ra; nop'"},
        BadImage{"StubSlotClaimedTwice",
                 [](Image &i) {
                     // The second import entry's stubs start where the first one's do.
                     const std::uint32_t entries = fileOffset(builtImage().info.importsStart);
                     // Import entries are 20 bytes long with the stub address at offset 16, so
                     // this copies the first entry's address over the second's.
                     put32(i, entries + 20 + 16, sim::readLe32(i, entries + 16));
                 },
                 "is claimed by two imports"},
        BadImage{"LibraryAttributeWrong",
                 [](Image &i) {
                     // SysMemUserForUser is the ninth import entry.
                     put16(i, fileOffset(builtImage().info.importsStart) + 8 * 20 + 6, 0x4001);
                 },
                 "import entry for SysMemUserForUser has attribute 0x4001 (expected 0x4000)"},
        BadImage{"ReservedBytesSet", [](Image &i) { i[kInfo() + 60] = 1; }, "reserved bytes"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BadImages, BuiltImageAndFixtureAreAccepted) {
    // Shows that the refusals above come from the damage, not from the image the copies start
    // with.
    EXPECT_NO_THROW(sim::readModuleImage(builtImage().file));
    EXPECT_NO_THROW(sim::readModuleImage(faultImage().file));
    // Read in place, an image is the same and holds its own copy of the bytes.
    for (const sim::ModuleImage *original : {&builtImage(), &faultImage()}) {
        const sim::ModuleImage image = sim::readModuleImage(std::span<const std::uint8_t>(original->file));
        EXPECT_EQ(image.file, original->file);
        // The contents are already known to be equal, so differing addresses show that the bytes
        // were copied.
        EXPECT_NE(image.file.data(), original->file.data());
        EXPECT_EQ(image.sections.size(), original->sections.size());
        EXPECT_EQ(image.relocationCount(), original->relocationCount());
        EXPECT_EQ(image.imports.size(), original->imports.size());
        EXPECT_EQ(image.info.name, original->info.name);
        EXPECT_EQ(image.moduleStart, original->moduleStart);
        EXPECT_EQ(image.readOnlyEnd, original->readOnlyEnd);
        // With both end iterators given, std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(image.segmentBytes().begin(), image.segmentBytes().end(), original->segmentBytes().begin(),
                               original->segmentBytes().end()));
    }
}

TEST(BadImages, MissingFileIsNamed) {
    try {
        sim::readModuleImageFile("/nonexistent/playlimit.prx");
        FAIL();
    } catch (const sim::ImageError &error) {
        EXPECT_THAT(error.what(), HasSubstr("/nonexistent/playlimit.prx: cannot open"));
    }
}

}  // namespace
}  // namespace systemtest
