/*
 * Checks the parts of a module that the loader finds through module_start and module_info, and
 * refuses the module with an ImageError that gives the reason. The addresses are looked up first
 * from the symbols. The address of module_info then serves two later checks: one compares the
 * table bounds stored in the laid-out bytes with the sections around each table, the other looks
 * for relocations on the record's address fields. The second can run only once the relocations
 * have been translated.
 */
#include "module_info_check.h"

#include <elf.h>

#include <string>

#include "image_error.h"
#include "image_format.h"

namespace imagebuilder {

namespace {

[[noreturn]] void fail(const std::string &reason) { throw ImageError(reason); }

// Maps a symbol to the loaded section that defines it. Reserved indices such as SHN_ABS are not
// positions in the section table, so they and indices past its end are refused before the
// subscript.
const LinkedSection &sectionOf(const LinkedModule &module, const LinkedSymbol &symbol) {
    if (symbol.sectionIndex == SHN_UNDEF) fail(std::string(symbol.name) + " is not defined");
    if (symbol.sectionIndex >= SHN_LORESERVE || symbol.sectionIndex >= module.sections.size() ||
        !module.sections[symbol.sectionIndex].isLoaded()) {
        fail(std::string(symbol.name) + " is not in the loaded segment");
    }
    return module.sections[symbol.sectionIndex];
}

// One table as module_info describes it: where the record keeps the two bounds, and the names of
// the marker sections on either side of the table.
struct TableBounds {
    const char *table;  // "export" or "import"
    std::uint32_t startOffset;
    std::uint32_t endOffset;
    const char *top;
    const char *bottom;
};

// With the top section at 0x100 and the bottom one at 0x120, the record must say start 0x104 and
// end 0x120, so the entries fill 0x104 to 0x11f. An empty table has the bottom section at 0x104,
// and start equals end.
void checkTable(const LinkedModule &module, const SegmentLayout &layout, std::uint32_t moduleInfo,
                const TableBounds &bounds) {
    auto zeroWordSection = [&](const char *name) -> const LinkedSection & {
        const LinkedSection *section = layout.findSection(module, name);
        // fail never returns, so the section is not null below.
        if (!section) fail(std::string("it has no section ") + name);
        // The order of the tests matters: a zero-filled section may lie past the segment's bytes,
        // where wordAt would throw its own, less helpful error.
        if (section->size != 4 || section->isZeroFilled() || layout.wordAt(section->address) != 0) {
            fail(std::string("section ") + name + " must hold exactly one zero word");
        }
        return *section;
    };
    const LinkedSection &top = zeroWordSection(bounds.top);
    const LinkedSection &bottom = zeroWordSection(bounds.bottom);
    const std::uint32_t start = layout.wordAt(moduleInfo + bounds.startOffset);
    const std::uint32_t end = layout.wordAt(moduleInfo + bounds.endOffset);
    if (start != top.address + 4) {
        fail(std::string("module_info's ") + bounds.table + " table start is " + hexAddress(start) +
             ", not just past the zero word of " + bounds.top + " (" + hexAddress(top.address + 4) + ")");
    }
    if (end != bottom.address) {
        fail(std::string("module_info's ") + bounds.table + " table end is " + hexAddress(end) +
             ", not the address of " + bounds.bottom + " (" + hexAddress(bottom.address) + ")");
    }
}

}  // namespace

ModuleEntryPoints findEntryPoints(const LinkedModule &module) {
    const LinkedSymbol *start = module.findSymbol("module_start");
    // A symbol that is only referenced still has an entry in the symbol table, so an undefined one
    // counts as missing.
    if (!start || start->sectionIndex == SHN_UNDEF) fail("it has no module_start");
    // The flags of the containing section decide this, not the type of the symbol.
    if ((sectionOf(module, *start).flags & SHF_EXECINSTR) == 0) fail("module_start is not in code");

    const LinkedSymbol *info = module.findSymbol("module_info");
    if (!info || info->sectionIndex == SHN_UNDEF) fail("it has no module_info");
    const LinkedSection &infoSection = sectionOf(module, *info);
    if (infoSection.name != ".rodata.sceModuleInfo") {
        fail("module_info is in " + infoSection.name + ", not in .rodata.sceModuleInfo");
    }
    if (info->value < infoSection.address ||
        infoSection.address + infoSection.size - info->value < kModuleInfoSize) {
        fail("module_info does not hold a whole " + std::to_string(kModuleInfoSize) +
             "-byte record inside .rodata.sceModuleInfo");
    }
    return {start->value, info->value};
}

void checkModuleInfoTables(const LinkedModule &module, const SegmentLayout &layout,
                           std::uint32_t moduleInfo) {
    checkTable(module, layout, moduleInfo,
               {"export", kModuleInfoExportsStartOffset, kModuleInfoExportsEndOffset, ".lib.ent.top",
                ".lib.ent.btm"});
    checkTable(module, layout, moduleInfo,
               {"import", kModuleInfoImportsStartOffset, kModuleInfoImportsEndOffset, ".lib.stub.top",
                ".lib.stub.btm"});
}

void checkModuleInfoRelocated(std::uint32_t moduleInfo, const std::vector<ImageRelocationTable> &tables) {
    static constexpr struct {
        std::uint32_t offset;
        const char *field;
    } kAddressFields[] = {
        {kModuleInfoGpOffset, "gp"},
        {kModuleInfoExportsStartOffset, "export table start"},
        {kModuleInfoExportsEndOffset, "export table end"},
        {kModuleInfoImportsStartOffset, "import table start"},
        {kModuleInfoImportsEndOffset, "import table end"},
    };
    for (const auto &field : kAddressFields) {
        // Place and type must both match: another kind of relocation on the same word does not
        // count.
        const ImageRelocation wanted{moduleInfo + field.offset, ImageRelocationType::Word32};
        bool found = false;
        // Places are segment-relative, so the field can be recognised in whichever table holds it,
        // without looking up the section of module_info.
        for (const ImageRelocationTable &table : tables) {
            for (const ImageRelocation &entry : table.entries) found = found || entry == wanted;
        }
        if (!found) {
            fail(std::string("module_info's ") + field.field + " field at " + hexAddress(wanted.place) +
                 " has no 32-bit relocation");
        }
    }
}

}  // namespace imagebuilder
