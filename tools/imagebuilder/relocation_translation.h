// From the linker's relocations of one loaded section to the entries the
// loader applies: kept in the linker's order, or dropped when the place needs
// no fixing up, or refused when the image has no way to express them.
#pragma once

#include <string>
#include <vector>

#include "linked_module.h"
#include "module_image.h"

namespace imagebuilder {

// Translates every entry of `relocations`, whose target must be a loaded
// section; throws ImageError naming the type, place and section it refuses.
std::vector<ImageRelocation> translateRelocations(const LinkedModule &module,
                                                  const LinkedRelocationSection &relocations);

// A loader pairs each upper half with the lower half that follows it: every
// run of HI16 entries must be followed directly by a LO16 entry.
void checkHighLowPairing(const std::vector<ImageRelocation> &entries, const std::string &sectionName);

}  // namespace imagebuilder
