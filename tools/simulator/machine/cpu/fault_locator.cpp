#include "fault_locator.h"

#include "decode.h"

namespace sim {
namespace {

// The floating-point (coprocessor) instructions, which raise coprocessor
// unusable, and the trap instructions.
bool isCoprocessorInstruction(std::uint32_t word) {
    const std::uint32_t op = word >> 26;
    if (op == 0) return (word & 0x3F) == 0x01;  // movf/movt test a floating-point condition
    return op == 0x11 || op == 0x12 || op == 0x13 || op == 0x31 || op == 0x32 || op == 0x35 || op == 0x36 ||
           op == 0x39 || op == 0x3A || op == 0x3D || op == 0x3E;
}

bool isTrapInstruction(std::uint32_t word) {
    const std::uint32_t op = word >> 26, funct = word & 0x3F, rt = (word >> 16) & 0x1F;
    return (op == 0 && funct >= 0x30 && funct <= 0x36) || (op == 1 && rt >= 0x08 && rt <= 0x0E);
}

bool isPartialWordAccess(std::uint32_t word) {
    const std::uint32_t op = word >> 26;
    return op == 0x22 || op == 0x26 || op == 0x2A || op == 0x2E;  // lwl, lwr, swl, swr
}

struct Access {
    bool load;
    std::uint32_t size;
};

// Loads and stores of the MIPS II integer and coprocessor sets.
std::optional<Access> accessOf(std::uint32_t word) {
    switch (word >> 26) {
        case 0x20: case 0x24: return Access{true, 1};   // lb, lbu
        case 0x21: case 0x25: return Access{true, 2};   // lh, lhu
        case 0x23: case 0x30: case 0x31: return Access{true, 4};  // lw, ll, lwc1
        case 0x22: case 0x26: return Access{true, 1};   // lwl, lwr touch the word's bytes; checked by byte
        case 0x35: return Access{true, 8};              // ldc1
        case 0x28: return Access{false, 1};             // sb
        case 0x29: return Access{false, 2};             // sh
        case 0x2B: case 0x38: case 0x39: return Access{false, 4};  // sw, sc, swc1
        case 0x2A: case 0x2E: return Access{false, 1};  // swl, swr
        case 0x3D: return Access{false, 8};             // sdc1
        default: return std::nullopt;
    }
}

bool matches(const FaultSearch &search, std::uint32_t word) {
    const std::uint32_t op = word >> 26, funct = word & 0x3F;
    switch (search.kind) {
        case FaultKind::Load:
        case FaultKind::Store:
        case FaultKind::UnalignedLoad:
        case FaultKind::UnalignedStore: {
            auto access = accessOf(word);
            const bool wantLoad = search.kind == FaultKind::Load || search.kind == FaultKind::UnalignedLoad;
            if (!access || access->load != wantLoad) return false;
            const std::uint32_t base = search.readRegister(static_cast<int>((word >> 21) & 0x1F));
            const std::uint32_t effective = base + static_cast<std::uint32_t>(static_cast<std::int16_t>(word & 0xFFFF));
            if (search.kind == FaultKind::UnalignedLoad || search.kind == FaultKind::UnalignedStore)
                return effective % access->size != 0;
            // Unicorn reports lwl and lwr as a load of their whole aligned
            // word, swl and swr by the word's first byte: either lies in the
            // aligned word, whichever of its bytes the instruction moves.
            if (isPartialWordAccess(word)) return (search.address & ~3u) == (effective & ~3u);
            return search.address >= effective && search.address - effective < access->size;
        }
        case FaultKind::Coprocessor: return isCoprocessorInstruction(word);
        // Outside the set, as the interpreter judges it; coprocessor and trap
        // instructions raise exceptions of their own.
        case FaultKind::Invalid:
            return !isValidInstruction(word) && !isCoprocessorInstruction(word) && !isTrapInstruction(word);
        case FaultKind::Break: return op == 0 && funct == 0x0D;
        case FaultKind::Trap: return isTrapInstruction(word);
        case FaultKind::Overflow: {
            // The one whose operands, as they stand, overflow.
            const Instruction instruction = decode(word);
            const auto rs = static_cast<std::int32_t>(search.readRegister(instruction.rs));
            const auto rt = static_cast<std::int32_t>(search.readRegister(instruction.rt));
            std::int32_t result;
            switch (instruction.op) {
                case Op::Add: return __builtin_add_overflow(rs, rt, &result);
                case Op::Addi: return __builtin_add_overflow(rs, static_cast<std::int32_t>(instruction.imm), &result);
                case Op::Sub: return __builtin_sub_overflow(rs, rt, &result);
                default: return false;
            }
        }
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> locateFault(const FaultSearch &search) {
    bool inDelaySlot = false;
    for (std::uint32_t offset = 0; offset < search.blockSize; offset += 4) {
        const std::uint32_t address = search.blockStart + offset;
        const auto word = search.readWord(address);
        if (!word) return std::nullopt;
        if (matches(search, *word)) return address;
        // So is a branch or jump in a branch's or jump's delay slot.
        const bool control = isControlTransfer(decode(*word).op);
        if (search.kind == FaultKind::Invalid && inDelaySlot && control) return address;
        inDelaySlot = control;
    }
    return std::nullopt;
}

}  // namespace sim
