// The emulated handheld: a 32-bit little-endian MIPS CPU (unicorn) with the
// memory map, the loader and the services. It loads the module, runs
// module_start on a loader thread, then runs the module's thread one pass at
// a time, a pass ending at each sceKernelDelayThread. Anything the real
// system would not survive stops the run with a SimFault naming the reason,
// the program counter and the nearest symbol.
//
// Binding: each stub slot becomes `syscall N; nop`, N naming the import. A
// UC_HOOK_INTR hook performs the service and continues at ra. (The pair the
// system itself uses, `jr ra; syscall N`, puts the syscall in a branch delay
// slot, which unicorn does not resume from correctly.)
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "memory_map.h"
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
    std::string symbolFile;                       // the linked ELF, for names in fault reports

    static std::vector<std::uint8_t> defaultArguments();
};

class Machine {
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

    std::uint64_t passes() const { return passes_; }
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
    MemoryMap &memory() { return *memory_; }
    const MemoryMap &memory() const { return *memory_; }
    const SymbolTable &symbols() const { return *symbols_; }
    const ModuleImage &image() const { return image_; }
    // "pc 0x08804120 (textScreenFill+0x20: sw v0, 0(a1))"
    std::string describeCode(std::uint32_t pc) const;

  private:
    static void onInterrupt(uc_engine *, std::uint32_t number, void *self);
    static void onBlock(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
    static bool onInvalidMemory(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t value, void *self);
    static void onCodeWrite(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void *self);
    static void onReadPastArguments(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void *self);
    void handleSyscall();
    void stopWithFault(const std::string &reason, std::uint32_t pc);
    // The faulting instruction in the block being run, else the block's start.
    std::uint32_t faultingInstruction(int kind, std::uint32_t address) const;
    void load();
    void protectPages(std::uint32_t start, std::uint32_t end);
    void enterThread(std::uint32_t entry, std::uint32_t sp, std::uint32_t ra, std::uint32_t a0, std::uint32_t a1);
    void run(std::uint64_t budget, const char *what);
    std::uint32_t reg(int id) const;
    void setReg(int id, std::uint32_t value);

    const ModuleImage &image_;
    MachineOptions options_;
    EventLog &log_;
    SimClock clock_;
    struct EngineCloser {
        void operator()(uc_engine *engine) const { uc_close(engine); }
    };
    // Declared first so that it is closed last, after the hooks' owners.
    std::unique_ptr<uc_engine, EngineCloser> engineOwner_;
    uc_engine *engine_ = nullptr;
    std::unique_ptr<MemoryMap> memory_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<SymbolTable> symbols_;
    std::vector<uc_hook> hooks_;
    // Watches the bytes just past the thread's copy of the argument block
    // while the start-up takes the block apart (the first pass only: a read
    // hook slows every load).
    std::optional<uc_hook> argumentWatch_;
    std::uint32_t argumentEnd_ = 0;

    ThreadKind thread_ = ThreadKind::Loader;
    const ThreadRecord *runningThread_ = nullptr;
    std::uint32_t gp_ = 0, resumePc_ = 0, argumentBlock_ = 0, loaderStackTop_ = 0;
    std::uint32_t codeStart_ = 0, codeEnd_ = 0;
    std::uint32_t blockStart_ = 0, blockSize_ = 0;  // the block being run
    std::uint64_t passes_ = 0, passInstructions_ = 0, budget_ = 0, moduleStartInstructions_ = 0;
    std::int32_t moduleStartResult_ = 0;
    bool started_ = false, stopped_ = false, moduleStartReturned_ = false;
    std::optional<std::string> fault_;
    const char *running_ = "";
};

}  // namespace sim
