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

}  // namespace
}  // namespace cputest
