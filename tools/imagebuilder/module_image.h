// The module image before it is written: the segment's bytes, the loaded
// sections that describe it, and the relocations the loader applies to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_format.h"
#include "linked_module.h"

namespace imagebuilder {

using ImageSection = SectionHeader;

struct ImageRelocation {
    std::uint32_t place = 0;  // segment-relative address of the word to fix up
    ImageRelocationType type = ImageRelocationType::Word32;

    bool operator==(const ImageRelocation &) const = default;
};

struct ImageRelocationTable {
    std::size_t relocatedSection = 0;  // index into ModuleImage::sections
    std::vector<ImageRelocation> entries;
};

struct ModuleImage {
    std::uint32_t entry = 0;               // address of module_start
    std::uint32_t moduleInfoAddress = 0;   // address of module_info
    std::vector<std::uint8_t> segment;     // the loaded bytes, from address 0
    std::uint32_t memorySize = 0;          // including the zero-filled data
    std::vector<ImageSection> sections;    // the loaded sections in image order
    std::vector<ImageRelocationTable> relocationTables;  // in the order of their sections
};

// Turns the linked module into its image; throws ImageError if it cannot.
ModuleImage buildModuleImage(const LinkedModule &module);

}  // namespace imagebuilder
