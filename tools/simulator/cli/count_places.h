// Where the module's loop keeps its count of seconds, read from the linked
// ELF's debug information with elfutils: the places of runLimiter's local
// `elapsedSeconds`, address range by address range.
#pragma once

#include <vector>

#include "symbols.h"

namespace sim {

// Empty when the bytes hold no such debug information.
std::vector<CountPlace> countPlacesOf(const LinkedElf &elf);

}  // namespace sim
