// What the loader relies on besides the segment: the entry point, the module
// information record and the table bounds it gives.
#pragma once

#include <cstdint>
#include <vector>

#include "linked_module.h"
#include "module_image.h"
#include "segment_layout.h"

namespace imagebuilder {

struct ModuleEntryPoints {
    std::uint32_t moduleStart = 0;
    std::uint32_t moduleInfo = 0;
};

// module_start in code, module_info whole in .rodata.sceModuleInfo.
ModuleEntryPoints findEntryPoints(const LinkedModule &module);

// The export and import bounds in module_info point just past the zero word
// of each .top section and at the zero word of each .btm section.
void checkModuleInfoTables(const LinkedModule &module, const SegmentLayout &layout,
                           std::uint32_t moduleInfo);

// gp and the four table bounds must move with the module: each needs a
// 32-bit relocation.
void checkModuleInfoRelocated(std::uint32_t moduleInfo, const std::vector<ImageRelocationTable> &tables);

}  // namespace imagebuilder
