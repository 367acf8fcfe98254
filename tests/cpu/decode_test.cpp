// The decoder both cores judge words by: the set's words decode with their
// fields, and every word outside it is refused with the right reason.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "cpu/decode.h"
#include "mips_encode.h"

namespace cputest {
namespace {

using namespace encode;
using sim::Op;

TEST(Decode, WordsOfTheSetDecodeWithTheirFields) {
    constexpr std::uint32_t kImmediate = 0xFF;  // the field's bits belong to the immediate
    struct Case {
        std::uint32_t word;
        Op op;
        std::uint32_t rs, rt, rd, imm;
    } cases[] = {
        {addiu(sp, sp, -32), Op::Addiu, sp, sp, kImmediate, 0xFFFFFFE0},
        {ori(t0, t1, 0x8000), Op::Ori, t1, t0, kImmediate, 0x8000},  // zero-extended
        {lui(at, 0x8001), Op::Lui, 0, at, kImmediate, 0x80010000},
        {lw(ra, 16, sp), Op::Lw, sp, ra, kImmediate, 16},
        {beq(a0, a1, -1), Op::Beq, a0, a1, kImmediate, 0xFFFFFFFC},  // in bytes
        {jalr(ra, t9), Op::Jalr, t9, 0, ra, 0},
        {syscall(0x12345), Op::Syscall, kImmediate, kImmediate, kImmediate, 0x12345},
        {0x0000000F, Op::Sync, 0, 0, 0, 0},
        {bgezall(s0, 2), Op::Bgezall, s0, 0x13, kImmediate, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const sim::Instruction instruction = sim::decode(c.word);
        EXPECT_EQ(instruction.op, c.op);
        const std::pair<std::uint32_t, std::uint32_t> fields[] = {
            {instruction.rs, c.rs}, {instruction.rt, c.rt}, {instruction.rd, c.rd}};
        for (const auto &[field, expected] : fields) {
            if (expected != kImmediate) {
                EXPECT_EQ(field, expected);
            }
        }
        EXPECT_EQ(instruction.imm, c.imm);
        EXPECT_EQ(sim::invalidReason(c.word), nullptr);
    }
    EXPECT_EQ(sim::jumpTarget(sim::decode(j(0x08804100)), 0x08804000), 0x08804100u);
    EXPECT_EQ(sim::jumpTarget(sim::decode(beq(zero, zero, -1)), 0x08804000), 0x08804000u);
}

TEST(Decode, WordsOutsideTheSetAreRefusedWithTheirReason) {
    struct Case {
        std::uint32_t word;
        const char *reason;
    } cases[] = {
        {0x44821000, "floating-point"},  // mtc1
        {0xC7A00000, "floating-point"},  // lwc1
        {0x0085102D, "doubleword"},      // daddu
        {0xDFBF0000, "doubleword"},      // ld
        {0x00A001F4, "trap"},            // teq
        {0x048C0000, "trap"},            // teqi
        {0x0085100B, "later MIPS"},      // movn
        {0x70851002, "later MIPS"},      // mul
        {0x40806000, "privileged"},      // mtc0
        {0xBC000000, "privileged"},      // cache
        {0xC0820000, "load-linked"},     // ll
        {0x00000005, "reserved"},        // SPECIAL function 5
        {0x7C000000, "reserved"},        // SPECIAL3
        {0x00A41000, "must be zero"},    // sll with rs set
        {0x3C210001, "must be zero"},    // lui with rs set
        {0x19010001, "must be zero"},    // blez with rt set
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        EXPECT_EQ(sim::decode(c.word).op, Op::Invalid);
        const char *reason = sim::invalidReason(c.word);
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::strstr(reason, c.reason), nullptr) << reason;
    }
}

TEST(Decode, UnalignedFormsTouchOnlyTheBytesTheyMove) {
    struct Case {
        std::uint32_t word, base, address, size;
    } cases[] = {
        {lwl(t0, 3, a0), 0x1000, 0x1000, 4}, {lwl(t0, 1, a0), 0x1000, 0x1000, 2}, {lwr(t0, 0, a0), 0x1001, 0x1001, 3},
        {swl(t0, 0, a0), 0x1002, 0x1000, 3}, {swr(t0, 3, a0), 0x1000, 0x1003, 1}, {lh(t0, 2, a0), 0x1000, 0x1002, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const auto access = sim::dataAccess(sim::decode(c.word), c.base);
        ASSERT_TRUE(access.has_value());
        EXPECT_EQ(access->address, c.address);
        EXPECT_EQ(access->size, c.size);
    }
    EXPECT_FALSE(sim::dataAccess(sim::decode(addu(t0, t1, t2)), 0).has_value());
}

// The fields the architecture requires to be zero, from the MIPS II
// instruction formats: every bit of such a field set alone makes the word
// invalid, and every other bit outside the fields that choose the
// instruction leaves it what it was. Bits 31-26 choose the instruction;
// so do bits 5-0 under SPECIAL and bits 20-16 under REGIMM.
constexpr std::uint32_t bits(int high, int low) { return ((2u << (high - low)) - 1) << low; }

struct FieldCase {
    const char *name;
    std::uint32_t word;  // the instruction with every other field zero
    Op op;
    std::uint32_t mustBeZero;
};

constexpr std::uint32_t kSpecial = 0, kRegimm = 1u << 26;
constexpr std::uint32_t opcode(std::uint32_t value) { return value << 26; }

const FieldCase kFieldCases[] = {
    // SPECIAL: shifts by a constant (rs is 0), by a register (sa is 0).
    {"sll", kSpecial | 0x00, Op::Sll, bits(25, 21)},
    {"srl", kSpecial | 0x02, Op::Srl, bits(25, 21)},
    {"sra", kSpecial | 0x03, Op::Sra, bits(25, 21)},
    {"sllv", kSpecial | 0x04, Op::Sllv, bits(10, 6)},
    {"srlv", kSpecial | 0x06, Op::Srlv, bits(10, 6)},
    {"srav", kSpecial | 0x07, Op::Srav, bits(10, 6)},
    // jr rs: bits 20-6 are 0; jalr rd, rs: rt and bits 10-6 are 0.
    {"jr", kSpecial | 0x08, Op::Jr, bits(20, 6)},
    {"jalr", kSpecial | 0x09, Op::Jalr, bits(20, 16) | bits(10, 6)},
    // syscall and break: bits 25-6 are a code of any value.
    {"syscall", kSpecial | 0x0C, Op::Syscall, 0},
    {"break", kSpecial | 0x0D, Op::Break, 0},
    // sync: bits 25-11 are 0 (bits 10-6 are its type).
    {"sync", kSpecial | 0x0F, Op::Sync, bits(25, 11)},
    // mfhi/mflo rd: rs, rt and sa are 0; mthi/mtlo rs: bits 20-6 are 0.
    {"mfhi", kSpecial | 0x10, Op::Mfhi, bits(25, 16) | bits(10, 6)},
    {"mthi", kSpecial | 0x11, Op::Mthi, bits(20, 6)},
    {"mflo", kSpecial | 0x12, Op::Mflo, bits(25, 16) | bits(10, 6)},
    {"mtlo", kSpecial | 0x13, Op::Mtlo, bits(20, 6)},
    // mult/multu/div/divu rs, rt: bits 15-6 are 0.
    {"mult", kSpecial | 0x18, Op::Mult, bits(15, 6)},
    {"multu", kSpecial | 0x19, Op::Multu, bits(15, 6)},
    {"div", kSpecial | 0x1A, Op::Div, bits(15, 6)},
    {"divu", kSpecial | 0x1B, Op::Divu, bits(15, 6)},
    // The three-register operations: sa is 0.
    {"add", kSpecial | 0x20, Op::Add, bits(10, 6)},
    {"addu", kSpecial | 0x21, Op::Addu, bits(10, 6)},
    {"sub", kSpecial | 0x22, Op::Sub, bits(10, 6)},
    {"subu", kSpecial | 0x23, Op::Subu, bits(10, 6)},
    {"and", kSpecial | 0x24, Op::And, bits(10, 6)},
    {"or", kSpecial | 0x25, Op::Or, bits(10, 6)},
    {"xor", kSpecial | 0x26, Op::Xor, bits(10, 6)},
    {"nor", kSpecial | 0x27, Op::Nor, bits(10, 6)},
    {"slt", kSpecial | 0x2A, Op::Slt, bits(10, 6)},
    {"sltu", kSpecial | 0x2B, Op::Sltu, bits(10, 6)},
    // REGIMM: rs and the offset are free.
    {"bltz", kRegimm | (0x00 << 16), Op::Bltz, 0},
    {"bgez", kRegimm | (0x01 << 16), Op::Bgez, 0},
    {"bltzl", kRegimm | (0x02 << 16), Op::Bltzl, 0},
    {"bgezl", kRegimm | (0x03 << 16), Op::Bgezl, 0},
    {"bltzal", kRegimm | (0x10 << 16), Op::Bltzal, 0},
    {"bgezal", kRegimm | (0x11 << 16), Op::Bgezal, 0},
    {"bltzall", kRegimm | (0x12 << 16), Op::Bltzall, 0},
    {"bgezall", kRegimm | (0x13 << 16), Op::Bgezall, 0},
    // The other opcodes: blez/bgtz and their likely forms compare rs with
    // zero, so rt is 0; lui rt, immediate has rs 0.
    {"j", opcode(0x02), Op::J, 0},
    {"jal", opcode(0x03), Op::Jal, 0},
    {"beq", opcode(0x04), Op::Beq, 0},
    {"bne", opcode(0x05), Op::Bne, 0},
    {"blez", opcode(0x06), Op::Blez, bits(20, 16)},
    {"bgtz", opcode(0x07), Op::Bgtz, bits(20, 16)},
    {"addi", opcode(0x08), Op::Addi, 0},
    {"addiu", opcode(0x09), Op::Addiu, 0},
    {"slti", opcode(0x0A), Op::Slti, 0},
    {"sltiu", opcode(0x0B), Op::Sltiu, 0},
    {"andi", opcode(0x0C), Op::Andi, 0},
    {"ori", opcode(0x0D), Op::Ori, 0},
    {"xori", opcode(0x0E), Op::Xori, 0},
    {"lui", opcode(0x0F), Op::Lui, bits(25, 21)},
    {"beql", opcode(0x14), Op::Beql, 0},
    {"bnel", opcode(0x15), Op::Bnel, 0},
    {"blezl", opcode(0x16), Op::Blezl, bits(20, 16)},
    {"bgtzl", opcode(0x17), Op::Bgtzl, bits(20, 16)},
    {"lb", opcode(0x20), Op::Lb, 0},
    {"lh", opcode(0x21), Op::Lh, 0},
    {"lwl", opcode(0x22), Op::Lwl, 0},
    {"lw", opcode(0x23), Op::Lw, 0},
    {"lbu", opcode(0x24), Op::Lbu, 0},
    {"lhu", opcode(0x25), Op::Lhu, 0},
    {"lwr", opcode(0x26), Op::Lwr, 0},
    {"sb", opcode(0x28), Op::Sb, 0},
    {"sh", opcode(0x29), Op::Sh, 0},
    {"swl", opcode(0x2A), Op::Swl, 0},
    {"sw", opcode(0x2B), Op::Sw, 0},
    {"swr", opcode(0x2E), Op::Swr, 0},
};

TEST(Decode, AFieldThatMustBeZeroRefusesEachOfItsBitsAndNoOtherBit) {
    std::size_t seen = 0;
    for (const FieldCase &c : kFieldCases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t primary = c.word >> 26;
        const std::uint32_t chooses =
            bits(31, 26) | (primary == 0 ? bits(5, 0) : 0) | (primary == 1 ? bits(20, 16) : 0);
        ASSERT_EQ(c.word & ~chooses, 0u) << "the table's word sets only the fields that choose it";
        ASSERT_EQ(c.mustBeZero & chooses, 0u);
        EXPECT_EQ(sim::decode(c.word).op, c.op);
        EXPECT_EQ(sim::invalidReason(c.word), nullptr);
        for (int bit = 0; bit < 32; ++bit) {
            const std::uint32_t word = c.word | (1u << bit);
            if (chooses & (1u << bit)) continue;
            SCOPED_TRACE(testing::Message() << "bit " << bit << ": " << std::hex << word);
            if (c.mustBeZero & (1u << bit)) {
                EXPECT_EQ(sim::decode(word).op, Op::Invalid);
                const char *reason = sim::invalidReason(word);
                ASSERT_NE(reason, nullptr);
                EXPECT_NE(std::strstr(reason, "must be zero"), nullptr) << reason;
            } else {
                EXPECT_EQ(sim::decode(word).op, c.op);
                EXPECT_EQ(sim::invalidReason(word), nullptr);
            }
        }
        // Every field at once, the zero ones left out: still the same word.
        EXPECT_EQ(sim::decode(c.word | (~chooses & ~c.mustBeZero)).op, c.op);
        ++seen;
    }
    // Every operation of the set but Invalid has its row.
    EXPECT_EQ(seen, static_cast<std::size_t>(Op::Count) - 1);
}

// The interpreter decodes only the words this filter lets through when a
// core is made: it must let through every word that decodes to a call (jal,
// bgezal, bal) or a syscall, whatever its other fields hold, and it holds
// back most of the rest.
TEST(Decode, TheEarlyDecodeFilterLetsThroughEveryCallAndSyscall) {
    std::size_t heldBack = 0, others = 0;
    auto check = [&](std::uint32_t word) {
        const Op op = sim::decode(word).op;
        if (op == Op::Jal || op == Op::Bgezal || op == Op::Syscall) {
            EXPECT_TRUE(sim::mayCallOrSyscall(word)) << std::hex << word << " " << sim::opName(op);
        } else {
            ++others;
            heldBack += !sim::mayCallOrSyscall(word);
        }
    };
    // Every opcode, function and regimm code, with the other fields empty,
    // full, and in a spread of patterns.
    for (std::uint32_t primary = 0; primary < 64; ++primary)
        for (std::uint32_t low = 0; low < 64; ++low)
            for (std::uint32_t rest : {0u, 0x03FFFFC0u, 0x01234540u, 0x02A5A5C0u, 0x001F0000u, 0x03E00000u})
                for (std::uint32_t regimm = 0; regimm < 32; regimm += (primary == 1 ? 1 : 32))
                    check(primary << 26 | (rest & 0x03FFFFC0u & ~(primary == 1 ? bits(20, 16) : 0)) | regimm << 16 | low);
    // And words at random.
    std::uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        check(state);
    }
    EXPECT_GT(heldBack, others * 9 / 10) << "most words that neither call nor are a syscall wait";
}

}  // namespace
}  // namespace cputest
