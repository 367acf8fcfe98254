// The run-time set-up: working directory, descriptor table, exit handlers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host_system.h"
#include "runtime/heap.h"
#include "runtime/startup.h"
#include "shell/arguments.h"

namespace {

// The run-time keeps its state and heap in globals, so anything one set-up left there would reach
// the next case. Call this first and configure hostSystem() afterwards, as the tests below do.
void resetRuntime() {
    hostSystemReset();
    runtimeState = {};
    runtimeHeap = {};
}

// Runs the set-up on a block of exactly `block.size()` heap bytes, split
// as the thread entry splits it.
void setUpWith(const std::string &block) {
    // The extra byte is value-initialised to zero, so an argument whose own NUL is not in the
    // block, such as "ms0:/a/b", is still followed by one.
    auto bytes = std::make_unique<char[]>(block.size() + 1);
    std::copy(block.begin(), block.end(), bytes.get());
    const char *vector[SHELL_MAX_ARGUMENTS + 1];
    int count = shellBuildArguments(static_cast<SceSize>(block.size()), bytes.get(), vector);
    // The last argument points one past the block's bytes. Block and vector are gone once this
    // helper returns, so later checks must not follow pointers into them.
    runtimeSetUp(count, vector, bytes.get() + block.size());
}

struct DirectoryCase {
    const char *name;
    std::string block;
    std::string existing;  // a directory sceIoDopen can open, if any
    std::string opened;    // what sceIoDopen is asked for ("" for no call)
    // Whether the directory is expected to be closed, changed to and recorded. It is separate from
    // `opened` because a failed open is still a call: "ms0:/gone/" is asked for, yet nothing
    // follows.
    bool changes;
};

TEST(RuntimeSetUp, TakesTheWorkingDirectoryFromTheFirstArgument) {
    using namespace std::string_literals;
    // With the slash, 254 letters make 255 characters, or 256 bytes with the NUL, and that row
    // expects success. The last row adds one letter, needs 257 bytes and expects no open at all.
    const std::string longest(254, 'd');
    // The s suffix keeps the full length of each literal. Converted from a plain char pointer,
    // "x.prx\0ms0:/a/b\0" would stop at the first NUL and lose its second argument.
    const DirectoryCase cases[] = {
        {"plugin folder", "ms0:/seplugins/playlimit.prx\0"s, "ms0:/seplugins/", "ms0:/seplugins/", true},
        {"two folders deep", "ms0:/PSP/GAME/x.prx\0other/arg\0"s, "ms0:/PSP/GAME/", "ms0:/PSP/GAME/", true},
        {"folder that cannot be opened", "ms0:/gone/x.prx\0"s, "", "ms0:/gone/", false},
        {"no slash", "playlimit.prx\0"s, "ms0:/", "", false},
        {"no arguments", ""s, "ms0:/", "", false},
        {"slash only in a later argument", "x.prx\0ms0:/a/b\0"s, "ms0:/a/", "", false},
        {"first argument without its NUL", "ms0:/a/b"s, "ms0:/a/", "ms0:/a/", true},
        {"directory filling the path buffer", longest + "/x\0"s, longest + "/", longest + "/", true},
        {"directory longer than the path buffer", longest + "d/x\0"s, longest + "d/", "", false},
    };
    for (const DirectoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        resetRuntime();
        if (!c.existing.empty()) hostSystem().directories.insert(c.existing);
        setUpWith(c.block);

        auto opens = hostSystem().callsNamed("sceIoDopen");
        if (c.opened.empty()) {
            EXPECT_TRUE(opens.empty());
        } else {
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].text, c.opened);
        }
        auto changes = hostSystem().callsNamed("sceIoChdir");
        EXPECT_EQ(hostSystem().callsNamed("sceIoDclose").size(), c.changes ? 1u : 0u);
        // This has to stop the test on a mismatch, since changes[0] is read next.
        ASSERT_EQ(changes.size(), c.changes ? 1u : 0u);
        if (c.changes) {
            EXPECT_EQ(changes[0].text, c.existing);
            EXPECT_EQ(std::string(runtimeState.workingDirectory), c.existing);
        }
    }
}

TEST(RuntimeSetUp, ClosesTheDirectoryBeforeChangingToIt) {
    resetRuntime();
    hostSystem().directories.insert("ms0:/seplugins/");
    // The length is given because the string must include its NUL: 20 characters of path and the
    // terminator make 21.
    setUpWith(std::string("ms0:/seplugins/p.prx", 21));
    std::vector<std::string> order;
    // Only the file calls are compared, so kernel calls made for the heap may fall anywhere
    // between them.
    for (const HostCall &call : hostSystem().calls)
        if (call.name.rfind("sceIo", 0) == 0) order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"sceIoDopen", "sceIoDclose", "sceIoChdir"}));
}

TEST(RuntimeSetUp, EntersTheStandardStreamsThatFitTheTable) {
    struct StreamCase {
        SceUID in, out, err;
        // In the order in, out, err, matching the index i used in the checks.
        bool entered[3];
    };
    // 1023 is the last descriptor expected in the table and 1024 the first one left out. The third
    // row tries both extremes, -1 and the largest positive value, around one that fits.
    const StreamCase cases[] = {
        {0, 1, 2, {true, true, true}},
        {5, 1023, 1024, {true, true, false}},
        {-1, 3, 0x7FFFFFFF, {false, true, false}},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " " << c.out << " " << c.err);
        resetRuntime();
        // No row uses descriptor 700, so if this entry survived, `filled` would come out one above
        // `entered`. The pointer is only compared with null, never followed.
        runtimeState.descriptors[700] = reinterpret_cast<RuntimeStream *>(0x1);  // cleared by the set-up
        hostSystem().stdinDescriptor = c.in;
        hostSystem().stdoutDescriptor = c.out;
        hostSystem().stderrDescriptor = c.err;
        setUpWith("");

        const SceUID descriptors[] = {c.in, c.out, c.err};
        int entered = 0;
        for (int i = 0; i < 3; ++i) {
            // Skipping comes before the lookup because a refused descriptor such as -1 would index
            // outside the table.
            if (!c.entered[i]) continue;
            ++entered;
            RuntimeStream *stream = runtimeState.descriptors[descriptors[i]];
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(stream->systemDescriptor, descriptors[i]);
            EXPECT_EQ(stream->flags, i == 0 ? RUNTIME_STREAM_READ : RUNTIME_STREAM_WRITE);
        }
        int filled = 0;
        // Counting the whole table also finds entries in slots nobody asked for: the second row
        // enters two streams, so exactly two slots may be filled.
        for (RuntimeStream *slot : runtimeState.descriptors) filled += slot != nullptr;
        EXPECT_EQ(filled, entered);
    }
}

TEST(RuntimeSetUp, TakesTheHeapBlockOnceOnTheFirstStream) {
    resetRuntime();
    setUpWith("");
    auto requests = hostSystem().callsNamed("sceKernelAllocPartitionMemory");
    // One request is expected although the set-up enters several streams, so they have to share
    // the block.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "block");
    EXPECT_EQ(requests[0].numbers, (std::vector<uint64_t>{2, 0, 65536, 0}));
    auto heads = hostSystem().callsNamed("sceKernelGetBlockHeadAddr");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].numbers[0], 7u);
}

TEST(RuntimeSetUp, WithoutAHeapBlockNoStreamIsEntered) {
    // Both values must count as failure; a test for negative ids alone would take 0 for a block.
    for (SceUID id : {0, -1}) {
        resetRuntime();
        hostSystem().blockId = id;
        setUpWith("");
        EXPECT_EQ(hostSystem().callsNamed("sceKernelAllocPartitionMemory").size(), 1u) << "asked once only";
        EXPECT_TRUE(hostSystem().callsNamed("sceKernelGetBlockHeadAddr").empty());
        for (RuntimeStream *slot : runtimeState.descriptors) EXPECT_EQ(slot, nullptr);
    }
}

// The handlers take no arguments, so they report through these globals. handlerCalls is both the
// count and the next free index, without a bounds check: more than four calls between resets would
// write past the array.
int handlerOrder[4];
int handlerCalls;
void firstHandler() { handlerOrder[handlerCalls++] = 1; }
void secondHandler() { handlerOrder[handlerCalls++] = 2; }

TEST(RuntimeSetUp, RegistersTheDestructorRunnerAsExitHandler) {
    resetRuntime();
    setUpWith("");
    ASSERT_EQ(runtimeState.exitHandlerCount, 1);
    // Slot 0 matters: handlers run last registered first, so the destructors run after every
    // handler added later.
    EXPECT_EQ(runtimeState.exitHandlers[0], &runtimeRunDestructors);
}

TEST(RuntimeExitHandlers, RunLastRegisteredFirstAndRefuseWhenFull) {
    resetRuntime();
    handlerCalls = 0;
    EXPECT_EQ(runtimeAtExit(firstHandler), 0);
    EXPECT_EQ(runtimeAtExit(secondHandler), 0);
    runtimeRunExitHandlers();
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(handlerOrder[0], 2);
    EXPECT_EQ(handlerOrder[1], 1);
    // Filling the table completely shows that the run above emptied it; if its two handlers still
    // held slots, the last registrations here would fail. These handlers are never run, so
    // handlerOrder does not overflow.
    for (int i = 0; i < RUNTIME_EXIT_HANDLERS; ++i) EXPECT_EQ(runtimeAtExit(firstHandler), 0);
    EXPECT_EQ(runtimeAtExit(firstHandler), -1);
}

}  // namespace
