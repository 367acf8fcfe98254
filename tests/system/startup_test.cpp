// Start-up as the system sees it: what module_start does on the loader
// thread, the thread it starts, the heap block, the working directory, and
// how the argument block is taken apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>

#include "byte_order.h"
#include "simulation.h"

namespace systemtest {
namespace {

using ::testing::IsEmpty;

// Only start() is called, with no pass played, so the call record holds just what module_start
// itself did. The checks rely on its order: index 0 is the create call and index 1 the start call.
TEST(Startup, ModuleStartCreatesAndStartsUserMainThenReturnsZeroAtOnce) {
    Simulation s;
    s.machine.start();

    EXPECT_EQ(s.machine.moduleStartResult(), 0);
    EXPECT_LT(s.machine.moduleStartInstructions(), 200u) << "module_start should return at once";
    const auto &calls = s.services().calls();
    // A fatal check, because the lines below index calls[0] and calls[1] directly.
    ASSERT_EQ(calls.size(), 2u) << "module_start makes exactly two calls";
    EXPECT_EQ(sim::importCatalog()[calls[0].service].function, std::string("sceKernelCreateThread"));
    EXPECT_EQ(sim::importCatalog()[calls[1].service].function, std::string("sceKernelStartThread"));
    for (const auto &call : calls) EXPECT_EQ(call.thread, sim::ThreadKind::Loader);

    ASSERT_EQ(s.services().threads().size(), 1u);
    const sim::ThreadRecord &thread = s.services().threads()[0];
    EXPECT_EQ(thread.name, "user_main");
    EXPECT_EQ(thread.priority, 32u);
    EXPECT_EQ(thread.stackSize, 0x40000u);
    EXPECT_EQ(thread.attribute, 0u);
    EXPECT_EQ(thread.option, 0u) << "no option record";
    // The entry point is looked up by symbol in the linked module, so the expected address follows
    // the build instead of being written here.
    EXPECT_EQ(thread.entry, s.symbol("shellThreadEntry"));

    // Started with the identifier just returned and module_start's own arguments.
    EXPECT_EQ(calls[1].args[0], calls[0].result);
    // The length passed on must be the one module_start was given; the same number appears again
    // below in the thread's record.
    EXPECT_EQ(calls[1].args[1], sim::MachineOptions::defaultArguments().size());
    EXPECT_EQ(calls[1].args[2], s.machine.argumentBlock());
    EXPECT_TRUE(thread.started);
    EXPECT_EQ(thread.argumentLength, sim::MachineOptions::defaultArguments().size());
}

TEST(Startup, UserMainRunsOnlyAfterModuleStartReturnedAndReachesTheLoop) {
    Simulation s;
    s.machine.start();
    // Marks where the loader's calls end. Each call recorded from this index on must come from the
    // user thread; a loader call after that would mean the two had overlapped.
    const std::size_t loaderCalls = s.services().calls().size();
    s.passes(3);
    for (std::size_t i = loaderCalls; i < s.services().calls().size(); ++i)
        EXPECT_EQ(s.services().calls()[i].thread, sim::ThreadKind::UserMain);
    // Each pass makes one delay, one pad read and one clock read, so three passes give three of
    // each. An extra call inside a pass would upset these counts.
    EXPECT_EQ(s.services().callCount("sceKernelDelayThread"), 3u);
    EXPECT_EQ(s.services().lastDelayMicros(), 1000u);
    EXPECT_EQ(s.services().callCount("sceCtrlPeekBufferPositive"), 3u);
    EXPECT_EQ(s.services().callCount("sceRtcGetCurrentTick"), 3u);
}

TEST(Startup, HeapBlockIsRequestedOnceWithTheFixedArguments) {
    Simulation s;
    // Ten passes are played so that a request repeated in the loop would show up as more than one.
    s.play("wait 10 passes");
    const auto requests = s.callsTo("sceKernelAllocPartitionMemory");
    ASSERT_EQ(requests.size(), 1u);
    const auto &args = requests[0].args;
    EXPECT_EQ(args[0], 2u);
    // The second argument is an address in the machine's memory, so the name has to be read from
    // there before it can be compared.
    EXPECT_EQ(s.machine.memory().readString(args[1], 31, "name"), "block");
    EXPECT_EQ(args[2], 0u);
    EXPECT_EQ(args[3], 65536u);
    EXPECT_EQ(args[4], 0u) << "no option record (fifth argument, t0)";
    const auto heads = s.callsTo("sceKernelGetBlockHeadAddr");
    ASSERT_EQ(heads.size(), 1u);
    // The block identifier returned by the allocation must be the one handed on to ask for its
    // address, and the answer must be the start of the first block on record.
    EXPECT_EQ(heads[0].args[0], requests[0].result);
    EXPECT_EQ(heads[0].result, s.services().blocks().at(0).start);
}

TEST(Startup, StandardStreamsAreEachAskedForOnce) {
    Simulation s;
    s.play("wait 2 passes");
    for (const char *stream : {"sceKernelStdin", "sceKernelStdout", "sceKernelStderr"})
        EXPECT_EQ(s.services().callCount(stream), 1u) << stream;
}

TEST(Startup, DisplayIsSetUpOnceFor480By272At32BitsFromTheUncachedDisplayMemory) {
    Simulation s;
    s.play("wait 5 passes");
    const auto &display = s.services().display();
    ASSERT_TRUE(display.mode.has_value());
    EXPECT_EQ(*display.mode, (std::array<std::int32_t, 3>{0, 480, 272}));
    ASSERT_TRUE(display.frameBufferSet);
    // This is display memory at 0x04000000 with the uncached bit 0x40000000 set, so writes reach
    // the screen without a cache write-back.
    EXPECT_EQ(display.frameBuffer, 0x44000000u);
    // Rows are 512 pixels apart although 480 are shown, so 32 pixels at the end of each row stay
    // out of sight. At 4 bytes a pixel a row takes 2,048 bytes.
    EXPECT_EQ(display.linePixels, 512u);
    EXPECT_EQ(display.pixelFormat, 3u);
    EXPECT_EQ(display.sync, 1u);
    EXPECT_EQ(s.services().callCount("sceDisplaySetMode"), 1u);
    EXPECT_EQ(s.services().callCount("sceDisplaySetFrameBuf"), 1u);
}

TEST(Startup, ForbiddenImportsAreNeverCalled) {
    Simulation s;
    // The press and the long run take the module through its loop and its key handling, so the
    // zero counts cover more than start-up.
    s.play("press select\nwait 500 passes");
    for (const char *function : {"sceKernelSelfStopUnloadModule", "sceKernelMaxFreeMemSize", "sceKernelFreePartitionMemory",
                                 "sceKernelExitThread"})
        EXPECT_EQ(s.services().callCount(function), 0u) << function;
}

// The argument vector lives in shellThreadEntry's frame, which stays while
// the loop runs: find `expected` as consecutive words in the thread's stack.
bool stackHolds(Simulation &s, const std::vector<std::uint32_t> &expected) {
    const auto &thread = s.services().threads().at(0);
    const auto stack = s.machine.memory().read(thread.stackBase, thread.stackSize, "stack");
    // Steps word by word, since pointers on the stack are word aligned. The bound keeps the last
    // comparison inside the stack: three expected words are tried only up to 12 bytes before its
    // end.
    for (std::size_t at = 0; at + 4 * expected.size() <= stack.size(); at += 4) {
        bool match = true;
        for (std::size_t i = 0; i < expected.size() && match; ++i) match = sim::readLe32(stack, at + 4 * i) == expected[i];
        if (match) return true;
    }
    return false;
}

struct ArgumentCase {
    const char *name;
    std::string block;
    std::vector<std::string> directories;  // empty: the default list
    // Kept as offsets because the address of the thread's copy of the block is known only once the
    // machine has run.
    std::vector<std::uint32_t> vectorOffsets;  // offsets of the entries into the block
    std::string opened;                        // directory sceIoDopen is asked for, "" for none
    std::string changedTo;                     // sceIoChdir's path, "" for none
};

// The first string is the module's path and the rest are arg1, arg2 and so on, each closed by a
// NUL; a count of 25 ends with arg24.
std::string manyStrings(int count) {
    std::string block = "ms0:/seplugins/playlimit.prx";
    block.push_back('\0');
    for (int i = 1; i < count; ++i) {
        block += "arg" + std::to_string(i);
        block.push_back('\0');
    }
    return block;
}

std::vector<std::uint32_t> offsetsOfStrings(const std::string &block, std::size_t limit) {
    std::vector<std::uint32_t> offsets;
    // Each string starts one byte after the previous NUL, so neighbouring NULs give an empty
    // string its own entry. For a, NUL, NUL, b, NUL the offsets are 0, 2 and 3, and the next
    // start, 5, is the end of the block.
    for (std::size_t at = 0; at < block.size() && offsets.size() < limit; at = block.find('\0', at) + 1) {
        offsets.push_back(static_cast<std::uint32_t>(at));
        // Without this break an unterminated last string would loop: find returns npos, adding 1
        // wraps it to 0, and the split would start again at the first string.
        if (block.find('\0', at) == std::string::npos) break;
    }
    return offsets;
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, WorkingDirectoryAndVectorFollowTheBlock) {
    const ArgumentCase &c = GetParam();
    sim::MachineOptions options;
    options.arguments = bytes(c.block);
    sim::ServiceConfig services;
    // An empty list leaves the simulator's own directories in place, so a case names directories
    // only when it needs others.
    if (!c.directories.empty()) services.directories = c.directories;
    Simulation s(options, services);
    s.play("wait 3 passes");

    const auto opens = s.callsTo("sceIoDopen");
    const auto changes = s.callsTo("sceIoChdir");
    // Opening and changing are checked apart, because a missing directory is still asked for:
    // DirectoryMissing expects one open, no change and an empty working directory.
    if (c.opened.empty()) {
        EXPECT_THAT(opens, IsEmpty());
    } else {
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].text, "sceIoDopen(\"" + c.opened + "\")");
    }
    if (c.changedTo.empty()) {
        EXPECT_THAT(changes, IsEmpty());
        EXPECT_EQ(s.services().workingDirectory(), "");
    } else {
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].text, "sceIoChdir(\"" + c.changedTo + "\")");
        EXPECT_EQ(s.services().workingDirectory(), c.changedTo);
        // The directory was opened to check it and closed again.
        const auto closes = s.callsTo("sceIoDclose");
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].args[0], opens.at(0).result);
    }

    const auto &thread = s.services().threads().at(0);
    std::vector<std::uint32_t> vector;
    // Entries must point into the thread's own copy of the block, not into the block module_start
    // was handed.
    for (std::uint32_t offset : c.vectorOffsets) vector.push_back(thread.argumentCopy + offset);
    // The closing null is part of the match, so a vector with one entry too many is not accepted.
    vector.push_back(0);
    EXPECT_TRUE(stackHolds(s, vector)) << "argument vector of " << c.vectorOffsets.size() << " entries and a null";
}

// The NUL is added separately because a string built from a plain literal stops before its first
// NUL. Cases with NULs inside pass an explicit length for the same reason.
const std::string kDefaultBlock = std::string("ms0:/seplugins/playlimit.prx") + '\0';
// 25 strings are more than the 19 entries expected, so the vector should end with arg18 and leave
// out arg19 to arg24.
const std::string kManyBlock = manyStrings(25);

INSTANTIATE_TEST_SUITE_P(
    Blocks, Arguments,
    ::testing::Values(
        ArgumentCase{"ModulePath", kDefaultBlock, {}, {0}, "ms0:/seplugins/", "ms0:/seplugins/"},
        ArgumentCase{"DirectoryMissing", kDefaultBlock, {"ms0:/", "ms0:/PSP/"}, {0}, "ms0:/seplugins/", ""},
        ArgumentCase{"EmptyBlock", "", {}, {}, "", ""},
        ArgumentCase{"NoSlash", std::string("playlimit.prx") + '\0', {}, {0}, "", ""},
        ArgumentCase{"TwoDeep", std::string("ms0:/PSP/GAME/limit/x.prx") + '\0',
                     {"ms0:/", "ms0:/PSP/", "ms0:/PSP/GAME/", "ms0:/PSP/GAME/limit/"}, {0}, "ms0:/PSP/GAME/limit/",
                     "ms0:/PSP/GAME/limit/"},
        ArgumentCase{"TwentyFiveStrings", kManyBlock, {}, offsetsOfStrings(kManyBlock, 19), "ms0:/seplugins/",
                     "ms0:/seplugins/"},
        ArgumentCase{"EmptyMiddleString", std::string("a\0\0b\0", 5), {}, {0, 2, 3}, "", ""},
        ArgumentCase{"UnterminatedLast", std::string("a\0\0b", 4), {}, {0, 2, 3}, "", ""},
        ArgumentCase{"UnterminatedPath", "ms0:/seplugins/playlimit.prx", {}, {0}, "ms0:/seplugins/", "ms0:/seplugins/"}),
    [](const auto &info) { return std::string(info.param.name); });

// Random argument blocks, 0 to 4,096 bytes, with and without NULs: start-up
// reads nothing past the block (the machine watches the bytes after it), the
// vector matches a split of the block made here, and the working directory
// is asked for by the first string's text up to its last '/'.
struct ReferenceSplit {
    std::vector<std::uint32_t> offsets;  // of at most 19 strings
    std::string directory;               // to open, "" for none
};

ReferenceSplit referenceSplit(const std::string &block) {
    ReferenceSplit split;
    std::size_t at = 0;
    while (at < block.size() && split.offsets.size() < 19) {
        split.offsets.push_back(static_cast<std::uint32_t>(at));
        const std::size_t nul = block.find('\0', at);
        // An unterminated last string ends at the end of the block, which also ends the loop.
        at = nul == std::string::npos ? block.size() : nul + 1;
    }
    if (!block.empty()) {
        const std::string first = block.substr(0, block.find('\0'));
        // In ms0:/seplugins/playlimit.prx the last slash is at index 14, so the directory is the
        // first 15 characters, slash included. With no slash the directory stays empty and no open
        // is expected.
        const std::size_t slash = first.rfind('/');
        // The run-time keeps a working directory of up to 255 bytes.
        if (slash != std::string::npos && slash + 1 < 256) split.directory = first.substr(0, slash + 1);
    }
    return split;
}

std::string randomBlock(std::mt19937_64 &random) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 4096)(random);
    // No NUL at all, a few, or many; sometimes a directory that exists in front.
    const double nulChance = std::array{0.0, 0.0, 0.005, 0.05, 0.3, 0.9}[random() % 6];
    std::string block;
    if (random() % 4 == 0) block = std::array{"ms0:/PSP/", "ms0:/seplugins/", "flash0:/kd/x"}[random() % 3];
    // 0.0 stands twice among the six chances, so about a third of the blocks get no random NUL and
    // form one long string.
    std::bernoulli_distribution nul(nulChance);
    // Other bytes are drawn from 1 to 255, so a NUL comes only from the chance above.
    while (block.size() < length)
        block.push_back(nul(random) ? '\0' : static_cast<char>(1 + random() % 255));
    // The directory put in front may be longer than the drawn length; a length of 3 cuts it to its
    // first three characters.
    block.resize(length);
    return block;
}

TEST(RandomArguments, StartUpStaysInsideTheBlockAndSplitsItAsTheReferenceDoes) {
    // The fixed default makes runs repeatable; the environment variable replays or varies them,
    // and the seed is printed with a failure.
    std::uint64_t seed = 20261223;
    if (const char *given = std::getenv("PLAYLIMIT_ARGUMENT_SEED")) seed = std::strtoull(given, nullptr, 10);
    std::mt19937_64 random(seed);
    constexpr int kCases = 150;
    for (int i = 0; i < kCases; ++i) {
        // Drawn even for the three fixed cases below, so the random sequence does not depend on
        // them.
        std::string block = randomBlock(random);
        if (i == 0) block.clear();
        // One unterminated string filling the largest block: a single entry at offset 0 and no
        // directory.
        if (i == 1) block.assign(4096, 'a');
        // 4,096 empty strings, of which the first 19 are expected, at offsets 0 to 18.
        if (i == 2) block.assign(4096, '\0');
        const ReferenceSplit split = referenceSplit(block);
        const std::string context = "seed " + std::to_string(seed) + " (PLAYLIMIT_ARGUMENT_SEED), case " + std::to_string(i) +
                                    ": " + std::to_string(block.size()) + " bytes starting '" + sim::printableExcerpt(block) + "'";
        SCOPED_TRACE(context);

        sim::MachineOptions options;
        options.arguments = bytes(block);
        Simulation s(options);
        const auto result = s.runner.run(sim::parseScenario("wait 2 passes", "test"));
        ASSERT_TRUE(result.ok) << result.failure;

        const auto &thread = s.services().threads().at(0);
        std::vector<std::uint32_t> vector;
        for (std::uint32_t offset : split.offsets) vector.push_back(thread.argumentCopy + offset);
        vector.push_back(0);
        ASSERT_TRUE(stackHolds(s, vector)) << "argument vector of " << split.offsets.size() << " entries and a null";

        const auto opens = s.callsTo("sceIoDopen");
        if (split.directory.empty()) {
            ASSERT_THAT(opens, IsEmpty());
        } else {
            ASSERT_EQ(opens.size(), 1u);
            // Random paths may hold unprintable bytes, so the expected text goes through the same
            // kind of escaping as the recorded call.
            ASSERT_EQ(opens[0].text, "sceIoDopen(\"" + sim::printable(split.directory) + "\")");
        }
    }
}

}  // namespace
}  // namespace systemtest
