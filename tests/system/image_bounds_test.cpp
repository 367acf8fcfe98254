// The image reader's bounds, each from both sides: a copy of the built image
// changed to the last value a check lets through, and to the first it
// refuses. Where the last value cannot make a whole valid image (a file of
// exactly an ELF header's length), that side shows that this check passes
// and a later one refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "byte_order.h"
#include "simulation.h"

namespace systemtest {
namespace {

using Image = std::vector<std::uint8_t>;

// An expected refusal names the check it must come from, because a changed image may well break a
// later rule too. PassesThisCheck still demands a refusal: an image that is read without error
// fails such a case.
enum class Outcome {
    Accepted,          // the whole image is read
    Refused,           // refused with `reason`
    PassesThisCheck,   // refused, but not with `reason`
};

// The change is applied to a fresh copy of the built image. The reason is matched as a substring
// of the error text, so it has to follow the reader's wording; accepted cases leave it empty.
struct BoundCase {
    const char *name;
    std::function<void(Image &)> change;
    Outcome outcome;
    const char *reason;  // the check's words, also where the case passes it
};

// GoogleTest picks this up by argument-dependent lookup and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const BoundCase &c, std::ostream *out) { *out << c.name; }

// The unchanged image is the source of the offsets and sizes used below. Helpers built on it keep
// giving the original places, even after a case has moved a table in its copy.
const sim::ModuleImage &image() { return builtImage(); }

// Throwing on a missing section makes the case fail with the section's name, where a null pointer
// would be dereferenced.
const sim::ImageSection &section(const char *name) {
    const sim::ImageSection *found = image().findSection(name);
    if (!found) throw std::runtime_error(std::string("the built image has no section ") + name);
    return *found;
}

// File offsets of the headers' fields.
std::uint32_t programHeader() { return sim::readLe32(image().file, 28); }
std::uint32_t sectionHeader(const char *name) {
    // The word at 32 of the ELF header is the offset of the section header table, whose entries
    // take 40 bytes: section 3 has its header 120 bytes into the table.
    return sim::readLe32(image().file, 32) + static_cast<std::uint32_t>(section(name).index) * 40;
}
// Byte offsets within a 40-byte ELF32 section header, to be added to sectionHeader().
constexpr std::uint32_t kShName = 0, kShOffset = 16, kShSize = 20, kShInfo = 28;
// Byte offsets within the 32-byte ELF32 program header, to be added to programHeader().
constexpr std::uint32_t kPhPaddr = 12, kPhFilesz = 16, kPhMemsz = 20, kPhFlags = 24, kPhAlign = 28;
// Holds only for addresses in the part of the segment stored in the file. With the segment at file
// offset 0x60, address 0x10 lies at 0x70; .bss has no bytes to find this way.
std::uint32_t fileOffset(std::uint32_t segmentAddress) { return image().segment.offset + segmentAddress; }
// The fields used below are the name at 4 to 31, the global pointer at 32, the end of the export
// table at 40, the end of the import table at 48 and the last reserved byte at 63.
std::uint32_t infoField(std::uint32_t field) { return fileOffset(image().info.segmentOffset) + field; }

void put32(Image &i, std::uint32_t offset, std::uint32_t value) { sim::writeLe32(i, offset, value); }
// Stores the low 16 bits, low byte first, and drops the rest. The case with one section too many
// relies on this: get32 at 48 reads the section count with the name table index above it, and only
// the count, 27 + 1 = 28, is written back.
void put16(Image &i, std::uint32_t offset, std::uint32_t value) {
    i[offset] = static_cast<std::uint8_t>(value);
    i[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
std::uint32_t get32(const Image &i, std::uint32_t offset) { return sim::readLe32(i, offset); }

// Appends `bytes` of the table at `from` to the file and points `field` at
// the copy: a header table moved to the very end of the file.
void moveToEnd(Image &i, std::uint32_t field, std::uint32_t from, std::uint32_t bytes) {
    // Taken before the file grows, so it is the offset at which the copy will begin.
    const auto at = static_cast<std::uint32_t>(i.size());
    i.insert(i.end(), i.begin() + from, i.begin() + from + bytes);
    put32(i, field, at);
}

// .rel.text ends in an R_MIPS_HI16 and its R_MIPS_LO16: the file offsets of
// the last entry (the LO16, whose place may move within .text) and of the one
// before it (the HI16, which may become any type not between a pair).
std::uint32_t lastRelocation() {
    const auto &rel = section(".rel.text");
    // A relocation entry takes 8 bytes: the place in the first word, the type in the low byte of
    // the second. So last + 4 holds the type of the last entry, and last - 4 that of the entry
    // before it.
    const std::uint32_t last = rel.offset + rel.size - 8;
    // The relocation cases edit these two entries blindly. If a new build ends in another pair,
    // this stops them with a clear message before they change the wrong kind of entry.
    if ((get32(image().file, last + 4) & 0xFF) != sim::kRelocLow16 ||
        (get32(image().file, last - 4) & 0xFF) != sim::kRelocHigh16)
        throw std::runtime_error(".rel.text does not end in an R_MIPS_HI16 and its R_MIPS_LO16");
    return last;
}
std::uint32_t lastHighHalf() { return lastRelocation() - 8; }

// The last import entry's fields: its stubs end .sceStub.text.
std::uint32_t lastImport() { return fileOffset(image().imports.back().address); }

// One test body serves all the suites below; each suite only supplies cases for one part of the
// image.
class ImageBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ImageBound, HoldsOnBothSides) {
    const BoundCase &c = GetParam();
    Image changed = image().file;
    // The change runs outside the try block, so an exception from a helper, such as a section not
    // found, fails the test and cannot pass for a refusal by the reader.
    c.change(changed);
    try {
        sim::readModuleImage(changed);
        // Reached only when the reader threw nothing, so this fails for both of the other
        // outcomes.
        EXPECT_EQ(c.outcome, Outcome::Accepted) << "accepted";
    } catch (const sim::ImageError &error) {
        if (c.outcome == Outcome::Refused) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.reason));
        } else if (c.outcome == Outcome::PassesThisCheck) {
            // The error must come from another check. Finding these words would mean that the
            // bound refuses a value it should let through.
            EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr(c.reason)));
        } else {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
}


// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Headers, ImageBound,
    ::testing::Values(
        BoundCase{"FileOfAHeader", [](Image &i) { i.resize(52); }, Outcome::PassesThisCheck, "shorter than an ELF header"},
        BoundCase{"FileOneByteShorter", [](Image &i) { i.resize(51); }, Outcome::Refused, "shorter than an ELF header"},
        BoundCase{"HeaderSize51", [](Image &i) { put16(i, 40, 51); }, Outcome::Refused, "ELF header size 51"},
        BoundCase{"HeaderSize53", [](Image &i) { put16(i, 40, 53); }, Outcome::Refused, "ELF header size 53"},
        BoundCase{"NoProgramHeader", [](Image &i) { put16(i, 44, 0); }, Outcome::Refused, "0 program headers"},
        BoundCase{"ProgramHeaderSize33", [](Image &i) { put16(i, 42, 33); }, Outcome::Refused, "program header size 33"},
        BoundCase{"ProgramHeaderEndingTheFile",
                  [](Image &i) { moveToEnd(i, 28, programHeader(), 32); }, Outcome::Accepted, ""},
        BoundCase{"ProgramHeaderOneBytePastTheEnd",
                  [](Image &i) { moveToEnd(i, 28, programHeader(), 32); i.pop_back(); }, Outcome::Refused,
                  "program header at"},
        BoundCase{"SectionHeaderSize41", [](Image &i) { put16(i, 46, 41); }, Outcome::Refused, "section header size 41"},
        BoundCase{"SectionTableEndingTheFile",
                  [](Image &i) { moveToEnd(i, 32, get32(i, 32), 27 * 40); }, Outcome::Accepted, ""},
        BoundCase{"SectionTableOneBytePastTheEnd", [](Image &i) { i.pop_back(); }, Outcome::Refused,
                  "section header table at"},
        BoundCase{"OneSectionMoreThanTheTableHolds", [](Image &i) { put16(i, 48, get32(i, 48) + 1); }, Outcome::Refused,
                  "section header table at"},
        BoundCase{"NameTableTheLastSection", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"NameTableOnePastTheLast", [](Image &i) { put16(i, 50, 27); }, Outcome::Refused,
                  "section name table index 27 is out of range"}),
    [](const auto &info) { return std::string(info.param.name); });

// The physical address field holds the file offset of the module's 64-byte record. For a file size
// of 0x1000 the last place that fits is 0x60 + 0x1000 - 64 = 0x1020, ending at 0x1060 with the
// segment; one byte more runs past it. Such a place passes the range check but is not where the
// record lies, so a later check refuses the image. The memory limit is 24 << 20, which is
// 25,165,824 bytes, and that value itself is accepted.
INSTANTIATE_TEST_SUITE_P(
    ProgramHeader, ImageBound,
    ::testing::Values(
        BoundCase{"SegmentEndingTheFile",
                  [](Image &i) {
                      // The segment starts at 0x60 in the file, so this size makes it end exactly
                      // with the file's last byte.
                      put32(i, programHeader() + kPhFilesz, static_cast<std::uint32_t>(i.size()) - 0x60);
                      // The memory size is raised as well, since one below the new file size would
                      // be refused by a different check.
                      put32(i, programHeader() + kPhMemsz, 0x8000);
                  },
                  Outcome::Accepted, ""},
        BoundCase{"SegmentOneBytePastTheFile",
                  [](Image &i) {
                      put32(i, programHeader() + kPhFilesz, static_cast<std::uint32_t>(i.size()) - 0x60 + 1);
                      // Raised here too, so that the end of the file is the only bound crossed.
                      put32(i, programHeader() + kPhMemsz, 0x8000);
                  },
                  Outcome::Refused, "runs past the end of the file (truncated"},
        BoundCase{"MemoryOfTheFileSize",
                  [](Image &i) { put32(i, programHeader() + kPhMemsz, get32(i, programHeader() + kPhFilesz)); },
                  Outcome::PassesThisCheck, "is below its file size"},
        BoundCase{"MemoryOneByteBelowTheFileSize",
                  [](Image &i) { put32(i, programHeader() + kPhMemsz, get32(i, programHeader() + kPhFilesz) - 1); },
                  Outcome::Refused, "is below its file size"},
        BoundCase{"MemoryOfAllUserMemory", [](Image &i) { put32(i, programHeader() + kPhMemsz, 24u << 20); },
                  Outcome::Accepted, ""},
        BoundCase{"MemoryOneByteMore", [](Image &i) { put32(i, programHeader() + kPhMemsz, (24u << 20) + 1); },
                  Outcome::Refused, "exceeds user memory"},
        BoundCase{"RecordEndingTheSegment",
                  [](Image &i) { put32(i, programHeader() + kPhPaddr, 0x60 + get32(i, programHeader() + kPhFilesz) - 64); },
                  Outcome::PassesThisCheck, "does not leave a 64-byte record"},
        BoundCase{"RecordOneBytePastTheSegment",
                  [](Image &i) { put32(i, programHeader() + kPhPaddr, 0x60 + get32(i, programHeader() + kPhFilesz) - 63); },
                  Outcome::Refused, "does not leave a 64-byte record"},
        BoundCase{"RecordAtTheSegmentsStart", [](Image &i) { put32(i, programHeader() + kPhPaddr, 0x60); },
                  Outcome::PassesThisCheck, "does not leave a 64-byte record"},
        BoundCase{"RecordOneByteBeforeIt", [](Image &i) { put32(i, programHeader() + kPhPaddr, 0x5F); },
                  Outcome::Refused, "does not leave a 64-byte record"},
        BoundCase{"Alignment8", [](Image &i) { put32(i, programHeader() + kPhAlign, 8); }, Outcome::Refused,
                  "segment alignment 8"},
        BoundCase{"Alignment32", [](Image &i) { put32(i, programHeader() + kPhAlign, 32); }, Outcome::Refused,
                  "segment alignment 32"},
        BoundCase{"Writable", [](Image &i) { put32(i, programHeader() + kPhFlags, 7); }, Outcome::Refused,
                  "segment flags 0x7"}),
    [](const auto &info) { return std::string(info.param.name); });

// Where a case changes nothing, the built image already sits on the bound, and its partner goes
// one step over: .bss ends the segment, so one more byte leaves it. The name table is the
// exception and is stretched, its size set to the file's length less its offset. Moving .text by a
// byte alters only its file offset, not its address, so the two no longer agree. Lengthening
// .lib.ent by a word makes it overlap its neighbour, and the error names that neighbour,
// .lib.ent.btm.
INSTANTIATE_TEST_SUITE_P(
    Sections, ImageBound,
    ::testing::Values(
        BoundCase{"NameTableReachingTheFilesEnd",
                  [](Image &i) { put32(i, sectionHeader(".shstrtab") + kShSize, static_cast<std::uint32_t>(i.size()) - section(".shstrtab").offset); },
                  Outcome::Accepted, ""},
        BoundCase{"NameTableOneBytePast",
                  [](Image &i) { put32(i, sectionHeader(".shstrtab") + kShSize, static_cast<std::uint32_t>(i.size()) - section(".shstrtab").offset + 1); },
                  Outcome::Refused, "runs past the end of the file (truncated)"},
        BoundCase{"BssEndingTheSegment", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"BssOneBytePast", [](Image &i) { put32(i, sectionHeader(".bss") + kShSize, section(".bss").size + 1); },
                  Outcome::Refused, "loaded section .bss at"},
        BoundCase{"SmallDataEndingTheFilePart", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"SmallDataOneBytePast",
                  [](Image &i) { put32(i, sectionHeader(".sdata") + kShSize, section(".sdata").size + 1); },
                  Outcome::Refused, "loaded section .sdata is not where the segment places it"},
        BoundCase{"TextOneByteLaterInTheFile",
                  [](Image &i) { put32(i, sectionHeader(".text") + kShOffset, section(".text").offset + 1); },
                  Outcome::Refused, "loaded section .text is not where the segment places it"},
        BoundCase{"NeighboursTouching", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"NeighboursOverlappingByAWord",
                  [](Image &i) { put32(i, sectionHeader(".lib.ent") + kShSize, section(".lib.ent").size + 4); },
                  Outcome::Refused, "section .lib.ent.btm at"},
        BoundCase{"ModuleInfoOfOneByteLess",
                  [](Image &i) { put32(i, sectionHeader(".rodata.sceModuleInfo") + kShSize, 63); },
                  Outcome::Refused, "does not point at .rodata.sceModuleInfo"}),
    [](const auto &info) { return std::string(info.param.name); });

// The image has 27 sections, numbered 0 to 26. Number 26, the name table, exists but is not
// loaded, and 27 does not exist; both are refused in the same words. For the place, end - 4 is the
// last whole word of .text, end is outside, and end - 3 is inside but off a word. The type cases
// overwrite one byte, leaving the symbol in the upper bytes alone. They change the HI16 and not
// the LO16, since a changed LO16 would leave the HI16 without its partner.
INSTANTIATE_TEST_SUITE_P(
    Relocations, ImageBound,
    ::testing::Values(
        BoundCase{"SectionOfOneByteMore",
                  [](Image &i) { put32(i, sectionHeader(".rel.text") + kShSize, section(".rel.text").size + 1); },
                  Outcome::Refused, "is not a whole number of entries"},
        BoundCase{"SectionOfOneByteLess",
                  [](Image &i) { put32(i, sectionHeader(".rel.text") + kShSize, section(".rel.text").size - 1); },
                  Outcome::Refused, "is not a whole number of entries"},
        BoundCase{"AppliedToSectionZero", [](Image &i) { put32(i, sectionHeader(".rel.text") + kShInfo, 0); },
                  Outcome::Refused, "names section 0, which is not a loaded section"},
        BoundCase{"AppliedToTheLastSection", [](Image &i) { put32(i, sectionHeader(".rel.text") + kShInfo, 26); },
                  Outcome::Refused, "names section 26, which is not a loaded section"},
        BoundCase{"AppliedPastTheLastSection", [](Image &i) { put32(i, sectionHeader(".rel.text") + kShInfo, 27); },
                  Outcome::Refused, "names section 27, which is not a loaded section"},
        BoundCase{"PlaceInTheLastWordOfItsSection", [](Image &i) { put32(i, lastRelocation(), section(".text").end() - 4); },
                  Outcome::Accepted, ""},
        BoundCase{"PlaceOneWordPast", [](Image &i) { put32(i, lastRelocation(), section(".text").end()); },
                  Outcome::Refused, "lies outside .text"},
        BoundCase{"PlaceOffAWord", [](Image &i) { put32(i, lastRelocation(), section(".text").end() - 3); },
                  Outcome::Refused, "is not word-aligned"},
        BoundCase{"PlaceAtTheSegmentsStart", [](Image &i) { put32(i, lastRelocation(), 0); }, Outcome::Accepted, ""},
        BoundCase{"TypeGpRelative", [](Image &i) { i[lastHighHalf() + 4] = sim::kRelocGpRelative16; },
                  Outcome::Accepted, ""},
        BoundCase{"TypeLiteral", [](Image &i) { i[lastHighHalf() + 4] = 8; }, Outcome::Refused,
                  "has type 8 (R_MIPS_LITERAL)"},
        BoundCase{"TypeWord32", [](Image &i) { i[lastHighHalf() + 4] = sim::kRelocWord32; }, Outcome::Accepted, ""},
        BoundCase{"Type16", [](Image &i) { i[lastHighHalf() + 4] = 1; }, Outcome::Refused, "has type 1 (R_MIPS_16)"},
        BoundCase{"TypeNone", [](Image &i) { i[lastHighHalf() + 4] = 0; }, Outcome::Refused, "has type 0 (R_MIPS_NONE)"}),
    [](const auto &info) { return std::string(info.param.name); });

// The name has 28 bytes, so 27 letters leave room for the NUL and 28 do not. The global pointer
// reaches from 0x8000 below itself to 0x7FFF above: at memory size + 0x7FFF its lowest address is
// the segment's last byte, at + 0x8000 it is just past the end. An import entry takes 20 bytes, so
// an end 20 lower drops one entry cleanly, while 19 lower leaves a single byte of it. The import
// table must also end within the file part, although the segment's memory goes on.
INSTANTIATE_TEST_SUITE_P(
    ModuleInformation, ImageBound,
    ::testing::Values(
        BoundCase{"NameOf27Bytes",
                  [](Image &i) { std::fill_n(i.begin() + infoField(4), 27, 'N'); i[infoField(4) + 27] = 0; }, Outcome::Accepted, ""},
        BoundCase{"NameOf28Bytes", [](Image &i) { std::fill_n(i.begin() + infoField(4), 28, 'N'); }, Outcome::Refused,
                  "module name is not NUL-terminated within its 28 bytes"},
        BoundCase{"NameOfOneByte", [](Image &i) { i[infoField(4)] = 'N'; i[infoField(5)] = 0; }, Outcome::Accepted, ""},
        BoundCase{"NameOfNoByte", [](Image &i) { i[infoField(4)] = 0; }, Outcome::Refused, "module name is empty"},
        BoundCase{"GlobalPointerAtTheEndOfItsReach",
                  [](Image &i) { put32(i, infoField(32), image().segment.memorySize + 0x7FFF); }, Outcome::Accepted, ""},
        BoundCase{"GlobalPointerOneBytePast",
                  [](Image &i) { put32(i, infoField(32), image().segment.memorySize + 0x8000); }, Outcome::Refused,
                  "is out of reach of the segment's small data"},
        BoundCase{"ExportTableEndingItsSection", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"ExportTableAWordPast", [](Image &i) { put32(i, infoField(40), section(".lib.ent").end() + 4); },
                  Outcome::Refused, "does not lie in .lib.ent"},
        BoundCase{"ExportTableReversed", [](Image &i) { put32(i, infoField(40), image().info.exportsStart - 4); },
                  Outcome::Refused, "lies outside the segment or is reversed"},
        BoundCase{"ImportTableWithoutItsLastEntry", [](Image &i) { put32(i, infoField(48), image().info.importsEnd - 20); },
                  Outcome::Accepted, ""},
        BoundCase{"ImportTableOneByteShortOfAnEntry",
                  [](Image &i) { put32(i, infoField(48), image().info.importsEnd - 19); }, Outcome::Refused,
                  "runs past the table's end"},
        BoundCase{"ImportTableAWordPast", [](Image &i) { put32(i, infoField(48), section(".lib.stub").end() + 4); },
                  Outcome::Refused, "does not lie in .lib.stub"},
        BoundCase{"ImportTablePastTheFilePart",
                  [](Image &i) { put32(i, infoField(48), image().segment.fileSize + 1); }, Outcome::Refused,
                  "lies outside the segment or is reversed"},
        BoundCase{"ReservedBytesZero", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"LastReservedByteSet", [](Image &i) { i[infoField(63)] = 1; }, Outcome::Refused, "reserved bytes"}),
    [](const auto &info) { return std::string(info.param.name); });

// In an entry, byte 8 is the length in words, and in an import entry byte 9 is the variable count,
// the halfword at 10 the function count, the word at 12 the NID list and the word at 16 the stubs.
// A stub takes 8 bytes and the last ones end their section, so one more function, or a start 4
// bytes later, runs over the end. The last case makes the list end one word past the file part:
// with 3 functions it starts at file size - 8 and ends at file size + 4.
INSTANTIATE_TEST_SUITE_P(
    ExportsAndImports, ImageBound,
    ::testing::Values(
        BoundCase{"ExportEntryOfFourWords", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"ExportEntryOfThreeWords",
                  [](Image &i) { i[fileOffset(image().info.exportsStart) + 8] = 3; }, Outcome::Refused,
                  "has length 3 words"},
        BoundCase{"ExportEntryOfFiveWords",
                  [](Image &i) { i[fileOffset(image().info.exportsStart) + 8] = 5; }, Outcome::Refused,
                  "has length 5 words, which does not fit the table"},
        BoundCase{"ExportTableOffAWord",
                  [](Image &i) { put32(i, fileOffset(image().info.exportsStart) + 12, image().exports[0].tableAddress + 2); },
                  Outcome::Refused, "NID and value table of the export entry"},
        BoundCase{"ImportEntryOfFiveWords", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"ImportEntryOfFourWords", [](Image &i) { i[lastImport() + 8] = 4; }, Outcome::Refused,
                  "has length 4 words"},
        BoundCase{"ImportEntryOfSixWords", [](Image &i) { i[lastImport() + 8] = 6; }, Outcome::Refused,
                  "has length 6 words, which does not fit the table"},
        BoundCase{"StubsEndingTheStubSection", [](Image &) {}, Outcome::Accepted, ""},
        BoundCase{"OneFunctionMoreThanTheStubsHold",
                  [](Image &i) { put16(i, lastImport() + 10, image().imports.back().functionCount + 1); },
                  Outcome::Refused, "does not lie in .sceStub.text"},
        BoundCase{"NoFunction", [](Image &i) { put16(i, lastImport() + 10, 0); }, Outcome::Refused, "imports no function"},
        BoundCase{"OneVariable", [](Image &i) { i[lastImport() + 9] = 1; }, Outcome::Refused, "imports variables"},
        BoundCase{"StubsHalfASlotLater",
                  [](Image &i) { put32(i, lastImport() + 16, image().imports.back().stubAddress + 4); }, Outcome::Refused,
                  "does not lie in .sceStub.text"},
        BoundCase{"StubsBeforeTheStubSection",
                  [](Image &i) { put32(i, lastImport() + 16, section(".sceStub.text").address - 8); }, Outcome::Refused,
                  "does not lie in .sceStub.text"},
        BoundCase{"NidListOffAWord",
                  [](Image &i) { put32(i, lastImport() + 12, image().imports.back().nidListAddress + 2); },
                  Outcome::Refused, "NID list at"},
        BoundCase{"NidListPastTheFilePart",
                  [](Image &i) { put32(i, lastImport() + 12, image().segment.fileSize - 4 * image().imports.back().functionCount + 4); },
                  Outcome::Refused, "NID list at"}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace systemtest
