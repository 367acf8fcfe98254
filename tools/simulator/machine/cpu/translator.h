// The web build's compiler of guest code: the interpreter's records of the
// code region become one WebAssembly function, in which guest branches are
// the function's own control flow and no instruction is dispatched. V8 then
// compiles guest code as it compiles any function.
//
// The translated code does only what it is sure of; anything else (a load
// or store outside the windows, an unaligned access, an overflow, a fault,
// an operation it leaves to the interpreter, a spent budget, a register
// jump to a pc it has no block for, a served call whose outcome it does not
// follow) hands the run back to the interpreter at an instruction boundary,
// with the record to go on at, the block's start and the instructions done
// exact. Every fault, its address and size and the instruction counts come
// out of the interpreter's own code.
//
// What the generated code touches, and nothing else: the register file at a
// fixed address, the TranslatedRun it is handed, the entry table (indexed by
// a code offset checked against the code's size), guest memory through the
// windows (an access whose offset is below the window's limit lies in user
// memory, as for the interpreter), and the bindings' serve functions,
// called through the table. Guest code is never written (a store that
// touches the code faults; the store window leaves it out), so a
// translation stays valid for the core's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu.h"
#include "interpreter_records.h"

namespace sim::interp {

// The run's state as translated code reads and leaves it, at the offsets
// the generated code uses (taken from this layout in translator.cpp).
struct TranslatedRun {
    std::uint64_t done = 0;    // instructions before the current block's start
    std::uint64_t limit = 0;   // the budget check: a block starts only while done <= limit
    std::uint64_t budget = 0;  // the run's budget, which GoOnAfresh starts again
    Window loads, stores;
    const std::int32_t *entries = nullptr;  // per code word: its block's index in the function, or -1
    const SyscallServer::Binding *bindings = nullptr;
    // Where the code left the run (see TranslatedExit).
    std::uint32_t record = 0, blockStart = 0, pc = 0, outcome = 0;
};

// What the function returns: how the interpreter goes on.
enum class TranslatedExit : std::int32_t {
    At,      // at `record`, in ordinary flow, in the block that starts at `blockStart`
    Jump,    // a block starts at `pc`: its budget check, then on from there
    Served,  // the served syscall at `record` gave `outcome`, the thread goes on at `pc`
};

// The function: int run(TranslatedRun *, int entry), entry being a block's
// index from the entry table.
using TranslatedFunction = std::int32_t (*)(TranslatedRun *, std::int32_t);

struct Translation {
    std::vector<std::uint8_t> module;  // a module exporting "run", importing env.memory and env.table
    std::vector<std::int32_t> entries;
};

// `records`: the interpreter's, the code region's `codeWords` records first
// (from `codeStart`), with served calls marked. `registerFile`: the address
// of the kFileSize registers the run works on.
Translation translate(const Record *records, std::uint32_t codeWords, std::uint32_t codeStart,
                      std::uint32_t registerFile);

}  // namespace sim::interp
