#include "unicorn_core.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "decode.h"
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

// The words a run can store to: user memory, then display memory (both
// views are one buffer).
constexpr std::uint32_t kWordCount = (kUserMemorySize + kDisplayMemorySize) / 4;

std::optional<std::uint32_t> wordIndex(std::uint32_t address) {
    if (address - kUserMemoryBase < kUserMemorySize) return (address - kUserMemoryBase) / 4;
    const std::uint32_t display = address & ~0x40000000u;
    if (display - kDisplayMemoryBase < kDisplayMemorySize) return (kUserMemorySize + display - kDisplayMemoryBase) / 4;
    return std::nullopt;
}

}  // namespace

UnicornCore::UnicornCore(const GuestMemoryView &memory) : memory_(memory) {
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &engine_), "start");
    try {
        // A core without a floating-point unit, like the handheld's as the
        // module is built for it: any FPU instruction faults.
        uc_ctl_set_cpu_model(engine_, UC_CPU_MIPS32_4KC);
        check(uc_mem_map_ptr(engine_, kUserMemoryBase, kUserMemorySize, UC_PROT_ALL, memory_.user), "map user memory");
        check(uc_mem_map_ptr(engine_, kDisplayMemoryBase, kDisplayMemorySize, UC_PROT_READ | UC_PROT_WRITE, memory_.display),
              "map display memory");
        check(uc_mem_map_ptr(engine_, kDisplayMemoryUncachedBase, kDisplayMemorySize, UC_PROT_READ | UC_PROT_WRITE,
                             memory_.display),
              "map the uncached view of display memory");
        // First of the write hooks, so that it sees every store, also one a
        // later hook stops at.
        uc_hook storeHook;
        check(uc_hook_add(engine_, &storeHook, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&UnicornCore::onStore), this, 1, 0),
              "log stores");
        hooks_.push_back(storeHook);
        saved_.assign((kWordCount + 63) / 64, 0);
        // The CPU as it starts, to begin a replay from: a fault in a delay
        // slot leaves the branch pending in unicorn's state.
        check(uc_context_alloc(engine_, &start_), "allocate a context");
        check(uc_context_save(engine_, start_), "save the CPU's state");
        protect(memory_.codeStart, memory_.codeEnd);
        protect(memory_.trapStart, memory_.trapEnd);
        auto add = [&](int type, void *callback) {
            uc_hook hook;
            check(uc_hook_add(engine_, &hook, type, callback, this, 1, 0), "add a hook");
            hooks_.push_back(hook);
        };
        add(UC_HOOK_INTR, reinterpret_cast<void *>(&UnicornCore::onInterrupt));
        add(UC_HOOK_BLOCK, reinterpret_cast<void *>(&UnicornCore::onBlock));
        add(UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&UnicornCore::onInvalidMemory));
        // A block may run on past the code's end: stop at the first word
        // outside, before it runs.
        for (std::uint32_t end : {memory_.codeEnd, memory_.trapEnd})
            if (hostBytes(memory_, end, 4) && !executable(end, 4)) {
                uc_hook hook;
                check(uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&UnicornCore::onLeaveCode), this,
                                  end, end + 3),
                      "watch the code's end");
                hooks_.push_back(hook);
            }
        stopAtRefusedWords(memory_.codeStart, memory_.codeEnd);
        stopAtRefusedWords(memory_.trapStart, memory_.trapEnd);
    } catch (...) {
        if (start_) uc_context_free(start_);
        uc_close(engine_);
        throw;
    }
}

UnicornCore::~UnicornCore() {
    uc_context_free(start_);
    uc_close(engine_);
}

void UnicornCore::protect(std::uint32_t start, std::uint32_t end) {
    // Whole pages become read/execute; the parts of pages shared with data
    // are watched for writes.
    if (start >= end) return;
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
        check(uc_hook_add(engine_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&UnicornCore::onProtectedWrite), this,
                          from, to - 1),
              "watch writes into the code");
        hooks_.push_back(hook);
    }
}

void UnicornCore::stopAtRefusedWords(std::uint32_t start, std::uint32_t end) {
    // Unicorn runs some words the decoder refuses (a field that must be zero
    // is not), and a syscall in a delay slot: stop before each, as the
    // interpreter does. The code does not change once the core is made, so a
    // hook on each run of such words costs nothing where none lies.
    const auto refused = [&](std::uint32_t at) {
        const auto value = word(at);
        if (!value) return false;
        if (!isValidInstruction(*value)) return true;
        const auto previous = at >= start + 4 ? word(at - 4) : std::nullopt;
        return previous && isControlTransfer(decode(*previous).op) && notInDelaySlot(decode(*value).op);
    };
    for (std::uint32_t at = (start + 3) & ~3u; at >= start && at + 4 <= end; at += 4) {
        if (!refused(at)) continue;
        std::uint32_t last = at;
        while (last + 8 <= end && refused(last + 4)) last += 4;
        uc_hook hook;
        check(uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&UnicornCore::onRefusedWord), this, at,
                          last + 3),
              "watch the words outside the set");
        hooks_.push_back(hook);
        at = last;
    }
}

bool UnicornCore::notInDelaySlot(Op op) { return op == Op::Syscall || isControlTransfer(op); }

bool UnicornCore::annulled(std::uint32_t pc) const {
    // The hook runs before unicorn skips a likely branch's slot: the
    // branch's registers are as it read them.
    const Instruction branch = decode(word(pc - 4).value_or(0));
    if (!isBranchLikely(branch.op)) return false;
    const std::uint32_t s = branch.rs ? reg(UC_MIPS_REG_0 + branch.rs) : 0;
    const std::uint32_t t = branch.rt ? reg(UC_MIPS_REG_0 + branch.rt) : 0;
    const auto signedS = static_cast<std::int32_t>(s);
    switch (branch.op) {
        case Op::Beql: return s != t;
        case Op::Bnel: return s == t;
        case Op::Blezl: return signedS > 0;
        case Op::Bgtzl: return signedS <= 0;
        case Op::Bltzl: case Op::Bltzall: return signedS >= 0;
        case Op::Bgezl: case Op::Bgezall: return signedS < 0;
        default: return false;
    }
}

void UnicornCore::onRefusedWord(uc_engine *, std::uint64_t address, std::uint32_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto pc = static_cast<std::uint32_t>(address);
    // Reached as a delay slot when its block began before it.
    const bool inDelaySlot = pc != core->blockStart_ && core->word(pc - 4) &&
                             isControlTransfer(decode(*core->word(pc - 4)).op);
    if (inDelaySlot && core->annulled(pc)) return;
    const auto value = core->word(pc).value_or(0);
    if (isValidInstruction(value) && !inDelaySlot) return;  // a syscall or branch reached by a jump
    core->stopWithFault(CpuFault::InvalidInstruction, pc);
}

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
    if (address & 3) return false;  // no instruction's address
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

std::uint32_t UnicornCore::reg(int id) const {
    std::uint32_t value = 0;
    uc_reg_read(engine_, id, &value);
    return value;
}

void UnicornCore::writeRegisters() {
    // Only what changed since unicorn last held the registers: a register
    // write is a call into unicorn, and between runs the machine changes a
    // few. The pc is where the run begins.
    std::uint32_t values[kRegisterCount];
    int ids[kRegisterCount];
    void *pointers[kRegisterCount];
    int changed = 0;
    auto write = [&](int index, std::uint32_t value) {
        if (engineKnown_ && engineValues_[index] == value) return;
        engineValues_[index] = values[changed] = value;
        ids[changed] = kRegisterIds.ids[index];
        pointers[changed] = &values[changed];
        ++changed;
    };
    for (int r = 1; r < 32; ++r) write(r - 1, registers_.gpr[r]);
    write(32, registers_.hi);
    write(33, registers_.lo);
    if (changed) uc_reg_write_batch(engine_, ids, pointers, changed);
}

void UnicornCore::readRegisters() {
    void *pointers[kRegisterCount];
    for (int i = 0; i < kRegisterCount; ++i) pointers[i] = &engineValues_[i];
    uc_reg_read_batch(engine_, const_cast<int *>(kRegisterIds.ids), pointers, kRegisterCount);
    engineKnown_ = true;
    registers_.gpr[0] = 0;
    for (int r = 1; r < 32; ++r) registers_.gpr[r] = engineValues_[r - 1];
    registers_.pc = engineValues_[31];
    registers_.hi = engineValues_[32];
    registers_.lo = engineValues_[33];
}

CpuStop UnicornCore::run(std::uint64_t budget) {
    runStart_ = registers_;
    const CpuStop stop = runOnce(budget);
    return stop.kind == CpuStop::Kind::Fault ? replay(budget) : stop;
}

CpuStop UnicornCore::runOnce(std::uint64_t budget) {
    budget_ = budget;
    instructions_ = 0;
    blockStart_ = blockSize_ = 0;
    blocks_ = stopBlock_ = 0;
    stop_.reset();
    forgetStores();
    writeRegisters();
    const uc_err error = uc_emu_start(engine_, registers_.pc, 0, 0, 0);
    readRegisters();
    // Unicorn's stores are not watched: any run may have written display memory.
    if (memory_.displayWritten) *memory_.displayWritten = true;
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
    const std::uint32_t runTo = stop.kind == CpuStop::Kind::Syscall ? stop.pc + 4 : stop.pc;
    stop.instructions = instructions_;
    if (stop.kind != CpuStop::Kind::BudgetSpent && runTo >= blockStart_ && runTo < blockEnd)
        stop.instructions -= (blockEnd - runTo) / 4;
    registers_.pc = stop.kind == CpuStop::Kind::Syscall ? stop.pc + 4 : stop.pc;
    return stop;
}

CpuStop UnicornCore::replay(std::uint64_t budget) {
    undoStores(0);
    check(uc_context_restore(engine_, start_), "restore the CPU's state");
    registers_ = runStart_;
    engineKnown_ = false;
    replaying_ = true;
    replayBlock_ = stopBlock_;
    exactPc_.reset();
    uc_hook hook;
    check(uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&UnicornCore::onReplayedInstruction), this, 1,
                      0),
          "watch each instruction");
    // Blocks translated before may carry no call to the new hook, and those
    // translated now should not outlive it. (Flushing every block would
    // clear unicorn's whole code buffer.)
    const auto forgetBlocks = [&] {
        for (const auto &[from, to] : {std::pair{memory_.codeStart, memory_.codeEnd}, std::pair{memory_.trapStart, memory_.trapEnd}})
            if (from < to) uc_ctl_remove_cache(engine_, from, to);
    };
    forgetBlocks();
    const auto finish = [&] {
        replaying_ = false;
        uc_hook_del(engine_, hook);
        forgetBlocks();
    };
    CpuStop again;
    try {
        again = runOnce(budget);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // The replay's judgement stands: the first run may have taken a load
    // near the watched range for one in it.
    if (exactPc_ && *exactPc_ == again.pc) {
        // The state before the faulting instruction, not after the block's
        // end that unicorn may have run on to.
        undoStores(exactUndo_);
        for (int r = 1; r < 32; ++r) registers_.gpr[r] = exactValues_[r - 1];
        registers_.hi = exactValues_[32];
        registers_.lo = exactValues_[33];
        engineKnown_ = false;
    }
    return again;
}

void UnicornCore::saveWord(std::uint32_t address) {
    address &= ~3u;
    const auto index = wordIndex(address);
    if (!index) return;
    std::uint64_t &bits = saved_[*index / 64];
    const std::uint64_t bit = std::uint64_t(1) << (*index % 64);
    // Each word once a run; in the faulting block of a replay every store,
    // so that the log can be undone to any instruction there.
    const bool everyStore = replaying_ && blocks_ == replayBlock_;
    if ((bits & bit) && !everyStore) return;
    bits |= bit;
    std::uint8_t *host = hostBytes(memory_, address, 4);
    std::uint32_t value;
    std::memcpy(&value, host, 4);
    undo_.push_back({host, value, *index});
}

void UnicornCore::undoStores(std::size_t entries) {
    while (undo_.size() > entries) {
        const SavedWord &word = undo_.back();
        std::memcpy(word.host, &word.value, 4);
        saved_[word.index / 64] &= ~(std::uint64_t(1) << (word.index % 64));
        undo_.pop_back();
    }
}

void UnicornCore::forgetStores() {
    for (const SavedWord &word : undo_) saved_[word.index / 64] &= ~(std::uint64_t(1) << (word.index % 64));
    undo_.clear();
}

void UnicornCore::onStore(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto first = static_cast<std::uint32_t>(address);
    core->saveWord(first);
    const std::uint32_t last = first + static_cast<std::uint32_t>(size > 0 ? size - 1 : 0);
    if ((last & ~3u) != (first & ~3u)) core->saveWord(last);
}

void UnicornCore::onReplayedInstruction(uc_engine *, std::uint64_t address, std::uint32_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    if (core->stop_ || core->blocks_ != core->replayBlock_) return;
    core->exactPc_ = static_cast<std::uint32_t>(address);
    void *pointers[kRegisterCount];
    for (int i = 0; i < kRegisterCount; ++i) pointers[i] = &core->exactValues_[i];
    uc_reg_read_batch(core->engine_, const_cast<int *>(kRegisterIds.ids), pointers, kRegisterCount);
    core->exactUndo_ = core->undo_.size();
}

void UnicornCore::stopWith(const CpuStop &stop) {
    if (!stop_) {
        stop_ = stop;
        stopBlock_ = blocks_;
    }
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

std::uint32_t UnicornCore::faultingInstruction(FaultKind kind, std::uint32_t address) const {
    // A replay knows it: the instruction that was about to run.
    if (replaying_ && exactPc_ && blocks_ == replayBlock_) return *exactPc_;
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
    if (core->stop_) {  // unicorn ran on past the stop
        uc_emu_stop(core->engine_);
        return;
    }
    if (number == kExceptionSyscall) {
        // The syscall has executed: pc is past it.
        CpuStop stop;
        stop.kind = CpuStop::Kind::Syscall;
        stop.pc = core->reg(UC_MIPS_REG_PC) - 4;
        stop.code = (core->word(stop.pc).value_or(0) >> 6) & 0xFFFFF;
        core->stopWith(stop);
        return;
    }
    // The exception leaves no usable pc: find the instruction by its kind.
    for (const auto &exception : kExceptions)
        if (exception.number == number) {
            if (exception.kind == FaultKind::UnalignedLoad || exception.kind == FaultKind::UnalignedStore) {
                core->stopWithUnalignedFault(exception.fault, exception.kind);
                return;
            }
            core->stopWithFault(exception.fault, core->faultingInstruction(exception.kind, 0));
            return;
        }
    if (!core->stopAfterBadJump()) core->stopWithFault(CpuFault::InvalidInstruction, core->blockStart_);
}

void UnicornCore::onBlock(uc_engine *, std::uint64_t address, std::uint32_t size, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    // Unicorn may run on after a stop its hooks asked for (past a faulting
    // swl/swr, to the block's end): the count stays the stop's.
    if (core->stop_) return;
    ++core->blocks_;
    const auto pc = static_cast<std::uint32_t>(address);
    // The budget is checked where a basic block starts: at the run's start,
    // where a jump lands, and after a delay slot. Unicorn also ends its
    // blocks elsewhere (at page ends, after 512 instructions).
    const std::uint32_t previousEnd = core->blockStart_ + core->blockSize_;
    const bool basicBlock = core->blockSize_ == 0 || pc != previousEnd ||
                            isControlTransfer(decode(core->word(previousEnd - 8).value_or(0)).op);
    core->blockStart_ = pc;
    core->blockSize_ = 0;  // not counted until it runs
    if (!core->executable(pc, 4)) {
        // Unicorn runs the kernel segments' aliases of the low memory: they
        // are unmapped here.
        core->stopWithFault(hostBytes(core->memory_, pc, 4) ? CpuFault::ExecutionOutsideCode : CpuFault::FetchUnmapped, pc,
                            pc, 4);
        return;
    }
    if (basicBlock && core->instructions_ > core->budget_) {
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
        case UC_MEM_FETCH_UNMAPPED: core->stopWithFault(CpuFault::FetchUnmapped, where, where, 4); break;
        case UC_MEM_FETCH_PROT:
            // Also a kernel segment's alias of display memory.
            core->stopWithFault(hostBytes(core->memory_, where, 4) ? CpuFault::ExecutionOutsideCode : CpuFault::FetchUnmapped,
                                where, where, 4);
            break;
        case UC_MEM_WRITE_PROT: core->stopWithAccessFault(CpuFault::StoreIntoCode, FaultKind::Store, where, bytes); break;
        case UC_MEM_WRITE_UNMAPPED: core->stopWithAccessFault(CpuFault::StoreUnmapped, FaultKind::Store, where, bytes); break;
        default: core->stopWithAccessFault(CpuFault::LoadUnmapped, FaultKind::Load, where, bytes); break;
    }
    return false;
}

void UnicornCore::onProtectedWrite(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    core->stopWithAccessFault(CpuFault::StoreIntoCode, FaultKind::Store, static_cast<std::uint32_t>(address),
                              static_cast<std::uint32_t>(size));
}

void UnicornCore::onWatchedLoad(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto where = static_cast<std::uint32_t>(address);
    // Loads that start before the range but do not reach into it pass, and
    // so do lwl and lwr, which unicorn reads as a whole word, when the bytes
    // they take lie outside it.
    if (where + static_cast<std::uint64_t>(size) <= core->watchStart_) return;
    // Which instruction it is, and so which bytes it takes, only a replay
    // tells for sure: stop, and let the replay judge.
    if (!core->replaying_) {
        core->stopWithAccessFault(CpuFault::LoadWatched, FaultKind::Load, where, static_cast<std::uint32_t>(size));
        return;
    }
    const std::uint32_t pc = core->faultingInstruction(FaultKind::Load, where);
    const auto access = core->accessAt(pc);
    if (access && (access->address >= core->watchEnd_ || access->address + std::uint64_t(access->size) <= core->watchStart_))
        return;
    core->stopWithAccessFault(CpuFault::LoadWatched, FaultKind::Load, where, static_cast<std::uint32_t>(size));
}

std::optional<DataAccess> UnicornCore::accessAt(std::uint32_t pc) const {
    const Instruction instruction = decode(word(pc).value_or(0));
    if (!instruction.rs) return dataAccess(instruction, 0);
    const bool exact = replaying_ && exactPc_ == pc && blocks_ == replayBlock_;
    return dataAccess(instruction, exact ? exactValues_[instruction.rs - 1] : reg(UC_MIPS_REG_0 + instruction.rs));
}

void UnicornCore::stopWithAccessFault(CpuFault fault, FaultKind kind, std::uint32_t address, std::uint32_t size) {
    // Reported as the interpreter does: the bytes the instruction moves (not
    // unicorn's whole word for lwl/lwr, nor its first byte for swl/swr), and
    // a misaligned address before an unmapped one, as the architecture
    // orders them.
    const std::uint32_t pc = faultingInstruction(kind, address);
    const Instruction instruction = decode(word(pc).value_or(0));
    if (const auto access = accessAt(pc)) {
        if (isMisaligned(instruction, access->address))
            fault = access->store ? CpuFault::UnalignedStore : CpuFault::UnalignedLoad;
        address = access->address;
        size = access->size;
    }
    stopWithFault(fault, pc, address, size);
}

void UnicornCore::stopWithUnalignedFault(CpuFault fault, FaultKind kind) {
    const std::uint32_t pc = faultingInstruction(kind, 0);
    const auto access = accessAt(pc);
    if (access && isMisaligned(decode(word(pc).value_or(0)), access->address)) {
        stopWithFault(fault, pc, access->address, access->size);
        return;
    }
    // No access of the block is misaligned: the fetch was.
    if (!stopAfterBadJump()) stopWithFault(fault, pc);
}

bool UnicornCore::stopAfterBadJump() {
    if (stop_) return true;  // the run has stopped already
    // Unicorn raises an exception, without a pc, for a fetch from an
    // unaligned or a kernel address. Such a target comes from a register
    // jump ending the block: its register, unless the delay slot changed it.
    const std::uint32_t blockEnd = blockStart_ + blockSize_;
    const Instruction jump = decode(word(blockEnd - 8).value_or(0));
    if (blockSize_ < 8 || (jump.op != Op::Jr && jump.op != Op::Jalr)) return false;
    const std::uint32_t target = jump.rs ? reg(UC_MIPS_REG_0 + jump.rs) : 0;
    if (executable(target, 4)) return false;
    // The jump's block ran whole.
    blockStart_ = target;
    blockSize_ = 0;
    stopWithFault(hostBytes(memory_, target, 4) ? CpuFault::ExecutionOutsideCode : CpuFault::FetchUnmapped, target, target, 4);
    return true;
}

void UnicornCore::onLeaveCode(uc_engine *, std::uint64_t address, std::uint32_t, void *self) {
    auto *core = static_cast<UnicornCore *>(self);
    const auto pc = static_cast<std::uint32_t>(address);
    core->stopWithFault(CpuFault::ExecutionOutsideCode, pc, pc, 4);
}

}  // namespace sim
