// The few ELF32 structures the loader and the symbol reader need, read from
// a little-endian file in memory with our own code. Each reader takes an
// offset the caller has checked to lie in the file, except readString,
// which checks the string table itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

inline constexpr std::uint32_t kElf32HeaderSize = 52;
inline constexpr std::uint32_t kElf32ProgramHeaderSize = 32;
inline constexpr std::uint32_t kElf32SectionHeaderSize = 40;
inline constexpr std::uint32_t kElf32SymbolSize = 16;
inline constexpr std::uint32_t kElfStringTable = 3;  // SHT_STRTAB
inline constexpr std::uint32_t kElfSymbolTable = 2;  // SHT_SYMTAB

struct Elf32ProgramHeader {
    std::uint32_t type = 0, offset = 0, virtualAddress = 0, physicalAddress = 0, fileSize = 0, memorySize = 0,
                  flags = 0, alignment = 0;
};

struct Elf32SectionHeader {
    std::uint32_t name = 0, type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0,
                  alignment = 0, entrySize = 0;
};

struct Elf32Symbol {
    std::uint32_t name = 0, value = 0, size = 0;
    std::uint8_t info = 0, other = 0;
    std::uint16_t section = 0;
    int type() const { return info & 0xF; }
};

// Where the header says the tables are.
struct Elf32Tables {
    std::uint32_t programOffset = 0, sectionOffset = 0;
    std::uint16_t programEntrySize = 0, programCount = 0, sectionEntrySize = 0, sectionCount = 0, sectionNames = 0;
};

// The identification of a 32-bit little-endian ELF file of version 1; the
// reason when `file` is not one (shorter than a header, no magic, another
// class or byte order).
std::optional<std::string> elf32IdentProblem(std::span<const std::uint8_t> file);
Elf32Tables readElf32Tables(std::span<const std::uint8_t> file);

Elf32ProgramHeader readProgramHeader(std::span<const std::uint8_t> file, std::uint32_t offset);
Elf32SectionHeader readSectionHeader(std::span<const std::uint8_t> file, std::uint32_t offset);
Elf32Symbol readSymbol(std::span<const std::uint8_t> file, std::uint32_t offset);

// The NUL-terminated text at `offset` in a string table; nullopt when the
// table is no string table, does not lie in the file, or the text runs past
// its end.
std::optional<std::string> readString(std::span<const std::uint8_t> file, const Elf32SectionHeader &table,
                                      std::uint32_t offset);
// The same text in place in `file`, followed there by its NUL.
std::optional<std::string_view> readStringView(std::span<const std::uint8_t> file, const Elf32SectionHeader &table,
                                               std::uint32_t offset);

}  // namespace sim
