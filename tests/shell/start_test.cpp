// The start entry as the system sees it.
#include <gtest/gtest.h>

#include "host_system.h"
#include "shell/start.h"

namespace {

// Calls module_start against a host system that records kernel calls, then reads the record back.
// The record is shared between tests, so each one resets it first. The argument block must reach
// the new thread as the same pointer and size, with its NUL counted.
TEST(ModuleStart, StartsUserMainWithItsOwnArgumentsAndReturnsZero) {
    hostSystemReset();
    char block[] = "ms0:/seplugins/playlimit.prx";
    EXPECT_EQ(module_start(sizeof block, block), 0);

    const auto &calls = hostSystem().calls;
    ASSERT_EQ(calls.size(), 2u);
    const HostCall &create = calls[0];
    EXPECT_EQ(create.name, "sceKernelCreateThread");
    EXPECT_EQ(create.text, "user_main");
    EXPECT_EQ(create.numbers, (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(&shellThreadEntry), 32, 0x40000, 0, 0}));

    const HostCall &start = calls[1];
    EXPECT_EQ(start.name, "sceKernelStartThread");
    EXPECT_EQ(start.numbers, (std::vector<uint64_t>{0x100, sizeof block, reinterpret_cast<uintptr_t>(block)}));
}

TEST(ModuleStart, IgnoresAFailedThreadCreation) {
    hostSystemReset();
    hostSystem().threadId = -0x7F;
    EXPECT_EQ(module_start(0, nullptr), 0);
    // The record holds unsigned 64-bit numbers; the cast brings the negative id back.
    EXPECT_EQ(static_cast<SceUID>(hostSystem().callsNamed("sceKernelStartThread").at(0).numbers[0]), -0x7F);
}

}  // namespace
