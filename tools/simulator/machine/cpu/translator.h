// The web build's compiler of guest code to WebAssembly: the interpreter's
// records of the code region become one wasm function, which V8 compiles
// like any other, with the guest's branches as wasm control flow instead of
// a dispatch per instruction.
//
// The function runs only the fast path: ordinary operations, loads and
// stores through the interpreter's windows, branches, jumps and served
// calls. Anything else (a fault, an access outside a window, an operation it
// leaves out, a spent budget, a pc without translated code) hands the run
// back to the interpreter at an instruction boundary, its state exact, and
// the interpreter's own handlers take it from there: faults, their address
// and size and the instruction counts come out of one piece of code.
//
// The guest never writes its code (a store into the code region faults,
// and no store window covers it), so the translation made at load stays
// valid for the machine's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu.h"
#include "interpreter_record.h"

namespace sim {

// Where translated code and the interpreter meet, at a fixed address that
// the generated code holds as constants (runs never nest).
struct TranslatedRun {
    // Set by the interpreter before each call: the windows of the run.
    std::uint32_t loadStart, loadLimit, loadHost;
    std::uint32_t storeStart, storeLimit, storeHost;
    std::uint64_t budget;
    // In and out: instructions before the block start, and the budget's limit.
    std::uint64_t done, limit;
    // Out: how the run goes on (Exit), and the records and pc it needs.
    std::uint32_t exit;
    std::uint32_t rec, blockStart;  // record indexes
    std::uint32_t next;             // a delay slot's pending branch target (kNoTranslatedRecord: at pc)
    std::uint32_t pc;               // also the pc a served call takes and gives back
    std::uint32_t outcome;          // Served: the service's outcome
};

constexpr std::uint32_t kNoTranslatedRecord = 0xFFFFFFFF;

enum class TranslatedExit : std::uint32_t {
    Resume,            // dispatch rec (blockStart: where its block's count starts)
    ResumeInSlot,      // run rec as the delay slot of a branch to `next`
    ResumeInCallSlot,  // run rec as the delay slot of a served call to the stub at `next`
    BudgetSpent,       // a block starts at rec (or at pc) with the budget spent
    ResumeAtPc,        // a block starts at pc (no budget check: a jump's was done, or a service's return)
    Served,            // the service of the syscall at rec ended the run or did not serve it
};
constexpr std::size_t kTranslatedExitKinds = 6;

struct TranslatorInput {
    const Record *records = nullptr;
    std::uint32_t codeRecords = 0;  // the code region's, which come first
    std::uint32_t codeStart = 0;
    const SyscallServer::Binding *bindings = nullptr;
    std::uint32_t fileAddress = 0;  // the running register file (kFileSize words)
    std::uint32_t runAddress = 0;   // the TranslatedRun
};

struct Translation {
    std::vector<std::uint8_t> module;  // the wasm module's bytes; empty: nothing to translate
    // Per code record: 1 where the function may be entered (a block start
    // it has code for), given as its parameter.
    std::vector<std::uint8_t> entries;
};

Translation translateCode(const TranslatorInput &input);

}  // namespace sim
