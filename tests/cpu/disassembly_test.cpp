// Our decoder's disassembly against capstone's on the module's instruction
// set: the same text, aliases included, so that a fault report or a log
// line reads the same whichever of the two named the instruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "capstone_disassembler.h"
#include "cpu/decode.h"
#include "disassembly.h"

namespace cputest {
namespace {

constexpr std::uint32_t kPc = 0x08804100;

std::string hexWord(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// A random word of the set: a valid operation's fixed fields with random
// registers, immediates and shift amounts.
std::uint32_t randomInstruction(std::mt19937 &random) {
    static const std::uint32_t kOpcodes[] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                             20, 21, 22, 23, 32, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 46};
    static const std::uint32_t kFunctions[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0D, 0x0F,
                                               0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x20, 0x21, 0x22,
                                               0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
    static const std::uint32_t kRegimm[] = {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13};
    for (;;) {
        std::uint32_t word = random();
        // Registers are often $zero, where the aliases are.
        for (int field : {21, 16, 11})
            if (random() % 3 == 0) word &= ~(0x1Fu << field);
        if (random() % 4 == 0) word &= ~0x7C0u;
        const std::uint32_t opcode = kOpcodes[random() % std::size(kOpcodes)];
        word = (word & 0x03FFFFFF) | opcode << 26;
        if (opcode == 0) word = (word & ~0x3Fu) | kFunctions[random() % std::size(kFunctions)];
        if (opcode == 1) word = (word & ~(0x1Fu << 16)) | kRegimm[random() % std::size(kRegimm)] << 16;
        // Fields the operation needs to be zero are cleared until it is valid.
        for (std::uint32_t mask : {0u, 0x7C0u, 0x1F0000u | 0x7C0u, 0x3E00000u | 0x7C0u, 0x1F0000u | 0xF800u | 0x7C0u,
                                   0x3E00000u | 0x1F0000u | 0x7C0u, 0x3E00000u | 0xF800u | 0x7C0u,
                                   0x3E00000u | 0x1F0000u | 0xF800u, 0x1F0000u})
            if (sim::isValidInstruction(word & ~mask)) return word & ~mask;
    }
}

TEST(Disassembly, OursReadsAsCapstonesOnTheInstructionSet) {
    const auto capstone = sim::capstoneDisassembler();
    ASSERT_TRUE(capstone);
    const auto own = sim::ownDisassembler();
    // The aliases and the number formats, then random words.
    std::vector<std::uint32_t> words = {
        0x00000000 /* nop */,       0x00000040 /* ssnop */,      0x000000C0 /* ehb */,
        0x00601025 /* or: move */,  0x00601021 /* addu: move */, 0x00031023 /* negu */,
        0x00401027 /* not */,       0x10000004 /* b */,          0x10400004 /* beqz */,
        0x14400004 /* bnez */,      0x0411FFFF /* bal */,        0x0040F809 /* jalr */,
        0x0040F009 /* jalr rd */,   0x00400009 /* jr */,         0x0000000C /* syscall */,
        0x0012340C /* syscall n */, 0x0003FFCD /* break n, m */, 0x0000014F /* sync 5 */,
        0x2402FFF7 /* -9 */,        0x2402FFF6 /* -0xa */,       0x8C430000 /* lw, no offset */,
        0x8C43000A /* 0xa */,       0x3C02FFFF /* lui */,        0x0800000A /* j 0x28 */,
    };
    std::mt19937 random(15);
    for (int i = 0; i < 200'000; ++i) words.push_back(randomInstruction(random));
    int differences = 0;
    for (std::uint32_t word : words) {
        ASSERT_TRUE(sim::isValidInstruction(word)) << hexWord(word);
        const auto expected = capstone->disassemble(word, kPc);
        const auto got = own->disassemble(word, kPc);
        if (expected != got && ++differences <= 20)
            ADD_FAILURE() << hexWord(word) << ": capstone '" << expected.value_or("(none)") << "', ours '"
                          << got.value_or("(none)") << "'";
    }
    EXPECT_EQ(differences, 0);
}

TEST(Disassembly, OursKnowsNoWordOutsideTheSet) {
    const auto own = sim::ownDisassembler();
    for (std::uint32_t word : {0x46000000u /* add.s */, 0x70000002u /* mul */, 0x0062000Au /* movz */, 0xFFFFFFFFu})
        EXPECT_FALSE(own->disassemble(word, kPc)) << hexWord(word);
}

}  // namespace
}  // namespace cputest
