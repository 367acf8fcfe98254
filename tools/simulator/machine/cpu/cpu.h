// The interface the machine drives a CPU core through. Two cores implement
// it: the interpreter (ours, the default) and the unicorn core (the
// reference it is checked against, a native add-on in cli/). Both run on the same guest memory, so a
// difference between them can only come from the CPU.
//
// A core runs from the pc until something the machine must handle: a
// syscall (unless the machine serves it in place, see SyscallServer), a
// fault, or the end of its instruction budget. Faults are values,
// not host exceptions; the machine turns them into one-line reasons, so both
// cores report a fault in the same words.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace sim {

// Host buffers behind the guest's address map (see memory_map.h for the
// addresses). `user` holds kUserMemorySize bytes at kUserMemoryBase,
// `display` kDisplayMemorySize bytes seen at both display bases. Code and
// read-only data in [codeStart, codeEnd) are executable and never written by
// the guest; so is the simulator's trap page [trapStart, trapEnd). Nothing
// else may be executed.
struct GuestMemoryView {
    std::uint8_t *user = nullptr;
    std::uint8_t *display = nullptr;
    std::uint32_t codeStart = 0, codeEnd = 0;
    std::uint32_t trapStart = 0, trapEnd = 0;
    // Set (never cleared) by a core when the guest may have written display
    // memory: by the interpreter at each such store, by the unicorn core
    // after every run. Null: nobody asks.
    bool *displayWritten = nullptr;
};

struct CpuRegisters {
    std::array<std::uint32_t, 32> gpr{};  // gpr[0] reads as 0 whatever is stored
    std::uint32_t pc = 0, hi = 0, lo = 0;
};

enum class CpuFault {
    FetchUnmapped,         // address: the pc fetched, unmapped
    ExecutionOutsideCode,  // address: the pc fetched, mapped but neither code nor the trap page
    LoadUnmapped,          // address, size
    StoreUnmapped,         // address, size
    StoreIntoCode,         // address, size: a store touching [codeStart, codeEnd) or the trap page
    LoadWatched,           // address: a load touching the watched range
    UnalignedLoad,         // address
    UnalignedStore,        // address
    Overflow,              // add, addi, sub
    InvalidInstruction,    // a word outside the module's instruction set (decode.h), or a branch, jump
                           // or syscall in a delay slot; the unicorn core reports only the words its
                           // MIPS32 CPU refuses as well (see decode.h) and runs the others
    Break,
};
// The data faults (loads, stores, unaligned) report the bytes the instruction
// moves: lwl/swl from the aligned word's start to the address, lwr/swr from
// the address to the word's end. An unaligned address faults before an
// unmapped one. The fetch faults report the pc with size 4.

struct CpuStop {
    // Served: a syscall the core handed to its SyscallServer, which ended the run.
    enum class Kind { Syscall, Served, Fault, BudgetSpent };
    Kind kind = Kind::Syscall;
    // Syscall and Served: the syscall instruction. Fault: the faulting
    // instruction (for the fetch faults, the address fetched). BudgetSpent:
    // where it would go on.
    std::uint32_t pc = 0;
    std::uint32_t code = 0;  // Syscall: its 20-bit code
    CpuFault fault = CpuFault::InvalidInstruction;
    std::uint32_t address = 0, size = 0;  // the data access of a memory fault
    // Instructions completed by this run, the syscall included; a faulting
    // instruction does not count. A likely branch's annulled delay slot
    // counts (it takes its cycle).
    std::uint64_t instructions = 0;
};

// Serves syscalls in the middle of a core's run, so that the run need not
// end for them. The core binds each syscall instruction of its code once,
// when the server is set; a bound syscall is then served by one call through
// its binding, with no lookup of the pc at run time.
class SyscallServer {
  public:
    enum class Outcome {
        NotServed,  // the core stops with a Syscall stop, as without a server
        GoOn,       // served: the run goes on at `pc`
        GoOnAfresh, // served: the run goes on at `pc` with its whole budget again, counted from here
        RunEnds,    // served: the run ends (a Served stop); the thread goes on at `pc`
    };
    // Serves the syscall at `pc`, after `instructions` instructions of the
    // run (the syscall included), setting `pc` to where the thread goes on.
    // `gpr` holds the 32 general registers, read and written in place;
    // gpr[0] must stay 0. `context` is the binding's.
    using ServeFunction = Outcome (*)(void *context, std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions);
    struct Binding {
        ServeFunction serve = nullptr;  // null: never served, the core stops
        void *context = nullptr;
    };
    // How to serve the syscall instruction at `pc`, whose code is `code`.
    virtual Binding bind(std::uint32_t pc, std::uint32_t code) = 0;

  protected:
    ~SyscallServer() = default;
};

class Cpu {
  public:
    virtual ~Cpu() = default;

    // The state the next run starts from and the last run left. After a
    // Syscall stop pc is the syscall's address + 4. A reference holds until
    // the next run: ask again after it.
    CpuRegisters &registers() {
        pullRegisters();
        registersChanged_ = true;
        return registers_;
    }
    const CpuRegisters &registers() const {
        pullRegisters();
        return registers_;
    }

    // Runs until a syscall, a fault, or more than `budget` instructions: the
    // budget is checked where a basic block starts (after a branch's delay
    // slot, at a jump's target, at the start of the run). A served syscall
    // may start the budget again (GoOnAfresh); the stop's count of
    // instructions still covers the whole run.
    virtual CpuStop run(std::uint64_t budget) = 0;

    // Loads touching [start, end) fault with LoadWatched; start == end stops
    // watching.
    virtual void watchLoads(std::uint32_t start, std::uint32_t end) = 0;

    virtual const char *name() const = 0;

    // A core may hand its syscalls to `server` (null: none) instead of
    // stopping at each; the interpreter does, binding them all now, the
    // unicorn core stops.
    virtual void setSyscallServer(SyscallServer *) {}

  protected:
    // A core that keeps the general registers elsewhere between runs copies
    // them into registers_ here. registersChanged_: registers_ may have been
    // written since the core last took them.
    virtual void pullRegisters() const {}
    mutable CpuRegisters registers_;
    bool registersChanged_ = true;
};

// Makes a core over the guest memory, which must be filled (segment placed,
// stubs bound, trap words written) first: the interpreter decodes the code
// once. The machine itself knows only the interpreter; other cores (the
// unicorn reference, natively) are handed to it as a factory.
using CpuFactory = std::function<std::unique_ptr<Cpu>(const GuestMemoryView &memory)>;

}  // namespace sim
