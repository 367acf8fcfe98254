// The emulated handheld: a 32-bit little-endian MIPS CPU core (see
// cpu/cpu.h) with the memory map, the loader and the services. It loads the
// module, runs module_start on a loader thread, then runs the module's thread
// one pass at a time, a pass ending at each sceKernelDelayThread. Anything the
// real system would not survive stops the run with a SimFault naming the
// reason, the program counter and the nearest symbol.
//
// Binding: each stub slot becomes `syscall N; nop`, N naming the import. At
// the syscall the machine performs the service and the thread continues at
// ra: from inside the core's run where the core allows it (the interpreter),
// else after the core stops (the unicorn core). (The pair the system itself uses, `jr ra; syscall N`, puts the
// syscall in a branch delay slot, which unicorn does not resume from
// correctly.)
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "disassembly.h"
#include "event_log.h"
#include "memory_map.h"
#include "module_count.h"
#include "module_image.h"
#include "services.h"
#include "sim_clock.h"
#include "symbols.h"

namespace sim {

inline constexpr std::uint32_t kDefaultLoadAddress = 0x08804000;
inline constexpr const char kDefaultModulePath[] = "ms0:/seplugins/playlimit.prx";

struct MachineOptions {
    std::uint32_t loadAddress = kDefaultLoadAddress;
    // The block module_start receives: NUL-terminated strings, length included.
    std::vector<std::uint8_t> arguments = defaultArguments();
    std::uint64_t startBudget = 1'000'000;        // instructions module_start may take
    std::uint64_t firstPassBudget = 20'000'000;   // start-up plus the first pass
    std::uint64_t passBudget = 5'000'000;         // any later pass
    std::uint64_t clockStart = kDefaultStartTick;
    std::uint32_t fixedPassMicros = 0;            // 0: each pass costs its delay plus its instructions
    std::optional<LinkedElf> symbols;             // the linked ELF, for names in fault reports
    CpuFactory cpu;                               // empty: the interpreter
    // Names instructions in fault reports and the log; empty: our decoder's.
    std::shared_ptr<const Disassembler> disassembler;

    static std::vector<std::uint8_t> defaultArguments();
};

class Machine final : private SyscallServer {
  public:
    Machine(const ModuleImage &image, MachineOptions options, ServiceConfig services, EventLog &log);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Runs module_start on the loader thread; afterwards the module's thread
    // is ready to run. Throws SimFault.
    void start();
    // Runs the module's thread until its next sceKernelDelayThread.
    void runPass();
    // Runs passes, one after another as runPass does, while fewer than
    // `passes` have run, the clock is short of `untilMicros` and the handheld
    // is awake, all checked before each pass; returns the passes run. The
    // passes need not leave the core's run in between.
    std::uint64_t runPasses(std::uint64_t passes, std::uint64_t untilMicros = UINT64_MAX);

    // Calls the module's function at `address` with a0-a3 = `args` on the
    // started machine, as the module's thread would between two passes: on
    // its stack below its sp, returning to a trap word. Services it calls are
    // performed as in a pass. The thread's registers are restored afterwards
    // and the clock does not advance; memory keeps what the function wrote.
    // Throws SimFault on a fault or when it runs more than `budget`
    // instructions; the machine can go on running passes afterwards.
    struct CallResult {
        std::uint32_t result;        // v0
        std::uint64_t instructions;  // executed, the return included
    };
    CallResult callFunction(std::uint32_t address, const std::array<std::uint32_t, 4> &args, std::uint64_t budget);

    std::uint64_t passes() const { return passes_; }
    bool started() const { return started_; }
    // Whether the module's thread runs (module_start started one).
    bool threadRunning() const { return runningThread_ != nullptr; }
    std::uint32_t base() const { return options_.loadAddress; }
    std::uint32_t gp() const { return gp_; }
    std::int32_t moduleStartResult() const { return moduleStartResult_; }
    std::uint64_t moduleStartInstructions() const { return moduleStartInstructions_; }
    std::uint64_t lastPassInstructions() const { return passInstructions_; }
    std::uint32_t argumentBlock() const { return argumentBlock_; }
    // Deepest use of the running thread's stack so far, in bytes from its top.
    std::uint32_t deepestStackUse() const;

    Services &services() { return *services_; }
    const Services &services() const { return *services_; }
    SimClock &clock() { return clock_; }
    const SimClock &clock() const { return clock_; }
    const Cpu &cpu() const { return *cpu_; }
    MemoryMap &memory() { return *memory_; }
    const MemoryMap &memory() const { return *memory_; }
    const SymbolTable &symbols() const { return *symbols_; }
    // Where the module keeps its count of seconds, from the linked ELF's
    // debug information (empty without it).
    const ModuleCountReader &moduleCount() const { return moduleCount_; }
    const ModuleImage &image() const { return image_; }
    // "pc 0x08804120 (textScreenFill+0x20: sw v0, 0(a1))"
    std::string describeCode(std::uint32_t pc) const;

  private:
    void load();
    void indexStubs();
    void enterThread(std::uint32_t entry, std::uint32_t sp, std::uint32_t ra, std::uint32_t a0, std::uint32_t a1);
    enum class RunKind { ModuleStart, Pass, Call };
    // Runs the current thread until the run's end: module_start returns, the
    // pass reaches the delay after which no pass follows in the same run
    // (see passEnded), the called function returns; any other end throws
    // SimFault. `budget` covers the whole run, or each pass of it; returns
    // the instructions it took.
    std::uint64_t run(std::uint64_t budget, RunKind kind);
    // Performs the call a syscall stop asks for: the run goes on, goes on
    // into the next pass (GoOnAfresh), or ends.
    Outcome serveSyscall(const CpuStop &stop, RunKind kind);
    // A pass begins: counted, and the services told.
    void beginPass();
    // The pass in progress reached its delay. True when the next pass has
    // begun at once, within the same run: runPasses asks for more, and
    // nothing the machine does between two runs is due.
    [[gnu::always_inline]] inline bool passEnded();
    std::uint64_t passBudget(std::uint64_t pass) const {
        return pass == 1 ? options_.firstPassBudget : options_.passBudget;
    }
    // The core's binding of a syscall inside its run: each import stub's to
    // a function made for its kind of call; the trap page and stray
    // syscalls stop the run, for serveSyscall.
    Binding bind(std::uint32_t pc, std::uint32_t code) override;
    // An import stub slot's call, and its binding's context.
    struct StubCall {
        Machine *machine;
        Services *services;    // the machine's, one step nearer
        std::int32_t service;  // -1: no stub at this slot
    };
    template <Services::LoopCall Call>
    static Outcome serveStub(void *context, std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions);
    // The service the stub slot at `pc` is bound to, or -1.
    std::int32_t stubService(std::uint32_t pc) const {
        const std::uint32_t slot = (pc - stubBase_) / 4;
        return pc % 4 || slot >= stubCalls_.size() ? -1 : stubCalls_[slot].service;
    }
    // A syscall in the trap page: module_start or a called function
    // returned, or the run went where it must not.
    bool trapReached(const CpuStop &stop, RunKind kind);
    std::string faultReason(const CpuStop &stop) const;
    [[noreturn]] void fail(const std::string &reason, std::uint32_t pc);
    // The machine's fault, the first one kept: "<reason> at pc ...".
    void noteFault(const std::string &reason, std::uint32_t pc);

    const ModuleImage &image_;
    MachineOptions options_;
    EventLog &log_;
    SimClock clock_;
    std::unique_ptr<MemoryMap> memory_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<SymbolTable> symbols_;
    ModuleCountReader moduleCount_;
    std::unique_ptr<Cpu> cpu_;
    // The call each import stub's syscall names, by (address - stubBase_) / 4;
    // never resized once the core is made, as the bindings point into it.
    std::uint32_t stubBase_ = 0;
    std::vector<StubCall> stubCalls_;
    // The bytes just past the thread's copy of the argument block are watched
    // while the start-up takes the block apart (the first pass only).
    std::uint32_t argumentEnd_ = 0;
    bool watchingArguments_ = false;

    ThreadKind thread_ = ThreadKind::Loader;
    const ThreadRecord *runningThread_ = nullptr;
    std::uint32_t gp_ = 0, argumentBlock_ = 0, loaderStackTop_ = 0;
    std::uint64_t passes_ = 0, passInstructions_ = 0, moduleStartInstructions_ = 0;
    std::uint64_t passStart_ = 0;  // the clock's count of instructions when the pass began
    // What runPasses still asks for beyond the pass in progress.
    std::uint64_t passesLeft_ = 0, passesUntilMicros_ = 0;
    std::int32_t moduleStartResult_ = 0;
    bool started_ = false;
    std::optional<std::string> fault_;
    // The run in progress, for calls served inside the core's run: its kind,
    // the instructions already counted on the clock, and whether a call failed.
    RunKind runKind_ = RunKind::Pass;
    std::uint64_t counted_ = 0;
    bool serveFailed_ = false;
};

}  // namespace sim
