// Every bound the image builder puts on the linked ELF's headers, tested on
// both sides: the good module edited to the last value a check accepts and
// to the first one it refuses. An accepted value builds the image (or, where
// no good module can have it, is refused by the next check instead).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tool_runner.h"

namespace imagebuildertest {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using testsupport::ScratchDirectory;

// good.elf's bytes, with the header fields named.
struct Elf {
    // The whole file; every offset taken or returned below counts from its first byte.
    std::vector<char> bytes;

    // at() checks the last byte of the word and the pointer then steps back to the first, so a
    // word that runs past the end throws: reading at 32 checks byte 35. memcpy is used because the
    // field need not be aligned in memory.
    std::uint32_t word(std::size_t at) const {
        std::uint32_t value = 0;
        std::memcpy(&value, &bytes.at(at + 3) - 3, 4);
        return value;
    }
    // Bounds are checked as in word(), so a write never grows the file; copy() and resize do that.
    void setWord(std::size_t at, std::uint32_t value) { std::memcpy(&bytes.at(at + 3) - 3, &value, 4); }
    void setHalf(std::size_t at, std::uint16_t value) { std::memcpy(&bytes.at(at + 1) - 1, &value, 2); }
    std::uint16_t half(std::size_t at) const {
        std::uint16_t value = 0;
        std::memcpy(&value, &bytes.at(at + 1) - 1, 2);
        return value;
    }

    // ELF header fields.
    static constexpr std::size_t kPhoff = 28, kShoff = 32, kPhentsize = 42, kPhnum = 44, kShentsize = 46,
                                 kShnum = 48, kShstrndx = 50;
    // Section header fields.
    static constexpr std::size_t kLink = 24, kInfo = 28, kOffset = 16, kSize = 20, kAlign = 32, kEntsize = 36;
    // Program header fields.
    static constexpr std::size_t kFilesz = 16, kMemsz = 20;

    // Reads the table's position from the header each time, so it stays right after
    // moveSectionHeaders. For index 2 and kSize the result is the table's start + 80 + 20.
    std::size_t sectionField(std::size_t index, std::size_t field) const { return word(kShoff) + 40 * index + field; }
    // Adds no index, so it always addresses the first program header.
    std::size_t programField(std::size_t field) const { return word(kPhoff) + field; }
    std::size_t sectionCount() const { return half(kShnum); }
    // Finds a section by walking the header table and comparing each name, read up to its zero
    // byte in the table that kShstrndx selects. An edit that changes kShstrndx or a section's name
    // must therefore do its lookups first; the cases below do, since arguments are evaluated
    // before the setter runs.
    std::size_t section(const std::string &name) const {
        const std::size_t names = word(sectionField(half(kShstrndx), kOffset));
        for (std::size_t index = 0; index < sectionCount(); ++index) {
            if (name == &bytes.at(names + word(sectionField(index, 0)))) return index;
        }
        // A fixture that lacks the section stops the case instead of leaving the module unedited.
        throw std::runtime_error("no section " + name + " in good.elf");
    }
    std::uint32_t sectionWord(const std::string &name, std::size_t field) const {
        return word(sectionField(section(name), field));
    }
    void setSectionWord(const std::string &name, std::size_t field, std::uint32_t value) {
        setWord(sectionField(section(name), field), value);
    }
    // A copy of [from, from + size) placed at `to`, the file grown as needed.
    void copy(std::size_t from, std::size_t size, std::size_t to) {
        // The bytes go through a buffer of their own, because the two ranges may overlap and the
        // resize below may move the vector's storage.
        const std::vector<char> part(bytes.begin() + static_cast<long>(from),
                                     bytes.begin() + static_cast<long>(from + size));
        // Grows the file with zeros where needed but never shrinks it, so a copy to a place inside
        // the file keeps the length.
        if (bytes.size() < to + size) bytes.resize(to + size);
        std::copy(part.begin(), part.end(), bytes.begin() + static_cast<long>(to));
    }
    std::size_t programHeadersSize() const { return 32u * half(kPhnum); }
    std::size_t sectionHeadersSize() const { return 40u * sectionCount(); }
    // The program headers moved to `to` (in the zero gap before the code).
    void moveProgramHeaders(std::size_t to) {
        // The copy comes first, since it still needs the old position from the header. The old
        // headers stay behind as bytes that nothing points to.
        copy(word(kPhoff), programHeadersSize(), to);
        setWord(kPhoff, static_cast<std::uint32_t>(to));
    }
    void moveSectionHeaders(std::size_t to) {
        // As with the program headers, the copy must precede the change of position. Whatever lay
        // at `to` is overwritten, so program headers in the way have to be moved first.
        copy(word(kShoff), sectionHeadersSize(), to);
        setWord(kShoff, static_cast<std::uint32_t>(to));
    }
};

// The outer braces build the struct and the inner ones its vector. If the file cannot be opened
// the vector is empty, and the first checked access throws.
Elf goodModule() {
    std::ifstream in(fs::path(FIXTURE_DIR) / "good.elf", std::ios::binary);
    return {{std::istreambuf_iterator<char>(in), {}}};
}

// Offsets in good.elf's gap of zeros between the headers and the code.
constexpr std::size_t kElfHeaderEnd = 52;
// Where the program headers go when the place just after the ELF header is wanted for something
// else. From 52 to 0x800 there are 1996 bytes, room for 49 section headers of 40 bytes.
constexpr std::size_t kGap = 0x800;

// One edit of the good module and the outcome expected. The cases mostly come in pairs around a
// limit, one accepted and one refused.
struct BoundCase {
    std::string name;
    // Gets a fresh copy of the module for each case, so edits may be destructive and the order of
    // the cases does not matter.
    std::function<void(Elf &)> edit;
    std::string refusal;  // a regular expression; empty: the image is built
};

// Makes GoogleTest print the name instead of the bytes of the struct.
void PrintTo(const BoundCase &bound, std::ostream *out) { *out << bound.name; }

class HeaderBound : public ::testing::TestWithParam<BoundCase> {};

// Writes the edited module, runs the builder on it and checks one of two outcomes. The reason is
// checked as well as the status: a value just past one limit could otherwise be refused by a
// different check and the test would not notice.
TEST_P(HeaderBound, AcceptsTheLastValueAndRefusesTheFirstBeyond) {
    ScratchDirectory scratch;
    Elf elf = goodModule();
    GetParam().edit(elf);
    const fs::path input = scratch.path() / "edited.elf", image = scratch.path() / "module.prx";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // builder reads it.
    std::ofstream(input, std::ios::binary).write(elf.bytes.data(), static_cast<std::streamsize>(elf.bytes.size()));
    // Input and image share the scratch directory here, so the captured streams get a subdirectory
    // of their own.
    fs::create_directory(scratch.path() / "logs");

    const auto result =
        testsupport::runProgram(IMAGEBUILDER_PATH, {input.string(), "-o", image.string()}, scratch.path() / "logs");

    // An empty refusal selects success. It must not reach the other branch, where an empty
    // expression would match any message.
    if (GetParam().refusal.empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_TRUE(fs::exists(image));
    } else {
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.standardError, ContainsRegex(GetParam().refusal));
        // A refusal is a single line, so one fault must not set off a second report.
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1);
        EXPECT_FALSE(fs::exists(image));
    }
}

// Sets a section header field of the named section.
std::function<void(Elf &)> sectionWord(const std::string &section, std::size_t field, std::uint32_t value) {
    // Captures copies, because the function runs long after the arguments are gone. With alignment
    // 32 the section at 0xa0 passes, as 160 is 5 * 32; with 64 it fails, as 160 is not a multiple
    // of 64.
    return [=](Elf &elf) { elf.setSectionWord(section, field, value); };
}
// Moves .debug_line, whose bytes the builder never reads, to `offset(elf)`.
std::function<void(Elf &)> debugLineAt(std::function<std::size_t(const Elf &)> offset, bool programHeadersAway = false) {
    return [=](Elf &elf) {
        // The program headers start at 52, so a section put there would be refused for overlapping
        // them. Moving them away first leaves the ELF header as the one thing it can touch.
        if (programHeadersAway) elf.moveProgramHeaders(kGap);
        // Only the recorded offset changes; no bytes are moved. The offset is computed after the
        // move above, so it sees the edited headers.
        elf.setSectionWord(".debug_line", Elf::kOffset, static_cast<std::uint32_t>(offset(elf)));
    };
}
std::size_t debugLineSize(const Elf &elf) { return elf.sectionWord(".debug_line", Elf::kSize); }
// The first entry of .rel.data, R_MIPS_32 at 0x120 at the start of .data (0x120 to 0x130).
std::function<void(Elf &)> dataRelocationAt(std::uint32_t place) {
    // The place is the first word of the entry, and the type and symbol after it are kept. A word
    // at 0x12c ends at 0x130, the section's end, and is accepted; one at 0x12d ends at 0x131. That
    // place is also unaligned, yet the message expected is the one about bounds, so the range has
    // to be checked before the alignment.
    return [=](Elf &elf) { elf.setWord(elf.sectionWord(".rel.data", Elf::kOffset), place); };
}
// The one entry of .rel.debug_info naming symbol `symbol(elf)`.
std::function<void(Elf &)> debugRelocationSymbol(int fromLast) {
    return [=](Elf &elf) {
        // Skips the entry's first word, the place, to reach the word that holds symbol and type.
        const std::size_t at = elf.sectionWord(".rel.debug_info", Elf::kOffset) + 4;
        // A symbol entry takes 16 bytes, so a table of 0x2a0 bytes holds 42 symbols.
        const std::uint32_t symbols = elf.sectionWord(".symtab", Elf::kSize) / 16;
        // The symbol index sits above the low 8 bits, which keep the relocation type. With 42
        // symbols, 0 names index 41, the last, and 1 names index 42, the first invalid one.
        elf.setWord(at, (symbols - 1 + fromLast) << 8 | (elf.word(at) & 0xFF));
    };
}
// The segment's sizes in the file and in memory.
std::function<void(Elf &)> segmentSizes(std::function<std::uint32_t(const Elf &)> fileSize,
                                        std::function<std::uint32_t(const Elf &)> memorySize) {
    return [=](Elf &elf) {
        // Both sizes are worked out before either is written, so each function sees the module as
        // it was. In the cases below 0x134 is where .sdata ends in the file and 0x160 where .bss
        // ends in memory, which is why one less of either pushes out a section.
        const std::uint32_t file = fileSize(elf), memory = memorySize(elf);
        elf.setWord(elf.programField(Elf::kFilesz), file);
        elf.setWord(elf.programField(Elf::kMemsz), memory);
    };
}
// Wraps a constant so that it can stand beside toFileEnd as an argument of segmentSizes.
std::function<std::uint32_t(const Elf &)> fixed(std::uint32_t value) {
    return [=](const Elf &) { return value; };
}
// From the segment's start (0x10000 in the file) to the end of the file, plus `more`.
std::function<std::uint32_t(const Elf &)> toFileEnd(int more) {
    // For a file of 0x10800 bytes, 0 gives 0x800, which reaches exactly to the end, and 1 gives
    // 0x801. The file's length is read when the case runs.
    return [=](const Elf &elf) { return static_cast<std::uint32_t>(elf.bytes.size() - 0x10000 + more); };
}

// Sets one byte of the ELF header's identification.
std::function<void(Elf &)> identByte(std::size_t at, char value) {
    // Byte 4 is the class, 1 for 32-bit and 2 for 64-bit; byte 5 is the byte order, 1 for
    // little-endian and 2 for big-endian. The cases try the values around the accepted 1 and one
    // past the known range.
    return [=](Elf &elf) { elf.bytes.at(at) = value; };
}
// Sets the ELF header's half-word at `at`.
std::function<void(Elf &)> headerHalf(std::size_t at, std::uint16_t value) {
    // Used with 16, the file type, and 18, the machine.
    return [=](Elf &elf) { elf.setHalf(at, value); };
}
// Names .debug_line, which nothing looks up, at `fromEnd` from the end of the section names.
std::function<void(Elf &)> debugLineNamedAt(int fromEnd) {
    // -1 points at the last byte of the names, the closing zero, so the section gets an empty
    // name, which is accepted; 0 points one past it and is refused.
    return [=](Elf &elf) {
        const std::uint32_t names = elf.sectionWord(".shstrtab", Elf::kSize);
        // The section is looked up by its old name before the new one is written; afterwards it
        // can no longer be found as .debug_line.
        elf.setSectionWord(".debug_line", 0 /* sh_name */, static_cast<std::uint32_t>(names + fromEnd));
    };
}
// Names symbol 1 at `fromEnd` from the end of the symbol names.
std::function<void(Elf &)> symbolNamedAt(int fromEnd) {
    // Symbol 0 is the reserved null entry, so symbol 1, one 16-byte entry further on, is the first
    // that can be renamed. As with section names, -1 gives an empty name and 0 is the first offset
    // outside.
    return [=](Elf &elf) {
        const std::uint32_t names = elf.sectionWord(".strtab", Elf::kSize);
        elf.setWord(elf.sectionWord(".symtab", Elf::kOffset) + 16 /* st_name of symbol 1 */,
                    static_cast<std::uint32_t>(names + fromEnd));
    };
}

// Messages give most numbers in decimal while the edits use hexadecimal: 0xFF9F is 65439, 0x51 is
// 81, 0x2a1 is 673, and 0x161 and 0x160 are 353 and 352. Cases with an empty edit stand for limits
// the good module already sits on, such as section headers that end the file. Sections are named
// in the edits rather than numbered, so most rows survive a change in their order.
const BoundCase kBounds[] = {
    // The identification: magic, class, byte order, then the whole header.
    {"FileOfTheMagicOnly", [](Elf &elf) { elf.bytes.resize(4); }, "the ELF header is cut short"},
    {"FileOneByteShortOfTheMagic", [](Elf &elf) { elf.bytes.resize(3); }, "it is not an ELF file"},
    {"FileOfTheIdentificationOnly", [](Elf &elf) { elf.bytes.resize(16); }, "the ELF header is cut short"},
    {"FileOneByteShortOfTheIdentification", [](Elf &elf) { elf.bytes.resize(15); }, "the ELF header is cut short"},
    {"ClassNone", identByte(4, 0), "it has an unknown ELF class"},
    {"Class64", identByte(4, 2), "it is a 64-bit ELF file; a 32-bit one is needed"},
    {"ClassPast64", identByte(4, 3), "it has an unknown ELF class"},
    {"ByteOrderNone", identByte(5, 0), "it has an unknown byte order"},
    {"ByteOrderBig", identByte(5, 2), "it is big-endian; a little-endian one is needed"},
    {"ByteOrderPastBig", identByte(5, 3), "it has an unknown byte order"},
    // The ELF header.
    {"MachineBeforeMips", headerHalf(18, 7), "it is for machine 7, not MIPS \\(8\\)"},
    {"MachineAfterMips", headerHalf(18, 9), "it is for machine 9, not MIPS \\(8\\)"},
    {"TypeObjectFile", headerHalf(16, 1), "it is an object file, not a linked module"},
    {"TypeShared", headerHalf(16, 3), "it has ELF type 3, not a linked executable"},
    {"TypeBeforeModuleImage", headerHalf(16, 0xFF9F), "it has ELF type 65439, not a linked executable"},
    {"TypeModuleImage", headerHalf(16, 0xFFA0), "it is already a module image, not a linked module"},
    {"NoSectionHeaders", [](Elf &elf) { elf.setWord(Elf::kShoff, 0); }, "it has no section headers"},
    {"FileOfTheElfHeaderOnly", [](Elf &elf) { elf.bytes.resize(52); }, "the program headers extend past the end"},
    {"FileOneByteShortOfTheElfHeader", [](Elf &elf) { elf.bytes.resize(51); }, "the ELF header is cut short"},
    // The program headers.
    {"ProgramHeaderSize32", [](Elf &) {}, ""},
    {"ProgramHeaderSize31", [](Elf &elf) { elf.setHalf(Elf::kPhentsize, 31); }, "program header size is 31, not 32"},
    {"ProgramHeaderSize33", [](Elf &elf) { elf.setHalf(Elf::kPhentsize, 33); }, "program header size is 33, not 32"},
    {"ProgramHeadersEndingTheFile", [](Elf &elf) { elf.moveProgramHeaders(elf.bytes.size()); }, ""},
    {"ProgramHeadersOneBytePastTheEnd",
     [](Elf &elf) {
         elf.moveProgramHeaders(elf.bytes.size());
         // The program headers now end the file, after the section headers, so the lost byte is
         // theirs and the section headers stay whole.
         elf.bytes.pop_back();
     },
     "the program headers extend past the end of the file"},
    {"ProgramHeadersJustAfterTheElfHeader", [](Elf &elf) { elf.moveProgramHeaders(kElfHeaderEnd); }, ""},
    {"ProgramHeadersOverTheElfHeaderByOne", [](Elf &elf) { elf.setWord(Elf::kPhoff, kElfHeaderEnd - 1); },
     "program headers overlap the ELF header"},
    // The section headers.
    {"SectionHeaderSize39", [](Elf &elf) { elf.setHalf(Elf::kShentsize, 39); }, "section header size is 39, not 40"},
    {"SectionHeaderSize41", [](Elf &elf) { elf.setHalf(Elf::kShentsize, 41); }, "section header size is 41, not 40"},
    {"SectionHeadersEndingTheFile", [](Elf &) {}, ""},
    {"SectionHeadersOneBytePastTheEnd", [](Elf &elf) { elf.bytes.pop_back(); },
     "the section headers extend past the end of the file"},
    {"SectionHeadersJustAfterTheElfHeader",
     [](Elf &elf) {
         // This has to come first: the section headers are about to be written over the place
         // where the program headers lie.
         elf.moveProgramHeaders(kGap);
         elf.moveSectionHeaders(kElfHeaderEnd);
     },
     ""},
    {"SectionHeadersOverTheElfHeaderByOne",
     [](Elf &elf) {
         elf.moveProgramHeaders(kGap);
         // The table's first byte lands on byte 51, the high byte of the section name index. The
         // null header begins with 0, so that index stays small and the overlap is what gets
         // refused.
         elf.moveSectionHeaders(kElfHeaderEnd - 1);
     },
     "section headers overlap the ELF header"},
    {"SectionHeadersJustAfterTheProgramHeaders",
     [](Elf &elf) { elf.moveSectionHeaders(kElfHeaderEnd + elf.programHeadersSize()); }, ""},
    {"SectionHeadersOverTheProgramHeadersByOne",
     [](Elf &elf) { elf.moveSectionHeaders(kElfHeaderEnd + elf.programHeadersSize() - 1); },
     "section headers overlap its program headers"},
    {"SectionNamesInTheLastSection", [](Elf &) {}, ""},
    {"SectionNamesPastTheLastSection",
     [](Elf &elf) { elf.setHalf(Elf::kShstrndx, static_cast<std::uint16_t>(elf.sectionCount())); },
     "no valid section name table"},
    {"SectionNamedAtTheLastNameByte", debugLineNamedAt(-1), ""},
    {"SectionNamedPastTheNames", debugLineNamedAt(0), "section \\[[0-9]+\\] has no valid name"},
    {"SectionNamesInTheSymbolTable",
     [](Elf &elf) { elf.setHalf(Elf::kShstrndx, static_cast<std::uint16_t>(elf.section(".symtab"))); },
     "section name table is not a string table"},
    // Where a section's bytes lie.
    {"SectionJustAfterTheElfHeader", debugLineAt([](const Elf &) { return kElfHeaderEnd; }, true), ""},
    {"SectionOverTheElfHeaderByOne", debugLineAt([](const Elf &) { return kElfHeaderEnd - 1; }, true),
     "section \\.debug_line overlaps the ELF header"},
    {"SectionJustAfterTheProgramHeaders",
     debugLineAt([](const Elf &elf) { return kElfHeaderEnd + elf.programHeadersSize(); }), ""},
    {"SectionOverTheProgramHeadersByOne",
     debugLineAt([](const Elf &elf) { return kElfHeaderEnd + elf.programHeadersSize() - 1; }),
     "section \\.debug_line overlaps the program headers"},
    {"SectionJustBeforeTheSectionHeaders",
     debugLineAt([](const Elf &elf) { return elf.word(Elf::kShoff) - debugLineSize(elf); }), ""},
    {"SectionOverTheSectionHeadersByOne",
     debugLineAt([](const Elf &elf) { return elf.word(Elf::kShoff) - debugLineSize(elf) + 1; }),
     "section \\.debug_line overlaps the section headers"},
    {"SectionEndingTheFile",
     [](Elf &elf) {
         // The old end is noted before the file grows. The section then covers exactly the zeros
         // added, and its last byte is the last of the file.
         const std::size_t size = debugLineSize(elf), end = elf.bytes.size();
         elf.bytes.resize(end + size);
         elf.setSectionWord(".debug_line", Elf::kOffset, static_cast<std::uint32_t>(end));
     },
     ""},
    {"SectionOneBytePastTheEnd",
     [](Elf &elf) {
         const std::size_t size = debugLineSize(elf), end = elf.bytes.size();
         // One byte fewer than the section's size, so the section starts in the same place but
         // ends one byte outside.
         elf.bytes.resize(end + size - 1);
         elf.setSectionWord(".debug_line", Elf::kOffset, static_cast<std::uint32_t>(end));
     },
     "truncated: section \\.debug_line extends past the end of the file"},
    // Relocation sections: entry size, whole entries, symbol table, section relocated.
    {"RelocationEntrySize8", sectionWord(".rel.text", Elf::kEntsize, 8), ""},
    {"RelocationEntrySize0", sectionWord(".rel.text", Elf::kEntsize, 0), "\\.rel\\.text has entries of 0 bytes, not 8"},
    {"RelocationEntrySize7", sectionWord(".rel.text", Elf::kEntsize, 7), "\\.rel\\.text has entries of 7 bytes, not 8"},
    {"RelocationEntrySize9", sectionWord(".rel.text", Elf::kEntsize, 9), "\\.rel\\.text has entries of 9 bytes, not 8"},
    {"RelocationSectionOfWholeEntries", sectionWord(".rel.text", Elf::kSize, 0x50), ""},
    {"RelocationSectionOneByteOver", sectionWord(".rel.text", Elf::kSize, 0x51),
     "\\.rel\\.text is 81 bytes long, not a whole number of entries"},
    {"RelocationsLinkedToTheSymbolTable", [](Elf &elf) {
         // Writes the link a valid module has, to show that an edit of this field alone does not
         // cause a refusal.
         elf.setSectionWord(".rel.text", Elf::kLink, static_cast<std::uint32_t>(elf.section(".symtab")));
     }, ""},
    {"RelocationsLinkedBeforeTheSymbolTable", [](Elf &elf) {
         // The index is valid but belongs to the section before the symbol table, so the builder
         // has to compare it with the table's index, not just check its range.
         elf.setSectionWord(".rel.text", Elf::kLink, static_cast<std::uint32_t>(elf.section(".symtab") - 1));
     }, "\\.rel\\.text does not use the symbol table"},
    {"RelocationsLinkedAfterTheSymbolTable", [](Elf &elf) {
         elf.setSectionWord(".rel.text", Elf::kLink, static_cast<std::uint32_t>(elf.section(".symtab") + 1));
     }, "\\.rel\\.text does not use the symbol table"},
    {"RelocationsOfTheFirstSection", sectionWord(".rel.text", Elf::kInfo, 1), ""},
    {"RelocationsOfNoSection", sectionWord(".rel.text", Elf::kInfo, 0), "\\.rel\\.text relocates no valid section \\(info 0\\)"},
    {"RelocationsOfTheLastSection", [](Elf &elf) {
         // The highest valid index passes the range check and is refused by the next one, because
         // .shstrtab is not loaded code or data.
         elf.setSectionWord(".rel.text", Elf::kInfo, static_cast<std::uint32_t>(elf.sectionCount() - 1));
     }, "\\.rel\\.text relocates \\.shstrtab, which holds no code or data"},
    {"RelocationsOfASectionPastTheLast", [](Elf &elf) {
         // Indexes run from 0 to the count minus 1, so the count itself is the first one out of
         // range.
         elf.setSectionWord(".rel.text", Elf::kInfo, static_cast<std::uint32_t>(elf.sectionCount()));
     }, "\\.rel\\.text relocates no valid section"},
    {"RelocationOfTheLastSymbol", debugRelocationSymbol(0), ""},
    {"RelocationOfASymbolPastTheLast", debugRelocationSymbol(1), "\\.rel\\.debug_info entry 0 names no valid symbol"},
    // The symbol table.
    {"SymbolEntrySize16", sectionWord(".symtab", Elf::kEntsize, 16), ""},
    {"SymbolEntrySize0", sectionWord(".symtab", Elf::kEntsize, 0), "symbol table \\.symtab has entries of 0 bytes, not 16"},
    {"SymbolEntrySize15", sectionWord(".symtab", Elf::kEntsize, 15), "symbol table \\.symtab has entries of 15 bytes"},
    {"SymbolEntrySize17", sectionWord(".symtab", Elf::kEntsize, 17), "symbol table \\.symtab has entries of 17 bytes"},
    {"SymbolTableOfWholeEntries", sectionWord(".symtab", Elf::kSize, 0x2a0), ""},
    {"SymbolTableOneByteOver", sectionWord(".symtab", Elf::kSize, 0x2a1), "symbol table \\.symtab is 673 bytes long"},
    {"SymbolNamesInTheStringTable", [](Elf &elf) {
         elf.setSectionWord(".symtab", Elf::kLink, static_cast<std::uint32_t>(elf.section(".strtab")));
     }, ""},
    {"SymbolNamesInTheSymbolTable", [](Elf &elf) {
         // The table linked to itself: the index is in range, so the refusal has to come from the
         // type of the section it names.
         elf.setSectionWord(".symtab", Elf::kLink, static_cast<std::uint32_t>(elf.section(".symtab")));
     }, "symbol table \\.symtab names no string table"},
    {"SymbolNamesPastTheLastSection", [](Elf &elf) {
         // The first index past the section headers; it must be caught before anything is looked
         // up with it.
         elf.setSectionWord(".symtab", Elf::kLink, static_cast<std::uint32_t>(elf.sectionCount()));
     }, "symbol table \\.symtab names no string table"},
    {"SymbolNamedAtTheLastNameByte", symbolNamedAt(-1), ""},
    {"SymbolNamedPastTheNames", symbolNamedAt(0), "symbol 1 has no valid name"},
    {"TwoSymbolTables", [](Elf &elf) { elf.setSectionWord(".debug_line", 4 /* sh_type */, 2 /* SHT_SYMTAB */); },
     "it has two symbol tables"},
    // The segment: in the file, its file part within its memory, the sections within it.
    {"SegmentEndingTheFile", segmentSizes(toFileEnd(0), toFileEnd(0)), ""},
    {"SegmentOneBytePastTheEnd", segmentSizes(toFileEnd(1), toFileEnd(1)),
     "truncated: its segment extends past the end of the file"},
    {"SegmentAsLongInTheFileAsInMemory", segmentSizes(fixed(0x160), fixed(0x160)), ""},
    {"SegmentLongerInTheFileThanInMemory", segmentSizes(fixed(0x161), fixed(0x160)),
     "its segment holds 353 bytes in the file but only 352 in memory"},
    {"SegmentFileBytesToTheLastSectionsEnd", segmentSizes(fixed(0x134), fixed(0x160)), ""},
    {"SegmentFileBytesOneShort", segmentSizes(fixed(0x133), fixed(0x160)),
     "section \\.sdata lies outside the loadable segment"},
    {"SegmentMemoryToTheLastSectionsEnd", segmentSizes(fixed(0x134), fixed(0x160)), ""},
    {"SegmentMemoryOneShort", segmentSizes(fixed(0x134), fixed(0x15f)), "section \\.bss lies outside the loadable segment"},
    // Loaded sections' headers.
    {"AlignmentAPowerOfTwo", sectionWord(".text", Elf::kAlign, 4), ""},
    {"AlignmentNotAPowerOfTwo", sectionWord(".text", Elf::kAlign, 6), "section \\.text has an invalid alignment 6"},
    {"AlignmentTheAddressKeeps", sectionWord(".rodata.sceModuleInfo", Elf::kAlign, 32), ""},  // at 0xa0
    {"AlignmentTheAddressBreaks", sectionWord(".rodata.sceModuleInfo", Elf::kAlign, 64),
     "section \\.rodata\\.sceModuleInfo has an invalid alignment 64"},
    {"EntrySizeDividingTheSize", sectionWord(".data", Elf::kEntsize, 16), ""},
    {"EntrySizeNotDividingTheSize", sectionWord(".data", Elf::kEntsize, 3),
     "section \\.data has an entry size that does not divide its size"},
    {"SectionEndingWhereTheNextStarts", sectionWord(".rodata.sceNid", Elf::kSize, 8), ""},
    {"SectionOverTheNextByOne", sectionWord(".rodata.sceNid", Elf::kSize, 9),
     "section \\.rodata overlaps \\.rodata\\.sceNid"},
    // Relocation places: a whole word inside the section relocated.
    {"PlaceAtTheSectionsStart", dataRelocationAt(0x120), ""},
    {"PlaceBeforeTheSection", dataRelocationAt(0x11c), "R_MIPS_32 at 0x0000011c in \\.data lies outside the section"},
    {"PlaceAtTheSectionsLastWord", dataRelocationAt(0x12c), ""},
    {"PlaceOneBytePastTheLastWord", dataRelocationAt(0x12d),
     "R_MIPS_32 at 0x0000012d in \\.data lies outside the section"},
    {"PlaceNotWordAligned", dataRelocationAt(0x122), "R_MIPS_32 at 0x00000122 in \\.data is not word-aligned"},
};

// The case names become the test names, so a failure tells which limit and which side of it went
// wrong.
INSTANTIATE_TEST_SUITE_P(ImageBuilder, HeaderBound, ::testing::ValuesIn(kBounds),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace imagebuildertest
