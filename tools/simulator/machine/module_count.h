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

// Where the count lives over [start, end) of the linked ELF's addresses
// (the segment's): a register, a word at a register plus an offset, or a
// known constant. A native front end reads these from the debug information
// (cli/count_places.h).
struct CountPlace {
    std::uint32_t start, end;
    enum class Kind { Register, Memory, Constant } kind;
    int reg = 0;
    std::int64_t value = 0;  // Memory: the offset; Constant: the value
};

class ModuleCountReader {
  public:
    ModuleCountReader() = default;
    explicit ModuleCountReader(std::vector<CountPlace> places) : places_(std::move(places)) {}

    bool empty() const { return places_.empty(); }
    // The count with the thread at `pc` (relative to the segment), or
    // nullopt where the places do not tell.
    std::optional<std::int64_t> read(std::uint32_t pc, const CpuRegisters &registers, const MemoryMap &memory) const;

  private:
    std::vector<CountPlace> places_;
};

// The module's own count when the machine was given a linked ELF that says
// where it lives and a pass has run; nullopt otherwise.
std::optional<std::int64_t> readModuleCount(const Machine &machine);

}  // namespace sim
