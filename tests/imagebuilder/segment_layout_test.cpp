// The segment's bytes when zero-filled or empty sections lie past the part
// of the segment that the file holds.
#include <elf.h>
#include <gtest/gtest.h>

#include "segment_layout.h"

namespace imagebuildertest {
namespace {

using imagebuilder::LinkedModule;
using imagebuilder::LinkedSection;

// Builds modules with one loadable segment at address 0, runs layOutSegment on them and compares
// the byte count and the memory size of the result. The helper makes an allocated section whose
// size is given apart from its bytes, so a zero-filled section can have a size and an empty byte
// vector.
LinkedSection section(const char *name, std::uint32_t type, std::uint32_t address, std::vector<std::uint8_t> bytes,
                      std::uint32_t size) {
    LinkedSection out;
    out.name = name;
    out.type = type;
    out.flags = SHF_ALLOC;
    out.address = address;
    out.size = size;
    out.alignment = 4;
    out.bytes = std::move(bytes);
    return out;
}

struct PastTheFileCase {
    const char *name;
    std::vector<LinkedSection> sections;
    std::uint32_t fileSize, memorySize;
    std::size_t bytes;
};

class PastTheFile : public ::testing::TestWithParam<PastTheFileCase> {};

TEST_P(PastTheFile, SectionsWithoutBytesAddNoneAndStillCountInMemory) {
    LinkedModule module;
    module.segments.push_back({PT_LOAD, 0, GetParam().fileSize, GetParam().memorySize});
    // An empty section takes index 0, as the null section does in ELF, so the real ones start at
    // 1.
    module.sections.push_back({});
    for (const auto &s : GetParam().sections) module.sections.push_back(s);
    const auto layout = imagebuilder::layOutSegment(module);
    EXPECT_EQ(layout.bytes.size(), GetParam().bytes);
    EXPECT_EQ(layout.memorySize, GetParam().memorySize);
}

// The memory size is the end of the last section: 0x40 + 0x20 = 0x60, or 0x80 + 0 = 0x80 for the
// empty one. The byte count stays 4, the size of .text; padding up to .bss would make it 0x40 or
// 0x80.
INSTANTIATE_TEST_SUITE_P(
    Segments, PastTheFile,
    ::testing::Values(
        PastTheFileCase{"OnlyZeroFilled", {section(".bss", SHT_NOBITS, 0x40, {}, 0x20)}, 0, 0x60, 0},
        PastTheFileCase{"ZeroFilledAfterCode",
                        {section(".text", SHT_PROGBITS, 0, {1, 2, 3, 4}, 4), section(".bss", SHT_NOBITS, 0x40, {}, 0x20)},
                        4, 0x60, 4},
        PastTheFileCase{"EmptyZeroFilledAtTheEnd",
                        {section(".text", SHT_PROGBITS, 0, {1, 2, 3, 4}, 4), section(".bss", SHT_NOBITS, 0x80, {}, 0)},
                        4, 0x80, 4}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace imagebuildertest
