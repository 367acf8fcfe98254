// The reference core: unicorn's MIPS32 emulator behind the Cpu interface.
// It maps the guest memory's host buffers in place, write-protects the code
// and the trap page (whole pages by protection, pages shared with data by a
// write hook), and turns its hooks into stop reasons: a block hook counts
// instructions, spends the budget and refuses execution outside the code; the
// interrupt hook stops at each syscall and at CPU exceptions; memory hooks
// report bad accesses and loads of the watched range.
//
// Unicorn tells which block faulted, not which instruction, and may run on
// to the block's end. So each run keeps what it needs to run again: the
// registers it began with and the first old value of every word it stores
// to. A run that faults is undone and run again with a hook on every
// instruction, which names the faulting one and the registers and memory
// before it. Runs that do not fault pay only for the store log.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <optional>
#include <vector>

#include "cpu.h"
#include "decode.h"
#include "fault_locator.h"

namespace sim {

class UnicornCore final : public Cpu {
  public:
    explicit UnicornCore(const GuestMemoryView &memory);
    ~UnicornCore() override;
    UnicornCore(const UnicornCore &) = delete;
    UnicornCore &operator=(const UnicornCore &) = delete;

    CpuStop run(std::uint64_t budget) override;
    void watchLoads(std::uint32_t start, std::uint32_t end) override;
    const char *name() const override { return "unicorn"; }

  private:
    static void onInterrupt(uc_engine *, std::uint32_t number, void *self);
    static void onBlock(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
    static bool onInvalidMemory(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t value, void *self);
    static void onProtectedWrite(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void *self);
    static void onWatchedLoad(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void *self);
    static void onLeaveCode(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
    static void onRefusedWord(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
    static void onStore(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void *self);
    static void onReplayedInstruction(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);

    // One run from registers_ until its first stop.
    CpuStop runOnce(std::uint64_t budget);
    // The faulting run again, from its start, instruction by instruction.
    CpuStop replay(std::uint64_t budget);
    // Puts back the words stored to since the log held `entries` entries.
    void undoStores(std::size_t entries);
    void saveWord(std::uint32_t address);
    // Empties the log, keeping what is in memory.
    void forgetStores();

    void protect(std::uint32_t start, std::uint32_t end);
    void stopAtRefusedWords(std::uint32_t start, std::uint32_t end);
    // What may not run in a delay slot.
    static bool notInDelaySlot(Op op);
    // Whether the likely branch before pc, whose slot is about to run, is
    // not taken.
    bool annulled(std::uint32_t pc) const;
    bool executable(std::uint32_t address, std::uint32_t size) const;
    std::optional<std::uint32_t> word(std::uint32_t address) const;
    std::uint32_t reg(int id) const;
    // Records the first stop of a run and ends it.
    void stopWith(const CpuStop &stop);
    void stopWithFault(CpuFault fault, std::uint32_t pc, std::uint32_t address = 0, std::uint32_t size = 0);
    // A memory fault unicorn reported at `address`, found in the block.
    void stopWithAccessFault(CpuFault fault, FaultKind kind, std::uint32_t address, std::uint32_t size);
    void stopWithUnalignedFault(CpuFault fault, FaultKind kind);
    // A fetch fault at a register jump's target, if the block ended in one.
    bool stopAfterBadJump();
    // The data access of the instruction at pc, with the registers as they are.
    std::optional<DataAccess> accessAt(std::uint32_t pc) const;
    // The instruction in the block being run that raised `kind`, else the
    // block's start.
    std::uint32_t faultingInstruction(FaultKind kind, std::uint32_t address) const;
    void writeRegisters();
    void readRegisters();

    GuestMemoryView memory_;
    // The registers as unicorn holds them (general 1-31, pc, hi, lo), once
    // read after a run.
    std::array<std::uint32_t, 34> engineValues_{};
    bool engineKnown_ = false;
    uc_engine *engine_ = nullptr;
    uc_context *start_ = nullptr;
    std::vector<uc_hook> hooks_;
    std::optional<uc_hook> watch_;
    std::uint32_t watchStart_ = 0, watchEnd_ = 0;

    // The run in progress.
    std::uint64_t budget_ = 0, instructions_ = 0;
    std::uint32_t blockStart_ = 0, blockSize_ = 0;
    std::optional<CpuStop> stop_;
    // Blocks begun before the stop, and the one the stop came in.
    std::uint64_t blocks_ = 0, stopBlock_ = 0;

    // What undoes a run: its first registers, and each word's value before
    // the run first stored to it (`saved_` marks those words, one bit each,
    // user memory then display memory).
    CpuRegisters runStart_;
    struct SavedWord {
        std::uint8_t *host;
        std::uint32_t value;
        std::uint32_t index;
    };
    std::vector<SavedWord> undo_;
    std::vector<std::uint64_t> saved_;

    // The replay: the instruction about to run in the faulting block, with
    // the registers and the store log's length before it.
    bool replaying_ = false;
    std::uint64_t replayBlock_ = 0;
    std::optional<std::uint32_t> exactPc_;
    std::array<std::uint32_t, 34> exactValues_{};
    std::size_t exactUndo_ = 0;
};

}  // namespace sim
