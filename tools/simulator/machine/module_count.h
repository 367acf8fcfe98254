// The seconds the module has counted since the last press, read where the
// module itself keeps them. The loop keeps its count in a local of
// runLimiter (`elapsedSeconds`), in a register or a stack slot that the
// compiler chose; the linked ELF's debug information says which, address by
// address. Between passes the module's thread stands at the return from its
// delay call, inside that loop, with its registers as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu.h"

namespace sim {

class Machine;
class MemoryMap;

class ModuleCountReader {
  public:
    // Reads where the count lives from the linked ELF (linked at address 0);
    // empty when the file has no debug information for it.
    static ModuleCountReader fromLinkedElf(const std::string &path);

    bool empty() const { return places_.empty(); }
    // The count with the thread at `pc` (relative to the segment), or
    // nullopt where the debug information does not tell.
    std::optional<std::int64_t> read(std::uint32_t pc, const CpuRegisters &registers, const MemoryMap &memory) const;

    // Where the count lives over [start, end): a register, a word at a
    // register plus an offset, or a known constant.
    struct Place {
        std::uint32_t start, end;
        enum class Kind { Register, Memory, Constant } kind;
        int reg = 0;
        std::int64_t value = 0;  // Memory: the offset; Constant: the value
    };
    const std::vector<Place> &places() const { return places_; }

  private:
    std::vector<Place> places_;
};

// The module's own count when the machine was given a linked ELF that says
// where it lives and a pass has run; nullopt otherwise.
std::optional<std::int64_t> readModuleCount(const Machine &machine);

}  // namespace sim
