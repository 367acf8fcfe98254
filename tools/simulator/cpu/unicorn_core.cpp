/*
 * Runs guest code until something stops it and reports what and where. run() loads registers_ into
 * the engine and starts it; the static callbacks get the core back through their user pointer,
 * classify what happened and pass a CpuStop to stopWith(), which keeps the first. onBlock() notes
 * the current block and counts it in advance. faultingInstruction() searches that block for the
 * culprit, and run() uses it again to correct the count once emulation has ended.
 */
#include "unicorn_core.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "memory_map.h"

namespace sim {
namespace {

constexpr std::uint32_t kExceptionSyscall = 17;

// The exceptions unicorn raises through the interrupt hook, as faults, with
// the kind of instruction that raises them.
struct Exception {
    std::uint32_t number;
    CpuFault fault;
    FaultKind kind;
};
// onInterrupt() takes the syscall number out before it searches this table. A number with no entry
// ends as InvalidInstruction at the start of the block.
constexpr Exception kExceptions[] = {
    {12, CpuFault::UnalignedLoad, FaultKind::UnalignedLoad},
    {13, CpuFault::UnalignedStore, FaultKind::UnalignedStore},
    {18, CpuFault::Break, FaultKind::Break},
    // No floating-point unit: its instructions are outside the set.
    {19, CpuFault::InvalidInstruction, FaultKind::Coprocessor},
    {20, CpuFault::InvalidInstruction, FaultKind::Invalid},
    {21, CpuFault::Overflow, FaultKind::Overflow},
    {22, CpuFault::InvalidInstruction, FaultKind::Trap},
};

void check(uc_err error, const char *what) {
    if (error != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: cannot ") + what + ": " + uc_strerror(error));
}

// The registers a run reads and writes, in CpuRegisters order after the
// general registers.
constexpr int kRegisterCount = 31 + 3;
// Register r sits at index r - 1, because register 0 is constant and is not transferred; pc, hi
// and lo follow at 31, 32 and 33. writeRegisters() and readRegisters() fill their value arrays by
// these same indexes, so all three must change together.
struct RegisterIds {
    int ids[kRegisterCount];
    constexpr RegisterIds() : ids() {
        for (int r = 1; r < 32; ++r) ids[r - 1] = UC_MIPS_REG_0 + r;
        ids[31] = UC_MIPS_REG_PC;
        ids[32] = UC_MIPS_REG_HI;
        ids[33] = UC_MIPS_REG_LO;
    }
};
constexpr RegisterIds kRegisterIds;

}  // namespace

// The order matters: protect() changes permissions of pages that must already be mapped. The
// engine works directly on the buffers in memory_, so they must outlive the core, and the hooks
// keep `this`, so the core must stay at one address.
UnicornCore::UnicornCore(const GuestMemoryView &memory) : memory_(memory) {
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &engine_), "start");
    try {
        // A core without a floating-point unit, like the handheld's as the
        // module is built for it: any FPU instruction faults.
        uc_ctl_set_cpu_model(engine_, UC_CPU_MIPS32_4KC);
        check(uc_mem_map_ptr(engine_, kUserMemoryBase, kUserMemorySize, UC_PROT_ALL, memory_.user), "map user memory");
        check(uc_mem_map_ptr(engine_, kDisplayMemoryBase, kDisplayMemorySize, UC_PROT_READ | UC_PROT_WRITE, memory_.display),
              "map display memory");
        // The same host buffer is mapped a second time, so a store through either address range is
        // seen through the other.
        check(uc_mem_map_ptr(engine_, kDisplayMemoryUncachedBase, kDisplayMemorySize, UC_PROT_READ | UC_PROT_WRITE,
                             memory_.display),
              "map the uncached view of display memory");
        protect(memory_.codeStart, memory_.codeEnd);
        protect(memory_.trapStart, memory_.trapEnd);
        auto add = [&](int type, void *callback) {
            uc_hook hook;
            // A begin above the end (1, 0) is unicorn's way of asking for a hook on all addresses.
            check(uc_hook_add(engine_, &hook, type, callback, this, 1, 0), "add a hook");
            hooks_.push_back(hook);
        };
        add(UC_HOOK_INTR, reinterpret_cast<void *>(&UnicornCore::onInterrupt));
        add(UC_HOOK_BLOCK, reinterpret_cast<void *>(&UnicornCore::onBlock));
        add(UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&UnicornCore::onInvalidMemory));
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the engine has to
        // be closed here.
        uc_close(engine_);
        throw;
    }
}

UnicornCore::~UnicornCore() { uc_close(engine_); }

void UnicornCore::protect(std::uint32_t start, std::uint32_t end) {
    // Whole pages become read/execute; the parts of pages shared with data
    // are watched for writes.
    if (start >= end) return;
    // Rounds the start up and the end down to page borders. With 4 KB pages, 0x1234-0x4010 gives
    // whole pages 0x2000-0x4000 and the partial ranges 0x1234-0x2000 and 0x4000-0x4010. A range
    // such as 0x1234-0x1800 holds no whole page and is watched as one piece.
    const std::uint32_t firstWhole = (start + kPageSize - 1) & ~(kPageSize - 1);
    const std::uint32_t lastWhole = end & ~(kPageSize - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> partial;
    if (firstWhole < lastWhole) {
        check(uc_mem_protect(engine_, firstWhole, lastWhole - firstWhole, UC_PROT_READ | UC_PROT_EXEC), "write-protect the code");
        if (start < firstWhole) partial.push_back({start, firstWhole});
        if (lastWhole < end) partial.push_back({lastWhole, end});
    } else {
        partial.push_back({start, end});
    }
    for (const auto &[from, to] : partial) {
        uc_hook hook;
        // Unicorn's hook ranges include their last address, while `to` is exclusive.
        check(uc_hook_add(engine_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&UnicornCore::onProtectedWrite), this,
                          from, to - 1),
              "watch writes into the code");
        hooks_.push_back(hook);
    }
}

// Replaces the earlier watch, as there is one range at a time. An empty range (start >= end) just
// removes it.
void UnicornCore::watchLoads(std::uint32_t start, std::uint32_t end) {
    if (watch_) uc_hook_del(engine_, *watch_);
    watch_.reset();
    watchStart_ = start;
    watchEnd_ = end;
    if (start >= end) return;
    // The hook sees an access by its first byte: start early enough to see
    // every access that reaches into the range.
    const std::uint32_t from = start >= 3 ? start - 3 : 0;
    uc_hook hook;
    check(uc_hook_add(engine_, &hook, UC_HOOK_MEM_READ, reinterpret_cast<void *>(&UnicornCore::onWatchedLoad), this, from,
                      end - 1),
          "watch loads");
    watch_ = hook;
}

bool UnicornCore::executable(std::uint32_t address, std::uint32_t size) const {
    // The sum is made in 64 bits so that a block at the top of the address space cannot wrap
    // round: 0xFFFFFFFC plus 8 stays above every 32-bit limit.
    const std::uint64_t end = std::uint64_t(address) + size;
    return (address >= memory_.codeStart && end <= memory_.codeEnd) || (address >= memory_.trapStart && end <= memory_.trapEnd);
}

std::optional<std::uint32_t> UnicornCore::word(std::uint32_t address) const {
    const std::uint8_t *bytes = hostBytes(memory_, address, 4);
    if (!bytes) return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);  // the host is little-endian, like the guest
    return value;
}

// Reads the engine's live value. During a run the callbacks must use this, since registers_ still
// holds what the run began with.
std::uint32_t UnicornCore::reg(int id) const {
    std::uint32_t value = 0;
    uc_reg_read(engine_, id, &value);
    return value;
}

void UnicornCore::writeRegisters() {
    std::uint32_t values[kRegisterCount];
    void *pointers[kRegisterCount];
    for (int r = 1; r < 32; ++r) values[r - 1] = registers_.gpr[r];
    values[31] = registers_.pc;
    values[32] = registers_.hi;
    values[33] = registers_.lo;
    for (int i = 0; i < kRegisterCount; ++i) pointers[i] = &values[i];
    uc_reg_write_batch(engine_, const_cast<int *>(kRegisterIds.ids), pointers, kRegisterCount);
}

void UnicornCore::readRegisters() {
    std::uint32_t values[kRegisterCount] = {};
    void *pointers[kRegisterCount];
    for (int i = 0; i < kRegisterCount; ++i) pointers[i] = &values[i];
    uc_reg_read_batch(engine_, const_cast<int *>(kRegisterIds.ids), pointers, kRegisterCount);
    registers_.gpr[0] = 0;
    for (int r = 1; r < 32; ++r) registers_.gpr[r] = values[r - 1];
    registers_.pc = values[31];
    registers_.hi = values[32];
    registers_.lo = values[33];
}

// Starts from registers_ and leaves the engine's final values there. All state of the previous run
// is cleared first; a stop_ left over would otherwise win over the new one in stopWith().
CpuStop UnicornCore::run(std::uint64_t budget) {
    budget_ = budget;
    instructions_ = 0;
    blockStart_ = blockSize_ = 0;
    stop_.reset();
    writeRegisters();
    // Timeout and instruction count are 0, meaning no limit: the budget is enforced by onBlock()
    // alone.
    const uc_err error = uc_emu_start(engine_, registers_.pc, 0, 0, 0);
    readRegisters();
    if (!stop_) {
        // Emulation also ends, quietly, on reaching address 0 (unmapped).
        if (error == UC_ERR_OK && !hostBytes(memory_, registers_.pc, 4)) {
            CpuStop stop;
            stop.kind = CpuStop::Kind::Fault;
            stop.fault = CpuFault::FetchUnmapped;
            stop.pc = stop.address = registers_.pc;
            stop.size = 4;
            stop_ = stop;
        } else {
            throw std::runtime_error(std::string("CPU stopped: ") + uc_strerror(error));
        }
    }
    CpuStop stop = *stop_;
    // Blocks are counted whole when they start: take back what the stop left
    // unrun (a faulting instruction does not count; a syscall does).
    const std::uint32_t blockEnd = blockStart_ + blockSize_;
    // For a block at 0x1000 of 0x20 bytes, 8 instructions were counted. A fault at 0x100C gives
    // runTo 0x100C and takes off 5, leaving the 3 before it; a syscall there gives 0x1010 and
    // takes off 4, so it counts itself. A refused block has size 0, so nothing is taken off.
    const std::uint32_t runTo = stop.kind == CpuStop::Kind::Syscall ? stop.pc + 4 : stop.pc;
    stop.instructions = instructions_;
    if (stop.kind != CpuStop::Kind::BudgetSpent && runTo >= blockStart_ && runTo < blockEnd)
        stop.instructions -= (blockEnd - runTo) / 4;
    // Makes the next run() continue behind the syscall instead of repeating it.
    if (stop.kind == CpuStop::Kind::Syscall) registers_.pc = stop.pc + 4;
    return stop;
}

// Other callbacks can still fire before the engine has come to rest, so a later stop must not
// overwrite the one that caused the end.
void UnicornCore::stopWith(const CpuStop &stop) {
    if (!stop_) stop_ = stop;
    uc_emu_stop(engine_);
}

void UnicornCore::stopWithFault(CpuFault fault, std::uint32_t pc, std::uint32_t address, std::uint32_t size) {
    CpuStop stop;
    stop.kind = CpuStop::Kind::Fault;
    stop.fault = fault;
    stop.pc = pc;
    stop.address = address;
    stop.size = size;
    stopWith(stop);
}

// Has to be called from within a callback, while blockStart_, blockSize_ and the engine's
// registers still belong to the fault. If the search finds no match, the block's start is the best
// answer available.
std::uint32_t UnicornCore::faultingInstruction(FaultKind kind, std::uint32_t address) const {
    FaultSearch search;
    search.blockStart = blockStart_;
    search.blockSize = blockSize_;
    search.kind = kind;
    search.address = address;
    search.readWord = [this](std::uint32_t at) { return word(at); };
    search.readRegister = [this](int number) { return number == 0 ? 0u : reg(UC_MIPS_REG_0 + number); };
    return locateFault(search).value_or(blockStart_);
}

void UnicornCore::onInterrupt(uc_engine *, std::uint32_t number, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    if (number == kExceptionSyscall) {
        // The syscall has executed: pc is past it.
        CpuStop stop;
        stop.kind = CpuStop::Kind::Syscall;
        stop.pc = core->reg(UC_MIPS_REG_PC) - 4;
        // The code is the 20-bit field above the low six bits: the word 0x0000010C gives 4.
        stop.code = (core->word(stop.pc).value_or(0) >> 6) & 0xFFFFF;
        core->stopWith(stop);
        return;
    }
    // The exception leaves no usable pc: find the instruction by its kind.
    for (const auto &exception : kExceptions)
        if (exception.number == number) {
            // The interrupt hook is given no data address, so 0 is passed and the search goes by
            // kind.
            const std::uint32_t pc = core->faultingInstruction(exception.kind, 0);
            std::uint32_t address = 0;
            if (exception.kind == FaultKind::UnalignedLoad || exception.kind == FaultKind::UnalignedStore) {
                const std::uint32_t instruction = core->word(pc).value_or(0);
                const int base = static_cast<int>((instruction >> 21) & 0x1F);
                // Rebuilds the address as base register plus sign-extended offset: base 0x1000
                // with offset 0xFFFE gives 0x0FFE. Register 0 as base counts as 0.
                address = (base ? core->reg(UC_MIPS_REG_0 + base) : 0) +
                          static_cast<std::uint32_t>(static_cast<std::int16_t>(instruction & 0xFFFF));
            }
            core->stopWithFault(exception.fault, pc, address);
            return;
        }
    core->stopWithFault(CpuFault::InvalidInstruction, core->blockStart_);
}

// Runs before each block and either refuses or counts it. The range check covers the whole block,
// so one that starts in the code but reaches past its end is refused entirely. The budget is
// tested only here, so a block is never cut short by it.
void UnicornCore::onBlock(uc_engine *, std::uint64_t address, std::uint32_t size, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto pc = static_cast<std::uint32_t>(address);
    core->blockStart_ = pc;
    core->blockSize_ = 0;  // not counted until it runs
    if (!core->executable(pc, size)) {
        core->stopWithFault(CpuFault::ExecutionOutsideCode, pc, pc, 4);
        return;
    }
    if (core->instructions_ > core->budget_) {
        CpuStop stop;
        stop.kind = CpuStop::Kind::BudgetSpent;
        stop.pc = pc;
        core->stopWith(stop);
        return;
    }
    core->blockSize_ = size;
    core->instructions_ += size / 4;
}

bool UnicornCore::onInvalidMemory(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto where = static_cast<std::uint32_t>(address);
    const auto bytes = static_cast<std::uint32_t>(size);
    switch (type) {
        // For a fetch, the address that failed is also the pc. It lies outside the block that
        // jumped there, so run() leaves that block's count whole.
        case UC_MEM_FETCH_UNMAPPED: core->stopWithFault(CpuFault::FetchUnmapped, where, where, 4); break;
        case UC_MEM_FETCH_PROT: core->stopWithFault(CpuFault::ExecutionOutsideCode, where, where, 4); break;
        case UC_MEM_WRITE_PROT:
            core->stopWithFault(CpuFault::StoreIntoCode, core->faultingInstruction(FaultKind::Store, where), where, bytes);
            break;
        case UC_MEM_WRITE_UNMAPPED:
            core->stopWithFault(CpuFault::StoreUnmapped, core->faultingInstruction(FaultKind::Store, where), where, bytes);
            break;
        // What remains are loads, from unmapped or unreadable memory.
        default:
            core->stopWithFault(CpuFault::LoadUnmapped, core->faultingInstruction(FaultKind::Load, where), where, bytes);
            break;
    }
    // False tells unicorn that the access was not repaired and must not be retried.
    return false;
}

// Reports the same fault as a write-protected page does in onInvalidMemory(), so the caller need
// not know whether the code shares its page with data.
void UnicornCore::onProtectedWrite(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto where = static_cast<std::uint32_t>(address);
    core->stopWithFault(CpuFault::StoreIntoCode, core->faultingInstruction(FaultKind::Store, where), where,
                        static_cast<std::uint32_t>(size));
}

// The hook begins up to 3 bytes early, so the reach is checked again. With a watch from 0x1002, a
// byte load at 0x1001 ends at 0x1002 and passes; a word load at 0x1000 ends at 0x1004 and stops
// the run.
void UnicornCore::onWatchedLoad(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto where = static_cast<std::uint32_t>(address);
    // Loads that start before the range but do not reach into it pass.
    if (where + static_cast<std::uint64_t>(size) <= core->watchStart_) return;
    core->stopWithFault(CpuFault::LoadWatched, core->faultingInstruction(FaultKind::Load, where), where,
                        static_cast<std::uint32_t>(size));
}

}  // namespace sim
