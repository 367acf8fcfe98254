// The interpreter's decoded records and the layout of its register file,
// shared with the translator of the web build (translator.h), which compiles
// the same records to WebAssembly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode.h"

namespace sim::interp {

// Two forms of dispatch from one set of handlers. Threaded: each record holds
// its handler's address (a GNU extension), and every handler ends in a jump of
// its own. Switch: every handler goes back to one switch on the operation, the
// form WebAssembly, which has no computed jumps, compiles well.
#if !defined(SIM_SWITCH_DISPATCH) && !defined(__EMSCRIPTEN__)
#define SIM_THREADED_DISPATCH 1
#else
#define SIM_THREADED_DISPATCH 0
#endif

// One more operation besides the decoded ones: fetch from a pc that has no
// record of its own (past a region's end, or a jump's target outside the
// code). It faults, or goes on where the pc does have a record.
constexpr std::uint8_t kFetch = static_cast<std::uint8_t>(Op::Count);
// And a jal (or bal) into an import stub whose syscall is served: its delay
// slot leads straight into the service, without a dispatch between.
constexpr std::uint8_t kCallServed = kFetch + 1;
constexpr std::uint8_t kScratch = 32;  // register index that takes writes to r0
constexpr std::uint8_t kHi = 33, kLo = 34;  // where hi and lo are kept beside the registers
constexpr std::size_t kFileSize = 35;

struct Record {
#if SIM_THREADED_DISPATCH
    // The labels of op's handler in ordinary flow and in a delay slot, set by the first run.
    const void *handler = nullptr;
    const void *slotHandler = nullptr;
#endif
    std::uint8_t op = kFetch;
    std::uint8_t d = kScratch, s = 0, t = 0;  // destination and sources
    std::uint32_t imm = 0;                    // immediate, shift amount, or a branch's target pc
    std::uint32_t pc = 0;
    // Branches and j/jal: the index of the target's record. Syscall: the
    // index of its binding (0: none).
    std::uint32_t target = 0;
};
// A power of two: instructions are counted by subtracting record pointers.
static_assert(sizeof(Record) == (SIM_THREADED_DISPATCH ? 32 : 16));

// A byte range of guest memory that loads (or stores) may use without any
// further check, and the host bytes behind it.
struct Window {
    std::uint32_t start = 0;
    std::uint32_t limit = 0;  // a 4-byte access at start + o fits when o < limit
    std::uint8_t *host = nullptr;
};

}  // namespace sim::interp
