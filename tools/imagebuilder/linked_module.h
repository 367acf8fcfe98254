// The linked module ELF as the image builder needs it: plain copies of its
// header, segments, sections, symbols and relocations, read once and checked
// for being a 32-bit little-endian MIPS executable that is whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace imagebuilder {

struct LinkedSegment {
    std::uint32_t type = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t fileSize = 0;  // checked to lie within the file
    std::uint32_t memorySize = 0;
};

// What a section header says, the same in the linked ELF and in the image.
struct SectionHeader {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t alignment = 0;
    std::uint32_t entrySize = 0;
};

struct LinkedSection : SectionHeader {
    std::vector<std::uint8_t> bytes;  // empty for zero-filled sections

    bool isLoaded() const;
    bool isZeroFilled() const;
};

struct LinkedSymbol {
    std::string_view name;  // in the module's symbolNames
    std::uint32_t value = 0;
    std::uint16_t sectionIndex = 0;  // an ELF section index or SHN_* value
};

struct LinkedRelocation {
    std::uint32_t offset = 0;  // the place's address: the segment starts at 0
    std::uint32_t type = 0;
    std::uint32_t symbolIndex = 0;
};

struct LinkedRelocationSection {
    std::string name;
    std::size_t targetSection = 0;  // index into LinkedModule::sections
    bool hasAddends = false;        // SHT_RELA, which the loader has no form for
    std::vector<LinkedRelocation> entries;
};

struct LinkedModule {
    std::vector<LinkedSegment> segments;
    std::vector<LinkedSection> sections;  // by ELF section index, [0] the null one
    std::vector<LinkedSymbol> symbols;    // by symbol index, [0] the null one
    std::vector<LinkedRelocationSection> relocationSections;
    // The symbols' names, one after another, each ending in a NUL: one block
    // rather than a string a symbol. Moving the module keeps the block where
    // it is; copying would not, so a module is only moved.
    std::vector<char> symbolNames;

    LinkedModule() = default;
    LinkedModule(LinkedModule &&) = default;
    LinkedModule &operator=(LinkedModule &&) = default;
    LinkedModule(const LinkedModule &) = delete;
    LinkedModule &operator=(const LinkedModule &) = delete;

    // The first symbol of that name, or nullptr.
    const LinkedSymbol *findSymbol(std::string_view name) const;
};

// Reads a whole ELF file from memory; throws ImageError naming what is wrong.
LinkedModule readLinkedModule(std::span<const std::uint8_t> file);

// The same without an exception: false, with the reason ImageError would
// carry in `refusal` and `module` left empty, for a file that is refused.
// For callers that meet many such files (the fuzzer).
bool readLinkedModule(std::span<const std::uint8_t> file, LinkedModule &module, std::string &refusal);

}  // namespace imagebuilder
