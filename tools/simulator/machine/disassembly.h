// Instruction words as text for fault reports and the log ("sw $v0, 4($a1)").
// The machine names instructions through this interface: natively the
// command line hands it capstone's disassembler (cli/capstone_disassembler.h);
// elsewhere our own decoder's mnemonics and operands serve, written the way
// capstone writes them, aliases included, so that a log reads the same.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sim {

class Disassembler {
  public:
    virtual ~Disassembler() = default;
    // The instruction at `pc`; nullopt for a word it does not know.
    virtual std::optional<std::string> disassemble(std::uint32_t word, std::uint32_t pc) const = 0;
};

// Our decoder's: the module's instruction set only (decode.h); any other
// word is unknown.
std::shared_ptr<const Disassembler> ownDisassembler();

}  // namespace sim
