// The one loadable segment: which sections it holds, checked to be in the
// order the loader expects, and its bytes as they will be loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "linked_module.h"

namespace imagebuilder {

struct SegmentLayout {
    std::vector<std::size_t> loadedSections;  // section indices, by address
    std::vector<std::uint8_t> bytes;          // up to the end of the last section with bytes
    std::uint32_t memorySize = 0;             // up to the end of the last section

    // The loaded section of that name, or nullptr.
    const LinkedSection *findSection(const LinkedModule &module, std::string_view name) const;
    // The little-endian word at that address; throws ImageError past the bytes.
    std::uint32_t wordAt(std::uint32_t address) const;
};

SegmentLayout layOutSegment(const LinkedModule &module);

}  // namespace imagebuilder
