#include "relocation_translation.h"

#include <elf.h>

#include "image_error.h"
#include "image_format.h"

namespace imagebuilder {

namespace {

// What the symbol of a relocation says about how its value moves with the
// segment.
enum class SymbolPlacement {
    InSegment,  // defined in a loaded section: moves with the segment
    Absolute,   // a fixed number (or no symbol at all): never moves
    Undefined,
    Elsewhere,  // in a section that is not loaded, or a special one
};

SymbolPlacement placementOf(const LinkedModule &module, std::uint32_t symbolIndex) {
    if (symbolIndex == 0) return SymbolPlacement::Absolute;
    const std::uint16_t section = module.symbols[symbolIndex].sectionIndex;
    if (section == SHN_ABS) return SymbolPlacement::Absolute;
    if (section == SHN_UNDEF) return SymbolPlacement::Undefined;
    if (section >= SHN_LORESERVE || section >= module.sections.size()) return SymbolPlacement::Elsewhere;
    return module.sections[section].isLoaded() ? SymbolPlacement::InSegment : SymbolPlacement::Elsewhere;
}

std::string describe(const LinkedRelocation &relocation, const std::string &sectionName) {
    return mipsRelocationName(relocation.type) + " at " + hexAddress(relocation.offset) + " in " +
           sectionName;
}

std::string symbolName(const LinkedModule &module, std::uint32_t symbolIndex) {
    const std::string_view name = module.symbols[symbolIndex].name;
    return name.empty() ? "symbol " + std::to_string(symbolIndex) : "'" + std::string(name) + "'";
}

// Every kept entry fixes up a whole word inside the section it belongs to.
void checkPlace(const LinkedRelocation &relocation, const LinkedSection &section) {
    const std::uint32_t place = relocation.offset;
    if (section.isZeroFilled()) {
        throw ImageError(describe(relocation, section.name) + " fixes up zero-filled data");
    }
    if (place < section.address || place - section.address > section.size ||
        section.size - (place - section.address) < 4) {
        throw ImageError(describe(relocation, section.name) + " lies outside the section");
    }
    if (place % 4 != 0) throw ImageError(describe(relocation, section.name) + " is not word-aligned");
}

}  // namespace

std::vector<ImageRelocation> translateRelocations(const LinkedModule &module,
                                                  const LinkedRelocationSection &relocations) {
    const LinkedSection &section = module.sections[relocations.targetSection];
    if (relocations.hasAddends && !relocations.entries.empty()) {
        throw ImageError(relocations.name + " holds relocations with addends, which the image cannot express");
    }
    std::vector<ImageRelocation> kept;
    kept.reserve(relocations.entries.size());
    for (const LinkedRelocation &relocation : relocations.entries) {
        const SymbolPlacement placement = placementOf(module, relocation.symbolIndex);
        auto refusal = [&](const std::string &why) {
            return ImageError(describe(relocation, section.name) + " " + why);
        };
        switch (relocation.type) {
        case R_MIPS_NONE:
            continue;
        case R_MIPS_PC16:
            // A branch within the segment moves with it; one that leaves it cannot.
            if (placement == SymbolPlacement::InSegment) continue;
            break;
        case R_MIPS_32:
        case R_MIPS_26:
        case R_MIPS_HI16:
        case R_MIPS_LO16:
            if (placement == SymbolPlacement::Absolute) continue;
            break;
        case R_MIPS_GPREL16:
            // gp moves with the segment (module_info's gp field is relocated), so a
            // target in the segment keeps its offset from gp; one outside it cannot.
            if (placement == SymbolPlacement::InSegment) continue;
            break;
        default:
            throw refusal("cannot be expressed in the image");
        }
        switch (placement) {
        case SymbolPlacement::InSegment:
            break;
        case SymbolPlacement::Absolute:
            throw refusal("refers to an absolute address, which does not move with the module");
        case SymbolPlacement::Undefined:
            throw refusal("refers to the undefined symbol " + symbolName(module, relocation.symbolIndex));
        case SymbolPlacement::Elsewhere:
            throw refusal("refers to " + symbolName(module, relocation.symbolIndex) +
                   ", which is not in the loaded segment");
        }
        checkPlace(relocation, section);
        kept.push_back({relocation.offset, static_cast<ImageRelocationType>(relocation.type)});
    }
    return kept;
}

void checkHighLowPairing(const std::vector<ImageRelocation> &entries, const std::string &sectionName) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].type != ImageRelocationType::High16) continue;
        const std::size_t next = index + 1;
        // Named only for a refusal: most code has a high half every few words.
        auto high = [&] { return "R_MIPS_HI16 at " + hexAddress(entries[index].place) + " in " + sectionName; };
        if (next == entries.size()) throw ImageError(high() + " has no R_MIPS_LO16 after it");
        const ImageRelocationType following = entries[next].type;
        if (following != ImageRelocationType::High16 && following != ImageRelocationType::Low16) {
            throw ImageError(high() + " is followed by " +
                             mipsRelocationName(static_cast<std::uint32_t>(following)) + " at " +
                             hexAddress(entries[next].place) + " instead of R_MIPS_LO16");
        }
    }
}

}  // namespace imagebuilder
