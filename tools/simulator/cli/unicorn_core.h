// The reference core: unicorn's MIPS32 emulator behind the Cpu interface.
// It maps the guest memory's host buffers in place, write-protects the code
// and the trap page (whole pages by protection, pages shared with data by a
// write hook), and turns its hooks into stop reasons: a block hook counts
// instructions, spends the budget and refuses execution outside the code; the
// interrupt hook stops at each syscall and at CPU exceptions; memory hooks
// report bad accesses and loads of the watched range.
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

    void protect(std::uint32_t start, std::uint32_t end);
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
    std::vector<uc_hook> hooks_;
    std::optional<uc_hook> watch_;
    std::uint32_t watchStart_ = 0, watchEnd_ = 0;

    // The run in progress.
    std::uint64_t budget_ = 0, instructions_ = 0;
    std::uint32_t blockStart_ = 0, blockSize_ = 0;
    std::optional<CpuStop> stop_;
};

}  // namespace sim
