// The records the loader reads out of the built image: module information,
// the export entry with its NID and value table, and the import entries with
// their library names, NID lists and stub slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "built_image.h"

namespace imagetest {
namespace {

// Follows the records as a loader would: from the program header to the module information, from
// there to the bounds of the export and import tables, and from their entries to names, NIDs,
// values and stubs. Stored addresses are compared with section starts or linked symbols, and
// expectRelocatedWord() checks that they can be adjusted on loading. The expected imports come
// from kImportTable and importedLibraries(). Their order matters, because the import tests move
// running positions through the image and require each list to end exactly where its section ends.
const ImageFile &image() { return BuiltImage::get().file(); }
const SectionHeader &section(const std::string &name) { return BuiltImage::get().section(name); }
std::uint32_t symbol(const std::string &name) { return BuiltImage::get().symbol(name); }

// The image is linked at address 0, so a stored address is right only once the load address has
// been added. Without a relocation entry the word would keep its linked value.
void expectRelocatedWord(std::uint32_t place, const std::string &what) {
    EXPECT_TRUE(BuiltImage::get().hasWordRelocation(place)) << what << " at " << place << " has no 32-bit relocation";
}

// Undoes the 0x60 that the program header's field includes: 0x260 there means the record is at
// address 0x200.
std::uint32_t moduleInfo() { return image().programHeaders().at(0).physicalAddress - 0x60; }

TEST(ModuleInfo, LiesAtTheStartOfItsSection) {
    EXPECT_EQ(moduleInfo(), symbol("module_info"));
    EXPECT_EQ(moduleInfo(), section(".rodata.sceModuleInfo").address);
    // The 64 bytes are 4 of attribute and version, 28 of name, 4 of gp, 16 of table bounds and 12
    // of zero words.
    EXPECT_EQ(section(".rodata.sceModuleInfo").size, 64u);
}

TEST(ModuleInfo, NamesTheModuleWithItsAttributeAndVersion) {
    const std::uint32_t info = moduleInfo();
    EXPECT_EQ(image().half(info), 0x0800);
    EXPECT_EQ(image().byte(info + 2), 1);
    EXPECT_EQ(image().byte(info + 3), 0);
    const std::string name = "VANTRELOQUISPADERIN";
    std::vector<std::uint8_t> expected(name.begin(), name.end());
    // The 19 letters are followed by nine zero bytes; comparing the full field also catches stray
    // bytes after the name.
    expected.resize(28, 0);
    EXPECT_EQ(image().segmentBytes(info + 4, 28), expected);
    for (std::uint32_t offset = 52; offset < 64; offset += 4) EXPECT_EQ(image().word(info + offset), 0u);
}

TEST(ModuleInfo, GivesGpAndTheTableBoundsEachRelocated) {
    const std::uint32_t info = moduleInfo();
    EXPECT_EQ(image().word(info + 32), symbol("_gp"));
    // The start lies just past the 4-byte zero word of the top section. Together with the next
    // line this also proves that no padding separates that word from the first entry.
    EXPECT_EQ(image().word(info + 36), section(".lib.ent.top").address + 4);
    EXPECT_EQ(image().word(info + 36), section(".lib.ent").address);
    // The end bound is exclusive: it is the address of the closing zero word, not of the last
    // entry.
    EXPECT_EQ(image().word(info + 40), section(".lib.ent.btm").address);
    EXPECT_EQ(image().word(info + 44), section(".lib.stub.top").address + 4);
    EXPECT_EQ(image().word(info + 44), section(".lib.stub").address);
    EXPECT_EQ(image().word(info + 48), section(".lib.stub.btm").address);
    const char *fields[] = {"gp", "export start", "export end", "import start", "import end"};
    // The five address fields are consecutive words at offsets 32, 36, 40, 44 and 48.
    for (std::uint32_t field = 0; field < 5; ++field) expectRelocatedWord(info + 32 + 4 * field, fields[field]);
}

TEST(ModuleInfo, GpReachesTheSmallData) {
    // Signed 64-bit arithmetic is needed because gp may be below 0x8000: 0x7000 - 0x8000 would
    // wrap to a huge value in unsigned 32 bits.
    const std::int64_t gp = symbol("_gp");
    for (const char *name : {".sdata", ".sbss"}) {
        const SectionHeader *small = image().section(name);
        // Small data sections are optional, so a missing one is no failure.
        if (!small) continue;
        EXPECT_GE(std::int64_t{small->address}, gp - 0x8000) << name;
        // A load or store reaches gp - 0x8000 to gp + 0x7FFF through its signed 16-bit offset. The
        // section's end is exclusive, so it may equal gp + 0x8000.
        EXPECT_LE(std::int64_t{small->address} + small->size, gp + 0x8000) << name;
    }
}

TEST(ModuleTables, BothTablesLieBetweenSingleZeroWords) {
    for (const char *name : {".lib.ent.top", ".lib.ent.btm", ".lib.stub.top", ".lib.stub.btm"}) {
        EXPECT_EQ(section(name).size, 4u) << name;
        EXPECT_EQ(image().word(section(name).address), 0u) << name;
    }
    EXPECT_EQ(section(".lib.ent").size, 16u);
}

TEST(ExportTable, EntryPointsAtTheNidAndValueTable) {
    const std::uint32_t entry = section(".lib.ent").address;
    const std::uint32_t resident = section(".rodata.sceResident").address;
    EXPECT_EQ(image().word(entry), 0u) << "no library name";
    EXPECT_EQ(image().byte(entry + 4), 0);
    EXPECT_EQ(image().byte(entry + 5), 0);
    EXPECT_EQ(image().half(entry + 6), 0x8000);
    // Four words match the 16 bytes of the export section, which therefore holds exactly one
    // entry.
    EXPECT_EQ(image().byte(entry + 8), 4);
    EXPECT_EQ(image().byte(entry + 9), 1) << "variables";
    EXPECT_EQ(image().half(entry + 10), 1) << "functions";
    EXPECT_EQ(image().word(entry + 12), resident);
    expectRelocatedWord(entry + 12, "the NID and value table address");

    // The NIDs come first and the values after them, paired by position: with one function and one
    // variable, each value lies 8 bytes past its NID. The function comes before the variable in
    // both halves.
    EXPECT_EQ(image().word(resident), 0xD632ACDBu);
    EXPECT_EQ(image().word(resident + 4), 0xF01D73A7u);
    EXPECT_EQ(image().word(resident + 8), symbol("module_start"));
    EXPECT_EQ(image().word(resident + 12), symbol("module_info"));
    expectRelocatedWord(resident + 8, "module_start's address");
    expectRelocatedWord(resident + 12, "module_info's address");
}

TEST(ImportTable, HoldsOneEntryPerLibraryInTableOrder) {
    const std::vector<ImportedLibrary> libraries = importedLibraries();
    // Fatal, since the size check and the walk below mean little with the wrong set of libraries.
    ASSERT_EQ(libraries.size(), 10u);
    EXPECT_EQ(section(".lib.stub").size, 20u * libraries.size());
    // These two positions run on across all libraries. If the first library has three functions,
    // the second one's NID list must begin 12 bytes and its stubs 24 bytes further on, so a gap or
    // overlap between libraries fails.
    std::uint32_t nids = section(".rodata.sceNid").address;
    std::uint32_t stubs = section(".sceStub.text").address;
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        const ImportedLibrary &library = libraries[index];
        const std::uint32_t entry = section(".lib.stub").address + 20 * static_cast<std::uint32_t>(index);
        SCOPED_TRACE(library.name);
        EXPECT_EQ(image().string(image().word(entry)), library.name);
        EXPECT_EQ(image().byte(entry + 4), 0);
        EXPECT_EQ(image().byte(entry + 5), 0);
        EXPECT_EQ(image().half(entry + 6), library.name == "SysMemUserForUser" ? 0x4000 : 0x4001);
        EXPECT_EQ(image().half(entry + 6), library.attribute);
        // Five words match the 20-byte step from one entry to the next.
        EXPECT_EQ(image().byte(entry + 8), 5);
        EXPECT_EQ(image().byte(entry + 9), 0) << "variables";
        EXPECT_EQ(image().half(entry + 10), library.functions.size());
        EXPECT_GE(library.functions.size(), 1u);
        EXPECT_LE(library.functions.size(), 4u);
        // Must be compared before the inner loop moves the positions on, while they still mark
        // this library's first function.
        EXPECT_EQ(image().word(entry + 12), nids);
        EXPECT_EQ(image().word(entry + 16), stubs);
        expectRelocatedWord(entry, "the library name address");
        expectRelocatedWord(entry + 12, "the NID list address");
        expectRelocatedWord(entry + 16, "the stub area address");
        for (const ImportedFunction *function : library.functions) {
            EXPECT_EQ(image().word(nids), function->nid) << function->function;
            nids += 4;
            // A stub is two instructions, 8 bytes, against 4 for its NID.
            stubs += 8;
        }
    }
    // Ending exactly at both section ends shows that no NID or stub is left over without a
    // library.
    EXPECT_EQ(nids, section(".rodata.sceNid").address + section(".rodata.sceNid").size);
    EXPECT_EQ(stubs, section(".sceStub.text").address + section(".sceStub.text").size);
}

TEST(ImportTable, LibraryNamesFollowTheExportValuesEachAfterAZeroWord) {
    const SectionHeader &resident = section(".rodata.sceResident");
    std::uint32_t cursor = resident.address + 16;  // past the export NIDs and values
    for (const ImportedLibrary &library : importedLibraries()) {
        SCOPED_TRACE(library.name);
        EXPECT_EQ(image().word(cursor), 0u);
        cursor += 4;
        // Room for the name and its terminator, rounded up to whole words: 10 characters take 12
        // bytes, and 16 take 20, because the terminator no longer fits in 16.
        const std::uint32_t padded = (static_cast<std::uint32_t>(library.name.size()) + 1 + 3) / 4 * 4;
        std::vector<std::uint8_t> expected(library.name.begin(), library.name.end());
        expected.resize(padded, 0);
        EXPECT_EQ(image().segmentBytes(cursor, padded), expected);
        cursor += padded;
    }
    // Nothing may follow the last name's padding.
    EXPECT_EQ(cursor, resident.address + resident.size);
}

TEST(ImportTable, EveryStubSlotReturnsUntilBound) {
    const SectionHeader &stubs = section(".sceStub.text");
    EXPECT_EQ(stubs.size, 8u * std::size(kImportTable));
    for (std::uint32_t slot = stubs.address; slot < stubs.address + stubs.size; slot += 8) {
        EXPECT_EQ(image().word(slot), 0x03E00008u) << "jr $ra at " << slot;
        // MIPS runs the instruction after a jump before the jump takes effect, so this word must
        // do nothing for the stub to be a plain return.
        EXPECT_EQ(image().word(slot + 4), 0u) << "nop at " << slot + 4;
    }
}

TEST(ImportTable, StubSlotsAreTheImportedFunctions) {
    // Slots follow the rows of kImportTable, 8 bytes apart, so the third row's symbol must lie 16
    // bytes past the section's start. A call linked to a misplaced symbol would reach another
    // function's stub.
    std::uint32_t slot = section(".sceStub.text").address;
    for (const ImportedFunction &function : kImportTable) {
        EXPECT_EQ(symbol(function.function), slot) << function.function;
        slot += 8;
    }
}

}  // namespace
}  // namespace imagetest
