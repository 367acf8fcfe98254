// The module's instruction set, decoded from the 32-bit word: the MIPS II
// integer instructions a module image may hold. Floating-point, doubleword,
// trap, coprocessor 0, ll/sc, cache and the MIPS32/MIPS IV additions (movn,
// movz, mul, clz, ...) are outside it, and so is any word with a nonzero
// field the architecture requires to be zero: such words decode to
// Op::Invalid with a reason. The interpreter refuses every one of them. The
// unicorn core, a MIPS32 CPU without a floating-point unit, refuses only
// what that CPU does (floating-point, doubleword and reserved words, a trap
// whose condition holds) and runs the rest: mul, movn, clz, ll/sc, cache,
// the coprocessor 0 moves, addu with a nonzero shift amount, and so on.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

// Every operation: its name, its mnemonic, and whether it transfers control
// (Control: a branch, a jump or syscall, none of which may sit in a delay
// slot) or not (Simple).
// clang-format off
#define SIM_MIPS_OPERATIONS(X) \
    X(Invalid, "invalid", Simple) \
    X(Sll, "sll", Simple) \
    X(Srl, "srl", Simple) \
    X(Sra, "sra", Simple) \
    X(Sllv, "sllv", Simple) \
    X(Srlv, "srlv", Simple) \
    X(Srav, "srav", Simple) \
    X(Jr, "jr", Control) \
    X(Jalr, "jalr", Control) \
    X(Syscall, "syscall", Control) \
    X(Break, "break", Simple) \
    X(Sync, "sync", Simple) \
    X(Mfhi, "mfhi", Simple) \
    X(Mthi, "mthi", Simple) \
    X(Mflo, "mflo", Simple) \
    X(Mtlo, "mtlo", Simple) \
    X(Mult, "mult", Simple) \
    X(Multu, "multu", Simple) \
    X(Div, "div", Simple) \
    X(Divu, "divu", Simple) \
    X(Add, "add", Simple) \
    X(Addu, "addu", Simple) \
    X(Sub, "sub", Simple) \
    X(Subu, "subu", Simple) \
    X(And, "and", Simple) \
    X(Or, "or", Simple) \
    X(Xor, "xor", Simple) \
    X(Nor, "nor", Simple) \
    X(Slt, "slt", Simple) \
    X(Sltu, "sltu", Simple) \
    X(Bltz, "bltz", Control) \
    X(Bgez, "bgez", Control) \
    X(Bltzl, "bltzl", Control) \
    X(Bgezl, "bgezl", Control) \
    X(Bltzal, "bltzal", Control) \
    X(Bgezal, "bgezal", Control) \
    X(Bltzall, "bltzall", Control) \
    X(Bgezall, "bgezall", Control) \
    X(J, "j", Control) \
    X(Jal, "jal", Control) \
    X(Beq, "beq", Control) \
    X(Bne, "bne", Control) \
    X(Blez, "blez", Control) \
    X(Bgtz, "bgtz", Control) \
    X(Beql, "beql", Control) \
    X(Bnel, "bnel", Control) \
    X(Blezl, "blezl", Control) \
    X(Bgtzl, "bgtzl", Control) \
    X(Addi, "addi", Simple) \
    X(Addiu, "addiu", Simple) \
    X(Slti, "slti", Simple) \
    X(Sltiu, "sltiu", Simple) \
    X(Andi, "andi", Simple) \
    X(Ori, "ori", Simple) \
    X(Xori, "xori", Simple) \
    X(Lui, "lui", Simple) \
    X(Lb, "lb", Simple) \
    X(Lh, "lh", Simple) \
    X(Lwl, "lwl", Simple) \
    X(Lw, "lw", Simple) \
    X(Lbu, "lbu", Simple) \
    X(Lhu, "lhu", Simple) \
    X(Lwr, "lwr", Simple) \
    X(Sb, "sb", Simple) \
    X(Sh, "sh", Simple) \
    X(Swl, "swl", Simple) \
    X(Sw, "sw", Simple) \
    X(Swr, "swr", Simple)
// clang-format on

enum class Op : std::uint8_t {
#define SIM_OP_ENUM(name, mnemonic, kind) name,
    SIM_MIPS_OPERATIONS(SIM_OP_ENUM)
#undef SIM_OP_ENUM
        Count
};

struct Instruction {
    Op op = Op::Invalid;
    std::uint8_t rs = 0, rt = 0, rd = 0, sa = 0;
    // The immediate as the operation uses it: sign-extended for arithmetic,
    // compares, loads, stores and branch offsets (in bytes, already shifted),
    // zero-extended for andi/ori/xori, shifted up for lui, the 26-bit target
    // field shifted left by 2 for j/jal, the 20-bit code for syscall/break.
    std::uint32_t imm = 0;
};

// Decodes one word. An invalid word has op Invalid; invalidReason says why.
Instruction decode(std::uint32_t word);

// nullptr for a word of the set, else a short phrase ("floating-point
// instruction", "trap instruction", ...) fit for a fault message.
const char *invalidReason(std::uint32_t word);

inline bool isValidInstruction(std::uint32_t word) { return decode(word).op != Op::Invalid; }

// Branches and jumps: they have a delay slot.
bool isControlTransfer(Op op);
// False only for a word that decode() makes neither a call (jal, bgezal and
// so bal) nor a syscall, told from its opcode, function and regimm fields
// without decoding it.
constexpr bool mayCallOrSyscall(std::uint32_t word) {
    const std::uint32_t opcode = word >> 26, function = word & 0x3F, regimm = (word >> 16) & 0x1F;
    return opcode == 3 || (opcode == 0 && function == 0x0C) || (opcode == 1 && regimm == 0x11);
}
// The branch-likely forms: the delay slot is annulled when not taken.
bool isBranchLikely(Op op);
bool isLoad(Op op);
bool isStore(Op op);

// The bytes a load or store touches, given its base register's value. The
// unaligned forms touch only the bytes they move: lwl/swl from the aligned
// word's start up to the address, lwr/swr from the address to the word's end
// (little-endian). Alignment is not judged here: see isMisaligned.
struct DataAccess {
    std::uint32_t address = 0, size = 0;
    bool store = false;
};
std::optional<DataAccess> dataAccess(const Instruction &instruction, std::uint32_t base);
// lh/lhu/sh at an odd address, lw/sw at one not a multiple of 4.
bool isMisaligned(const Instruction &instruction, std::uint32_t address);

// The target of j/jal, and of a conditional branch, for the instruction at pc.
std::uint32_t jumpTarget(const Instruction &instruction, std::uint32_t pc);

const char *opName(Op op);

}  // namespace sim
