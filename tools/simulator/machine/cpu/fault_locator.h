// Finding the instruction that faulted. Unicorn reports memory faults and CPU
// exceptions with the program counter of the block being run (or none at
// all), so the faulting instruction is found again in that block from its
// kind: the access that touches the faulting address, the first
// floating-point instruction, and so on. The registers are read as they
// stand at the fault, which is what the faulting instruction saw.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace sim {

enum class FaultKind {
    Load,            // a load touched `address`
    Store,           // a store touched `address`
    UnalignedLoad,   // CPU exception: address error on load
    UnalignedStore,  // CPU exception: address error on store
    Coprocessor,     // CPU exception: coprocessor unusable
    Invalid,         // CPU exception: reserved instruction (also a branch in a delay slot)
    Break,
    Trap,
    Overflow,
};

struct FaultSearch {
    std::uint32_t blockStart = 0, blockSize = 0;
    FaultKind kind = FaultKind::Load;
    std::uint32_t address = 0;                                  // Load and Store
    std::function<std::optional<std::uint32_t>(std::uint32_t)> readWord;  // instruction words
    std::function<std::uint32_t(int)> readRegister;             // general registers 0-31
};

// The address of the faulting instruction, if it can be told.
std::optional<std::uint32_t> locateFault(const FaultSearch &search);

}  // namespace sim
