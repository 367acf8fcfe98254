/*
 * Drives an emulated MIPS CPU through a module's loading, its module_start and then its thread,
 * one pass per call. Construction places the bound segment and installs the hooks; start() has to
 * succeed once before runPass(), because it picks the thread to resume. Both go through run(),
 * which starts the CPU at resumePc_ and returns when a hook stops it. The hooks report back
 * through members: stopped_ marks an intended stop, while fault_ holds the first failure, which
 * run() throws as a SimFault once emulation has ended. A stub's syscall reaches the services
 * through onInterrupt() and handleSyscall().
 */
#include "machine.h"

#include <capstone/capstone.h>

#include <cstring>

#include "byte_order.h"
#include "fault_locator.h"
#include "import_catalog.h"
#include "relocation.h"

namespace sim {
namespace {

// Service codes count up from here in catalogue order. The trap codes have to stay above the last
// of them, and every code has to fit the 20 bits a syscall instruction reserves for it.
constexpr std::uint32_t kServiceCodeBase = 0x1000;      // syscall code of service 0
constexpr std::uint32_t kTrapCodeModuleStart = 0xF0000;  // module_start returned
constexpr std::uint32_t kTrapCodeThread = 0xF0001;       // the thread entry returned
constexpr std::uint32_t kExceptionSyscall = 17;

// Encodes a MIPS syscall: the code sits in bits 6 to 25, above the function field 0x0C. Service 3
// has code 0x1003, giving the word 0x400CC, from which handleSyscall() shifts 0x1003 back out.
constexpr std::uint32_t syscallWord(std::uint32_t code) { return (code << 6) | 0x0C; }

const char *exceptionName(std::uint32_t number) {
    switch (number) {
        case 12: return "address error on load (unaligned or bad address)";
        case 13: return "address error on store (unaligned or bad address)";
        case 16: return "debug breakpoint";
        case 18: return "break instruction";
        case 19: return "coprocessor unusable (a floating-point instruction?)";
        case 20: return "invalid instruction";
        case 21: return "integer overflow";
        case 22: return "trap instruction";
        case 23: return "floating-point exception";
        default: return "CPU exception";
    }
}

}  // namespace

std::vector<std::uint8_t> MachineOptions::defaultArguments() {
    const char *path = kDefaultModulePath;
    // The + 1 takes the terminating NUL along, since the block's length counts it: 29 bytes for
    // the default path.
    return std::vector<std::uint8_t>(path, path + std::strlen(path) + 1);
}

// clock_ is built from the moved-in options_, so options_ has to stay declared before it in the
// class. The image and the log are held by reference and must outlive the machine.
Machine::Machine(const ModuleImage &image, MachineOptions options, ServiceConfig services, EventLog &log)
    : image_(image), options_(std::move(options)), log_(log), clock_(options_.clockStart, options_.fixedPassMicros) {
    uc_err error = uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &engine_);
    if (error != UC_ERR_OK) throw std::runtime_error(std::string("cannot start the CPU emulator: ") + uc_strerror(error));
    // Owned from here on, so that a throw from any later step still closes the engine.
    engineOwner_.reset(engine_);
    // A core without a floating-point unit, like the handheld's as the module
    // is built for it: any FPU instruction faults.
    uc_ctl_set_cpu_model(engine_, UC_CPU_MIPS32_4KC);
    // The CPU model can only be chosen before the engine is first used, so whatever touches the
    // engine has to come after that choice.
    memory_ = std::make_unique<MemoryMap>(engine_);
    services_ = std::make_unique<Services>(*memory_, clock_, log_, std::move(services));
    symbols_ = std::make_unique<SymbolTable>(image_, options_.loadAddress);
    if (!options_.symbolFile.empty()) symbols_->addLinkedElf(options_.symbolFile);
    load();
    // Registered last because a constructor that throws never gets its destructor run, and the
    // destructor is what takes this pointer out of the log again.
    log_.setPassCounter(&passes_);
}

Machine::~Machine() { log_.setPassCounter(nullptr); }

std::uint32_t Machine::reg(int id) const {
    std::uint32_t value = 0;
    uc_reg_read(engine_, id, &value);
    return value;
}

void Machine::setReg(int id, std::uint32_t value) { uc_reg_write(engine_, id, &value); }

void Machine::load() {
    const std::uint32_t base = options_.loadAddress;
    const std::uint32_t size = image_.segment.memorySize;
    if (base % 16) throw ImageError("load address " + hex32(base) + " is not aligned to the segment's 16 bytes");
    // The order of the tests keeps the unsigned arithmetic from wrapping: base is known to be
    // below the end before it is subtracted, and size is known to fit before it is added to base.
    if (base < kUserMemoryBase || base >= kUserMemoryEnd || size > kUserMemoryEnd - base ||
        base + size > kUserMemoryEnd - (4u << 20))
        throw ImageError("load address " + hex32(base) + " does not leave the segment and the system's 4 MiB in user memory");

    // Place, zero what lies past the file, relocate, bind.
    std::vector<std::uint8_t> segment(size, 0);
    auto file = image_.segmentBytes();
    std::copy(file.begin(), file.end(), segment.begin());
    try {
        applyRelocations(segment, base, image_);
    } catch (const RelocationError &error) {
        throw ImageError(std::string("cannot relocate: ") + error.what());
    }
    // Binding follows relocation so that no relocation can alter the finished syscall words. A
    // stub address is an offset into the segment here, and each stub takes two words, eight bytes.
    for (const auto &entry : image_.imports)
        for (const auto &function : entry.functions) {
            writeLe32(segment, function.stubAddress, syscallWord(kServiceCodeBase + static_cast<std::uint32_t>(function.service)));
            writeLe32(segment, function.stubAddress + 4, 0);
        }
    if (uc_mem_write(engine_, base, segment.data(), segment.size()) != UC_ERR_OK)
        throw std::runtime_error("cannot place the segment");
    // Read from the relocated copy rather than from the file, so that the value already suits the
    // load address. enterThread() gives it to both threads.
    gp_ = readLe32(segment, image_.info.segmentOffset + 32);

    // Code and read-only data are write-protected from here on.
    codeStart_ = base;
    codeEnd_ = base + image_.readOnlyEnd;
    // The ranges protectCode() hands back get a write hook each, which reports through
    // onCodeWrite(). Hook ranges include their last address, hence the - 1.
    for (const auto &partial : memory_->protectCode(codeStart_, codeEnd_)) {
        uc_hook hook;
        uc_hook_add(engine_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&Machine::onCodeWrite), this, partial.start,
                    partial.end - 1);
        hooks_.push_back(hook);
    }
    uc_hook hook;
    // A begin above the end, here 1 and 0, makes unicorn call the hook for every address.
    uc_hook_add(engine_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(&Machine::onInterrupt), this, 1, 0);
    hooks_.push_back(hook);
    uc_hook_add(engine_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(&Machine::onBlock), this, 1, 0);
    hooks_.push_back(hook);
    uc_hook_add(engine_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&Machine::onInvalidMemory), this, 1, 0);
    hooks_.push_back(hook);

    // The simulator's own memory at the top of user memory.
    services_->setLowPool(base + size);
    // Must be the first takeHigh(): onBlock() accepts execution from kTrapPage up to the end of
    // user memory, so nothing else may lie in that range.
    const std::uint32_t trap = services_->takeHigh(kPageSize, "the trap page");
    if (trap != kTrapPage) throw std::logic_error("the trap page must come first from the top of user memory");
    // Two pairs of syscall and nop, at offsets 0 and 8. The return addresses start() puts into ra
    // have to point at these pairs, which is how a plain return from either entry is noticed.
    const std::uint32_t traps[] = {syscallWord(kTrapCodeModuleStart), 0, syscallWord(kTrapCodeThread), 0};
    std::uint8_t trapBytes[sizeof traps];
    for (std::size_t i = 0; i < std::size(traps); ++i) writeLe32(trapBytes, 4 * i, traps[i]);
    memory_->write(trap, trapBytes, "trap page");
    const std::uint32_t loaderStack = services_->takeHigh(kLoaderStackSize, "the loader's stack");
    loaderStackTop_ = loaderStack + kLoaderStackSize;
    const auto argumentSize = static_cast<std::uint32_t>(options_.arguments.size());
    if (argumentSize > 0x10000)
        throw std::invalid_argument("argument block of " + std::to_string(argumentSize) + " bytes is too large");
    // The 16 spare bytes keep the request above zero even for an empty block.
    argumentBlock_ = services_->takeHigh(argumentSize + 16, "the argument block");
    memory_->write(argumentBlock_, options_.arguments, "argument block");
    symbols_->addRegion(trap, kPageSize, "the simulator's trap page");
    symbols_->addRegion(loaderStack, kLoaderStackSize, "the loader thread's stack");
    symbols_->addRegion(argumentBlock_, argumentSize + 16, "module_start's argument block");

    log_.add(LogKind::Load, 0, "loaded " + printable(image_.info.name) + " at " + hex32(base) + ": segment " + hex(size) + " bytes (" +
                    hex(image_.segment.fileSize) + " from the file), " + std::to_string(image_.relocationCount()) +
                    " relocations applied, code write-protected up to " + hex32(codeEnd_) + ", gp " + hex32(gp_));
}

void Machine::enterThread(std::uint32_t entry, std::uint32_t sp, std::uint32_t ra, std::uint32_t a0, std::uint32_t a1) {
    // A fresh context: nothing carries over from the previous thread.
    for (int r = UC_MIPS_REG_0; r <= UC_MIPS_REG_31; ++r) setReg(r, 0);
    setReg(UC_MIPS_REG_GP, gp_);
    setReg(UC_MIPS_REG_SP, sp);
    setReg(UC_MIPS_REG_RA, ra);
    setReg(UC_MIPS_REG_A0, a0);
    setReg(UC_MIPS_REG_A1, a1);
    // Leaves the CPU's pc alone; run() hands resumePc_ to the emulator when it next starts.
    resumePc_ = entry;
}

void Machine::start() {
    if (started_) throw SimFault("the module was already started");
    started_ = true;
    const std::uint32_t entry = base() + image_.moduleStart;
    const auto length = static_cast<std::uint32_t>(options_.arguments.size());
    log_.add(LogKind::Start, clock_.elapsedMicros(), "module_start(" + std::to_string(length) + ", " + hex32(argumentBlock_) +
                                         ") on the loader thread");
    thread_ = ThreadKind::Loader;
    // MIPS calling conventions may let a callee save its register arguments just above the
    // incoming sp, so the entry sp stays 16 bytes below the top to keep such stores inside the
    // stack.
    enterThread(entry, loaderStackTop_ - 16, kTrapModuleStartReturn, length, argumentBlock_);
    passInstructions_ = 0;
    run(options_.startBudget, "module_start");
    // run() also returns normally when a service ended the pass, for instance a delay called on
    // the loader thread. Only the module_start trap sets this flag.
    if (!moduleStartReturned_)
        throw SimFault("module_start stopped without returning (pc " + describeCode(resumePc_) + ")");
    moduleStartInstructions_ = passInstructions_;
    log_.add(LogKind::Start, clock_.elapsedMicros(), "module_start returned " + std::to_string(moduleStartResult_) + " after " +
                                         std::to_string(moduleStartInstructions_) + " instructions");

    // The last started thread wins if there are several. runningThread_ keeps the record's address
    // for later passes, so the record must not move while the machine is in use.
    const ThreadRecord *thread = nullptr;
    for (const auto &t : services_->threads())
        if (t.started) thread = &t;
    if (!thread) throw SimFault("module_start returned without starting a thread");
    runningThread_ = thread;
    symbols_->addRegion(thread->stackBase, thread->stackSize, "the stack of " + thread->name);
    for (const auto &block : services_->blocks()) symbols_->addRegion(block.start, block.size, "block \"" + block.name + "\"");
    // Without a copy, the end is taken as 64 bytes above the initial sp. With a 29-byte copy at
    // 0x09FB0000 the end is 0x09FB001D, and the hook below covers reads from there up to
    // 0x09FB005C.
    argumentEnd_ = thread->argumentCopy ? thread->argumentCopy + thread->argumentLength : thread->initialSp + 64;
    uc_hook watch;
    if (uc_hook_add(engine_, &watch, UC_HOOK_MEM_READ, reinterpret_cast<void *>(&Machine::onReadPastArguments), this,
                    argumentEnd_, argumentEnd_ + 63) == UC_ERR_OK)
        argumentWatch_ = watch;
    thread_ = ThreadKind::UserMain;
    enterThread(thread->entry, thread->initialSp, kTrapThreadReturn, thread->argumentLength, thread->argumentCopy);
    log_.add(LogKind::Start, clock_.elapsedMicros(), "thread \"" + thread->name + "\" runs from " + describeCode(thread->entry) + " with a0 " +
                                         std::to_string(thread->argumentLength) + ", a1 " + hex32(thread->argumentCopy) +
                                         " (copy of the argument block), sp " + hex32(thread->initialSp));
}

void Machine::runPass() {
    if (!runningThread_) throw SimFault("the module's thread is not running");
    ++passes_;
    services_->beginPass(passes_);
    passInstructions_ = 0;
    // When this throws, the services' endPass() and the removal of the watch below are skipped.
    // The count was raised beforehand, so the first pass is number 1 and gets the larger budget.
    run(passes_ == 1 ? options_.firstPassBudget : options_.passBudget, "pass");
    services_->endPass();
    if (argumentWatch_) {
        uc_hook_del(engine_, *argumentWatch_);
        argumentWatch_.reset();
    }
}

void Machine::run(std::uint64_t budget, const char *what) {
    budget_ = budget;
    // Only the pointer is kept and onBlock() compares its text later, so callers pass string
    // literals.
    running_ = what;
    stopped_ = false;
    const uc_err error = uc_emu_start(engine_, resumePc_, 0, 0, 0);
    // Looked at before the emulator's own error, because a hook's message names the cause and
    // place more exactly than the error code the same stop may produce. fault_ is never cleared,
    // so a faulted machine throws again on every later run.
    if (fault_) throw SimFault(*fault_);
    if (error != UC_ERR_OK) {
        const std::uint32_t pc = reg(UC_MIPS_REG_PC);
        fault_ = std::string("CPU stopped: ") + uc_strerror(error) + " at " + describeCode(pc);
        throw SimFault(*fault_);
    }
    // Emulation can also end without an error or a hook's request, for instance on reaching 0, the
    // end address given above.
    if (!stopped_) {
        fault_ = std::string(what) + " ended without reaching sceKernelDelayThread, at " + describeCode(reg(UC_MIPS_REG_PC));
        throw SimFault(*fault_);
    }
}

void Machine::stopWithFault(const std::string &reason, std::uint32_t pc) {
    // Keeps the first reason: further hooks may fire before the emulator really stops, and their
    // reports would only be consequences.
    if (!fault_) fault_ = reason + " at " + describeCode(pc);
    uc_emu_stop(engine_);
}

std::string Machine::describeCode(std::uint32_t pc) const {
    std::string text = "pc " + hex32(pc) + " (" + symbols_->describe(pc);
    std::uint32_t word = 0;
    // The word is optional detail. An unmapped pc, as after a wild jump, gives just the address
    // and symbol, and a word capstone cannot decode is shown in hex.
    if (MemoryMap::mapped(pc, 4) && uc_mem_read(engine_, pc, &word, 4) == UC_ERR_OK) {
        csh handle;
        if (cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS32 | CS_MODE_LITTLE_ENDIAN), &handle) == CS_ERR_OK) {
            cs_insn *insn = nullptr;
            if (cs_disasm(handle, reinterpret_cast<const std::uint8_t *>(&word), 4, pc, 1, &insn) == 1) {
                text += std::string(": ") + insn->mnemonic + (insn->op_str[0] ? " " : "") + insn->op_str;
                cs_free(insn, 1);
            } else {
                text += ": word " + hex32(word);
            }
            cs_close(&handle);
        }
    }
    return text + ")";
}

// Searches the block last recorded by onBlock(), using the registers as they stand at the fault.
// The kind is a FaultKind passed as an int.
std::uint32_t Machine::faultingInstruction(int kind, std::uint32_t address) const {
    FaultSearch search;
    search.blockStart = blockStart_;
    search.blockSize = blockSize_;
    search.kind = static_cast<FaultKind>(kind);
    search.address = address;
    search.readWord = [this](std::uint32_t at) -> std::optional<std::uint32_t> {
        std::uint32_t word = 0;
        if (!MemoryMap::mapped(at, 4) || uc_mem_read(engine_, at, &word, 4) != UC_ERR_OK) return std::nullopt;
        return word;
    };
    search.readRegister = [this](int number) { return number == 0 ? 0u : reg(UC_MIPS_REG_0 + number); };
    return locateFault(search).value_or(blockStart_);
}

std::uint32_t Machine::deepestStackUse() const {
    if (!runningThread_) return 0;
    const std::uint32_t top = runningThread_->stackBase + runningThread_->stackSize;
    // Scans upwards from the lowest address for the first word that no longer holds the fill
    // pattern. In a 0x1000-byte stack whose first changed word is at offset 0xE00, the result is
    // 0x200. A stored value equal to the pattern goes unnoticed.
    for (std::uint32_t at = runningThread_->stackBase; at < top; at += 4) {
        std::uint32_t word = 0;
        uc_mem_read(engine_, at, &word, 4);
        if (word != kStackFillWord) return top - at;
    }
    return 0;
}

void Machine::onInterrupt(uc_engine *, std::uint32_t number, void *self) {
    auto *machine = static_cast<Machine *>(self);
    const std::uint32_t pc = machine->reg(UC_MIPS_REG_PC);
    if (number != kExceptionSyscall) {
        // The exception leaves no usable pc: find the instruction by its kind.
        std::optional<FaultKind> kind;
        // Numbers without a case, such as 16 and 23, leave kind empty and are reported at the
        // start of the block.
        switch (number) {
            case 12: kind = FaultKind::UnalignedLoad; break;
            case 13: kind = FaultKind::UnalignedStore; break;
            case 18: kind = FaultKind::Break; break;
            case 19: kind = FaultKind::Coprocessor; break;
            case 20: kind = FaultKind::Invalid; break;
            case 21: kind = FaultKind::Overflow; break;
            case 22: kind = FaultKind::Trap; break;
        }
        machine->stopWithFault(exceptionName(number),
                               kind ? machine->faultingInstruction(static_cast<int>(*kind), 0) : machine->blockStart_);
        return;
    }
    // Exceptions must not travel through unicorn's C frames, so they become a fault here and run()
    // throws it afterwards.
    try {
        machine->handleSyscall();
    } catch (const std::exception &error) {
        machine->stopWithFault(error.what(), pc - 4);
    }
}

void Machine::handleSyscall() {
    // The syscall has executed: pc is past it.
    const std::uint32_t at = reg(UC_MIPS_REG_PC) - 4;
    std::uint32_t word = 0;
    uc_mem_read(engine_, at, &word, 4);
    const std::uint32_t code = (word >> 6) & 0xFFFFF;
    // Valid on the loader thread only. From the module's thread the same code falls through to the
    // range check below.
    if (code == kTrapCodeModuleStart && thread_ == ThreadKind::Loader) {
        moduleStartReturned_ = true;
        moduleStartResult_ = static_cast<std::int32_t>(reg(UC_MIPS_REG_V0));
        stopped_ = true;
        uc_emu_stop(engine_);
        return;
    }
    if (code == kTrapCodeThread) throw SimFault("thread entry returned (to " + hex32(at) + ")");
    // The lower bound is tested first, so the subtraction cannot wrap.
    if (code < kServiceCodeBase || code - kServiceCodeBase >= importCatalog().size())
        throw SimFault("syscall " + hex(code) + " is no import the system provides");
    const std::uint32_t caller = reg(UC_MIPS_REG_RA);
    std::array<std::uint32_t, 8> args;
    // Arguments five to eight arrive in t0 to t3, not on the stack, so registers alone supply all
    // eight.
    const int argumentRegisters[8] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_A2, UC_MIPS_REG_A3,
                                      UC_MIPS_REG_T0, UC_MIPS_REG_T1, UC_MIPS_REG_T2, UC_MIPS_REG_T3};
    for (int i = 0; i < 8; ++i) args[i] = reg(argumentRegisters[i]);
    const auto outcome = services_->call(code - kServiceCodeBase, args, thread_);
    setReg(UC_MIPS_REG_V0, outcome.result);
    resumePc_ = caller;
    if (outcome.endsPass) {
        // Writing pc would restart emulation and lose the stop; the next
        // pass starts at the caller instead.
        stopped_ = true;
        uc_emu_stop(engine_);
    } else {
        // Continues within the same emulation run, straight at the caller, so the nop after the
        // syscall is not needed to get back.
        setReg(UC_MIPS_REG_PC, caller);
    }
}

// Runs as each block is entered and charges all its instructions at once, four bytes each, to both
// the clock and the pass. It also records the block that faultingInstruction() searches.
void Machine::onBlock(uc_engine *, std::uint64_t address, std::uint32_t size, void *self) {
    auto *machine = static_cast<Machine *>(self);
    machine->blockStart_ = static_cast<std::uint32_t>(address);
    machine->blockSize_ = size;
    const std::uint32_t count = size / 4;
    machine->clock_.countInstructions(count);
    machine->passInstructions_ += count;
    const auto pc = static_cast<std::uint32_t>(address);
    const bool inCode = pc >= machine->codeStart_ && pc + size <= machine->codeEnd_;
    const bool inTraps = pc >= kTrapPage && pc < kUserMemoryEnd;
    if (!inCode && !inTraps) {
        machine->stopWithFault("execution left the module's code (into " + MemoryMap::regionName(pc) + ")", pc);
        return;
    }
    // Checked per block, not per instruction. With a budget of 1,000,000, a 10-instruction block
    // entered at 999,990 is allowed, while one entered at 999,995 brings the count to 1,000,005
    // and faults.
    if (machine->passInstructions_ > machine->budget_) {
        machine->stopWithFault(std::string(machine->running_) == "module_start"
                                   ? "module_start did not return within " + std::to_string(machine->budget_) + " instructions"
                                   : "the pass did not reach sceKernelDelayThread within " + std::to_string(machine->budget_) +
                                         " instructions",
                               pc);
    }
}

bool Machine::onInvalidMemory(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void *self) {
    auto *machine = static_cast<Machine *>(self);
    const auto where = static_cast<std::uint32_t>(address);
    std::string what;
    switch (type) {
        case UC_MEM_READ_UNMAPPED: what = "read of " + std::to_string(size) + " bytes from unmapped address "; break;
        case UC_MEM_WRITE_UNMAPPED: what = "write of " + std::to_string(size) + " bytes to unmapped address "; break;
        case UC_MEM_FETCH_UNMAPPED: what = "instruction fetch from unmapped address "; break;
        case UC_MEM_WRITE_PROT: what = "write into the module's code at "; break;
        case UC_MEM_FETCH_PROT: what = "instruction fetch from non-executable memory at "; break;
        case UC_MEM_READ_PROT: what = "read from protected memory at "; break;
        default: what = "invalid memory access at "; break;
    }
    // For a fetch the bad address is itself the pc. Otherwise the instruction has to be searched
    // for, and whatever is not a read is looked up as a store.
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    const bool load = type == UC_MEM_READ_UNMAPPED || type == UC_MEM_READ_PROT;
    const std::uint32_t pc =
        fetch ? where : machine->faultingInstruction(static_cast<int>(load ? FaultKind::Load : FaultKind::Store), where);
    std::string target = hex32(where);
    if (type == UC_MEM_WRITE_PROT) target += " (" + machine->symbols_->describe(where) + ")";
    machine->stopWithFault(what + target, pc);
    // False tells unicorn that the access was not repaired, so emulation ends with an error; run()
    // prefers the reason recorded above.
    return false;
}

void Machine::onReadPastArguments(uc_engine *, uc_mem_type, std::uint64_t address, int, std::int64_t, void *self) {
    auto *machine = static_cast<Machine *>(self);
    const auto where = static_cast<std::uint32_t>(address);
    machine->stopWithFault("read at " + hex32(where) + ", past the end of the argument block (its copy ends at " +
                               hex32(machine->argumentEnd_) + ")",
                           machine->faultingInstruction(static_cast<int>(FaultKind::Load), where));
}

// Covers the ranges protectCode() returned, with the same wording as a write-protection fault in
// onInvalidMemory(). This kind of hook returns nothing, so it can only stop the run, not refuse
// the access.
void Machine::onCodeWrite(uc_engine *, uc_mem_type, std::uint64_t address, int, std::int64_t, void *self) {
    auto *machine = static_cast<Machine *>(self);
    const auto where = static_cast<std::uint32_t>(address);
    machine->stopWithFault("write into the module's code at " + hex32(where) + " (" + machine->symbols_->describe(where) + ")",
                           machine->faultingInstruction(static_cast<int>(FaultKind::Store), where));
}

}  // namespace sim
