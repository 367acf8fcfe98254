// The good fixture module through the image builder: which relocations stay,
// in what order, and the image file as a reader finds it.
#include <elf.h>
#include <sys/mman.h>

#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image_file.h"
#include "image_reader.h"
#include "linked_module.h"
#include "module_image.h"
#include "segment_relocator.h"
#include "tool_runner.h"

namespace imagebuildertest {
namespace {

using namespace imagebuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::ScratchDirectory;
using T = ImageRelocationType;

// Reads the linked fixture and builds its image once for the suite; the tests then compare that
// shared image with the linked module, with a written file read back, and with the same module
// linked at another address. Expected addresses are looked up by symbol or section name in the
// linked module, so they follow the fixture when its layout shifts. The tests must leave linked_
// and image_ unchanged, because later tests use the same objects.
class GoodModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        linked_ = new LinkedModule(readLinkedModule(readWholeFile(FIXTURE_DIR "/good.elf")));
        image_ = new ModuleImage(buildModuleImage(*linked_));
    }
    static void TearDownTestSuite() {
        delete image_;
        delete linked_;
    }

    // Throws on an unknown name, since a fallback of 0 could pass for a real address in a module
    // whose segment starts at 0.
    static std::uint32_t symbol(const std::string &name) {
        const LinkedSymbol *found = linked_->findSymbol(name);
        if (!found) throw std::runtime_error("the fixture has no symbol " + name);
        return found->value;
    }
    static const LinkedSection &linkedSection(const std::string &name) {
        for (const LinkedSection &section : linked_->sections) {
            if (section.name == name) return section;
        }
        throw std::runtime_error("the fixture has no section " + name);
    }
    // Finds a table through the section it relocates. relocatedSection counts from the first
    // loaded section, without the null section that the file adds. A section without a table gives
    // an empty list, which fails a comparison with expected entries.
    static std::vector<ImageRelocation> tableOf(const std::string &name) {
        for (const ImageRelocationTable &table : image_->relocationTables) {
            if (image_->sections[table.relocatedSection].name == name) return table.entries;
        }
        return {};
    }

    static LinkedModule *linked_;
    static ModuleImage *image_;
};
LinkedModule *GoodModule::linked_ = nullptr;
ModuleImage *GoodModule::image_ = nullptr;

// The order is part of the expectation: the written file must hold these sections at indexes 1 to
// 20 in this sequence.
const std::vector<std::string> kEveryLoadedSection = {
    ".text", ".init", ".fini", ".sceStub.text", ".lib.ent.top", ".lib.ent", ".lib.ent.btm",
    ".lib.stub.top", ".lib.stub", ".lib.stub.btm", ".rodata.sceModuleInfo", ".rodata.sceResident",
    ".rodata.sceNid", ".rodata", ".ctors", ".dtors", ".data", ".sdata", ".sbss", ".bss"};

TEST_F(GoodModule, HoldsTheLoadedSectionsInTheLoadersOrder) {
    std::vector<std::string> names;
    for (const ImageSection &section : image_->sections) names.push_back(section.name);
    EXPECT_EQ(names, kEveryLoadedSection);
    EXPECT_EQ(image_->entry, symbol("module_start"));
    EXPECT_EQ(image_->moduleInfoAddress, symbol("module_info"));
}

TEST_F(GoodModule, CodeKeepsItsRelocationsInOrderAndDropsBranchesGpOffsetsNoneAndAbsolutes) {
    // The assembler writes the later of two upper halves first; both come
    // before their shared lower half. The gp-relative load (0x0C), the branch
    // (0x18), the R_MIPS_NONE and the absolute pair (0x20, 0x24) are gone.
    const std::uint32_t start = symbol("module_start");
    // Places are segment addresses, hence the start of the function plus an offset. Vector
    // equality checks the order along with the content.
    const std::vector<ImageRelocation> expected = {
        {start + 0x04, T::High16}, {start + 0x00, T::High16}, {start + 0x08, T::Low16},
        {start + 0x10, T::Jump26}, {start + 0x28, T::Jump26}};
    EXPECT_EQ(tableOf(".text"), expected);
}

TEST_F(GoodModule, DataKeepsOnlyTheWordThatMovesWithTheModule) {
    EXPECT_THAT(tableOf(".data"), ElementsAre(ImageRelocation{symbol("counter"), T::Word32}));
}

TEST_F(GoodModule, ModuleInfoAddressesAndExportValuesAreRelocated) {
    // The five relocated words lie next to each other, at offsets 32 to 48 in steps of 4.
    // ElementsAre also rejects further entries, so a relocation on an earlier part of the
    // structure would fail.
    const std::uint32_t info = symbol("module_info");
    EXPECT_THAT(tableOf(".rodata.sceModuleInfo"),
                ElementsAre(ImageRelocation{info + 32, T::Word32}, ImageRelocation{info + 36, T::Word32},
                            ImageRelocation{info + 40, T::Word32}, ImageRelocation{info + 44, T::Word32},
                            ImageRelocation{info + 48, T::Word32}));
    // The first 8 bytes must have no relocation; the two words after them must.
    const std::uint32_t values = linkedSection(".rodata.sceResident").address + 8;
    EXPECT_THAT(tableOf(".rodata.sceResident"),
                ElementsAre(ImageRelocation{values, T::Word32}, ImageRelocation{values + 4, T::Word32}));
}

TEST_F(GoodModule, OnlySectionsWithKeptRelocationsGetATable) {
    std::vector<std::string> relocated;
    for (const ImageRelocationTable &table : image_->relocationTables) {
        relocated.push_back(image_->sections[table.relocatedSection].name);
    }
    // Seven of the twenty loaded sections, in the order in which the sections themselves stand.
    EXPECT_THAT(relocated, ElementsAre(".text", ".lib.ent", ".lib.stub", ".rodata.sceModuleInfo",
                                       ".rodata.sceResident", ".rodata", ".data"));
}

TEST_F(GoodModule, WrittenImageReadsBackFieldByField) {
    ScratchDirectory outputs;
    // The comparison goes through the file on disk and a separate reader, so a field has to
    // survive both writing and parsing.
    writeModuleImage(*image_, outputs.path() / "good.prx");
    const imagetest::ImageFile file = imagetest::ImageFile::load(outputs.path() / "good.prx");

    const imagetest::ImageHeader &header = file.header();
    EXPECT_THAT(std::vector<std::uint8_t>(header.ident, header.ident + 8),
                ElementsAre(0x7F, 'E', 'L', 'F', ELFCLASS32, ELFDATA2LSB, EV_CURRENT, 0));
    EXPECT_EQ(header.type, 0xFFA0);
    EXPECT_EQ(header.machine, 8);
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.entry, symbol("module_start"));
    EXPECT_EQ(header.flags, 0x10A23001u);
    EXPECT_EQ(header.headerSize, 52);
    EXPECT_EQ(header.programHeaderOffset, 0x34u);
    EXPECT_EQ(header.programHeaderSize, 32);
    EXPECT_EQ(header.programHeaderCount, 1);
    EXPECT_EQ(header.sectionHeaderSize, 40);

    const LinkedSection &sdata = linkedSection(".sdata");
    const LinkedSection &bss = linkedSection(".bss");
    ASSERT_EQ(file.programHeaders().size(), 1u);
    const imagetest::ProgramHeader &segment = file.programHeaders()[0];
    EXPECT_EQ(segment.type, PT_LOAD);
    // The header takes 0x34 bytes and one program header 0x20, ending at 0x54; the next multiple
    // of the alignment, 16, is 0x60.
    EXPECT_EQ(segment.offset, 0x60u);
    EXPECT_EQ(segment.virtualAddress, 0u);
    // Holds the file offset of module_info, not a memory address: the segment starts at address 0,
    // so its offset 0x60 plus the symbol's address gives the position in the file.
    EXPECT_EQ(segment.physicalAddress, 0x60 + symbol("module_info"));
    // The file part ends with .sdata, the last section that has bytes. The zero-filled .sbss and
    // .bss count just towards the memory size below.
    EXPECT_EQ(segment.fileSize, sdata.address + sdata.size);
    EXPECT_EQ(segment.memorySize, bss.address + bss.size);
    EXPECT_EQ(segment.flags, static_cast<std::uint32_t>(PF_R | PF_X));
    EXPECT_EQ(segment.alignment, 16u);

    // Null section, the loaded ones, one relocation table each, the names.
    const auto &sections = file.sections();
    // With 20 loaded sections and 7 tables this is 1 + 20 + 7 + 1 = 29. It must be an ASSERT
    // because the loops below index by these counts.
    ASSERT_EQ(sections.size(), 1 + kEveryLoadedSection.size() + image_->relocationTables.size() + 1);
    EXPECT_EQ(sections[0].type, SHT_NULL);
    for (std::size_t index = 0; index < kEveryLoadedSection.size(); ++index) {
        const imagetest::SectionHeader &section = sections[1 + index];
        const LinkedSection &linked = linkedSection(kEveryLoadedSection[index]);
        SCOPED_TRACE(section.name);
        EXPECT_EQ(section.name, kEveryLoadedSection[index]);
        EXPECT_EQ(section.type, linked.type);
        EXPECT_EQ(section.address, linked.address);
        EXPECT_EQ(section.size, linked.size);
        // Holds for zero-filled sections too: their offset follows from the address although no
        // bytes are stored there.
        EXPECT_EQ(section.offset, 0x60 + linked.address);
        if (linked.type != SHT_NOBITS) {
            EXPECT_EQ(file.segmentBytes(linked.address, linked.size), linked.bytes);
        }
    }
    for (std::size_t table = 0; table < image_->relocationTables.size(); ++table) {
        // Tables follow the loaded sections, so table 0 is at index 1 + 20 = 21.
        const imagetest::SectionHeader &section = sections[1 + kEveryLoadedSection.size() + table];
        const ImageRelocationTable &expected = image_->relocationTables[table];
        SCOPED_TRACE(section.name);
        EXPECT_EQ(section.type, 0x700000A0u);
        EXPECT_EQ(section.entrySize, 8u);
        // Guards the lookup of the relocated section's name on the next line.
        ASSERT_LT(section.info, sections.size());
        EXPECT_EQ(section.name, ".rel" + sections[section.info].name);
        // The file has the null section in front, so its indexes are one higher than those in the
        // image.
        EXPECT_EQ(section.info, expected.relocatedSection + 1);
        std::vector<ImageRelocation> entries;
        for (const imagetest::RelocationEntry &entry : file.relocations(section)) {
            // The bits above the low 8 are the symbol index in ELF's 32-bit relocation info. Zero
            // means the entry names no symbol and the addend in the segment has to be enough.
            EXPECT_EQ(entry.info >> 8, 0u);
            entries.push_back({entry.place, static_cast<T>(entry.type())});
        }
        EXPECT_EQ(entries, expected.entries);
    }
    EXPECT_EQ(sections.back().name, ".shstrtab");
    EXPECT_EQ(header.sectionNamesIndex, sections.size() - 1);
}

TEST_F(GoodModule, RelocatedImageEqualsTheModuleLinkedAtThatAddress) {
    ScratchDirectory outputs;
    writeModuleImage(*image_, outputs.path() / "good.prx");
    const imagetest::ImageFile file = imagetest::ImageFile::load(outputs.path() / "good.prx");
    // An independent check of the kept relocations: if one were missing, or a needed one dropped,
    // the patched bytes would differ from what the linker writes for that address.
    const std::vector<std::uint8_t> relocated = relocatedSegment(file, MOVED_BASE);

    // The moved link's bytes, with the gaps between its sections zero as in a loaded segment.
    const LinkedModule moved = readLinkedModule(readWholeFile(FIXTURE_DIR "/good_moved.elf"));
    // As long as the file part of the segment, so bytes past it don't enter the comparison.
    std::vector<std::uint8_t> expected(relocated.size(), 0);
    for (const LinkedSection &section : moved.sections) {
        // Unloaded sections have no place in the segment, and zero-filled ones have no bytes to
        // copy.
        if (!section.isLoaded() || section.isZeroFilled()) continue;
        // Checked before the subtraction, which is unsigned and would wrap to a huge offset for a
        // section below the base.
        ASSERT_GE(section.address, std::uint32_t{MOVED_BASE}) << section.name;
        const std::uint32_t offset = section.address - MOVED_BASE;
        // Keeps the copy within the expected vector; .sdata may end exactly at its size.
        ASSERT_LE(offset + section.size, expected.size()) << section.name;
        std::copy(section.bytes.begin(), section.bytes.end(), expected.begin() + offset);
    }
    EXPECT_EQ(relocated, expected);
}

// The linked ELF is read where it lies, and nothing of the module points
// back into it: read from read-only memory (a write by libelf would fault)
// that is gone before the image is built, it gives the same image.
TEST_F(GoodModule, ReadFromReadOnlyMemoryGoneBeforeTheBuildGivesTheSameImage) {
    const std::vector<std::uint8_t> bytes = readWholeFile(FIXTURE_DIR "/good.elf");
    // Writable at first so that the bytes can be copied in; mprotect takes the write permission
    // away before the reader sees them.
    void *mapping = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    std::memcpy(mapping, bytes.data(), bytes.size());
    ASSERT_EQ(mprotect(mapping, bytes.size(), PROT_READ), 0);
    LinkedModule linked = readLinkedModule({static_cast<const std::uint8_t *>(mapping), bytes.size()});
    // Must come before buildModuleImage: a pointer left in the module would then lead to unmapped
    // memory, and following it would normally crash the test instead of passing by luck.
    ASSERT_EQ(munmap(mapping, bytes.size()), 0);

    const ModuleImage image = buildModuleImage(linked);
    EXPECT_EQ(image.segment, image_->segment);
    ASSERT_EQ(image.sections.size(), image_->sections.size());
    for (std::size_t index = 0; index < image.sections.size(); ++index) {
        EXPECT_EQ(image.sections[index].name, image_->sections[index].name);
        EXPECT_EQ(image.sections[index].address, image_->sections[index].address);
    }
    // The sizes are asserted first because the loop indexes both vectors with one counter.
    ASSERT_EQ(image.relocationTables.size(), image_->relocationTables.size());
    for (std::size_t index = 0; index < image.relocationTables.size(); ++index) {
        EXPECT_EQ(image.relocationTables[index].relocatedSection, image_->relocationTables[index].relocatedSection);
        EXPECT_EQ(image.relocationTables[index].entries, image_->relocationTables[index].entries);
    }
    // The symbol names have to outlive the mapping as well, so a lookup is made after it is gone.
    ASSERT_NE(linked.findSymbol("module_start"), nullptr);
    EXPECT_EQ(linked.findSymbol("module_start")->value, symbol("module_start"));
}

}  // namespace
}  // namespace imagebuildertest
