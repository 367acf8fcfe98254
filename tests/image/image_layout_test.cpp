// The built module image's container: header, the one program header, the
// sections in the loader's order and the relocation tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "built_image.h"

namespace imagetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSubsetOf;

// Compares the image's headers, loaded sections and relocation tables with fixed values and with
// each other. Everything is read through the shared BuiltImage: file() gives the parsed bytes,
// symbol() the linked addresses to hold them against. The one segment starts at address 0 and file
// offset 0x60, so a loaded section's file offset is its address plus 0x60, a relation several
// tests depend on. The first list gives the order required of loaded sections, whichever of them
// are present.
const std::vector<std::string> kLoaderOrder = {
    ".text", ".init", ".fini", ".sceStub.text", ".lib.ent.top", ".lib.ent", ".lib.ent.btm",
    ".lib.stub.top", ".lib.stub", ".lib.stub.btm", ".rodata.sceModuleInfo", ".rodata.sceResident",
    ".rodata.sceNid", ".rodata", ".ctors", ".dtors", ".data", ".sdata", ".sbss", ".bss"};

// Those the module always has; .sdata and .sbss appear only with small data.
const std::vector<std::string> kRequired = {
    ".text", ".init", ".fini", ".sceStub.text", ".lib.ent.top", ".lib.ent", ".lib.ent.btm",
    ".lib.stub.top", ".lib.stub", ".lib.stub.btm", ".rodata.sceModuleInfo", ".rodata.sceResident",
    ".rodata.sceNid", ".rodata", ".ctors", ".dtors", ".data", ".bss"};

const ImageFile &image() { return BuiltImage::get().file(); }

// Keeps the order loadedSections() gives; sorting here would make the order test blind to a
// misplaced section.
std::vector<std::string> loadedNames() {
    std::vector<std::string> names;
    for (const SectionHeader *section : BuiltImage::get().loadedSections()) names.push_back(section->name);
    return names;
}

TEST(ImageHeader, IsARelocatableModuleForMips) {
    const ImageHeader &header = image().header();
    EXPECT_THAT(std::vector<std::uint8_t>(header.ident, header.ident + 16),
                ElementsAre(0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */, 1, 0, 0, 0, 0, 0, 0, 0,
                            0, 0));
    EXPECT_EQ(header.type, 0xFFA0);
    EXPECT_EQ(header.machine, 8);
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.entry, BuiltImage::get().symbol("module_start"));
    EXPECT_EQ(header.flags, 0x10A23001u);
    EXPECT_EQ(header.headerSize, 52);
    // 0x34 is 52, so the program header follows the ELF header directly. It ends at 0x34 + 32 =
    // 0x54, and the next multiple of 16 is 0x60, where the segment begins.
    EXPECT_EQ(header.programHeaderOffset, 0x34u);
    EXPECT_EQ(header.programHeaderSize, 32);
    EXPECT_EQ(header.programHeaderCount, 1);
    EXPECT_EQ(header.sectionHeaderSize, 40);
    EXPECT_EQ(header.sectionHeaderCount, image().sections().size());
    EXPECT_GE(header.sectionHeaderOffset, 0x60u);
    EXPECT_EQ(header.sectionHeaderOffset % 4, 0u);
    EXPECT_EQ(image().sections().at(header.sectionNamesIndex).name, ".shstrtab");
}

TEST(ImageProgramHeader, LoadsTheOneSegmentFromOffset0x60) {
    ASSERT_EQ(image().programHeaders().size(), 1u);
    const ProgramHeader &segment = image().programHeaders()[0];
    const auto loaded = BuiltImage::get().loadedSections();
    // With .data at 0x1000 of size 0x20 and .bss at 0x1020 of size 0x40, bytesEnd becomes 0x1020
    // and memoryEnd 0x1060. Taking the maximum makes both independent of the order of the
    // sections.
    std::uint32_t bytesEnd = 0;
    std::uint32_t memoryEnd = 0;
    for (const SectionHeader *section : loaded) {
        if (section->type != 8 /* SHT_NOBITS */) bytesEnd = std::max(bytesEnd, section->address + section->size);
        memoryEnd = std::max(memoryEnd, section->address + section->size);
    }
    EXPECT_EQ(segment.type, 1u /* PT_LOAD */);
    EXPECT_EQ(segment.offset, 0x60u);
    EXPECT_EQ(segment.virtualAddress, 0u);
    // This field carries the file offset of the module information, not a memory address:
    // module_info at 0x200 must give 0x260.
    EXPECT_EQ(segment.physicalAddress, 0x60 + BuiltImage::get().symbol("module_info"));
    EXPECT_EQ(segment.fileSize, bytesEnd);
    EXPECT_EQ(segment.memorySize, memoryEnd);
    EXPECT_GT(segment.memorySize, segment.fileSize) << "the zero-filled data lies past the file's bytes";
    EXPECT_EQ(segment.flags, 5u /* read, execute */);
    EXPECT_EQ(segment.alignment, 16u);
    // The reader takes fileSize as the limit for reads by address, so it must itself agree with
    // the real length of the file.
    EXPECT_LE(segment.offset + segment.fileSize, image().bytes().size());
}

TEST(ImageSections, LoadedSectionsComeInTheLoadersOrder) {
    const std::vector<std::string> names = loadedNames();
    std::vector<std::string> expected;
    // Filtering the full list by the names present allows optional sections to be missing. An
    // unknown or repeated section still fails, because it lengthens names but not expected.
    std::copy_if(kLoaderOrder.begin(), kLoaderOrder.end(), std::back_inserter(expected),
                 [&](const std::string &name) { return std::count(names.begin(), names.end(), name) != 0; });
    EXPECT_EQ(names, expected) << "only sections of the loader's list, each once, in its order";
    // The comparison above accepts any missing section, so the required ones need this check of
    // their own.
    EXPECT_THAT(kRequired, IsSubsetOf(names));
    // ELF reserves section index 0 for a null entry of type 0, hence the 1 + index below.
    EXPECT_EQ(image().sections().at(0).type, 0u);
    for (std::size_t index = 0; index < names.size(); ++index) {
        EXPECT_EQ(image().sections().at(1 + index).name, names[index]) << "loaded sections come first";
    }
}

TEST(ImageSections, EachLoadedSectionLiesInTheSegmentAtItsAddress) {
    const ProgramHeader &segment = image().programHeaders().at(0);
    std::uint32_t previousEnd = 0;
    for (const SectionHeader *section : BuiltImage::get().loadedSections()) {
        SCOPED_TRACE(section->name);
        // Gaps for alignment are allowed, overlap is not: after a section that ends at 0x64, the
        // next may start at 0x70 but not at 0x60.
        EXPECT_GE(section->address, previousEnd);
        // Holds for zero-filled sections too, although they have no bytes at that offset.
        EXPECT_EQ(section->offset, 0x60 + section->address);
        EXPECT_LE(section->address + section->size, segment.memorySize);
        if (section->type == 8 /* SHT_NOBITS */) {
            EXPECT_GE(section->address, segment.fileSize) << "zero-filled data comes after all bytes";
        } else {
            EXPECT_LE(section->address + section->size, segment.fileSize);
        }
        previousEnd = section->address + section->size;
    }
    EXPECT_EQ(BuiltImage::get().section(".rodata.sceModuleInfo").address % 16, 0u);
}

TEST(ImageSections, ZeroFilledDataIsSbssAndBssOnly) {
    for (const SectionHeader *section : BuiltImage::get().loadedSections()) {
        // A NOBITS section has no contents in the file, so initial values placed in one would be
        // lost; only the two zero-data sections may have this type.
        if (section->type == 8 /* SHT_NOBITS */) {
            EXPECT_TRUE(section->name == ".sbss" || section->name == ".bss") << section->name;
        }
    }
}

// The section of the segment that holds address, or null.
const SectionHeader *sectionHolding(std::uint32_t address) {
    for (const SectionHeader *section : BuiltImage::get().loadedSections()) {
        // Comparing the distance from the start avoids an overflowing end address, and the first
        // test keeps the unsigned subtraction from wrapping. For a section at 0x100 of size 0x20,
        // 0x11F is inside and 0x120 is not; an empty section holds nothing.
        if (address >= section->address && address - section->address < section->size) return section;
    }
    return nullptr;
}

// Constants reached from gp are small data to the compiler; the link must
// still keep them in the write-protected part, before the first writable
// section, and the state the module changes out of it.
TEST(ImageSections, ConstantsAreWriteProtectedAndTheStateIsNot) {
    constexpr std::uint32_t kWrite = 0x1;  // SHF_WRITE
    for (const char *constant : {"textScreenFont", "limitTable"}) {
        const SectionHeader *holder = sectionHolding(BuiltImage::get().symbol(constant));
        ASSERT_NE(holder, nullptr) << constant;
        EXPECT_EQ(holder->name, ".rodata") << constant;
        EXPECT_EQ(holder->flags & kWrite, 0u) << constant;
    }
    for (const char *state : {"textScreen", "runtimeState", "runtimeHeap"}) {
        const SectionHeader *holder = sectionHolding(BuiltImage::get().symbol(state));
        ASSERT_NE(holder, nullptr) << state;
        // Any writable section will do here, whereas the constants must be in .rodata itself.
        EXPECT_NE(holder->flags & kWrite, 0u) << state;
    }
}

TEST(ImageRelocations, EachTableRelocatesTheSectionItIsNamedAfter) {
    const auto tables = BuiltImage::get().relocationSections();
    // Without this the loop would pass on an image that has no relocation tables at all.
    ASSERT_FALSE(tables.empty());
    for (const SectionHeader *table : tables) {
        SCOPED_TRACE(table->name);
        EXPECT_EQ(table->entrySize, 8u);
        EXPECT_EQ(table->size % 8, 0u);
        EXPECT_GT(table->size, 0u);
        // info is the index of the section being relocated. The check must be fatal because the
        // next line indexes without a bounds check.
        ASSERT_LT(table->info, image().sections().size());
        const SectionHeader &relocated = image().sections()[table->info];
        EXPECT_EQ(table->name, ".rel" + relocated.name);
        // 0x2 is SHF_ALLOC, the flag of sections that take up memory at run time.
        EXPECT_NE(relocated.flags & 0x2, 0u) << "only loaded sections are relocated";
    }
    EXPECT_NE(image().section(".rel.text"), nullptr);
    EXPECT_NE(image().section(".rel.lib.stub"), nullptr);
    EXPECT_NE(image().section(".rel.rodata.sceModuleInfo"), nullptr);
}

TEST(ImageRelocations, EntriesUseOnlyTheLoadersTypesAndPlacesInTheirSection) {
    for (const SectionHeader *table : BuiltImage::get().relocationSections()) {
        SCOPED_TRACE(table->name);
        const SectionHeader &relocated = image().sections().at(table->info);
        const std::vector<RelocationEntry> entries = image().relocations(*table);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const RelocationEntry &entry = entries[index];
            // Compares the whole word, not type(), so the upper 24 bits must be zero as well. The
            // accepted types are R_MIPS_32, 26, HI16, LO16 and GPREL16.
            EXPECT_THAT(entry.info, ::testing::AnyOf(2u, 4u, 5u, 6u, 7u)) << "at " << entry.place;
            EXPECT_GE(entry.place, relocated.address);
            // Each relocation patches within a 4-byte word, so the whole word must fit in the
            // section, not just its first byte.
            EXPECT_LE(entry.place + 4, relocated.address + relocated.size);
            EXPECT_EQ(entry.place % 4, 0u);
            // An upper half cannot be relocated alone, since the lower half is added as a signed
            // number: 0x18010 is built as 0x20000 - 0x7FF0, so its upper half is 2, not 1. Several
            // upper halves may share one lower half, so another HI16 may follow; as the table may
            // not end on one, each run finishes with a LO16.
            if (entry.info == 5 /* HI16 */) {
                ASSERT_LT(index + 1, entries.size()) << "an upper half at " << entry.place << " ends the table";
                EXPECT_THAT(entries[index + 1].info, ::testing::AnyOf(5u, 6u)) << "after the upper half at "
                                                                                << entry.place;
            }
        }
    }
}

}  // namespace
}  // namespace imagetest
