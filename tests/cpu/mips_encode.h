// Instruction words for the CPU tests, built from their fields.
#pragma once

#include <cstdint>

namespace cputest::encode {

// Packs MIPS instruction words at compile time, so tests can write code as calls that read like
// assembly. The enumerators count from 0 to 31 in hardware order and convert implicitly to the
// register fields. Most helpers pass their fields to one of two packers, while the trap and jump
// words are shifted together directly. Immediates and jump targets are masked to their field, but
// register numbers, shift amounts and trap codes are not, so a value out of range spills into the
// neighbouring field.
enum Reg : std::uint32_t {
    zero,
    at,
    v0,
    v1,
    a0,
    a1,
    a2,
    a3,
    t0,
    t1,
    t2,
    t3,
    t4,
    t5,
    t6,
    t7,
    s0,
    s1,
    s2,
    s3,
    s4,
    s5,
    s6,
    s7,
    t8,
    t9,
    k0,
    k1,
    gp,
    sp,
    fp,
    ra
};

// Arguments follow assembly order, destination first, not bit order. For addu(v0, a0, a1) the
// fields are rs 4, rt 5, rd 2 and function 0x21, which give 0x00851021.
constexpr std::uint32_t rType(std::uint32_t function, std::uint32_t rd, std::uint32_t rs, std::uint32_t rt,
                              std::uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | function;
}
// The mask keeps the sign bits of a negative immediate out of the register and opcode fields.
// beq(s1, zero, -27) stores 0xFFE5 in the low half and yields 0x1220FFE5.
constexpr std::uint32_t iType(std::uint32_t opcode, std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | (static_cast<std::uint32_t>(imm) & 0xFFFF);
}

// The all-zero word is a shift of register zero by 0, equal to sll(zero, zero, 0).
constexpr std::uint32_t nop = 0;
constexpr std::uint32_t sll(std::uint32_t rd, std::uint32_t rt, std::uint32_t sa) { return rType(0x00, rd, 0, rt, sa); }
constexpr std::uint32_t addu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return rType(0x21, rd, rs, rt); }
constexpr std::uint32_t add(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return rType(0x20, rd, rs, rt); }
constexpr std::uint32_t sub(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return rType(0x22, rd, rs, rt); }
constexpr std::uint32_t subu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return rType(0x23, rd, rs, rt); }
constexpr std::uint32_t slt(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return rType(0x2A, rd, rs, rt); }
constexpr std::uint32_t sltu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return rType(0x2B, rd, rs, rt); }
constexpr std::uint32_t srl(std::uint32_t rd, std::uint32_t rt, std::uint32_t sa) { return rType(0x02, rd, 0, rt, sa); }
// The cast only suits the parameter of iType; its mask passes 0xFFFF through unchanged.
constexpr std::uint32_t andi(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return iType(0x0C, rt, rs, std::int32_t(imm));
}
constexpr std::uint32_t jr(std::uint32_t rs) { return rType(0x08, 0, rs, 0); }
constexpr std::uint32_t jalr(std::uint32_t rd, std::uint32_t rs) { return rType(0x09, rd, rs, 0); }
// The code sits in bits 6 to 25, so it must stay below 1 << 20 or it changes the opcode. Code
// 0x1000 gives 0x0004000C.
constexpr std::uint32_t syscall(std::uint32_t code) { return (code << 6) | 0x0C; }
constexpr std::uint32_t breakWord(std::uint32_t code) { return (code << 6) | 0x0D; }
constexpr std::uint32_t mfhi(std::uint32_t rd) { return rType(0x10, rd, 0, 0); }
constexpr std::uint32_t mflo(std::uint32_t rd) { return rType(0x12, rd, 0, 0); }
// Division names no destination: the quotient goes to lo and the remainder to hi, to be fetched
// with mflo and mfhi.
constexpr std::uint32_t div(std::uint32_t rs, std::uint32_t rt) { return rType(0x1A, 0, rs, rt); }
constexpr std::uint32_t divu(std::uint32_t rs, std::uint32_t rt) { return rType(0x1B, 0, rs, rt); }
constexpr std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) { return iType(0x09, rt, rs, imm); }
constexpr std::uint32_t addi(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) { return iType(0x08, rt, rs, imm); }
constexpr std::uint32_t ori(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return iType(0x0D, rt, rs, std::int32_t(imm));
}
// Takes the upper half already shifted down, as in lui(r, address >> 16).
constexpr std::uint32_t lui(std::uint32_t rt, std::uint32_t imm) { return iType(0x0F, rt, 0, std::int32_t(imm)); }
// The distance counts instructions from the delay slot, not from the branch. At index 26, -27
// leads to 26 + 1 - 27 = 0.
constexpr std::uint32_t beq(std::uint32_t rs, std::uint32_t rt, std::int32_t words) {
    return iType(0x04, rt, rs, words);
}
constexpr std::uint32_t bne(std::uint32_t rs, std::uint32_t rt, std::int32_t words) {
    return iType(0x05, rt, rs, words);
}
// The likely forms annul the delay slot when the branch is not taken.
constexpr std::uint32_t beql(std::uint32_t rs, std::uint32_t rt, std::int32_t words) {
    return iType(0x14, rt, rs, words);
}
constexpr std::uint32_t bnel(std::uint32_t rs, std::uint32_t rt, std::int32_t words) {
    return iType(0x15, rt, rs, words);
}
// Opcode 1 is shared, and the rt field selects the condition. The linking forms write ra even when
// the branch is not taken.
constexpr std::uint32_t bltzal(std::uint32_t rs, std::int32_t words) { return iType(0x01, 0x10, rs, words); }
constexpr std::uint32_t bgezal(std::uint32_t rs, std::int32_t words) { return iType(0x01, 0x11, rs, words); }
constexpr std::uint32_t bgezall(std::uint32_t rs, std::int32_t words) { return iType(0x01, 0x13, rs, words); }
// Only bits 2 to 27 of the target are kept; the processor takes the top four from the delay slot's
// address, so both must lie in the same 256 MB region.
constexpr std::uint32_t j(std::uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr std::uint32_t jal(std::uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }
// Memory helpers take their arguments in assembly order, and base lands in the rs field. lw(v0,
// 16, sp) becomes 0x8FA20010.
constexpr std::uint32_t lb(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x20, rt, base, offset);
}
constexpr std::uint32_t lh(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x21, rt, base, offset);
}
constexpr std::uint32_t lwl(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x22, rt, base, offset);
}
constexpr std::uint32_t lw(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x23, rt, base, offset);
}
constexpr std::uint32_t lbu(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x24, rt, base, offset);
}
constexpr std::uint32_t lwr(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x26, rt, base, offset);
}
constexpr std::uint32_t sb(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x28, rt, base, offset);
}
constexpr std::uint32_t sh(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x29, rt, base, offset);
}
constexpr std::uint32_t swl(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x2A, rt, base, offset);
}
constexpr std::uint32_t sw(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x2B, rt, base, offset);
}
constexpr std::uint32_t swr(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return iType(0x2E, rt, base, offset);
}

}  // namespace cputest::encode
