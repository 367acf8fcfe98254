// capstone's MIPS32 disassembler behind the machine's Disassembler
// interface: the native builds name every word capstone knows, also those
// outside the module's instruction set.
#pragma once

#include <memory>

#include "disassembly.h"

namespace sim {

// nullptr when capstone cannot be opened.
std::shared_ptr<const Disassembler> capstoneDisassembler();

}  // namespace sim
