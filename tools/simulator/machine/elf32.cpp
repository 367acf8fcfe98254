/*
 * Reads the fixed structures of a 32-bit little-endian ELF file straight from its bytes.
 * elf32IdentProblem comes first: it establishes the size, class and byte order that the other
 * readers take for granted. readElf32Tables then gives the places and entry sizes of the header
 * tables, from which a caller works out the offsets for the entry readers.
 */
#include "elf32.h"

#include <cstring>

#include "byte_order.h"

namespace sim {

std::optional<std::string> elf32IdentProblem(std::span<const std::uint8_t> file) {
    // Must come before the other checks, which index into the header without testing the size
    // again.
    if (file.size() < kElf32HeaderSize)
        return "file of " + std::to_string(file.size()) + " bytes is shorter than an ELF header";
    // The literal is split because a hex escape takes in every hex digit after it, and the E would
    // become part of the escape.
    if (std::memcmp(file.data(), "\x7F" "ELF", 4) != 0) return "not an ELF file (no ELF magic)";
    if (file[4] != 1) return "not a 32-bit ELF file (class " + std::to_string(file[4]) + ")";
    if (file[5] != 1) return "not a little-endian ELF file (data " + std::to_string(file[5]) + ")";
    if (file[6] != 1) return "ELF identification version " + std::to_string(file[6]) + " (expected 1)";
    return std::nullopt;
}

Elf32Tables readElf32Tables(std::span<const std::uint8_t> file) {
    Elf32Tables t;
    t.programOffset = readLe32(file, 28);
    t.sectionOffset = readLe32(file, 32);
    t.programEntrySize = readLe16(file, 42);
    t.programCount = readLe16(file, 44);
    t.sectionEntrySize = readLe16(file, 46);
    t.sectionCount = readLe16(file, 48);
    t.sectionNames = readLe16(file, 50);
    return t;
}

Elf32ProgramHeader readProgramHeader(std::span<const std::uint8_t> file, std::uint32_t offset) {
    auto word = [&](std::uint32_t at) { return readLe32(file, offset + at); };
    // Eight consecutive words fill the struct by position, so its members must keep the order of
    // the file's fields.
    return {word(0), word(4), word(8), word(12), word(16), word(20), word(24), word(28)};
}

Elf32SectionHeader readSectionHeader(std::span<const std::uint8_t> file, std::uint32_t offset) {
    auto word = [&](std::uint32_t at) { return readLe32(file, offset + at); };
    return {word(0), word(4), word(8), word(12), word(16), word(20), word(24), word(28), word(32), word(36)};
}

// A symbol takes 16 bytes, and the caller must make sure that they all lie inside the file: the
// two single-byte fields are indexed directly.
Elf32Symbol readSymbol(std::span<const std::uint8_t> file, std::uint32_t offset) {
    Elf32Symbol symbol;
    symbol.name = readLe32(file, offset);
    symbol.value = readLe32(file, offset + 4);
    symbol.size = readLe32(file, offset + 8);
    symbol.info = file[offset + 12];
    symbol.other = file[offset + 13];
    symbol.section = readLe16(file, offset + 14);
    return symbol;
}

std::optional<std::string_view> readStringView(std::span<const std::uint8_t> file, const Elf32SectionHeader &table,
                                               std::uint32_t offset) {
    // The order matters: once the table is known to fit in the file and the offset to lie below
    // its size, the subtraction below cannot wrap and the subspan is not empty.
    if (table.type != kElfStringTable || !fitsIn(table.offset, table.size, file.size()) || offset >= table.size)
        return std::nullopt;
    const auto text = file.subspan(table.offset + offset, table.size - offset);
    // The search ends with the table, so a string without its terminator there is refused. With a
    // size of 10 and an offset of 4, six bytes are searched.
    const void *end = std::memchr(text.data(), 0, text.size());
    if (!end) return std::nullopt;
    // The view points into the file's bytes and is valid only as long as they are; readString
    // gives a copy that outlives them.
    return std::string_view(reinterpret_cast<const char *>(text.data()), static_cast<const std::uint8_t *>(end) - text.data());
}

std::optional<std::string> readString(std::span<const std::uint8_t> file, const Elf32SectionHeader &table,
                                      std::uint32_t offset) {
    const auto text = readStringView(file, table, offset);
    if (!text) return std::nullopt;
    return std::string(*text);
}

}  // namespace sim
