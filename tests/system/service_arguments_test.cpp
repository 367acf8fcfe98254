// The stand-ins of the system services called directly, with arguments the
// module never sends: sizes and counts of zero and at either side of each
// bound, strings of exactly their longest length and one byte more, memory
// at the very end of user memory. Whatever a module passes, a stand-in
// answers as its contract says (a result, an error code, or a SimFault for
// memory it cannot use) and never reads or writes past what it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "event_log.h"
#include "import_catalog.h"
#include "memory_map.h"
#include "screenshot.h"
#include "services.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;

constexpr std::uint32_t kStrings = sim::kUserMemoryBase + 0x10000;
constexpr std::uint32_t kRecords = sim::kUserMemoryBase + 0x20000;
constexpr std::uint32_t kPoolStart = sim::kUserMemoryBase + 0x100000;
// The longest path the file services read, and the longest block and thread
// name (a 32-byte field with its NUL).
constexpr std::uint32_t kMaxPath = 1024;
constexpr std::uint32_t kMaxName = 31;

bool failed(std::uint32_t result) { return static_cast<std::int32_t>(result) < 0; }

class ServiceArguments : public ::testing::Test {
  protected:
    explicit ServiceArguments(sim::ServiceConfig config = {})
        : services(memory, clock, log, std::move(config)) {
        services.setLowPool(kPoolStart);
    }

    sim::Services::Outcome call(const char *function, std::array<std::uint32_t, 8> args) {
        const auto service = sim::findImportByName(function);
        if (!service) throw std::logic_error(std::string("no service ") + function);
        return services.call(*service, args, sim::ThreadKind::Loader);
    }
    // Places `text` and its NUL at `at`.
    std::uint32_t place(const std::string &text, std::uint32_t at = kStrings) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        memory.write(at, bytes, "test string");
        return at;
    }
    // The message of the SimFault the call throws, or "" when it returns.
    std::string faultOf(const char *function, std::array<std::uint32_t, 8> args) {
        try {
            call(function, args);
        } catch (const sim::SimFault &fault) {
            return fault.what();
        }
        return "";
    }

    sim::MemoryMap memory;
    sim::SimClock clock;
    sim::EventLog log;
    sim::Services services;
};

// Strings: the longest is read whole, one byte more is a SimFault naming the
// bound, never a read past it.
struct StringCase {
    const char *function;
    int argument;  // which argument register holds the string
    std::uint32_t longest;
};

class StringArguments : public ServiceArguments, public ::testing::WithParamInterface<StringCase> {
  protected:
    static sim::ServiceConfig withLongDirectory() {
        sim::ServiceConfig config;
        config.directories.push_back(longDirectory());
        return config;
    }
    // A directory whose name is as long as a path may be.
    static std::string longDirectory() { return "ms0:/" + std::string(kMaxPath - 5, 'd'); }

    StringArguments() : ServiceArguments(withLongDirectory()) {}

    std::array<std::uint32_t, 8> arguments(std::uint32_t string) const {
        const std::string function = GetParam().function;
        std::array<std::uint32_t, 8> args{};
        if (function == "sceKernelAllocPartitionMemory") args = {2, 0, 0, 256, 0};
        if (function == "sceKernelCreateThread") args = {0, sim::kUserMemoryBase, 32, 0x1000, 0, 0};
        args[GetParam().argument] = string;
        return args;
    }
    std::string text(std::uint32_t length) const {
        const std::string function = GetParam().function;
        if (function == "sceIoDopen" || function == "sceIoChdir") return longDirectory().substr(0, length);
        return std::string(length, 'n');
    }
};

TEST_P(StringArguments, TheLongestIsReadWholeAndOneByteMoreIsRefused) {
    const StringCase &c = GetParam();
    const std::string longest = text(c.longest);
    ASSERT_EQ(longest.size(), c.longest);
    std::uint32_t result = 0;
    ASSERT_NO_THROW(result = call(c.function, arguments(place(longest))).result);
    EXPECT_FALSE(failed(result)) << std::hex << result;
    ASSERT_FALSE(services.calls().empty());
    EXPECT_THAT(services.calls().back().text, HasSubstr(longest)) << "the whole string is read";

    const std::string oneMore = longest + 'x';
    EXPECT_THAT(faultOf(c.function, arguments(place(oneMore))),
                HasSubstr("is not NUL-terminated within " + std::to_string(c.longest) + " bytes"));
}

INSTANTIATE_TEST_SUITE_P(Bounds, StringArguments,
                         ::testing::Values(StringCase{"sceIoDopen", 0, kMaxPath}, StringCase{"sceIoChdir", 0, kMaxPath},
                                           StringCase{"sceKernelAllocPartitionMemory", 1, kMaxName},
                                           StringCase{"sceKernelCreateThread", 0, kMaxName}),
                         [](const auto &info) { return std::string(info.param.function); });

TEST_F(ServiceArguments, StringsEndingAtTheEndOfUserMemoryAreReadAndOnePastItIsRefused) {
    const std::uint32_t last = sim::kUserMemoryEnd - 1;
    // "x" and its NUL in the last two bytes.
    place("x", last - 1);
    EXPECT_TRUE(failed(call("sceIoDopen", {last - 1}).result)) << "no such directory, but read";
    memory.write(last, std::vector<std::uint8_t>{'y'}, "test string");
    EXPECT_THAT(faultOf("sceIoDopen", {last}), HasSubstr("runs into unmapped memory"));
    EXPECT_THAT(faultOf("sceIoChdir", {sim::kUserMemoryEnd}), HasSubstr("unmapped"));
    EXPECT_TRUE(failed(call("sceIoDopen", {0}).result)) << "a null path is no directory";
    EXPECT_TRUE(failed(call("sceIoChdir", {0}).result));
}

// Counts, sizes and lengths: the last value accepted and the first refused.
struct SizeCase {
    const char *name;
    const char *function;
    std::array<std::uint32_t, 8> args;
    bool accepted;  // a result of 0 or more, not an error code
};

void PrintTo(const SizeCase &c, std::ostream *out) { *out << c.name; }
void PrintTo(const StringCase &c, std::ostream *out) { *out << c.function; }

class SizeArguments : public ServiceArguments, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeArguments, AreAcceptedOrRefusedWithAnErrorCode) {
    const SizeCase &c = GetParam();
    std::uint32_t result = 0;
    ASSERT_NO_THROW(result = call(c.function, c.args).result);
    EXPECT_EQ(!failed(result), c.accepted) << std::hex << result;
}

// What the partition allocator can hand out: the trap page is taken by the
// machine, not here.
constexpr std::uint32_t kFree = sim::kUserMemoryEnd - kPoolStart;

INSTANTIATE_TEST_SUITE_P(
    Bounds, SizeArguments,
    ::testing::Values(
        SizeCase{"NoRecord", "sceCtrlPeekBufferPositive", {kRecords, 0}, false},
        SizeCase{"OneRecord", "sceCtrlPeekBufferPositive", {kRecords, 1}, true},
        SizeCase{"SixtyFourRecords", "sceCtrlPeekBufferPositive", {kRecords, 64}, true},
        SizeCase{"SixtyFiveRecords", "sceCtrlPeekBufferPositive", {kRecords, 65}, false},
        SizeCase{"NegativeRecords", "sceCtrlPeekBufferPositive", {kRecords, 0xFFFFFFFF}, false},
        SizeCase{"BlockOfNoBytes", "sceKernelAllocPartitionMemory", {2, 0, 0, 0, 0}, false},
        SizeCase{"BlockOfOneByte", "sceKernelAllocPartitionMemory", {2, 0, 0, 1, 0}, true},
        SizeCase{"BlockOfAllThatIsFree", "sceKernelAllocPartitionMemory", {2, 0, 0, kFree, 0}, true},
        SizeCase{"BlockOfOneByteMore", "sceKernelAllocPartitionMemory", {2, 0, 0, kFree + 1, 0}, false},
        SizeCase{"HighBlockOfAllThatIsFree", "sceKernelAllocPartitionMemory", {6, 0, 1, kFree, 0}, true},
        SizeCase{"HighBlockOfOneByteMore", "sceKernelAllocPartitionMemory", {6, 0, 1, kFree + 1, 0}, false},
        SizeCase{"BlockOfTheLargestSize", "sceKernelAllocPartitionMemory", {2, 0, 0, 0xFFFFFFFF, 0}, false},
        SizeCase{"BlockTypeOne", "sceKernelAllocPartitionMemory", {2, 0, 1, 256, 0}, true},
        SizeCase{"BlockTypeTwo", "sceKernelAllocPartitionMemory", {2, 0, 2, 256, 0}, false},
        SizeCase{"PartitionOne", "sceKernelAllocPartitionMemory", {1, 0, 0, 256, 0}, false},
        SizeCase{"PartitionThree", "sceKernelAllocPartitionMemory", {3, 0, 0, 256, 0}, false},
        SizeCase{"PartitionSix", "sceKernelAllocPartitionMemory", {6, 0, 0, 256, 0}, true},
        SizeCase{"StackBelowTheSmallest", "sceKernelCreateThread", {kStrings, sim::kUserMemoryBase, 32, 0x1FF}, false},
        SizeCase{"SmallestStack", "sceKernelCreateThread", {kStrings, sim::kUserMemoryBase, 32, 0x200}, true},
        SizeCase{"LargestStack", "sceKernelCreateThread", {kStrings, sim::kUserMemoryBase, 32, 0x400000}, true},
        SizeCase{"StackAboveTheLargest", "sceKernelCreateThread", {kStrings, sim::kUserMemoryBase, 32, 0x400001}, false},
        SizeCase{"NegativeStack", "sceKernelCreateThread", {kStrings, sim::kUserMemoryBase, 32, 0x80000000}, false},
        SizeCase{"NoDelay", "sceKernelDelayThread", {0}, true},
        SizeCase{"LongestDelay", "sceKernelDelayThread", {0xFFFFFFFF}, true},
        SizeCase{"UnknownBlock", "sceKernelGetBlockHeadAddr", {0}, false},
        SizeCase{"UnknownThread", "sceKernelStartThread", {0, 0, 0}, false},
        SizeCase{"UnknownDescriptor", "sceIoDclose", {3}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceArguments, EveryControllerRecordIsWrittenAndNoByteMore) {
    for (std::uint32_t count : {1u, 64u}) {
        memory.fill(kRecords, 16 * 65, 0xEE);
        services.setButtons(0x8001);
        ASSERT_EQ(call("sceCtrlPeekBufferPositive", {kRecords, count}).result, count);
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(memory.readWord(kRecords + 16 * i + 4, "buttons"), 0x8001u) << "record " << i;
        EXPECT_EQ(memory.readWord(kRecords + 16 * count, "past the records"), 0xEEEEEEEEu) << count;
    }
    EXPECT_EQ(memory.readWord(kRecords + 16 * 64, "past the records"), 0xEEEEEEEEu);
}

TEST_F(ServiceArguments, BuffersAtTheEndOfUserMemoryAreWrittenAndOnePastItIsRefused) {
    EXPECT_NO_THROW(call("sceRtcGetCurrentTick", {sim::kUserMemoryEnd - 8}));
    EXPECT_THAT(faultOf("sceRtcGetCurrentTick", {sim::kUserMemoryEnd - 7}), HasSubstr("sceRtcGetCurrentTick: "));
    EXPECT_THAT(faultOf("sceRtcGetCurrentTick", {0}), HasSubstr("sceRtcGetCurrentTick: "));
    EXPECT_NO_THROW(call("sceCtrlPeekBufferPositive", {sim::kUserMemoryEnd - 16, 1}));
    EXPECT_THAT(faultOf("sceCtrlPeekBufferPositive", {sim::kUserMemoryEnd - 15, 1}), HasSubstr("controller record"));
    EXPECT_THAT(faultOf("sceCtrlPeekBufferPositive", {sim::kUserMemoryEnd - 16 * 64 + 16, 64}),
                HasSubstr("controller record"));
}

struct ArgumentBlockCase {
    std::uint32_t length;
    bool fits;
};

class ArgumentBlocks : public ServiceArguments, public ::testing::WithParamInterface<ArgumentBlockCase> {};

// The block is copied to the top of the new thread's stack, which it may
// fill at most half of; the stack pointer starts below the copy.
TEST_P(ArgumentBlocks, FillAtMostHalfTheStack) {
    constexpr std::uint32_t kStack = 0x1000;
    const auto [length, fits] = GetParam();
    const std::uint32_t id = call("sceKernelCreateThread", {place("worker"), sim::kUserMemoryBase, 32, kStack}).result;
    ASSERT_FALSE(failed(id));
    const std::array<std::uint32_t, 8> args{id, length, length ? kRecords : 0};
    if (!fits) {
        EXPECT_THAT(faultOf("sceKernelStartThread", args), HasSubstr("does not fit the stack"));
        return;
    }
    ASSERT_EQ(call("sceKernelStartThread", args).result, 0u);
    const sim::ThreadRecord &thread = *services.threadById(id);
    EXPECT_EQ(thread.argumentLength, length);
    EXPECT_GE(thread.initialSp, thread.stackBase) << "the stack pointer starts inside the stack";
    EXPECT_EQ(thread.initialSp % 16, 0u);
    if (length) {
        EXPECT_GE(thread.argumentCopy, thread.stackBase);
        EXPECT_LE(thread.argumentCopy + length, thread.stackBase + kStack);
        EXPECT_LT(thread.initialSp, thread.argumentCopy);
    } else {
        EXPECT_EQ(thread.argumentCopy, 0u) << "no block, no copy";
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, ArgumentBlocks,
                         ::testing::Values(ArgumentBlockCase{0, true}, ArgumentBlockCase{1, true},
                                           ArgumentBlockCase{0x800, true}, ArgumentBlockCase{0x801, false},
                                           ArgumentBlockCase{0xFFFFFFFF, false}),
                         [](const auto &info) { return "Length" + std::to_string(info.param.length); });

// A new thread's stack holds the fill word in every word, from its base to
// its top, however large it is; the word below its base stays as it was.
TEST_F(ServiceArguments, ThreadStacksAreFilledWholeAndNoWordMore) {
    for (const std::uint32_t size : {0x200u, 0x12344u, 0x400000u}) {
        ASSERT_FALSE(failed(call("sceKernelCreateThread", {place("worker"), sim::kUserMemoryBase, 32, size}).result));
        const sim::ThreadRecord &thread = services.threads().back();
        std::uint32_t unfilled = 0;
        for (std::uint32_t at = thread.stackBase; at < thread.stackBase + size; at += 4)
            if (memory.readWord(at, "stack") != sim::kStackFillWord) ++unfilled;
        EXPECT_EQ(unfilled, 0u) << std::hex << size;
        EXPECT_EQ(memory.readWord(thread.stackBase - 4, "below the stack"), 0u) << std::hex << size;
    }
}

// A fault quoting names the module gave quotes them escaped: one printable line.
TEST_F(ServiceArguments, FaultsQuoteTheModulesNamesEscaped) {
    const std::uint32_t first = call("sceKernelCreateThread", {place("one\x1B[31m"), sim::kUserMemoryBase, 32, 0x200}).result;
    const std::uint32_t second =
        call("sceKernelCreateThread", {place("two\n", kStrings + 0x100), sim::kUserMemoryBase, 32, 0x200}).result;
    ASSERT_FALSE(failed(first) || failed(second));
    ASSERT_FALSE(failed(call("sceKernelStartThread", {first, 0, 0}).result));
    EXPECT_EQ(faultOf("sceKernelStartThread", {second, 0, 0}),
              "a second thread (\"two\\x0A\") was started; the module runs only \"one\\x1B[31m\"");
}

TEST_F(ServiceArguments, AThreadWithNoRoomForItsStackIsRefusedWithAnErrorCode) {
    // Take all but 0x200 bytes of what is free, then ask for a stack of
    // 0x300 and of 0x200.
    ASSERT_FALSE(failed(call("sceKernelAllocPartitionMemory", {2, 0, 0, kFree - 0x200, 0}).result));
    const std::uint32_t name = place("worker");
    std::uint32_t result = 0;
    ASSERT_NO_THROW(result = call("sceKernelCreateThread", {name, sim::kUserMemoryBase, 32, 0x300}).result);
    EXPECT_TRUE(failed(result)) << std::hex << result;
    EXPECT_TRUE(services.threads().empty());
    EXPECT_FALSE(failed(call("sceKernelCreateThread", {name, sim::kUserMemoryBase, 32, 0x200}).result))
        << "a stack that just fits is still made";
}

TEST_F(ServiceArguments, DescriptorsAndIdentifiersAreKnownOnlyWhileTheyAreValid) {
    const std::uint32_t descriptor = call("sceIoDopen", {place("ms0:/PSP/")}).result;
    ASSERT_FALSE(failed(descriptor));
    EXPECT_TRUE(failed(call("sceIoDclose", {descriptor + 1}).result));
    EXPECT_EQ(call("sceIoDclose", {descriptor}).result, 0u);
    EXPECT_TRUE(failed(call("sceIoDclose", {descriptor}).result)) << "closed already";
    const std::uint32_t block = call("sceKernelAllocPartitionMemory", {2, 0, 0, 256, 0}).result;
    ASSERT_FALSE(failed(block));
    EXPECT_EQ(call("sceKernelGetBlockHeadAddr", {block}).result, kPoolStart);
    EXPECT_TRUE(failed(call("sceKernelGetBlockHeadAddr", {block - 1}).result));
    EXPECT_TRUE(failed(call("sceKernelGetBlockHeadAddr", {block + 1}).result));
}

// The frame buffer is taken as given; what the screen cannot show is refused
// when it is captured.
struct FrameCase {
    const char *name;
    std::uint32_t address, linePixels, format;
    bool shown;
};

void PrintTo(const FrameCase &c, std::ostream *out) { *out << c.name; }

class FrameBufferArguments : public ServiceArguments, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameBufferArguments, AreShownOrRefusedWhenCaptured) {
    const FrameCase &c = GetParam();
    ASSERT_EQ(call("sceDisplaySetFrameBuf", {c.address, c.linePixels, c.format, 1}).result, 0u);
    if (c.shown) {
        EXPECT_NO_THROW(sim::captureScreen(memory, services.display()));
    } else {
        EXPECT_THROW(sim::captureScreen(memory, services.display()), sim::ScreenError);
    }
}

constexpr std::uint32_t kDisplayEnd = sim::kDisplayMemoryBase + sim::kDisplayMemorySize;
// The bytes a 480x272 screen spans at 512 pixels a line.
constexpr std::uint32_t kSpan16 = (271 * 512 + 480) * 2, kSpan32 = (271 * 512 + 480) * 4;

INSTANTIATE_TEST_SUITE_P(
    Bounds, FrameBufferArguments,
    ::testing::Values(FrameCase{"Format3", sim::kDisplayMemoryBase, 512, 3, true},
                      FrameCase{"Format4", sim::kDisplayMemoryBase, 512, 4, false},
                      FrameCase{"Lines480", sim::kDisplayMemoryBase, 480, 0, true},
                      FrameCase{"Lines479", sim::kDisplayMemoryBase, 479, 0, false},
                      FrameCase{"EndingAtTheEnd", kDisplayEnd - kSpan32, 512, 3, true},
                      FrameCase{"EndingOnePast", kDisplayEnd - kSpan32 + 4, 512, 3, false},
                      FrameCase{"UncachedEndingAtTheEnd", kDisplayEnd - kSpan16 + 0x40000000, 512, 1, true},
                      FrameCase{"UncachedEndingOnePast", kDisplayEnd - kSpan16 + 0x40000002, 512, 1, false},
                      FrameCase{"InUserMemory", sim::kUserMemoryBase, 512, 0, true},
                      FrameCase{"Unmapped", 0, 512, 0, false},
                      FrameCase{"LinesBeyondAllMemory", sim::kDisplayMemoryBase, 0x10000000, 3, false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace systemtest
