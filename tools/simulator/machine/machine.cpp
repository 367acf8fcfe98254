/*
 * Builds a guest machine around a module image and drives it: the constructor places the module in
 * guest memory, start() runs module_start and prepares the thread it started, and runPass() or
 * callFunction() then execute guest code. All three go through run(), which lets the core execute
 * and acts on the reason it stopped. Import stubs are syscalls, served either inside the core's
 * run by serveStub() or after a stop by serveSyscall(), and both keep the clock in step through
 * counted_. Returns are caught by trap words whose addresses are handed out as ra. The first fault
 * is kept in fault_ and refuses further runs, except that callFunction() clears a fault of its own
 * call.
 */
#include "machine.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "cpu/decode.h"
#include "cpu/interpreter.h"
#include "decimal.h"
#include "disassembly.h"
#include "relocation.h"

namespace sim {
namespace {

constexpr std::uint32_t kServiceCodeBase = 0x1000;      // syscall code of service 0
constexpr std::uint32_t kTrapCodeModuleStart = 0xF0000;  // module_start returned
constexpr std::uint32_t kTrapCodeThread = 0xF0001;       // the thread entry returned
constexpr std::uint32_t kTrapCodeCall = 0xF0002;         // a function callFunction called returned

// General registers by their use in the calling convention.
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kGp = 28, kSp = 29, kRa = 31;

// The code sits above the six-bit function field, where 0x0C means syscall. Service 3 has code
// 0x1003, so its word is 0x1003 << 6 | 0x0C = 0x400CC. The field holds 20 bits, which the trap
// codes from 0xF0000 still fit.
constexpr std::uint32_t syscallWord(std::uint32_t code) { return (code << 6) | 0x0C; }

}  // namespace

std::vector<std::uint8_t> MachineOptions::defaultArguments() {
    const char *path = kDefaultModulePath;
    // The + 1 keeps the terminating NUL in the block: the 28-character path gives 29 bytes, and
    // start() passes that size as a0.
    return std::vector<std::uint8_t>(path, path + std::strlen(path) + 1);
}

// image and log are held by reference, so both must outlive the machine. options_ is declared
// before clock_, which is why the clock can be built from the options already moved in.
Machine::Machine(const ModuleImage &image, MachineOptions options, ServiceConfig services, EventLog &log)
    : image_(image), options_(std::move(options)), log_(log), clock_(options_.clockStart, options_.fixedPassMicros) {
    memory_ = std::make_unique<MemoryMap>();
    services_ = std::make_unique<Services>(*memory_, clock_, log_, std::move(services));
    symbols_ = std::make_unique<SymbolTable>(image_, options_.loadAddress);
    if (options_.symbols) {
        symbols_->addLinkedElf(*options_.symbols);
        moduleCount_ = ModuleCountReader(options_.symbols->countPlaces);
    }
    load();
    // Comes after load() because a constructor that throws runs no destructor, and nothing would
    // then take the pointer to passes_ out of the log again.
    log_.setPassCounter(&passes_);
}

// The log outlives the machine, while the counter it was pointed at goes away with it.
Machine::~Machine() { log_.setPassCounter(nullptr); }

void Machine::load() {
    const std::uint32_t base = options_.loadAddress;
    const std::uint32_t size = image_.segment.memorySize;
    if (base % 16) throw ImageError("load address " + hex32(base) + " is not aligned to the segment's 16 bytes");
    // The order of the tests matters in unsigned arithmetic: kUserMemoryEnd - base cannot wrap
    // once base is known to be below the end, and base + size cannot wrap once size is known to
    // fit.
    if (base < kUserMemoryBase || base >= kUserMemoryEnd || size > kUserMemoryEnd - base ||
        base + size > kUserMemoryEnd - (4u << 20))
        throw ImageError("load address " + hex32(base) + " does not leave the segment and the system's 4 MiB in user memory");

    // Place, relocate and bind in guest memory, which starts zeroed: what
    // lies past the file is zero already.
    memory_->write(base, image_.segmentBytes(), "the segment");
    // A direct view of the guest bytes. Relocations, stubs and gp below are addressed by offset
    // from the load address, not by guest address.
    const std::span<std::uint8_t> segment(memory_->host(base, size), size);
    try {
        applyRelocations(segment, base, image_);
    } catch (const RelocationError &error) {
        // Rethrown as ImageError, so a relocation that fails reaches the caller as the same type
        // as a bad load address.
        throw ImageError(std::string("cannot relocate: ") + error.what());
    }
    for (const auto &entry : image_.imports)
        for (const auto &function : entry.functions) {
            // The code is there for the reader of a fault message: the service itself is looked up
            // from the stub's address, in stubService().
            writeLe32(segment, function.stubAddress, syscallWord(kServiceCodeBase + static_cast<std::uint32_t>(function.service)));
            writeLe32(segment, function.stubAddress + 4, 0);
        }
    // Needs to be done before a core exists, as bind() hands out pointers into the table this
    // builds.
    indexStubs();
    // Read after applyRelocations(), so that a relocated gp word is taken in its loaded form.
    // Every thread and called function starts with this value.
    gp_ = readLe32(segment, image_.info.segmentOffset + 32);

    // Code and read-only data are write-protected from here on.
    const std::uint32_t codeEnd = base + image_.readOnlyEnd;
    // Must follow the write of the segment: from now on write() refuses any range that touches the
    // code.
    memory_->protectCode(base, codeEnd);

    // The simulator's own memory at the top of user memory.
    services_->setLowPool(base + size);
    // The trap addresses are compared with fixed constants, so this page has to land exactly on
    // kTrapPage. Taking any other high block before it would shift it and trip the check below.
    const std::uint32_t trap = services_->takeHigh(kPageSize, "the trap page");
    if (trap != kTrapPage) throw std::logic_error("the trap page must come first from the top of user memory");
    // Each trap is a syscall word followed by a zero word, a nop, which puts the three at offsets
    // 0, 8 and 16 of the page. The kTrap...Return addresses used as ra have to agree with this
    // order.
    const std::uint32_t traps[] = {syscallWord(kTrapCodeModuleStart), 0, syscallWord(kTrapCodeThread), 0,
                                   syscallWord(kTrapCodeCall), 0};
    std::uint8_t trapBytes[sizeof traps];
    for (std::size_t i = 0; i < std::size(traps); ++i) writeLe32(trapBytes, 4 * i, traps[i]);
    memory_->write(trap, trapBytes, "trap page");
    // Protected after the write above, since write() refuses the trap page once its range is set.
    memory_->protectTraps(trap, trap + kPageSize);
    const std::uint32_t loaderStack = services_->takeHigh(kLoaderStackSize, "the loader's stack");
    loaderStackTop_ = loaderStack + kLoaderStackSize;
    const auto argumentSize = static_cast<std::uint32_t>(options_.arguments.size());
    // A block of exactly 0x10000 bytes (65536) is still accepted.
    if (argumentSize > 0x10000)
        throw std::invalid_argument("argument block of " + std::to_string(argumentSize) + " bytes is too large");
    // The 16 extra bytes keep the request above zero for an empty block; the default 29 bytes ask
    // for 45.
    argumentBlock_ = services_->takeHigh(argumentSize + 16, "the argument block");
    memory_->write(argumentBlock_, options_.arguments, "argument block");
    symbols_->addRegion(trap, kPageSize, "the simulator's trap page");
    symbols_->addRegion(loaderStack, kLoaderStackSize, "the loader thread's stack");
    symbols_->addRegion(argumentBlock_, argumentSize + 16, "module_start's argument block");
    // The core comes last: the interpreter decodes the code as it stands now.
    cpu_ = options_.cpu ? options_.cpu(memory_->view()) : makeInterpreter(memory_->view());
    // The core calls back into this object, and each StubCall points to it as well, so the machine
    // has to stay at one address; its copy operations are deleted.
    cpu_->setSyscallServer(this);

    log_.add(LogKind::Load, 0, "loaded " + printable(image_.info.name) + " at " + hex32(base) + ": segment " + hex(size) + " bytes (" +
                    hex(image_.segment.fileSize) + " from the file), " + std::to_string(image_.relocationCount()) +
                    " relocations applied, code write-protected up to " + hex32(codeEnd) + ", gp " + hex32(gp_));
    if (services_->game().kind() != GameKind::None) services_->setGame(services_->game().kind());
}

// Builds a dense table with one entry for each 4 bytes between the lowest and highest stub. Stubs
// at offsets 0x100 and 0x108 give (0x108 - 0x100) / 4 + 1 = 3 entries, the middle one staying -1
// because it is the second word of the first stub.
void Machine::indexStubs() {
    std::uint32_t low = ~0u, high = 0;
    for (const auto &entry : image_.imports)
        for (const auto &function : entry.functions) {
            low = std::min(low, function.stubAddress);
            high = std::max(high, function.stubAddress);
        }
    // Without imports low is still ~0 and high 0. The table then stays empty and stubService()
    // answers -1 for any pc.
    if (low > high) return;
    stubBase_ = options_.loadAddress + low;
    stubCalls_.assign((high - low) / 4 + 1, StubCall{this, services_.get(), -1});
    for (const auto &entry : image_.imports)
        for (const auto &function : entry.functions)
            stubCalls_[(function.stubAddress - low) / 4].service = static_cast<std::int32_t>(function.service);
}

// Sets up registers without executing anything; run() does that. The choice of ra decides which
// trap word the entry function returns to, and so how its return is judged in trapReached().
void Machine::enterThread(std::uint32_t entry, std::uint32_t sp, std::uint32_t ra, std::uint32_t a0, std::uint32_t a1) {
    // A fresh context: nothing carries over from the previous thread.
    CpuRegisters &registers = cpu_->registers();
    registers = CpuRegisters{};
    registers.gpr[kGp] = gp_;
    registers.gpr[kSp] = sp;
    registers.gpr[kRa] = ra;
    registers.gpr[kA0] = a0;
    registers.gpr[kA1] = a1;
    registers.pc = entry;
}

void Machine::start() {
    if (started_) throw SimFault("the module was already started");
    // Set before anything runs, so a module_start that faults cannot be tried a second time on
    // memory it has already changed.
    started_ = true;
    const std::uint32_t entry = base() + image_.moduleStart;
    const auto length = static_cast<std::uint32_t>(options_.arguments.size());
    log_.add(LogKind::Start, clock_.elapsedMicros(), "module_start(" + std::to_string(length) + ", " + hex32(argumentBlock_) +
                                         ") on the loader thread");
    thread_ = ThreadKind::Loader;
    // Leaves 16 bytes between the initial sp and the top of the loader's stack.
    enterThread(entry, loaderStackTop_ - 16, kTrapModuleStartReturn, length, argumentBlock_);
    // Until the first pass ends, lastPassInstructions() therefore reports the count of
    // module_start.
    passInstructions_ = run(options_.startBudget, RunKind::ModuleStart);
    moduleStartInstructions_ = passInstructions_;
    log_.add(LogKind::Start, clock_.elapsedMicros(), "module_start returned " + std::to_string(moduleStartResult_) + " after " +
                                         countOf(moduleStartInstructions_, "instruction", "instructions"));

    // The loop does not stop at a match: if module_start started several threads, the last one in
    // the list is the one that runs.
    const ThreadRecord *thread = nullptr;
    for (const auto &t : services_->threads())
        if (t.started) thread = &t;
    if (!thread) {
        // With thread creation failing the module has nothing more to run.
        if (services_->faults().threadCreationFails) {
            log_.add(LogKind::Start, clock_.elapsedMicros(), "no thread runs: sceKernelCreateThread failed [injected fault]");
            // The machine counts as started but has no running thread, which later makes runPass()
            // and callFunction() throw.
            return;
        }
        throw SimFault("module_start returned without starting a thread");
    }
    // Kept as a pointer to the services' record, which must stay in place for as long as the
    // machine uses it.
    runningThread_ = thread;
    symbols_->addRegion(thread->stackBase, thread->stackSize, "the stack of " + thread->name);
    for (const auto &block : services_->blocks()) symbols_->addRegion(block.start, block.size, "block \"" + block.name + "\"");
    // With a copy at 0x09F00000 of length 29, argumentEnd_ is 0x09F0001D and the watch is set from
    // there to 0x09F0005D. Without a copy, the watch starts 64 bytes above the initial sp instead.
    argumentEnd_ = thread->argumentCopy ? thread->argumentCopy + thread->argumentLength : thread->initialSp + 64;
    cpu_->watchLoads(argumentEnd_, argumentEnd_ + 64);
    watchingArguments_ = true;
    // The services receive this value with each call, so it must change before the thread's first
    // instruction.
    thread_ = ThreadKind::UserMain;
    enterThread(thread->entry, thread->initialSp, kTrapThreadReturn, thread->argumentLength, thread->argumentCopy);
    log_.add(LogKind::Start, clock_.elapsedMicros(), "thread \"" + thread->name + "\" runs from " + describeCode(thread->entry) + " with a0 " +
                                         std::to_string(thread->argumentLength) + ", a1 " + hex32(thread->argumentCopy) +
                                         " (copy of the argument block), sp " + hex32(thread->initialSp));
}

void Machine::runPass() {
    if (!runningThread_)
        throw SimFault(started_ ? "no pass can run: module_start started no thread" : "the module's thread is not running");
    // Counts the pass before its budget is chosen: passes_ is 1 by then for the first pass, which
    // passBudget() gives the larger start-up allowance.
    beginPass();
    run(passBudget(passes_), RunKind::Pass);
    if (watchingArguments_) {
        // An empty range switches the watch off, so later passes may read those bytes.
        cpu_->watchLoads(0, 0);
        watchingArguments_ = false;
    }
}

std::uint64_t Machine::runPasses(std::uint64_t passes, std::uint64_t untilMicros) {
    const std::uint64_t first = passes_;
    while (passes_ - first < passes && clock_.elapsedMicros() < untilMicros && !services_->asleep()) {
        // What may follow the coming pass inside the same run. Asking for 5 passes on a freshly
        // started machine sets 4, but pass 1 runs alone because of the argument watch; the next
        // turn sets 5 - 1 - 1 = 3, and passes 2 to 5 share one run.
        passesLeft_ = passes - (passes_ - first) - 1;
        passesUntilMicros_ = untilMicros;
        try {
            runPass();
        } catch (...) {
            // Cleared on both ways out, so that a runPass() called on its own ends after a single
            // pass.
            passesLeft_ = 0;
            throw;
        }
        passesLeft_ = 0;
    }
    return passes_ - first;
}

void Machine::beginPass() {
    ++passes_;
    // passEnded() subtracts this from the clock's count to get the length of the pass.
    passStart_ = clock_.instructions();
    services_->beginPass(passes_);
}

inline bool Machine::passEnded() {
    // Relies on the clock being up to date: run() and serveStub() both add the instructions up to
    // the delay call before they get here.
    passInstructions_ = clock_.instructions() - passStart_;
    services_->endPass();
    // The argument block stops being watched between two runs, after the
    // first pass, which is also the one pass with a budget of its own: it
    // always ends its run.
    if (!passesLeft_ || watchingArguments_ || services_->asleep() || clock_.elapsedMicros() >= passesUntilMicros_)
        return false;
    // The pass begun here is the one the caller answers with GoOnAfresh, which restarts the
    // budget.
    --passesLeft_;
    beginPass();
    return true;
}

Machine::CallResult Machine::callFunction(std::uint32_t address, const std::array<std::uint32_t, 4> &args,
                                          std::uint64_t budget) {
    if (!runningThread_) throw SimFault("the module's thread is not running");
    // Has to be tested here although run() tests it too: thrown from run(), an older fault would
    // reach the catch below, which would clear it and bring a stopped machine back to life.
    if (fault_) throw SimFault(*fault_);
    CpuRegisters &registers = cpu_->registers();  // good until the run: asked for again after it
    // A full copy, as the called function may change any register. The new sp leaves 64 bytes
    // below the live one and rounds down to 16: 0x09FFFF48 becomes 0x09FFFF08, then 0x09FFFF00.
    const CpuRegisters saved = registers;
    // Below the live frame, as an interrupt handler would run.
    registers.gpr[kSp] = (saved.gpr[kSp] - 64) & ~15u;
    registers.gpr[kGp] = gp_;
    registers.gpr[kRa] = kTrapCallReturn;
    for (int i = 0; i < 4; ++i) registers.gpr[kA0 + i] = args[i];
    registers.pc = address;
    CallResult result{};
    try {
        result.instructions = run(budget, RunKind::Call);
    } catch (const SimFault &) {
        // The fault belongs to the call, not to the machine.
        fault_.reset();
        cpu_->registers() = saved;
        throw;
    }
    // v0 must be read before the thread's registers are put back over it.
    result.result = cpu_->registers().gpr[kV0];
    cpu_->registers() = saved;
    return result;
}

std::uint64_t Machine::run(std::uint64_t budget, RunKind kind) {
    // A fault ends the machine: running on would only repeat it.
    if (fault_) throw SimFault(*fault_);
    // All the run's instructions, and those since its budget last began
    // (a pass begun within a run served inside the core begins it there).
    std::uint64_t total = 0, used = 0;
    runKind_ = kind;
    for (;;) {
        CpuStop stop;
        // Instructions of this one core run that are already on the clock. Calls served inside the
        // core advance it, and after the stop just the rest is added: a stop at 1000 with the last
        // served call at 900 adds 100.
        counted_ = 0;
        try {
            // The subtraction is unsigned, so a used count above the budget would wrap to a huge
            // allowance; the test turns that case into 0.
            stop = cpu_->run(budget > used ? budget - used : 0);
        } catch (const std::runtime_error &error) {
            fail(error.what(), cpu_->registers().pc);
        }
        // A called function runs outside the time model.
        if (kind != RunKind::Call) clock_.countInstructions(stop.instructions - counted_);
        total += stop.instructions;
        used += stop.instructions;
        // A service failed inside the core and serveStub() could only note it. The flag is cleared
        // before the throw, so a fault in callFunction() does not leak into the next run.
        if (serveFailed_) {
            serveFailed_ = false;
            throw SimFault(*fault_);
        }
        switch (stop.kind) {
            // serveStub() answered RunEnds, so the registers and pass state are already settled.
            case CpuStop::Kind::Served: return total;
            case CpuStop::Kind::Syscall:
                switch (serveSyscall(stop, kind)) {
                    case Outcome::RunEnds: return total;
                    // A new pass has begun, and it gets the full budget again, while total goes on
                    // adding up over the whole run.
                    case Outcome::GoOnAfresh: used = 0; break;
                    default: break;
                }
                break;
            // fail() does not return, so there is no falling through to the next case; the same
            // holds for the three budget messages.
            case CpuStop::Kind::Fault: fail(faultReason(stop), stop.pc);
            case CpuStop::Kind::BudgetSpent: {
                const std::string limit = " within " + countOf(budget, "instruction", "instructions");
                switch (kind) {
                    case RunKind::ModuleStart: fail("module_start did not return" + limit, stop.pc);
                    case RunKind::Pass: fail("the pass did not reach sceKernelDelayThread" + limit, stop.pc);
                    case RunKind::Call: fail("the called function did not return" + limit, stop.pc);
                }
            }
        }
    }
}

SyscallServer::Outcome Machine::serveSyscall(const CpuStop &stop, RunKind kind) {
    // One unsigned comparison covers both ends: a pc below kTrapPage wraps to a large number and
    // fails it.
    if (stop.pc - kTrapPage < kPageSize) return trapReached(stop, kind) ? Outcome::RunEnds : Outcome::GoOn;
    const std::int32_t service = stubService(stop.pc);
    if (service < 0) fail("syscall " + hex(stop.code) + " outside the import stubs", stop.pc);
    CpuRegisters &registers = cpu_->registers();
    Services::Outcome outcome;
    try {
        const Arguments args(registers.gpr.data() + kA0, 8);  // a0-a3, then t0-t3
        outcome = services_->call(static_cast<std::size_t>(service), args, thread_);
    } catch (const std::exception &error) {
        // Whatever a service throws becomes the machine's fault, reported at the stub's address
        // because pc has not moved yet.
        fail(error.what(), stop.pc);
    }
    registers.gpr[kV0] = outcome.result;
    // Execution resumes at the stub's caller, so the nop after the syscall is not reached.
    registers.pc = registers.gpr[kRa];
    // A call that would end a pass does not end module_start or a called function; those carry on
    // until they return.
    if (!outcome.endsPass || kind != RunKind::Pass) return Outcome::GoOn;
    return passEnded() ? Outcome::GoOnAfresh : Outcome::RunEnds;
}

SyscallServer::Binding Machine::bind(std::uint32_t pc, std::uint32_t) {
    const std::int32_t service = stubService(pc);
    // An empty binding makes the core stop at the syscall. Trap words take this way, as they lie
    // outside the stub table.
    if (service < 0) return {};
    // The index is in range, because stubService() has just accepted the same pc.
    void *const context = &stubCalls_[(pc - stubBase_) / 4];
    using Call = Services::LoopCall;
    switch (services_->loopCall(static_cast<std::size_t>(service))) {
        case Call::Tick: return {&serveStub<Call::Tick>, context};
        case Call::Peek: return {&serveStub<Call::Peek>, context};
        case Call::Standby: return {&serveStub<Call::Standby>, context};
        case Call::Delay: return {&serveStub<Call::Delay>, context};
        case Call::None: break;
    }
    return {&serveStub<Call::None>, context};
}

// The same as serveSyscall, from inside the core's run: the clock is brought
// up to the syscall first, as a stop would have, and a failing call ends the
// run, to be thrown once the core has returned.
template <Services::LoopCall Call>
SyscallServer::Outcome Machine::serveStub(void *context, std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions) {
    const StubCall &stub = *static_cast<const StubCall *>(context);
    Machine &machine = *stub.machine;
    if (machine.runKind_ != RunKind::Call) machine.clock_.countInstructions(instructions - machine.counted_);
    // Updated for called functions too, though their instructions do not reach the clock.
    machine.counted_ = instructions;
    try {
        const Services::Outcome outcome = stub.services->callLoop<Call>(static_cast<std::size_t>(stub.service), Arguments(gpr + kA0, 8), machine.thread_);
        gpr[kV0] = outcome.result;
        pc = gpr[kRa];
        if (!outcome.endsPass || machine.runKind_ != RunKind::Pass) return Outcome::GoOn;
        return machine.passEnded() ? Outcome::GoOnAfresh : Outcome::RunEnds;
    } catch (const std::exception &error) {
        // When the service call throws, pc still names the stub, as it is moved to ra only after
        // the call succeeds.
        machine.noteFault(error.what(), pc);
        machine.serveFailed_ = true;
        return Outcome::RunEnds;
    }
}

// Returns true or throws. A trap word ends the run it belongs to and no other: reaching
// module_start's trap during a pass, for instance, falls through to the last fail().
bool Machine::trapReached(const CpuStop &stop, RunKind kind) {
    if (stop.pc == kTrapModuleStartReturn && kind == RunKind::ModuleStart) {
        moduleStartResult_ = static_cast<std::int32_t>(cpu_->registers().gpr[kV0]);
        return true;
    }
    if (stop.pc == kTrapCallReturn && kind == RunKind::Call) return true;
    // The module's thread is expected to loop for good, so its return is a fault whatever kind of
    // run is in progress.
    if (stop.pc == kTrapThreadReturn) fail("thread entry returned (to " + hex32(stop.pc) + ")", stop.pc);
    fail("syscall " + hex(stop.code) + " outside the import stubs", stop.pc);
}

std::string Machine::faultReason(const CpuStop &stop) const {
    const std::string size = std::to_string(stop.size);
    switch (stop.fault) {
        case CpuFault::FetchUnmapped: return "instruction fetch from unmapped address " + hex32(stop.address);
        case CpuFault::ExecutionOutsideCode:
            return "execution left the module's code (into " + MemoryMap::regionName(stop.pc) + ")";
        case CpuFault::LoadUnmapped: return "read of " + size + " bytes from unmapped address " + hex32(stop.address);
        case CpuFault::StoreUnmapped: return "write of " + size + " bytes to unmapped address " + hex32(stop.address);
        case CpuFault::StoreIntoCode:
            return std::string(memory_->inTraps(stop.address, 1) ? "write into the simulator's trap page at "
                                                                 : "write into the module's code at ") +
                   hex32(stop.address) + " (" + symbols_->describe(stop.address) + ")";
        case CpuFault::LoadWatched:
            return "read at " + hex32(stop.address) + ", past the end of the argument block (its copy ends at " +
                   hex32(argumentEnd_) + ")";
        case CpuFault::UnalignedLoad: return "address error on load (unaligned or bad address)";
        case CpuFault::UnalignedStore: return "address error on store (unaligned or bad address)";
        case CpuFault::Overflow: return "integer overflow";
        case CpuFault::Break: return "break instruction";
        case CpuFault::InvalidInstruction: {
            // A word outside the set, named by what it is, or one of the set
            // that may not sit in a delay slot.
            const std::uint8_t *word = memory_->host(stop.pc, 4);
            if (!word) return "invalid instruction";
            // invalidReason() gives null for a word that belongs to the set; the cause is then
            // sought in the instruction before it.
            if (const char *reason = invalidReason(readLe32({word, 4}, 0))) return reason;
            const std::uint8_t *previous = memory_->host(stop.pc - 4, 4);
            // An instruction after a control transfer sits in its delay slot, where another
            // transfer is not allowed.
            if (previous && isControlTransfer(decode(readLe32({previous, 4}, 0)).op))
                return "branch, jump or syscall in a delay slot";
            return "invalid instruction";
        }
    }
    return "CPU fault";
}

void Machine::noteFault(const std::string &reason, std::uint32_t pc) {
    // Later faults do not replace the first, so each refused run repeats the original cause.
    if (!fault_) fault_ = reason + " at " + describeCode(pc);
}

void Machine::fail(const std::string &reason, std::uint32_t pc) {
    noteFault(reason, pc);
    // Throws the stored text, which is the earlier fault if one was already noted.
    throw SimFault(*fault_);
}

std::string Machine::describeCode(std::uint32_t pc) const {
    // Appended piece by piece to one text, which grows once or twice, rather
    // than made of temporaries joined.
    std::string text = "pc ";
    text.reserve(96);
    text += hex32(pc);
    text += " (";
    text += symbols_->describe(pc);
    // For an unmapped pc there is no word to show, and the text ends after the symbol.
    if (const std::uint8_t *bytes = memory_->host(pc, 4)) {
        const std::uint32_t word = readLe32({bytes, 4}, 0);
        const auto &disassembler = options_.disassembler ? options_.disassembler : ownDisassembler();
        if (const auto instruction = disassembler->disassemble(word, pc)) {
            text += ": ";
            text += *instruction;
        } else {
            text += ": word ";
            text += hex32(word);
        }
    }
    text += ')';
    return text;
}

// Scans upward from the lowest address for the first word that no longer holds the fill value. The
// stack grows down, so that word marks the deepest write: in a 0x1000-byte stack first changed at
// offset 0xE00, the result is 0x200, or 512 bytes. Space reserved but not written, or written with
// the fill value itself, goes unnoticed.
std::uint32_t Machine::deepestStackUse() const {
    if (!runningThread_) return 0;
    const std::uint32_t top = runningThread_->stackBase + runningThread_->stackSize;
    for (std::uint32_t at = runningThread_->stackBase; at < top; at += 4)
        if (memory_->readWord(at, "stack") != kStackFillWord) return top - at;
    return 0;
}

}  // namespace sim
