// The handheld's core is a 32-bit MIPS II-class CPU without a double FPU
// and the module must not trap: no FPU, doubleword, trap or break
// instruction may appear in any code section of the built image, and no
// instruction may change gp, which the loader sets.
#include <capstone/capstone.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "built_image.h"

namespace imagetest {
namespace {

// Decided from the instruction's own fields, as the CPU decodes it.
std::optional<std::string> forbiddenByEncoding(std::uint32_t word) {
    const std::uint32_t opcode = word >> 26;
    const std::uint32_t function = word & 0x3F;
    const std::uint32_t rt = (word >> 16) & 0x1F;
    switch (opcode) {
    case 0x11: return "coprocessor 1 (FPU) operation";
    case 0x13: return "COP1X (FPU) operation";
    case 0x31: case 0x35: case 0x39: case 0x3D: return "FPU load or store";
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x27: case 0x2C: case 0x2D: case 0x34: case 0x37:
    case 0x3C: case 0x3F:
        return "doubleword operation";
    case 0x01:  // REGIMM
        if (rt >= 0x08 && rt <= 0x0E && rt != 0x0D) return "trap";
        return std::nullopt;
    case 0x00:  // SPECIAL
        if (function == 0x01) return "FPU condition move";
        if (function == 0x0D) return "break";
        if (function >= 0x30 && function <= 0x36 && function != 0x35) return "trap";
        if (function == 0x14 || function == 0x16 || function == 0x17 || (function >= 0x1C && function <= 0x1F) ||
            (function >= 0x2C && function <= 0x2F) || function == 0x38 || function == 0x3A || function == 0x3B ||
            function == 0x3C || function == 0x3E || function == 0x3F) {
            return "doubleword operation";
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The register an instruction writes, if it writes one of the 32 general
// registers: rt for immediate arithmetic and loads, rd for register
// arithmetic and jalr. Enough for MIPS II code.
std::optional<std::uint32_t> generalRegisterWritten(std::uint32_t word) {
    const std::uint32_t opcode = word >> 26;
    const std::uint32_t rt = (word >> 16) & 0x1F;
    const std::uint32_t rd = (word >> 11) & 0x1F;
    const std::uint32_t function = word & 0x3F;
    if (opcode == 0x00) {
        const bool writesNoGeneral = function == 0x08 || function == 0x0C || function == 0x0D || function == 0x0F ||
                                     function == 0x11 || function == 0x13 || (function >= 0x18 && function <= 0x1B) ||
                                     function >= 0x30;
        if (writesNoGeneral) return std::nullopt;
        return rd;
    }
    if ((opcode >= 0x08 && opcode <= 0x0F) || (opcode >= 0x20 && opcode <= 0x26)) return rt;
    if (opcode == 0x03) return 31;  // jal writes ra
    return std::nullopt;
}

// The same judgement from the disassembler's name, as a second opinion.
bool forbiddenByMnemonic(const std::string &mnemonic) {
    static const std::set<std::string> kNames = {
        "teq", "tne", "tge", "tgeu", "tlt", "tltu", "teqi", "tnei", "tgei", "tgeiu", "tlti", "tltiu",
        "break", "ld", "sd", "ldl", "ldr", "sdl", "sdr", "lld", "scd", "lwu", "daddi", "daddiu", "dadd",
        "daddu", "dsub", "dsubu", "dmult", "dmultu", "ddiv", "ddivu", "dsll", "dsrl", "dsra", "dsll32",
        "dsrl32", "dsra32", "dsllv", "dsrlv", "dsrav", "lwc1", "swc1", "ldc1", "sdc1", "mfc1", "mtc1",
        "cfc1", "ctc1", "bc1t", "bc1f", "bc1tl", "bc1fl", "movf", "movt"};
    if (kNames.count(mnemonic)) return true;
    // Floating-point arithmetic is written with a format suffix: add.s, cvt.d.w, c.eq.s.
    return mnemonic.find('.') != std::string::npos;
}

class CodeSection : public ::testing::TestWithParam<std::string> {};

TEST_P(CodeSection, HoldsOnlyInstructionsTheCpuRuns) {
    const ImageFile &image = BuiltImage::get().file();
    const SectionHeader &code = BuiltImage::get().section(GetParam());
    ASSERT_EQ(code.size % 4, 0u);
    const std::vector<std::uint8_t> bytes = image.segmentBytes(code.address, code.size);

    csh disassembler;
    ASSERT_EQ(cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS32 | CS_MODE_LITTLE_ENDIAN), &disassembler),
              CS_ERR_OK);
    std::vector<std::string> offending;
    for (std::uint32_t offset = 0; offset < code.size; offset += 4) {
        const std::uint32_t address = code.address + offset;
        const std::uint32_t word = image.word(address);
        cs_insn *instruction = nullptr;
        const std::size_t decoded = cs_disasm(disassembler, bytes.data() + offset, 4, address, 1, &instruction);
        const std::string text = decoded == 1 ? std::string(instruction->mnemonic) + " " + instruction->op_str
                                              : "(not an instruction)";
        const std::optional<std::string> reason = forbiddenByEncoding(word);
        if (reason || decoded != 1 || forbiddenByMnemonic(instruction->mnemonic)) {
            char line[160];
            std::snprintf(line, sizeof line, "0x%08x: %08x %s [%s]", address, word, text.c_str(),
                          reason ? reason->c_str() : "by its name");
            offending.push_back(line);
        }
        if (decoded) cs_free(instruction, decoded);
    }
    cs_close(&disassembler);
    EXPECT_THAT(offending, ::testing::IsEmpty());
    EXPECT_GT(code.size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Image, CodeSection, ::testing::Values(".text", ".init", ".fini", ".sceStub.text"),
                         [](const auto &info) {
                             std::string name;
                             for (char c : info.param) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

// The loader sets gp from the module information record; the module's own
// code only reads it.
TEST(ModuleCode, NeverWritesTheGlobalPointer) {
    const ImageFile &image = BuiltImage::get().file();
    std::vector<std::uint32_t> writers;
    for (const char *name : {".text", ".init", ".fini", ".sceStub.text"}) {
        const SectionHeader &code = BuiltImage::get().section(name);
        for (std::uint32_t address = code.address; address < code.address + code.size; address += 4) {
            if (generalRegisterWritten(image.word(address)) == 28u) writers.push_back(address);
        }
    }
    EXPECT_THAT(writers, ::testing::IsEmpty());
}

TEST(ForbiddenInstructions, WrittenRegistersAreRecognised) {
    EXPECT_EQ(generalRegisterWritten(0x3C1C0001), 28u);  // lui gp,0x1
    EXPECT_EQ(generalRegisterWritten(0x279C8000), 28u);  // addiu gp,gp,-32768
    EXPECT_EQ(generalRegisterWritten(0x0080E021), 28u);  // move gp,a0
    EXPECT_EQ(generalRegisterWritten(0x8FBC0010), 28u);  // lw gp,16(sp)
    EXPECT_EQ(generalRegisterWritten(0xAFBC0010), std::nullopt);  // sw gp,16(sp)
    EXPECT_EQ(generalRegisterWritten(0x8F828010), 2u);   // lw v0,-32752(gp)
    EXPECT_EQ(generalRegisterWritten(0x03E00008), std::nullopt);  // jr ra
}

// The decoder above on words whose meaning is fixed by the MIPS manuals.
TEST(ForbiddenInstructions, EncodingsAreRecognised) {
    struct Case {
        std::uint32_t word;
        bool forbidden;
        const char *what;
    } cases[] = {
        {0x03E00008, false, "jr ra"},          {0x00000000, false, "nop"},
        {0x0000000C, false, "syscall"},        {0x8FBF0010, false, "lw ra,16(sp)"},
        {0x00851021, false, "addu v0,a0,a1"},  {0x0085001A, false, "div a0,a1"},
        {0x44821000, true, "mtc1 v0,f2"},      {0xC7A00000, true, "lwc1 f0,0(sp)"},
        {0xE7A00000, true, "swc1 f0,0(sp)"},   {0xD7A00000, true, "ldc1 f0,0(sp)"},
        {0xDFBF0000, true, "ld ra,0(sp)"},     {0xFFBF0000, true, "sd ra,0(sp)"},
        {0x0085102D, true, "daddu v0,a0,a1"},  {0x64820001, true, "daddiu v0,a0,1"},
        {0x00A001F4, true, "teq a1,zero,7"},   {0x00A001F6, true, "tne a1,zero,7"},
        {0x048C0000, true, "teqi a0,0"},       {0x0007000D, true, "break 7"},
    };
    for (const Case &instruction : cases) {
        EXPECT_EQ(forbiddenByEncoding(instruction.word).has_value(), instruction.forbidden) << instruction.what;
    }
}

}  // namespace
}  // namespace imagetest
