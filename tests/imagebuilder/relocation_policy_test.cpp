// Which linker relocations the image keeps, drops or refuses, and the rule
// that every upper half is followed by its lower half, on a module made in
// memory so each case shows one relocation against one kind of symbol.
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image_error.h"
#include "relocation_translation.h"

namespace imagebuildertest {
namespace {

using namespace imagebuilder;
using ::testing::ContainsRegex;

// Builds a small linked module in memory and passes translateRelocations one relocation per table
// row, then passes checkHighLowPairing bare sequences of relocation types. In both tables the
// refusal pattern picks the path: a filled one means an ImageError must be thrown whose message
// matches, an empty one means the call must succeed. A third test feeds six relocations at once to
// pin down the order of the result. The enumerators here are positions in the vectors that
// moduleWithEverySymbolKind fills, so both have to change together.
enum SectionIndex : std::size_t { kText = 1, kDebug = 2, kBss = 3 };
enum SymbolIndex : std::uint32_t { kNoSymbol = 0, kInText = 1, kAbsolute = 2, kUndefined = 3, kInDebug = 4 };

// Section 0 stays default-constructed, matching the null section that ELF puts first, so kText can
// be 1. The module is returned by value, so a test can't disturb the one another test sees.
LinkedModule moduleWithEverySymbolKind() {
    LinkedModule module;
    module.sections.resize(4);
    module.sections[kText] = {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x0, 0x100, 16, 0, {}};
    // Filled here, not in the braces: GCC 12 at -O3 takes the temporary's
    // moved-from name for uninitialised when it also owns bytes.
    module.sections[kText].bytes.resize(0x100);
    // The flags are 0, without SHF_ALLOC, which leaves this section out of the loaded segment.
    // That is what makes a relocation against kInDebug a refusal although the symbol is defined.
    module.sections[kDebug] = {".debug_info", SHT_PROGBITS, 0, 0x0, 0x40, 1, 0, {}};
    // Starts where .text ends, at 0x100, and covers 0x20 bytes. A place of 0x100 therefore lies
    // inside it, and a refusal there is about the missing bytes and not about the range.
    module.sections[kBss] = {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 0x100, 0x20, 16, 0, {}};
    // The order must follow SymbolIndex, because relocations name symbols by position. Entries 0
    // and 3 both have SHN_UNDEF, yet the table expects different outcomes: R_MIPS_32 against
    // symbol 0 is dropped, against 'missing' it is refused.
    module.symbols = {{"", 0, SHN_UNDEF},
                      {"inText", 0x40, kText},
                      {"fixedValue", 0x12345678, SHN_ABS},
                      {"missing", 0, SHN_UNDEF},
                      {"inDebug", 0x8, kDebug}};
    return module;
}

// One row of the policy table. The defaults describe a relocation that is well placed, so a row
// spells out just what makes it different.
struct PolicyCase {
    std::string name;
    std::uint32_t type;
    std::uint32_t symbol;
    // Word-aligned and well inside the 0x100 bytes of .text, so neither place check gets in the
    // way of the rule a row is about.
    std::uint32_t place = 0x10;
    std::size_t target = kText;
    bool withAddends = false;
    std::string refusal = "";  // empty: not refused
    bool kept = false;         // when not refused
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct. It has to stay in the namespace of PolicyCase.
void PrintTo(const PolicyCase &policy, std::ostream *out) { *out << policy.name; }

class RelocationPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(RelocationPolicy, KeepsDropsOrRefuses) {
    const PolicyCase &policy = GetParam();
    const LinkedModule module = moduleWithEverySymbolKind();
    // The section name matters to the AddendsRefused row, whose pattern expects the message to
    // begin with it.
    const LinkedRelocationSection relocations{".rel.x", policy.target, policy.withAddends,
                                              {{policy.place, policy.type, policy.symbol}}};
    if (!policy.refusal.empty()) {
        try {
            translateRelocations(module, relocations);
            // Reached when nothing was thrown. FAIL records a fatal failure and returns from the
            // test; it doesn't throw, so the handler below can't swallow it.
            FAIL() << "expected a refusal";
        } catch (const ImageError &error) {
            // ContainsRegex accepts a match anywhere in the message. Rows that care about the
            // beginning or the end of the text anchor their pattern with ^ or $.
            EXPECT_THAT(error.what(), ContainsRegex(policy.refusal));
        }
        return;
    }
    const std::vector<ImageRelocation> kept = translateRelocations(module, relocations);
    if (policy.kept) {
        // Has to be an ASSERT: with an empty result the test must stop before kept[0] is read.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].place, policy.place);
        // Compared as numbers, so the enumerators of ImageRelocationType for kept entries must
        // have the values of the ELF types.
        EXPECT_EQ(static_cast<std::uint32_t>(kept[0].type), policy.type);
    } else {
        EXPECT_TRUE(kept.empty());
    }
}

// A row with neither a refusal nor kept expects the relocation to be dropped. Some rows also fix
// which check wins: place 0xFE is unaligned and its word would end at 0x102, past 0x100, and the
// range message is expected; R_MIPS_NONE is dropped even against an undefined symbol. R_MIPS_PC16
// within the segment can go because both ends move by the same amount, while an absolute target
// stays put and the distance changes.
const PolicyCase kPolicies[] = {
    {.name = "Word32InSegmentKept", .type = R_MIPS_32, .symbol = kInText, .kept = true},
    {.name = "Jump26InSegmentKept", .type = R_MIPS_26, .symbol = kInText, .kept = true},
    {.name = "High16InSegmentKept", .type = R_MIPS_HI16, .symbol = kInText, .kept = true},
    {.name = "Low16InSegmentKept", .type = R_MIPS_LO16, .symbol = kInText, .kept = true},
    {.name = "GpRelative16InSegmentDropped", .type = R_MIPS_GPREL16, .symbol = kInText},
    {.name = "Word32AbsoluteDropped", .type = R_MIPS_32, .symbol = kAbsolute},
    {.name = "Word32WithoutSymbolDropped", .type = R_MIPS_32, .symbol = kNoSymbol},
    {.name = "Jump26AbsoluteDropped", .type = R_MIPS_26, .symbol = kAbsolute},
    {.name = "High16AbsoluteDropped", .type = R_MIPS_HI16, .symbol = kAbsolute},
    {.name = "Low16AbsoluteDropped", .type = R_MIPS_LO16, .symbol = kAbsolute},
    {.name = "NoneDropped", .type = R_MIPS_NONE, .symbol = kUndefined},
    {.name = "Pc16InSegmentDropped", .type = R_MIPS_PC16, .symbol = kInText},
    {.name = "Pc16ToAbsoluteRefused", .type = R_MIPS_PC16, .symbol = kAbsolute,
     .refusal = "^R_MIPS_PC16 at 0x00000010 in \\.text refers to an absolute address"},
    {.name = "GpRelative16ToAbsoluteRefused", .type = R_MIPS_GPREL16, .symbol = kAbsolute,
     .refusal = "^R_MIPS_GPREL16 at 0x00000010 in \\.text refers to an absolute address"},
    {.name = "UndefinedRefused", .type = R_MIPS_32, .symbol = kUndefined,
     .refusal = "^R_MIPS_32 at 0x00000010 in \\.text refers to the undefined symbol 'missing'$"},
    {.name = "Pc16UndefinedRefused", .type = R_MIPS_PC16, .symbol = kUndefined,
     .refusal = "undefined symbol 'missing'"},
    {.name = "SymbolOutsideSegmentRefused", .type = R_MIPS_26, .symbol = kInDebug,
     .refusal = "refers to 'inDebug', which is not in the loaded segment$"},
    {.name = "GpRelative32Refused", .type = R_MIPS_GPREL32, .symbol = kInText,
     .refusal = "^R_MIPS_GPREL32 at 0x00000010 in \\.text cannot be expressed in the image$"},
    {.name = "Direct16Refused", .type = R_MIPS_16, .symbol = kInText, .refusal = "^R_MIPS_16 .* cannot be expressed"},
    {.name = "JalrHintRefused", .type = R_MIPS_JALR, .symbol = kInText, .refusal = "^R_MIPS_JALR .* cannot be expressed"},
    {.name = "UnknownTypeRefused", .type = 200, .symbol = kInText, .refusal = "^relocation type 200 at 0x00000010"},
    {.name = "PlacePastSectionRefused", .type = R_MIPS_32, .symbol = kInText, .place = 0xFE,
     .refusal = "at 0x000000fe in \\.text lies outside the section"},
    {.name = "UnalignedPlaceRefused", .type = R_MIPS_32, .symbol = kInText, .place = 0x12,
     .refusal = "at 0x00000012 in \\.text is not word-aligned"},
    {.name = "ZeroFilledTargetRefused", .type = R_MIPS_32, .symbol = kInText, .place = 0x100, .target = kBss,
     .refusal = "in \\.bss fixes up zero-filled data"},
    {.name = "AddendsRefused", .type = R_MIPS_32, .symbol = kInText, .withAddends = true,
     .refusal = "^\\.rel\\.x holds relocations with addends"},
};

// The case name becomes part of the test name, so names must be unique and hold letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(ImageBuilder, RelocationPolicy, ::testing::ValuesIn(kPolicies),
                         [](const auto &info) { return info.param.name; });

TEST(RelocationPolicyOrder, KeptEntriesStayInTheLinkersOrder) {
    const LinkedModule module = moduleWithEverySymbolKind();
    // The places are out of ascending order on purpose of the check: sorting by place would fail
    // it. 0x8 and 0x0 both occur twice, with one entry kept and one dropped, so dropping has to go
    // by entry and not by place.
    const LinkedRelocationSection relocations{".rel.text", kText, false,
                                              {{0x8, R_MIPS_HI16, kInText},
                                               {0x4, R_MIPS_HI16, kInText},
                                               {0x8, R_MIPS_PC16, kInText},
                                               {0xC, R_MIPS_LO16, kInText},
                                               {0x0, R_MIPS_32, kAbsolute},
                                               {0x0, R_MIPS_32, kInText}}};
    // Four of the six remain: the R_MIPS_PC16 at 0x8 and the absolute word at 0x0 are gone, and
    // the others close up without changing order.
    const std::vector<ImageRelocation> expected = {{0x8, ImageRelocationType::High16},
                                                   {0x4, ImageRelocationType::High16},
                                                   {0xC, ImageRelocationType::Low16},
                                                   {0x0, ImageRelocationType::Word32}};
    EXPECT_EQ(translateRelocations(module, relocations), expected);
}

// A row lists types alone; the test derives the places from their positions.
struct PairingCase {
    std::string name;
    std::vector<ImageRelocationType> types;
    std::string refusal = "";  // empty: accepted
};

void PrintTo(const PairingCase &pairing, std::ostream *out) { *out << pairing.name; }

class HighLowPairing : public ::testing::TestWithParam<PairingCase> {};

TEST_P(HighLowPairing, AcceptsOnlyUpperHalvesFollowedByTheirLowerHalf) {
    std::vector<ImageRelocation> entries;
    for (std::size_t index = 0; index < GetParam().types.size(); ++index) {
        // Entry n is placed at 4 * n, which is where the addresses in the refusal patterns come
        // from: the third entry sits at 0x00000008.
        entries.push_back({static_cast<std::uint32_t>(index * 4), GetParam().types[index]});
    }
    if (GetParam().refusal.empty()) {
        EXPECT_NO_THROW(checkHighLowPairing(entries, ".text"));
        return;
    }
    try {
        checkHighLowPairing(entries, ".text");
        FAIL() << "expected a refusal";
    } catch (const ImageError &error) {
        EXPECT_THAT(error.what(), ContainsRegex(GetParam().refusal));
    }
}

using T = ImageRelocationType;
// Several upper halves in a row may share one lower half, and a lower half needs no upper half
// before it. When a run of upper halves is left open at the end, the last one is reported: for two
// of them that is 0x00000004. In WordBetweenHalves the later lower half doesn't help, since the
// entry right after an upper half must be another upper half or the lower half.
const PairingCase kPairings[] = {
    {"Empty", {}},
    {"OnePair", {T::High16, T::Low16}},
    {"TwoUpperHalvesShareOneLower", {T::High16, T::High16, T::Low16}},
    {"LowerHalfAlone", {T::Low16, T::Low16}},
    {"PairsAmongOthers", {T::Word32, T::High16, T::Low16, T::Jump26, T::High16, T::Low16, T::GpRelative16}},
    {"UpperHalfLast", {T::High16, T::Low16, T::High16},
     "^R_MIPS_HI16 at 0x00000008 in \\.text has no R_MIPS_LO16 after it$"},
    {"UpperHalvesLast", {T::High16, T::High16}, "at 0x00000004 in \\.text has no R_MIPS_LO16 after it"},
    {"WordBetweenHalves", {T::High16, T::Word32, T::Low16},
     "^R_MIPS_HI16 at 0x00000000 in \\.text is followed by R_MIPS_32 at 0x00000004 instead of R_MIPS_LO16$"},
    {"LowerHalfFirst", {T::Low16, T::High16}, "at 0x00000004 in \\.text has no R_MIPS_LO16"},
};

INSTANTIATE_TEST_SUITE_P(ImageBuilder, HighLowPairing, ::testing::ValuesIn(kPairings),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace imagebuildertest
