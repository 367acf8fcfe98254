// The simulator's own parts, on small inputs: the relocation rule, pixel
// decoding, the scenario language, time formats and the log's summaries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "byte_order.h"
#include "decimal.h"
#include "event_log.h"
#include "memory_map.h"
#include "relocation.h"
#include "scenario.h"
#include "screenshot.h"
#include "files.h"
#include "symbols.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

// Holds a code segment as the little-endian bytes that applyRelocations patches in place, and
// reads it back by word index, so Words{a, b}[1] is bytes 4 to 7.
struct Words {
    std::vector<std::uint8_t> bytes;
    explicit Words(std::initializer_list<std::uint32_t> words) : bytes(words.size() * 4) {
        // The index steps up after each use, so the first word lands at byte 0, the second at byte
        // 4 and so on, filling exactly the size set in the initialiser.
        std::size_t at = 0;
        for (std::uint32_t w : words) sim::writeLe32(bytes, 4 * at++, w);
    }
    std::uint32_t operator[](std::size_t i) const { return sim::readLe32(bytes, 4 * i); }
};

// Builds a section from pairs of byte offset and relocation type. The entries keep the order of
// the list, which matters for upper halves (type 5), because they are resolved by the lower half
// (type 6) that comes after them.
sim::RelocationSection relocations(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> entries) {
    sim::RelocationSection section{".rel.test", 1, {}};
    for (auto [place, type] : entries) section.entries.push_back({place, type});
    return section;
}

// The three hexadecimal forms of messages: upper-case digits after "0x",
// padded to 8 or 4 digits or not at all, the largest values whole.
TEST(HexText, PadsToItsWidthAndKeepsEveryDigit) {
    // One value and its expected text in each of the three forms. The narrow forms see just the
    // low bits, so 0x10000 is "0x0000" as hex16 but "0x10000" as hex.
    struct Case {
        std::uint64_t value;
        const char *hex32, *hex16, *hex;
    };
    const Case cases[] = {
        {0, "0x00000000", "0x0000", "0x0"},
        {0xF, "0x0000000F", "0x000F", "0xF"},
        {0x10, "0x00000010", "0x0010", "0x10"},
        {0xABCD, "0x0000ABCD", "0xABCD", "0xABCD"},
        {0x10000, "0x00010000", "0x0000", "0x10000"},
        {0x08804A08, "0x08804A08", "0x4A08", "0x8804A08"},
        {0xFFFFFFFF, "0xFFFFFFFF", "0xFFFF", "0xFFFFFFFF"},
        {0x100000000, "0x00000000", "0x0000", "0x100000000"},
        {0xFFFFFFFFFFFFFFFF, "0xFFFFFFFF", "0xFFFF", "0xFFFFFFFFFFFFFFFF"},
    };
    // The casts cut the value down before the formatter sees it, which is why 0x100000000 is
    // expected as "0x00000000" from hex32. The unpadded form labels a failure because it alone
    // keeps the whole value.
    for (const Case &c : cases) {
        EXPECT_EQ(sim::hex32(static_cast<std::uint32_t>(c.value)), c.hex32) << c.hex;
        EXPECT_EQ(sim::hex16(static_cast<std::uint16_t>(c.value)), c.hex16) << c.hex;
        EXPECT_EQ(sim::hex(c.value), c.hex);
    }
}

// The plain word becomes 0x1234 + 0x08804000 = 0x08805234. The jump keeps its target divided by
// four in its low 26 bits, so 0x40 means 0x100, and the moved target 0x08804100 is stored as
// 0x02201040 under the unchanged opcode. The type 7 word comes back as it was, since a distance
// from gp does not change when everything moves together.
TEST(Relocation, WordAndJumpTargetMoveWithTheSegment) {
    Words code{0x00001234, 0x0C000040 /* jal 0x100 */, 0x27BDFFF0 /* gp-relative stays */};
    sim::applyRelocations(code.bytes, 0x08804000, relocations({{0, 2}, {4, 4}, {8, 7}}));
    EXPECT_EQ(code[0], 0x08805234u);
    EXPECT_EQ(code[1], 0x0C000000u | (0x08804100u >> 2));
    EXPECT_EQ(code[2], 0x27BDFFF0u);
}

// The 16-bit immediates of a lui and addiu pair before relocation, the base added to them, and the
// immediates expected afterwards. The name becomes the test's suffix, so it may hold only letters
// and digits and must be unique.
struct HighLowCase {
    const char *name;
    std::uint32_t high, low, base;
    std::uint32_t wantHigh, wantLow;
};

class HighLow : public ::testing::TestWithParam<HighLowCase> {};

// addiu sign-extends its immediate, so a lower half of 0x8000 or more subtracts from the upper
// one, which then has to be one larger. With base 0x08801000 and a lower half of 0x7000 the
// address is 0x08808000, and the pair must be 0x0881 and 0x8000, since 0x08810000 - 0x8000 gives
// it.
TEST_P(HighLow, AddressIsRebuiltAndTheUpperHalfCarries) {
    const auto &c = GetParam();
    // The immediates are merged into real opcodes so that the test can also see that the upper 16
    // bits of the lui survive the patch.
    Words code{0x3C040000 | c.high /* lui a0 */, 0x24840000 | c.low /* addiu a0, a0 */};
    sim::applyRelocations(code.bytes, c.base, relocations({{0, 5}, {4, 6}}));
    EXPECT_EQ(code[0] & 0xFFFF, c.wantHigh);
    EXPECT_EQ(code[1] & 0xFFFF, c.wantLow);
    EXPECT_EQ(code[0] >> 16, 0x3C04u) << "the instruction is kept";
    // What the pair computes is the relocated address.
    const std::uint32_t original = (c.high << 16) + static_cast<std::uint32_t>(static_cast<std::int16_t>(c.low));
    // Checks the table's expected halves by arithmetic, apart from what applyRelocations did, so a
    // mistyped row fails here. Unsigned wraparound makes the sum right for a negative lower half
    // too: 0x00010000 + 0xFFFF8000 is 0x8000.
    EXPECT_EQ((c.wantHigh << 16) + static_cast<std::uint32_t>(static_cast<std::int16_t>(c.wantLow)), original + c.base);
}

// The rows cover a sum that stays below 0x8000, one that carries out of the lower 16 bits, a lower
// half that is negative from the start, and one that turns negative through the base.
INSTANTIATE_TEST_SUITE_P(
    Pairs, HighLow,
    ::testing::Values(HighLowCase{"NoCarry", 0x0000, 0x1230, 0x08804000, 0x0880, 0x5230},
                      HighLowCase{"CarryIntoTheUpperHalf", 0x0000, 0x7FF0, 0x08808010, 0x0881, 0x0000},
                      HighLowCase{"NegativeLowerHalf", 0x0001, 0x8000, 0x08800000, 0x0881, 0x8000},
                      HighLowCase{"LowerHalfBecomesNegative", 0x0000, 0x7000, 0x08801000, 0x0881, 0x8000}),
    [](const auto &info) { return std::string(info.param.name); });

// An upper half cannot be finished until its lower half is known, because the carry depends on it.
// Here 0x10 + 0x0880FFF0 = 0x08810000, so both lui instructions must get 0x0881 from the one addiu
// that ends the run, and the addiu must get 0.
TEST(Relocation, SeveralUpperHalvesShareTheLowerHalfThatFollows) {
    Words code{0x3C040000, 0x3C050000, 0x24840010};
    sim::applyRelocations(code.bytes, 0x0880FFF0, relocations({{0, 5}, {4, 5}, {8, 6}}));
    EXPECT_EQ(code[0] & 0xFFFF, 0x0881u);
    EXPECT_EQ(code[1] & 0xFFFF, 0x0881u);
    EXPECT_EQ(code[2] & 0xFFFF, 0x0000u);
}

// The jump at offset 4 aims at 0x40, which base 0x0FFFFFF0 moves to 0x10000030. A MIPS jump takes
// its top four address bits from where it stands, here 0x0, so that target cannot be encoded.
// Offset 8 is the first byte after the two words and leaves no room for a patch.
TEST(Relocation, RefusesWhatItCannotApply) {
    Words code{0x3C040000, 0x08000010 /* j 0x40 */};
    EXPECT_THROW(sim::applyRelocations(code.bytes, 0x08804000, relocations({{0, 5}})), sim::RelocationError)
        << "an upper half without its lower half";
    EXPECT_THROW(sim::applyRelocations(code.bytes, 0x0FFFFFF0, relocations({{4, 4}})), sim::RelocationError)
        << "a jump that would leave its 256 MiB region";
    EXPECT_THROW(sim::applyRelocations(code.bytes, 0x08804000, relocations({{8, 2}})), sim::RelocationError)
        << "a place past the segment";
}

// A raw pixel value in one of the display formats 0 to 3, and the 8-bit red, green and blue it
// must be shown as.
struct PixelCase {
    std::uint32_t format, value;
    sim::Rgb shown;
};

class Pixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(Pixels, DecodeAsTheDisplayShowsThem) {
    EXPECT_EQ(sim::decodePixel(GetParam().format, GetParam().value), GetParam().shown);
}

// Red lies in the lowest bits in all four formats. Narrow channels are stretched to 0-255 and
// rounded down: 0x10 of 31 gives 16 * 255 / 31 = 131, where repeating the top bits would give 132.
// The formats with a spare top field are tried with it set and clear, as in 0x801F and 0x03E0, to
// show that it does not change the colour.
INSTANTIATE_TEST_SUITE_P(Formats, Pixels,
                         ::testing::Values(PixelCase{0, 0x001F, {255, 0, 0}}, PixelCase{0, 0x07E0, {0, 255, 0}},
                                           PixelCase{0, 0xF800, {0, 0, 255}}, PixelCase{0, 0x0010, {131, 0, 0}},
                                           PixelCase{1, 0x801F, {255, 0, 0}}, PixelCase{1, 0x03E0, {0, 255, 0}},
                                           PixelCase{1, 0x7C00, {0, 0, 255}}, PixelCase{2, 0xF00F, {255, 0, 0}},
                                           PixelCase{2, 0x00F0, {0, 255, 0}}, PixelCase{2, 0x0F00, {0, 0, 255}},
                                           PixelCase{3, 0xFF0000EE, {0xEE, 0, 0}}, PixelCase{3, 0x00332211, {0x11, 0x22, 0x33}}));

// The parameter is the pixel format, which decides both the size of a pixel and the raw value
// written for red.
class Capture : public ::testing::TestWithParam<std::uint32_t> {};

// A line takes 512 pixels in memory but shows 480, so pixel (x, y) lies at (y * 512 + x) * size. A
// capture that stepped by 480 would show the pixel written at (480, 0) as (0, 1).
TEST_P(Capture, ReadsTheVisiblePixelsWithLinesOf512) {
    {
        sim::MemoryMap memory;
        const std::uint32_t format = GetParam();
        // Format 3 takes four bytes a pixel and the others two, so the last visible pixel, number
        // 139231, starts at byte 556924 or 278462.
        const std::uint32_t size = format == 3 ? 4 : 2;
        const std::uint32_t value = format == 3 ? 0xFF0000EE : format == 2 ? 0xF00F : format == 1 ? 0x801F : 0x001F;  // red
        // Pixel (479, 271) and, just past the visible ones, (480, 0), which must not show.
        for (auto [x, y] : {std::pair{479u, 271u}, std::pair{480u, 0u}}) {
            // The value is written as a full word and then cut to the pixel's size. In
            // little-endian order the bytes kept are the low ones, which hold the whole value of a
            // 16-bit pixel.
            std::vector<std::uint8_t> bytes(4);
            sim::writeLe32(bytes, 0, value);
            bytes.resize(size);
            memory.write(sim::kDisplayMemoryUncachedBase + (y * 512 + x) * size, bytes, "pixel");
        }
        // The record is filled in by hand to stand for a frame buffer already set, with the same
        // base, line length and format that the pixels above were written with.
        sim::DisplayRecord display;
        display.frameBufferSet = true;
        display.frameBuffer = sim::kDisplayMemoryUncachedBase;
        display.linePixels = 512;
        display.pixelFormat = format;
        const auto screen = sim::captureScreen(memory, display);
        // Format 3 was given red 0xEE, which needs no stretching. The other values have every red
        // bit set and so must come out as 255.
        EXPECT_EQ(screen.at(479, 271), (sim::Rgb{static_cast<std::uint8_t>(format == 3 ? 0xEE : 255), 0, 0}));
        EXPECT_EQ(screen.at(0, 1), (sim::Rgb{0, 0, 0})) << "(480, 0) is hidden, not the start of line 1";
        // Both views share one buffer.
        EXPECT_EQ(memory.read(sim::kDisplayMemoryBase + (271 * 512 + 479) * size, 1, "pixel")[0], value & 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Capture, ::testing::Values(0u, 1u, 2u, 3u));

// The generation is a value to compare with an earlier one, so a reader can tell whether display
// memory may have changed since it last looked. The test relies on it differing or not, and not on
// how far it moves.
TEST(MemoryMap, DisplayGenerationMovesOnlyAfterWritesToDisplayMemory) {
    sim::MemoryMap memory;
    const std::uint8_t byte[] = {1};
    std::uint64_t seen = memory.displayGeneration();
    EXPECT_EQ(memory.displayGeneration(), seen) << "reading moves nothing";
    struct Case {
        const char *what;
        std::function<void()> write;
        bool moves;
    };
    // The cases run in this order on one map. The last sets a flag through the pointer in the
    // view, with no call into the map, so it is the next displayGeneration call that has to notice
    // it.
    const Case cases[] = {
        {"write into user memory", [&] { memory.write(sim::kUserMemoryBase, byte, "test"); }, false},
        {"read of display memory", [&] { memory.read(sim::kDisplayMemoryBase, 4, "test"); }, false},
        {"write into display memory", [&] { memory.write(sim::kDisplayMemoryBase + 8, byte, "test"); }, true},
        {"fill of its uncached view", [&] { memory.fill(sim::kDisplayMemoryUncachedBase, 16, 0); }, true},
        {"a host writer's mark", [&] { memory.markDisplayWritten(); }, true},
        {"a core's mark", [&] { *memory.view().displayWritten = true; }, true},
    };
    for (const Case &c : cases) {
        c.write();
        const std::uint64_t now = memory.displayGeneration();
        EXPECT_EQ(now != seen, c.moves) << c.what;
        // Moves the reference point on, so that each case is judged by its own effect and not by
        // an earlier write.
        seen = now;
    }
}

// Each round's map is destroyed before the next is built, so the later rounds receive a buffer the
// earlier one has dirtied. The switch to reuse is made before the first map exists.
TEST(MemoryMap, ReusedBuffersStartZeroedWhateverTheLastMapWrote) {
    sim::MemoryMap::reuseBuffers();
    // Remembers where the last map's user memory lay. It is null in round 0, when there is no
    // earlier buffer to compare with, so the comparison starts with round 1.
    const std::uint8_t *user = nullptr;
    // Written and left so; written and zeroed again; a whole run of pages;
    // the last byte of each buffer and of its uncached view.
    const std::uint32_t places[] = {sim::kUserMemoryBase, sim::kUserMemoryBase + 0x12345, sim::kUserMemoryEnd - 1,
                                    sim::kDisplayMemoryBase + 0x777, sim::kDisplayMemoryUncachedBase + sim::kDisplayMemorySize - 1};
    // Three rounds let a buffer be reused twice, which shows that a map on a reused buffer records
    // its own writes well enough for the next one to start clean.
    for (int round = 0; round < 3; ++round) {
        sim::MemoryMap memory;
        if (round > 0) {
            EXPECT_EQ(memory.userMemory().data(), user) << "round " << round << ": the last map's buffer";
        }
        user = memory.userMemory().data();
        // This must come before the round's own writes: whatever is not zero here was left by an
        // earlier map.
        for (auto buffer : {memory.userMemory(), memory.displayMemory()})
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; })) << "round " << round;
        // The byte is 0xA0, 0xA1 or 0xA2, never zero, and differs by round, so a leftover shows
        // which round wrote it.
        const std::uint8_t value[] = {static_cast<std::uint8_t>(0xA0 + round)};
        for (std::uint32_t place : places) memory.write(place, value, "test");
        // The length 0x23456 is 35 pages of 4 KiB and 0x456 bytes more, so the fill also ends
        // partway through a page.
        memory.fill(sim::kUserMemoryBase + 0x100000, 0x23456, 0xFF);
        memory.write(sim::kUserMemoryBase + 0x200000, value, "test");
        memory.fill(sim::kUserMemoryBase + 0x200000, 1, 0);
    }
}

// writable() hands out a host pointer for a range or throws MemoryError. A range is refused if any
// of its bytes is protected or unmapped, not just its first: four bytes from code - 2 fail
// although they start outside the code.
TEST(MemoryMap, ServicesWriteAnywhereMappedButTheCodeAndTheTrapPage) {
    constexpr std::uint32_t code = sim::kUserMemoryBase + 0x4000, codeEnd = code + 0x1000;
    constexpr std::uint32_t traps = sim::kUserMemoryEnd - sim::kPageSize;
    sim::MemoryMap memory;
    // The end address is exclusive, as the table shows: one byte at codeEnd - 1 is refused, while
    // eight bytes from codeEnd are allowed.
    memory.protectCode(code, codeEnd);
    memory.protectTraps(traps, sim::kUserMemoryEnd);
    struct Case {
        std::uint32_t address, size;
        bool allowed;
    };
    const Case cases[] = {
        {sim::kUserMemoryBase, 16, true},             // below the code
        {code - 4, 4, true},                          // just below it
        {code - 2, 4, false},                         // into its first word
        {codeEnd - 1, 1, false},                      // its last byte
        {codeEnd, 8, true},                           // just past it
        {traps - 8, 8, true},                         // just below the trap page
        {traps - 4, 8, false},                        // into it
        {traps + 64, 4, false},                       // inside it
        {sim::kUserMemoryEnd - 4, 8, false},          // past the end of user memory
        {sim::kDisplayMemoryBase + 16, 16, true},     // display memory
        {sim::kDisplayMemoryUncachedBase, 4, true},   // its uncached view
        {0x00010000, 4, false},                       // unmapped
    };
    for (const Case &c : cases) {
        bool allowed = true;
        try {
            // An allowed range must give the same pointer as host(), so the permission check
            // changes nothing about where the bytes are.
            std::uint8_t *bytes = memory.writable(c.address, c.size, "test");
            EXPECT_EQ(bytes, memory.host(c.address, c.size)) << std::hex << c.address;
        } catch (const sim::MemoryError &) {
            // A refusal is noted rather than failed at once, because for half of the table it is
            // the expected result. Any other exception type is not caught and fails the test.
            allowed = false;
        }
        EXPECT_EQ(allowed, c.allowed) << std::hex << c.address << " size " << std::dec << c.size;
    }
}

// Guest memory as a CPU core maps it in place: zeroed, aligned to a page, and
// with no host memory just before or after it, so that a host access that
// runs off either end stops at once instead of reading a neighbour.
TEST(MemoryMap, BuffersAreZeroedPageAlignedAndGuardedAtBothEnds) {
    sim::MemoryMap memory;
    const std::pair<const char *, std::span<const std::uint8_t>> buffers[] = {
        {"user memory", memory.userMemory()},
        {"display memory", memory.displayMemory()},
    };
    for (const auto &[what, bytes] : buffers) {
        SCOPED_TRACE(what);
        // The host address itself must be a multiple of 4096, since pages can be mapped in place
        // only from a page boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 4096, 0u);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
        // The volatile pointers keep the compiler from dropping reads whose results are not used.
        // Without them the accesses below might never happen and the death tests would fail.
        const volatile std::uint8_t *first = bytes.data(), *last = bytes.data() + bytes.size() - 1;
        // EXPECT_DEATH performs the access in a child process, so the test goes on afterwards. The
        // empty pattern accepts whatever the dying process prints.
        EXPECT_DEATH((void)first[-1], "") << "the byte before";
        EXPECT_DEATH((void)last[1], "") << "the byte after";
    }
}

// The --symbols reader on the linked ELF, whole and damaged: the names of
// the module's functions, or a one-line error naming the file.
TEST(Symbols, AreReadFromTheLinkedElfOrRefusedNamingIt) {
    // Read once and kept whole. The renamed and damaged versions below are copies, so no case sees
    // another's changes.
    const sim::LinkedElf linked = sim::readLinkedElfFile(PLAYLIMIT_ELF);
    const sim::ModuleImage image = sim::readModuleImageFile(PLAYLIMIT_IMAGE);
    {
        sim::SymbolTable table(image, 0x08804000);
        table.addLinkedElf(linked);
        const auto start = table.find("module_start");
        ASSERT_TRUE(start);
        // An address between symbols is described by the symbol before it and the distance in
        // hexadecimal.
        EXPECT_EQ(table.describe(*start + 4), "module_start+0x4");
    }
    {
        // A C name that reads as a type code when demangled ("i" as "int")
        // is kept as it is: only mangled names are demangled.
        sim::LinkedElf renamed = linked;
        // The length is given because the text holds two NULs, which with the 12 letters make 14
        // bytes. The NULs at both ends keep the search from matching inside a longer name.
        const std::string from("\0module_start\0", 14);
        auto &bytes = renamed.bytes;
        // Replaces every occurrence, since the name may stand in more than one string table. Each
        // match is overwritten from its second byte on, so it cannot match again when the search
        // resumes one byte later.
        for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
             at = std::search(at + 1, bytes.end(), from.begin(), from.end())) {
            // The shorter name is ended by its own NUL and the remaining letters stay in place.
            // The file keeps its length and every string its offset, so the symbol entries need no
            // change.
            at[1] = 'i';
            at[2] = '\0';
        }
        sim::SymbolTable table(image, 0x08804000);
        table.addLinkedElf(renamed);
        const auto start = table.find("i");
        ASSERT_TRUE(start);
        EXPECT_EQ(table.describe(*start + 4), "i+0x4");
    }
    struct Case {
        const char *what;
        // A plain function pointer suffices because the lambdas capture nothing. Each one spoils
        // the bytes of a single copy in one way.
        void (*damage)(std::vector<std::uint8_t> &);
        const char *error;
    };
    // The offsets are those of the 32-bit ELF header: byte 4 is the class, byte 5 the byte order,
    // the word at 32 the position of the section headers and the half-word at 48 their number.
    // Moving the headers to 8 bytes before the end leaves too little room for even one of 40
    // bytes.
    const Case cases[] = {
        {"cut short", [](auto &b) { b.resize(40); }, "file of 40 bytes is shorter than an ELF header"},
        {"no magic", [](auto &b) { b[0] = 0; }, "not an ELF file"},
        {"64-bit", [](auto &b) { b[4] = 2; }, "not a 32-bit ELF file"},
        {"big-endian", [](auto &b) { b[5] = 2; }, "not a little-endian ELF file"},
        {"section table past the end", [](auto &b) { sim::writeLe32(b, 32, std::uint32_t(b.size()) - 8); },
         "the section headers do not lie in the file"},
        {"no symbol table",
         [](auto &b) {
             // Walks the section headers and turns each symbol table (type 2) into ordinary
             // program data (type 1). The file stays well formed, so the reader gets past its
             // format checks and fails for want of symbols.
             const std::uint32_t shoff = sim::readLe32(b, 32);
             for (std::uint32_t i = 0; i < sim::readLe16(b, 48); ++i)
                 if (sim::readLe32(b, shoff + i * 40 + 4) == 2) sim::writeLe32(b, shoff + i * 40 + 4, 1);
         },
         "holds no symbols"},
    };
    for (const Case &c : cases) {
        sim::LinkedElf damaged = linked;
        c.damage(damaged.bytes);
        sim::SymbolTable table(image, 0x08804000);
        try {
            table.addLinkedElf(damaged);
            // Records the failure without leaving the loop, so one damaged file that is accepted
            // does not hide the results of the rest.
            ADD_FAILURE() << c.what << ": read";
        } catch (const std::runtime_error &error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith(std::string(PLAYLIMIT_ELF) + ": " + c.error)) << c.what;
        }
    }
}

// Names from the image and from the module's memory (thread and block
// names) are kept escaped, so that a fault report naming one stays one
// printable line.
TEST(Symbols, NamesFromTheImageAndTheGuestAreEscaped) {
    sim::ModuleImage image = sim::readModuleImageFile(PLAYLIMIT_IMAGE);
    const auto text = std::find_if(image.sections.begin(), image.sections.end(), [](const auto &s) { return s.name == ".text"; });
    ASSERT_NE(text, image.sections.end());
    // The name is changed before the table is built from the image, so the table meets the control
    // byte just as it would in a file that held it.
    text->name = ".te\x01xt";
    sim::SymbolTable table(image, 0x08804000);
    // Regions are named separately from the image's sections, so this checks the second way a name
    // gets in. The line break would split a report and the escape byte would start a terminal
    // colour code.
    table.addRegion(0x09000000, 0x100, "the stack of a\nb\x1B[31m");
    EXPECT_EQ(table.describe(0x08804000 + text->address + 8), ".te\\x01xt+0x8");
    EXPECT_EQ(table.describe(0x09000010), "the stack of a\\x0Ab\\x1B[31m+0x10");
}

// One step is made per command, in the order of the text. The indexes used below count steps, so
// adding a command in the middle shifts all that follow.
TEST(Scenario, ReadsEveryCommand) {
    const auto steps = sim::parseScenario(
        "# a comment\n"
        "press select        # trailing comment\n"
        "press select+start\n"
        "hold l\n"
        "release l\n"
        "release\n"
        "wait 400 passes\n"
        "wait 1h30m\n"
        "wait 1500ms\n"
        "suspend 10m\n"
        "on standby suspend 5m\n"
        "on standby continue\n"
        "screenshot a.png\n"
        "on standby sleep\n"
        "wake\n"
        "game double\n"
        "expect standby\n"
        "expect no standby\n"
        "expect standby at 30:00\n"
        "expect standby at 1:30:00\n",
        "test");
    using K = sim::ScenarioStep::Kind;
    std::vector<K> kinds;
    for (const auto &s : steps) kinds.push_back(s.kind);
    EXPECT_THAT(kinds, ::testing::ElementsAre(K::Press, K::Press, K::Hold, K::Release, K::Release, K::WaitPasses, K::WaitTime,
                                              K::WaitTime, K::Suspend, K::SuspendOnStandby, K::ContinueOnStandby,
                                              K::Screenshot, K::SleepOnStandby, K::Wake, K::Game, K::ExpectStandby,
                                              K::ExpectNoStandby, K::ExpectStandbyAt, K::ExpectStandbyAt));
    EXPECT_EQ(steps[0].buttons, 0x1u);
    EXPECT_EQ(steps[0].line, 2);
    // Buttons joined by a plus are combined bit by bit: 0x1 for select and 0x8 for start give 0x9.
    EXPECT_EQ(steps[1].buttons, 0x9u);
    EXPECT_EQ(steps[2].buttons, 0x100u);
    // A bare "release" carries no buttons, which tells it apart from "release l" just before it.
    EXPECT_EQ(steps[4].buttons, 0u);
    EXPECT_EQ(steps[5].count, 400u);
    EXPECT_EQ(steps[6].micros, 5400'000'000u);
    EXPECT_EQ(steps[7].micros, 1'500'000u);
    EXPECT_EQ(steps[9].micros, 300'000'000u);
    EXPECT_EQ(steps[11].path, "a.png");
    EXPECT_EQ(steps[14].game, sim::GameKind::Double);
    // Two fields are minutes and seconds and three are hours, minutes and seconds, so 30:00 is
    // 1800 seconds and 1:30:00 is 5400.
    EXPECT_EQ(steps[17].micros, 1800'000'000u);
    EXPECT_EQ(steps[18].micros, 5400'000'000u);
}

struct BadLine {
    const char *line;
    const char *reason;
};

class BadScenario : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadScenario, IsRefusedNamingTheLine) {
    try {
        sim::parseScenario(std::string("wait 1 pass\n") + GetParam().line, "s.txt");
        FAIL() << "accepted: " << GetParam().line;
    } catch (const sim::ScenarioError &error) {
        // The reason may be just the start of the message, so the table can leave out the long
        // lists of accepted forms.
        EXPECT_THAT(error.what(), HasSubstr(std::string("s.txt:2: ") + GetParam().reason));
    }
}

// Besides misspelt words, the rows cover missing arguments, extra words after a complete command,
// counts of zero or less, and forms that exist for one command but not its neighbour, such as a
// time after "expect no standby".
INSTANTIATE_TEST_SUITE_P(Lines, BadScenario,
                         ::testing::Values(BadLine{"press selct", "unknown button 'selct'"},
                                           BadLine{"wake up", "expected 'wake' alone"},
                                           BadLine{"game", "expected 'game none', 'game single' or 'game double'"},
                                           BadLine{"game triple", "expected 'game none', 'game single'"},
                                           BadLine{"game single double", "expected 'game none'"},
                                           BadLine{"on standby nap", "expected 'on standby suspend DURATION', 'on standby sleep'"},
                                           BadLine{"press", "expected one button"},
                                           BadLine{"wait", "expected 'wait N passes'"},
                                           BadLine{"wait 0 passes", "expected a positive number of passes"},
                                           BadLine{"wait -3 passes", "expected a positive number of passes"},
                                           BadLine{"wait 30 fortnights", "expected a duration"},
                                           BadLine{"suspend", "expected a duration"},
                                           BadLine{"expect standby at noon", "expected a time"},
                                           BadLine{"expect miracles", "expected 'expect standby'"},
                                           BadLine{"expect no standby at 30:00", "expected 'expect no standby'"},
                                           BadLine{"expect standby for", "expected a duration"},
                                           BadLine{"expect no standby for ever", "expected a duration"},
                                           BadLine{"expect standby soon", "expected 'expect standby'"},
                                           BadLine{"on standby dance", "expected 'on standby suspend"},
                                           BadLine{"screenshot", "expected one file name"},
                                           BadLine{"jump", "unknown command 'jump'"}));

// The window is kept in the same micros field that other steps use for a duration, and 0 there
// means that none was given.
TEST(Scenario, ExpectationsTakeAWindow) {
    const auto steps = sim::parseScenario(
        "expect standby for 5m\n"
        "expect no standby for 1 hour\n"
        "expect no standby\n",
        "test");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, sim::ScenarioStep::Kind::ExpectStandby);
    EXPECT_EQ(steps[0].micros, 300'000'000u);
    EXPECT_EQ(steps[1].kind, sim::ScenarioStep::Kind::ExpectNoStandby);
    EXPECT_EQ(steps[1].micros, 3600'000'000u);
    EXPECT_EQ(steps[2].micros, 0u) << "no window: since the last expect";
    EXPECT_EQ(steps[1].where(), "test:2");
}

// Parsing gives microseconds or nothing. A number needs a unit and a unit needs a number, so both
// "30" and "m" are refused rather than read with a default.
TEST(Scenario, DurationsAndTimes) {
    EXPECT_EQ(sim::parseDuration("30m"), 1800'000'000u);
    EXPECT_EQ(sim::parseDuration("1h30m"), 5400'000'000u);
    EXPECT_EQ(sim::parseDuration("30m 1s"), 1801'000'000u);
    EXPECT_EQ(sim::parseDuration("250us"), 250u);
    EXPECT_FALSE(sim::parseDuration("30").has_value());
    EXPECT_FALSE(sim::parseDuration("m").has_value());
    // The words people write.
    const std::pair<const char *, std::uint64_t> words[] = {
        {"59 minutes", 3540'000'000}, {"1 hour", 3600'000'000},       {"2 hours 5 minutes", 7500'000'000},
        {"1h 30m", 5400'000'000},     {"90s", 90'000'000},            {"90 seconds", 90'000'000},
        {"1 minute 1 second", 61'000'000}, {"2 hrs 1 min 3 secs", 7263'000'000}, {"1500 milliseconds", 1'500'000},
    };
    for (const auto &[text, micros] : words) EXPECT_EQ(sim::parseDuration(text), micros) << text;
    // The whole text has to be understood: one letter too many, an unknown unit or a joining "and"
    // refuses it even when the rest would parse.
    for (const char *text : {"1 hourr", "5 fortnights", "1 hour and 5 minutes", "minutes"})
        EXPECT_FALSE(sim::parseDuration(text).has_value()) << text;
    // Each field at its width, the hours only from the first one on.
    const std::pair<std::uint64_t, const char *> times[] = {
        {0, "0:00.000"},
        {999, "0:00.000"},
        {1'000, "0:00.001"},
        {59'999'999, "0:59.999"},
        {60'000'000, "1:00.000"},
        {1800'357'000, "30:00.357"},
        {3599'999'999, "59:59.999"},
        {3600'000'000, "1:00:00.000"},
        {5400'000'000, "1:30:00.000"},
        {360'000'000'000, "100:00:00.000"},
    };
    // Times are cut to the millisecond, not rounded, so 59,999,999 microseconds stay "0:59.999"
    // and never show as the next minute early.
    for (const auto &[micros, text] : times) EXPECT_EQ(sim::formatSimTime(micros), text) << micros;
    // Units that are zero are left out, so 600 seconds are "10m" with no hours or seconds. 5401
    // seconds are 3600 + 1800 + 1 and need all three.
    EXPECT_EQ(sim::formatDuration(600'000'000), "10m");
    EXPECT_EQ(sim::formatDuration(5401'000'000), "1h30m1s");
}

// The sign takes no part in the grouping: -999999 has six digits and one comma, not a comma after
// the minus.
TEST(EventLog, CountsAreGroupedInThousandsAndSayOneOfAThing) {
    const std::pair<std::int64_t, const char *> grouped[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {99999, "99,999"}, {1800821, "1,800,821"}, {-1, "-1"}, {-1024, "-1,024"},
        {-999999, "-999,999"}};
    for (const auto &[value, text] : grouped) EXPECT_EQ(sim::groupedDecimal(value), text) << value;
    // Kept out of the table because its values are signed 64-bit numbers, which cannot hold this
    // one.
    EXPECT_EQ(sim::groupedDecimal(UINT64_MAX), "18,446,744,073,709,551,615");
    EXPECT_EQ(sim::countOf(0u, "pass", "passes"), "0 passes");
    EXPECT_EQ(sim::countOf(1u, "pass", "passes"), "1 pass");
    EXPECT_EQ(sim::countOf(1001u, "pass", "passes"), "1,001 passes");
}

// The caller first offers a request to the open run and begins a new one if that is refused. Pass
// 10 begins a run with a line of its own, passes 11 and 12 join it silently, and the summary
// counts all three.
TEST(EventLog, RequestsOnConsecutivePassesAreSummarised) {
    sim::EventLog log;
    for (std::uint64_t pass = 10; pass <= 12; ++pass) {
        if (!log.continueStandbyRun(pass, pass * 1000)) log.beginStandbyRun(pass, pass * 1000, "detail");
        log.passEnded(pass);
    }
    // Pass 13 ends without a request, which breaks the run, so the request on pass 20 gets its own
    // line instead of joining.
    log.passEnded(13);
    if (!log.continueStandbyRun(20, 20000)) log.beginStandbyRun(20, 20000, "again");
    // Ends the run still open. It had a single request, which its first line already tells, so no
    // summary follows and the log has three lines, not four.
    log.flush();
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_THAT(log.lines()[0], HasSubstr("standby requested on pass 10, detail"));
    EXPECT_THAT(log.lines()[1], HasSubstr("standby requested on every pass: 3 requests, passes 10-12"));
    EXPECT_THAT(log.lines()[2], HasSubstr("standby requested on pass 20, again"));
}

// A stream that counts how often it is flushed.
class CountingBuffer : public std::stringbuf {
  public:
    int flushes = 0;

  protected:
    // Flushing an ostream ends in its buffer's sync(), so counting here sees every flush whoever
    // asks for it. The call is passed on so that the buffer behaves as usual.
    int sync() override {
        ++flushes;
        return std::stringbuf::sync();
    }
};

// The log is never told to flush here, so the counts of 1 and 2 show that each add does so itself.
// The output can then be followed live, and lines already made are not lost if the program stops.
TEST(EventLog, WritesEachLineOutAsSoonAsItIsMade) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    sim::EventLog log(&out);
    log.add(sim::LogKind::Press, 1000, "first");
    EXPECT_EQ(buffer.flushes, 1);
    EXPECT_THAT(buffer.str(), HasSubstr("first\n"));
    log.add(sim::LogKind::Call, 2000, "second");
    EXPECT_EQ(buffer.flushes, 2);
}

TEST(EventLog, QuietKeepsPressesStandbyScreenshotsAndExpectations) {
    std::ostringstream out;
    sim::EventLog log(sim::LogOutput{&out, sim::LogFormat::Text, true});
    for (auto kind : {sim::LogKind::Load, sim::LogKind::Start, sim::LogKind::Call, sim::LogKind::Buttons, sim::LogKind::Suspend,
                      sim::LogKind::Setting})
        log.add(kind, 0, "hidden");
    for (auto kind : {sim::LogKind::Press, sim::LogKind::Screenshot, sim::LogKind::Expect, sim::LogKind::Failure})
        log.add(kind, 0, "shown");
    // Begins a run, and the request on pass 6 extends it, so the flush adds a summary. The run
    // therefore gives two lines, both of which must pass the quiet filter.
    if (!log.continueStandbyRun(5, 0)) log.beginStandbyRun(5, 0, "shown");
    log.continueStandbyRun(6, 0);
    log.flush();
    const std::string shown = out.str();
    EXPECT_EQ(shown.find("hidden"), std::string::npos) << shown;
    // Four lines from the shown kinds and two from the run make six.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 6) << shown;
    // The six hidden lines are still in the log: 6 + 4 + 2 = 12. Quiet limits what is written to
    // the stream, not what tests can look up.
    EXPECT_EQ(log.lines().size(), 12u) << "the log itself keeps everything";
}

// The whole line is compared, so the order of keys is fixed as well: time, pass and kind first,
// then the caller's fields in the order given, then the text. Numbers and booleans stand without
// quotes.
TEST(EventLog, JsonLinesHoldTimePassKindFieldsAndText) {
    std::ostringstream out;
    sim::EventLog log(sim::LogOutput{&out, sim::LogFormat::Jsonl, false});
    const std::uint64_t pass = 42;
    // The log is given the address of the counter, so add() needs no pass argument and the line
    // still carries 42.
    log.setPassCounter(&pass);
    log.add(sim::LogKind::Press, 1800'000'001, "SELECT \"pressed\"", {{"limit", "2 Hours"}, {"minutes", 120}, {"over", false}});
    EXPECT_EQ(out.str(), "{\"time_us\":1800000001,\"pass\":42,\"kind\":\"press\",\"limit\":\"2 Hours\",\"minutes\":120,"
                         "\"over\":false,\"text\":\"SELECT \\\"pressed\\\"\"}\n");
}

TEST(EventLog, JsonStringsEscapeWhatJsonCannotHoldAsIs) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("nul\0tab\tdel\x7f", 12), "\"nul\\u0000tab\\u0009del\\u007f\""},
        {"\xe9t\xe9", "\"\xc3\xa9t\xc3\xa9\""},  // Latin-1 bytes become UTF-8
    };
    for (const auto &[text, json] : cases) EXPECT_EQ(sim::jsonString(text), json);
}

// Every byte outside printable ASCII becomes \xHH, wherever it lies in the
// text; the rest is copied as it is.
TEST(PrintableText, EscapesEachByteOutsidePrintableAsciiWhereverItLies) {
    // Space and tilde are the first and last characters kept, and 0x1F and 0x7F, their neighbours
    // outside, are escaped. The escape has two upper-case digits, so a NUL becomes \x00 and the
    // text after it is still copied.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"text.prx", "text.prx"},
        {" ~", " ~"},
        {"\n", "\\x0A"},
        {"a\nb", "a\\x0Ab"},
        {"\x1b[31m", "\\x1B[31m"},
        {"\x7F\x80\xFF", "\\x7F\\x80\\xFF"},
        {std::string("name\0z", 6), "name\\x00z"},
        {"end\x1F", "end\\x1F"},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(sim::printable(text), expected) << expected;
}

}  // namespace
}  // namespace systemtest
