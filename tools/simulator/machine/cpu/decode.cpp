/*
 * Turns a 32-bit MIPS word into an Instruction, or into a reason why the word is outside the set,
 * and answers questions about decoded instructions. The opcode selects the operation, with a
 * second table for opcode 0, keyed by the function field, and a third for opcode 1, keyed by rt.
 * Both public decoding functions run this one path and keep a different half of its result, so
 * they cannot disagree. The remaining functions work on the decoded operation and immediate,
 * without the original word. Nothing here keeps state between calls.
 */
#include "decode.h"

#include <iterator>

namespace sim {
namespace {

// Cuts the word into its fields without regard to its format, so fields may overlap: rd, sa and
// function are also the bits of an immediate.
struct Fields {
    std::uint32_t word;
    std::uint32_t opcode() const { return word >> 26; }
    std::uint32_t rs() const { return (word >> 21) & 0x1F; }
    std::uint32_t rt() const { return (word >> 16) & 0x1F; }
    std::uint32_t rd() const { return (word >> 11) & 0x1F; }
    std::uint32_t sa() const { return (word >> 6) & 0x1F; }
    std::uint32_t function() const { return word & 0x3F; }
    std::uint32_t signedImmediate() const {
        // The cast through int16_t copies bit 15 upwards: 0xFFFC becomes 0xFFFFFFFC, which adds as
        // -4 in wrapping unsigned arithmetic.
        return static_cast<std::uint32_t>(static_cast<std::int16_t>(word & 0xFFFF));
    }
    std::uint32_t unsignedImmediate() const { return word & 0xFFFF; }
};

// A decoded word or the reason it is outside the set.
struct Decoded {
    Instruction instruction;
    // Null exactly when the instruction is valid; otherwise a string literal, which no caller has
    // to free.
    const char *reason = nullptr;
};

constexpr const char *kReserved = "reserved instruction";
constexpr const char *kMustBeZero = "instruction with a nonzero field that must be zero";
constexpr const char *kFloatingPoint = "floating-point instruction";
constexpr const char *kDoubleword = "doubleword instruction";
constexpr const char *kTrap = "trap instruction";
constexpr const char *kPrivileged = "privileged instruction";
constexpr const char *kLater = "instruction of a later MIPS revision";

// The default Instruction has op Invalid, so a refused word carries no register numbers or
// immediate.
Decoded invalid(const char *reason) { return {Instruction{}, reason}; }

// Copies the register fields whatever the format, so a field the operation doesn't use holds stray
// bits: addiu with immediate 0x1234 gets rd 2 and sa 8. Read only the fields that belong to the
// op.
Decoded make(Op op, const Fields &f, std::uint32_t imm = 0) {
    Instruction i;
    i.op = op;
    i.rs = static_cast<std::uint8_t>(f.rs());
    i.rt = static_cast<std::uint8_t>(f.rt());
    i.rd = static_cast<std::uint8_t>(f.rd());
    i.sa = static_cast<std::uint8_t>(f.sa());
    i.imm = imm;
    return {i, nullptr};
}

// `op` when the fields named by `zeroMask` are zero, else invalid.
Decoded checked(Op op, const Fields &f, std::uint32_t zeroMask, std::uint32_t imm = 0) {
    // One set bit under the mask is enough to refuse the word, as with an addu whose sa is 1.
    if (f.word & zeroMask) return invalid(kMustBeZero);
    return make(op, f, imm);
}

// Field masks in word position, to be or-ed together for checked().
constexpr std::uint32_t kRs = 0x1F << 21, kRt = 0x1F << 16, kRd = 0x1F << 11, kSa = 0x1F << 6;

Decoded decodeSpecial(const Fields &f) {
    switch (f.function()) {
    // The all-zero word lands here as a valid sll on register 0, the usual nop.
    case 0x00: return checked(Op::Sll, f, kRs);
    case 0x02: return checked(Op::Srl, f, kRs);
    case 0x03: return checked(Op::Sra, f, kRs);
    case 0x04: return checked(Op::Sllv, f, kSa);
    case 0x06: return checked(Op::Srlv, f, kSa);
    case 0x07: return checked(Op::Srav, f, kSa);
    case 0x08: return checked(Op::Jr, f, kRt | kRd | kSa);
    case 0x09: return checked(Op::Jalr, f, kRt | kSa);
    // The code fills bits 6 to 25, where the register fields would be, so there is nothing to
    // check for zero: word 0x0000004C is a syscall with code 1.
    case 0x0C: return make(Op::Syscall, f, (f.word >> 6) & 0xFFFFF);
    case 0x0D: return make(Op::Break, f, (f.word >> 6) & 0xFFFFF);
    // The sa field is left unchecked, so a sync with a nonzero one is accepted.
    case 0x0F: return checked(Op::Sync, f, kRs | kRt | kRd);
    case 0x10: return checked(Op::Mfhi, f, kRs | kRt | kSa);
    case 0x11: return checked(Op::Mthi, f, kRt | kRd | kSa);
    case 0x12: return checked(Op::Mflo, f, kRs | kRt | kSa);
    case 0x13: return checked(Op::Mtlo, f, kRt | kRd | kSa);
    case 0x18: return checked(Op::Mult, f, kRd | kSa);
    case 0x19: return checked(Op::Multu, f, kRd | kSa);
    case 0x1A: return checked(Op::Div, f, kRd | kSa);
    case 0x1B: return checked(Op::Divu, f, kRd | kSa);
    case 0x20: return checked(Op::Add, f, kSa);
    case 0x21: return checked(Op::Addu, f, kSa);
    case 0x22: return checked(Op::Sub, f, kSa);
    case 0x23: return checked(Op::Subu, f, kSa);
    case 0x24: return checked(Op::And, f, kSa);
    case 0x25: return checked(Op::Or, f, kSa);
    case 0x26: return checked(Op::Xor, f, kSa);
    case 0x27: return checked(Op::Nor, f, kSa);
    case 0x2A: return checked(Op::Slt, f, kSa);
    case 0x2B: return checked(Op::Sltu, f, kSa);
    case 0x01: return invalid(kFloatingPoint);  // movf/movt
    case 0x0A:
    case 0x0B: return invalid(kLater);  // movz/movn
    case 0x14:
    case 0x16:
    case 0x17:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x2C:
    case 0x2D:
    case 0x2E:
    case 0x2F:
    case 0x38:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3E:
    case 0x3F: return invalid(kDoubleword);
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x36: return invalid(kTrap);
    default: return invalid(kReserved);
    }
}

Decoded decodeRegimm(const Fields &f) {
    // Branch offsets count words; the shift makes them bytes. In this group rt selects the
    // operation, so the rt that make() stores is that selector and not a register to read.
    const std::uint32_t offset = f.signedImmediate() << 2;
    switch (f.rt()) {
    case 0x00: return make(Op::Bltz, f, offset);
    case 0x01: return make(Op::Bgez, f, offset);
    case 0x02: return make(Op::Bltzl, f, offset);
    case 0x03: return make(Op::Bgezl, f, offset);
    case 0x10: return make(Op::Bltzal, f, offset);
    case 0x11: return make(Op::Bgezal, f, offset);
    case 0x12: return make(Op::Bltzall, f, offset);
    case 0x13: return make(Op::Bgezall, f, offset);
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0E: return invalid(kTrap);
    default: return invalid(kReserved);
    }
}

Decoded decodeWord(std::uint32_t word) {
    const Fields f{word};
    const std::uint32_t simm = f.signedImmediate(), uimm = f.unsignedImmediate();
    const std::uint32_t offset = simm << 2;
    switch (f.opcode()) {
    case 0x00: return decodeSpecial(f);
    case 0x01: return decodeRegimm(f);
    // Gives the low 28 bits of the target; jumpTarget adds the upper four, which depend on the pc.
    case 0x02: return make(Op::J, f, (word & 0x03FFFFFF) << 2);
    case 0x03: return make(Op::Jal, f, (word & 0x03FFFFFF) << 2);
    case 0x04: return make(Op::Beq, f, offset);
    case 0x05: return make(Op::Bne, f, offset);
    // The comparison is with zero, so rt names no register and must be 0.
    case 0x06: return checked(Op::Blez, f, kRt, offset);
    case 0x07: return checked(Op::Bgtz, f, kRt, offset);
    case 0x08: return make(Op::Addi, f, simm);
    case 0x09: return make(Op::Addiu, f, simm);
    case 0x0A: return make(Op::Slti, f, simm);
    // Sign-extended although the comparison is unsigned: 0xFFFF stands for 0xFFFFFFFF.
    case 0x0B: return make(Op::Sltiu, f, simm);
    case 0x0C: return make(Op::Andi, f, uimm);
    case 0x0D: return make(Op::Ori, f, uimm);
    case 0x0E: return make(Op::Xori, f, uimm);
    case 0x0F: return checked(Op::Lui, f, kRs, uimm << 16);
    case 0x10: return invalid(kPrivileged);  // coprocessor 0
    case 0x11:
    case 0x13:
    case 0x31:
    case 0x35:
    case 0x39:
    case 0x3D: return invalid(kFloatingPoint);
    case 0x14: return make(Op::Beql, f, offset);
    case 0x15: return make(Op::Bnel, f, offset);
    case 0x16: return checked(Op::Blezl, f, kRt, offset);
    case 0x17: return checked(Op::Bgtzl, f, kRt, offset);
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x27:
    case 0x2C:
    case 0x2D:
    case 0x34:
    case 0x37:
    case 0x3C:
    case 0x3F: return invalid(kDoubleword);
    case 0x1C: return invalid(kLater);  // SPECIAL2: mul, madd, clz, ...
    case 0x20: return make(Op::Lb, f, simm);
    case 0x21: return make(Op::Lh, f, simm);
    case 0x22: return make(Op::Lwl, f, simm);
    case 0x23: return make(Op::Lw, f, simm);
    case 0x24: return make(Op::Lbu, f, simm);
    case 0x25: return make(Op::Lhu, f, simm);
    case 0x26: return make(Op::Lwr, f, simm);
    case 0x28: return make(Op::Sb, f, simm);
    case 0x29: return make(Op::Sh, f, simm);
    case 0x2A: return make(Op::Swl, f, simm);
    case 0x2B: return make(Op::Sw, f, simm);
    case 0x2E: return make(Op::Swr, f, simm);
    case 0x2F: return invalid(kPrivileged);  // cache
    case 0x30:
    case 0x38: return invalid("load-linked or store-conditional instruction");
    case 0x33: return invalid(kLater);  // pref
    default: return invalid(kReserved);
    }
}

}  // namespace

Instruction decode(std::uint32_t word) { return decodeWord(word).instruction; }

const char *invalidReason(std::uint32_t word) { return decodeWord(word).reason; }

// Syscall is left out, though the operation table marks it Control: it may not sit in a delay
// slot, but has none itself.
bool isControlTransfer(Op op) {
    switch (op) {
    case Op::Jr:
    case Op::Jalr:
    case Op::Bltz:
    case Op::Bgez:
    case Op::Bltzl:
    case Op::Bgezl:
    case Op::Bltzal:
    case Op::Bgezal:
    case Op::Bltzall:
    case Op::Bgezall:
    case Op::J:
    case Op::Jal:
    case Op::Beq:
    case Op::Bne:
    case Op::Blez:
    case Op::Bgtz:
    case Op::Beql:
    case Op::Bnel:
    case Op::Blezl:
    case Op::Bgtzl: return true;
    default: return false;
    }
}

bool isBranchLikely(Op op) {
    switch (op) {
    case Op::Bltzl:
    case Op::Bgezl:
    case Op::Bltzall:
    case Op::Bgezall:
    case Op::Beql:
    case Op::Bnel:
    case Op::Blezl:
    case Op::Bgtzl: return true;
    default: return false;
    }
}

// Both range tests rest on the order of SIM_MIPS_OPERATIONS: loads must stay contiguous from Lb to
// Lwr and stores from Sb to Swr, so a new operation placed inside either range counts as one of
// them.
bool isLoad(Op op) { return op >= Op::Lb && op <= Op::Lwr; }
bool isStore(Op op) { return op >= Op::Sb && op <= Op::Swr; }

std::optional<DataAccess> dataAccess(const Instruction &instruction, std::uint32_t base) {
    const Op op = instruction.op;
    if (!isLoad(op) && !isStore(op)) return std::nullopt;
    // Wraps modulo 2^32, which makes negative offsets work: base 0x1000 with imm 0xFFFFFFFC gives
    // 0xFFC.
    const std::uint32_t address = base + instruction.imm;
    const std::uint32_t inWord = address & 3;
    // Starts as a whole word, which lw and sw keep through the default case below.
    DataAccess access{address, 4, isStore(op)};
    switch (op) {
    case Op::Lb:
    case Op::Lbu:
    case Op::Sb: access.size = 1; break;
    case Op::Lh:
    case Op::Lhu:
    case Op::Sh: access.size = 2; break;
    case Op::Lwl:
    case Op::Swl:
        // For address 0x1002, inWord is 2: the access becomes three bytes from 0x1000. The lwr or
        // swr case keeps 0x1002 and takes the two bytes up to 0x1003.
        access.address = address - inWord;
        access.size = inWord + 1;
        break;
    case Op::Lwr:
    case Op::Swr: access.size = 4 - inWord; break;
    default: break;
    }
    return access;
}

// Expects the effective address, not the base register. The lwl, lwr, swl and swr forms accept any
// address and so fall to the default.
bool isMisaligned(const Instruction &instruction, std::uint32_t address) {
    switch (instruction.op) {
    case Op::Lh:
    case Op::Lhu:
    case Op::Sh: return address & 1;
    case Op::Lw:
    case Op::Sw: return address & 3;
    default: return false;
    }
}

std::uint32_t jumpTarget(const Instruction &instruction, std::uint32_t pc) {
    // The upper bits come from the delay slot's address, not the jump's: at pc 0x0FFFFFFC with imm
    // 0x100 the target is 0x10000100.
    if (instruction.op == Op::J || instruction.op == Op::Jal) return ((pc + 4) & 0xF0000000u) | instruction.imm;
    // Relative to the delay slot too, so an offset of -4 branches to itself. Not meaningful for jr
    // and jalr, whose target is in a register and whose imm is 0.
    return pc + 4 + instruction.imm;
}

const char *opName(Op op) {
    static const char *const kNames[] = {
#define SIM_OP_NAME(name, mnemonic, kind) mnemonic,
        SIM_MIPS_OPERATIONS(SIM_OP_NAME)
#undef SIM_OP_NAME
    };
    // Names and enum expand from the same list, so the op indexes its own mnemonic. Op::Count is
    // one past the end and must not be passed.
    static_assert(std::size(kNames) == static_cast<std::size_t>(Op::Count));
    return kNames[static_cast<std::size_t>(op)];
}

}  // namespace sim
