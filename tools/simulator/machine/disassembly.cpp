/*
 * Turns one instruction word into assembly text. The word is checked for validity, decoded into
 * its fields, and the operation then picks the operand layout. Within a case the alias forms are
 * tested before the general one, since an alias is the same operation with particular register
 * fields. The helpers return plain strings and keep no state.
 */
#include "disassembly.h"

#include <cstdio>

#include "cpu/decode.h"

namespace sim {
namespace {

constexpr const char *kRegisterNames[32] = {
    "$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7",
    "$s0",   "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra",
};

// The mask keeps the index inside the table of 32 names.
std::string reg(unsigned r) { return kRegisterNames[r & 31]; }

// Numbers as capstone writes them: decimal up to 9, hexadecimal beyond.
std::string number(std::int64_t value) {
    char text[24];
    // The sign is split off and printed by itself, so -16 comes out as "-0x10" and not as a 64-bit
    // two's complement pattern.
    const std::uint64_t magnitude = value < 0 ? std::uint64_t(-value) : std::uint64_t(value);
    if (magnitude <= 9)
        std::snprintf(text, sizeof text, "%s%llu", value < 0 ? "-" : "", static_cast<unsigned long long>(magnitude));
    else
        std::snprintf(text, sizeof text, "%s0x%llx", value < 0 ? "-" : "", static_cast<unsigned long long>(magnitude));
    return text;
}
// Reads the 32 bits as signed: 0xFFFFFFF0 prints as "-0x10". The immediate must already be
// sign-extended to 32 bits, as a bare 0xFFF0 would print as positive.
std::string sign(std::uint32_t imm) { return number(static_cast<std::int32_t>(imm)); }

std::string join(const std::string &mnemonic, const std::string &operands) {
    return operands.empty() ? mnemonic : mnemonic + " " + operands;
}

// An offset of 0 is left out but the parentheses stay, as in "$v0, ($a1)".
std::string memoryOperand(const Instruction &i) {
    return reg(i.rt) + ", " + (i.imm ? sign(i.imm) : std::string()) + "(" + reg(i.rs) + ")";
}

std::string format(std::uint32_t word, std::uint32_t pc) {
    const Instruction i = decode(word);
    const std::string m = opName(i.op);
    const std::string d = reg(i.rd), s = reg(i.rs), t = reg(i.rt);
    // Worked out for every operation, though only the branch and jump cases print it.
    const std::string target = number(jumpTarget(i, pc));
    switch (i.op) {
        case Op::Sll:
            // These four words are shifts of $zero into $zero by 0, 1, 3 and 5, the amount sitting
            // from bit 6 up (0xC0 is 3 << 6). Only the exact words get a name; any other sll falls
            // through to the general shift form.
            if (word == 0) return "nop";
            if (word == 0x40) return "ssnop";
            if (word == 0xC0) return "ehb";
            if (word == 0x140) return "pause";
            [[fallthrough]];
        case Op::Srl:
        case Op::Sra: return join(m, d + ", " + t + ", " + number(i.sa));
        case Op::Sllv:
        case Op::Srlv:
        case Op::Srav: return join(m, d + ", " + t + ", " + s);
        case Op::Jr: return join(m, s);
        case Op::Jalr:
            // With $zero as the link register no return address is kept, so it reads as a plain
            // jr. A link to $ra, register 31, is the default and goes unprinted; any other link
            // register is shown first.
            if (i.rd == 0) return join("jr", s);
            return join(m, i.rd == 31 ? s : d + ", " + s);
        case Op::Syscall: return join(m, i.imm ? number(i.imm) : "");
        case Op::Break:
            // The code as its two fields; capstone leaves out a second field of 0.
            if (i.imm == 0) return m;
            // The first field is printed even when it is 0, so that the second keeps its place:
            // 0x1C00 gives "7", 0x1C05 gives "7, 5" and 5 gives "0, 5".
            return join(m, number(i.imm >> 10) + ((i.imm & 0x3FF) ? ", " + number(i.imm & 0x3FF) : ""));
        case Op::Sync: return join(m, i.sa ? number(i.sa) : "");
        case Op::Mfhi:
        case Op::Mflo: return join(m, d);
        case Op::Mthi:
        case Op::Mtlo: return join(m, s);
        case Op::Mult:
        case Op::Multu: return join(m, s + ", " + t);
        case Op::Div:
        // The leading $zero is fixed text, not a decoded field; the quotient and remainder go to
        // LO and HI.
        case Op::Divu: return join(m, "$zero, " + s + ", " + t);
        case Op::Addu:
        case Op::Or:
            // Only a zero rt makes a move; with $zero as rs instead, the full three-operand form
            // is printed.
            if (i.rt == 0) return join("move", d + ", " + s);
            return join(m, d + ", " + s + ", " + t);
        case Op::Sub:
        case Op::Subu:
            if (i.rs == 0) return join(i.op == Op::Sub ? "neg" : "negu", d + ", " + t);
            return join(m, d + ", " + s + ", " + t);
        case Op::Nor:
            if (i.rt == 0) return join("not", d + ", " + s);
            return join(m, d + ", " + s + ", " + t);
        case Op::Add:
        case Op::And:
        case Op::Xor:
        case Op::Slt:
        case Op::Sltu: return join(m, d + ", " + s + ", " + t);
        case Op::Bgezal:
            if (i.rs == 0) return join("bal", target);
            return join(m, s + ", " + target);
        case Op::Bltz:
        case Op::Bgez:
        case Op::Bltzl:
        case Op::Bgezl:
        case Op::Bltzal:
        case Op::Bltzall:
        case Op::Bgezall:
        case Op::Blez:
        case Op::Bgtz:
        case Op::Blezl:
        case Op::Bgtzl: return join(m, s + ", " + target);
        case Op::J:
        case Op::Jal: return join(m, target);
        case Op::Beq:
            // Both registers being $zero must be tested first, or an unconditional branch would
            // print as a beqz of $zero.
            if (i.rs == 0 && i.rt == 0) return join("b", target);
            if (i.rt == 0) return join("beqz", s + ", " + target);
            return join(m, s + ", " + t + ", " + target);
        case Op::Bne:
            if (i.rt == 0) return join("bnez", s + ", " + target);
            return join(m, s + ", " + t + ", " + target);
        case Op::Beql:
        case Op::Bnel: return join(m, s + ", " + t + ", " + target);
        case Op::Addi:
        case Op::Addiu:
        case Op::Slti:
        case Op::Sltiu: return join(m, t + ", " + s + ", " + sign(i.imm));
        case Op::Andi:
        case Op::Ori:
        // Logical immediates print unsigned, unlike the arithmetic ones above: 0xFFFF stays
        // "0xffff" and does not become -1.
        case Op::Xori: return join(m, t + ", " + s + ", " + number(i.imm));
        // The decoded immediate holds its value in the upper half, so 0x12340000 is printed as the
        // 0x1234 of the instruction.
        case Op::Lui: return join(m, t + ", " + number(i.imm >> 16));
        case Op::Lb:
        case Op::Lh:
        case Op::Lwl:
        case Op::Lw:
        case Op::Lbu:
        case Op::Lhu:
        case Op::Lwr:
        case Op::Sb:
        case Op::Sh:
        case Op::Swl:
        case Op::Sw:
        case Op::Swr: return join(m, memoryOperand(i));
        // Listed instead of a default, so that a compiler can warn when a new operation has no
        // case. disassemble turns invalid words away before they get here.
        case Op::Invalid:
        case Op::Count: break;
    }
    return "";
}

class OwnDisassembler final : public Disassembler {
  public:
    std::optional<std::string> disassemble(std::uint32_t word, std::uint32_t pc) const override {
        if (!isValidInstruction(word)) return std::nullopt;
        return format(word, pc);
    }
};

}  // namespace

std::shared_ptr<const Disassembler> ownDisassembler() {
    // Created on the first call and shared by all callers, which works because the object holds no
    // data.
    static const auto own = std::make_shared<const OwnDisassembler>();
    return own;
}

}  // namespace sim
