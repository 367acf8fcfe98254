// Applying the module's relocations for the address at which the loader
// places its segment, by the MIPS ELF rule of each type.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include "module_image.h"

namespace sim {

class RelocationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Relocates one section's entries in `segment` (the segment's memory image,
// first byte at segment-relative address 0) for a segment placed at `base`.
// An R_MIPS_HI16 is paired with the R_MIPS_LO16 that follows it; several
// HI16s in a row share that LO16. R_MIPS_GPREL16 stays as it is: the global
// pointer moves with the segment.
void applyRelocations(std::span<std::uint8_t> segment, std::uint32_t base, const RelocationSection &relocations);

// Every relocation section of the image.
void applyRelocations(std::span<std::uint8_t> segment, std::uint32_t base, const ModuleImage &image);

}  // namespace sim
