/*
 * Finds a section name's place in the loader's order by linear search, and turns relocation types
 * and addresses into text; the functions share no state.
 */
#include "image_format.h"

#include <array>
#include <cstdio>
#include <string>

#include "image_error.h"

namespace imagebuilder {

std::optional<std::size_t> loadedSectionRank(std::string_view name) {
    for (std::size_t rank = 0; rank < std::size(kLoadedSectionOrder); ++rank) {
        if (kLoadedSectionOrder[rank] == name) return rank;
    }
    return std::nullopt;
}

std::string mipsRelocationName(std::uint32_t type) {
    // Indexed by the type number itself, so the order must stay: type 5 gives R_MIPS_HI16.
    static constexpr std::array<std::string_view, 13> kNames = {
        "R_MIPS_NONE", "R_MIPS_16",   "R_MIPS_32",      "R_MIPS_REL32",  "R_MIPS_26",
        "R_MIPS_HI16", "R_MIPS_LO16", "R_MIPS_GPREL16", "R_MIPS_LITERAL", "R_MIPS_GOT16",
        "R_MIPS_PC16", "R_MIPS_CALL16", "R_MIPS_GPREL32",
    };
    if (type < kNames.size()) return std::string(kNames[type]);
    if (type == 37) return "R_MIPS_JALR";
    return "relocation type " + std::to_string(type);
}

std::string hexAddress(std::uint32_t value) {
    // Holds "0x", eight zero-padded digits and the NUL, 11 bytes: 0x60 becomes 0x00000060.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

}  // namespace imagebuilder
