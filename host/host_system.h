// Stand-ins for the system operations, for unit tests of the module's code
// compiled natively. Every call is recorded; inputs come from the script
// fields below. Display memory is mapped at the handheld's own addresses
// (0x04000000, and the uncached view at 0x44000000 onto the same memory),
// so module code that computes display addresses runs unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "system_imports.h"

struct HostCall {
    std::string name;
    std::vector<uint64_t> numbers;  // integer and pointer arguments, in order
    std::string text;               // the first string argument, if any
};

struct HostSystem {
    // Inputs.
    uint32_t buttons = 0;                  // what the controller reports
    Tick tick = 5'000'000'000ull;          // what the clock reports
    std::function<void()> beforeSample;    // runs at each controller read
    std::set<std::string> directories;     // paths sceIoDopen can open
    SceUID stdinDescriptor = 0, stdoutDescriptor = 1, stderrDescriptor = 2;
    SceUID blockId = 7;                    // what the allocator returns
    SceUID threadId = 0x100;               // what thread creation returns
    std::vector<uint8_t> block;            // the memory behind blockId

    // Recorded.
    std::vector<HostCall> calls;
    int standbyRequests = 0;
    std::string workingDirectory;

    std::vector<HostCall> callsNamed(const std::string &name) const;
};

HostSystem &hostSystem();

// Puts every input back to its default, forgets the calls and clears display memory.
void hostSystemReset();

constexpr uintptr_t HOST_DISPLAY_MEMORY = 0x04000000;
constexpr uintptr_t HOST_DISPLAY_UNCACHED = 0x44000000;
constexpr size_t HOST_DISPLAY_BYTES = 2 * 1024 * 1024;

// Display memory as the module writes it (through either view).
uint8_t *hostDisplayMemory();
