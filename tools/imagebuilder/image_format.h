// The module image as the system loader reads it: fixed header values, the
// one segment's place in the file, the relocation section type and the
// relocation types it understands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imagebuilder {

inline constexpr std::uint16_t kImageFileType = 0xFFA0;
inline constexpr std::uint16_t kImageMachine = 8;  // MIPS
inline constexpr std::uint32_t kImageFlags = 0x10A23001;

// Just past the ELF header and the one program header, aligned to 16.
inline constexpr std::uint32_t kSegmentFileOffset = 0x60;
inline constexpr std::uint32_t kSegmentAlignment = 16;

inline constexpr std::uint32_t kRelocationSectionType = 0x700000A0;
inline constexpr std::uint32_t kRelocationEntrySize = 8;

// The relocation types the loader applies, numbered as in MIPS ELF.
enum class ImageRelocationType : std::uint8_t {
    Word32 = 2,
    Jump26 = 4,
    High16 = 5,
    Low16 = 6,
    GpRelative16 = 7,
};

// The record the loader finds through the program header's physical address.
inline constexpr std::uint32_t kModuleInfoSize = 64;
inline constexpr std::uint32_t kModuleInfoGpOffset = 32;
inline constexpr std::uint32_t kModuleInfoExportsStartOffset = 36;
inline constexpr std::uint32_t kModuleInfoExportsEndOffset = 40;
inline constexpr std::uint32_t kModuleInfoImportsStartOffset = 44;
inline constexpr std::uint32_t kModuleInfoImportsEndOffset = 48;

// The loaded sections in the only order the loader accepts; any of them may
// be missing from a given module, but no other loaded section may appear.
inline constexpr std::string_view kLoadedSectionOrder[] = {
    ".text",          ".init",       ".fini",         ".sceStub.text",         ".lib.ent.top",
    ".lib.ent",       ".lib.ent.btm", ".lib.stub.top", ".lib.stub",             ".lib.stub.btm",
    ".rodata.sceModuleInfo", ".rodata.sceResident", ".rodata.sceNid", ".rodata",
    ".ctors",         ".dtors",      ".data",         ".sdata",                ".sbss",
    ".bss",
};

// Position of a section name in kLoadedSectionOrder, if it is one.
std::optional<std::size_t> loadedSectionRank(std::string_view name);

// "R_MIPS_HI16" and the like, for messages; unknown types as "type N".
std::string mipsRelocationName(std::uint32_t type);

}  // namespace imagebuilder
