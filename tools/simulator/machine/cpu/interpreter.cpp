#include "interpreter.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "decode.h"
#include "interpreter_records.h"
#include "memory_map.h"
#include "recycled_allocator.h"
#if defined(__EMSCRIPTEN__)
#include "compiled_translation.h"
#include "translator.h"
#endif

namespace sim {
namespace {

using namespace interp;

// The web build compiles the code region to WebAssembly (translator.h) and
// runs it from the interpreter's block starts; the native build has the
// threaded form and no translation.
#if !SIM_THREADED_DISPATCH && defined(__EMSCRIPTEN__)
#define SIM_TRANSLATED 1
#else
#define SIM_TRANSLATED 0
#endif

static_assert(std::endian::native == std::endian::little, "guest words are read with host loads");

struct Range {
    std::uint32_t start, end;
    bool touches(std::uint32_t address, std::uint32_t size) const {
        return address < end && std::uint64_t(address) + size > start;
    }
};

class Interpreter final : public Cpu {
  public:
    explicit Interpreter(const GuestMemoryView &memory);
    CpuStop run(std::uint64_t budget) override;
    void watchLoads(std::uint32_t start, std::uint32_t end) override;
    const char *name() const override { return "interpreter"; }
    void setSyscallServer(SyscallServer *server) override;

  private:
    struct Region {
        std::uint32_t start = 0, bytes = 0;  // whole words only
        std::uint32_t first = 0;             // index of its first record
    };

    void addRegion(Region &region, std::uint32_t start, std::uint32_t end);
    std::uint32_t recordIndex(std::uint32_t pc) const;
    // A word's record, decoded first if it was waiting; null for a pc
    // without one.
    [[gnu::noinline]] const Record *find(std::uint32_t pc);
    const Record *lookup(std::uint32_t pc);
    // A region word's record that is still waiting (see addRegion) is
    // decoded in place; a branch or jump among them gets its target's record
    // then.
    bool waiting(std::size_t index) const;
    [[gnu::noinline]] void decodeWaiting(Record &record);
    // Sets a branch's or jump's target: the record of its pc, or for a pc
    // without one a fetch record of its own, made in the room reserved when
    // the core was made (the records never move: runs hold their addresses).
    void resolveTarget(Record &record);
    // Gives a record the handlers of its operation, once run has made them
    // known (threaded dispatch only).
    static void setHandlers(Record &record);
    const std::uint8_t *slowLoad(std::uint32_t address, std::uint32_t size, CpuFault &fault) const;
    std::uint8_t *slowStore(std::uint32_t address, std::uint32_t size, CpuFault &fault) const;
    Window window(std::uint32_t start, std::uint32_t end) const;
    // The largest window of user memory that touches neither range.
    Window largestGap(Range a, Range b) const;

    GuestMemoryView memory_;
    Range code_, traps_;
    Range watched_{0, 0};
    Region codeRegion_, trapRegion_;
    std::vector<Record, RecycledAllocator<Record>> records_;
    // The records decoded when the core was made (see addRegion): the only
    // ones that may call or be a syscall.
    std::vector<std::uint32_t> transfers_;
    Record outside_;  // where a register jump lands when its target has no record
    std::vector<SyscallServer::Binding> bindings_{1};  // the syscalls' bindings; the first is none
    Window loads_, stores_;
    // The general registers (r0 at 0, kScratch taking writes to it), hi and
    // lo, kept here from run to run: registers_ is brought up to date only
    // when it is asked for.
    void pullRegisters() const override;
    alignas(64) std::uint32_t file_[kFileSize] = {};
    mutable bool fileNewer_ = false;
#if SIM_THREADED_DISPATCH
    bool threaded_ = false;  // the records' handlers are set
    // run's label tables, the same for every core, known from a first run on:
    // records made or changed after it get their handlers as they are written.
    static inline const void *const *normalHandlers_ = nullptr;
    static inline const void *const *slotHandlers_ = nullptr;
#endif
#if SIM_TRANSLATED
    // Finds the code's translation made before, or makes it.
    void translateCode();
    // The code to run, once compiled, translating first when the core has
    // started afresh often enough.
    TranslatedFunction takeTranslation();
    const TranslationSetting translation_ = translationSetting();  // as when the core was made
    std::uint32_t freshStarts_ = 0;  // runs, and fresh starts within one (GoOnAfresh)
    bool translationStale_ = true;
    const CompiledTranslation *compiled_ = nullptr;
    TranslatedRun translatedRun_;
#endif
};

constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;
#if !SIM_THREADED_DISPATCH
// The registers of the thread's run under way (runs never nest).
alignas(64) thread_local std::uint32_t runningFile[kFileSize];
#endif

Interpreter::Interpreter(const GuestMemoryView &memory)
    : memory_(memory), code_{memory.codeStart, memory.codeEnd}, traps_{memory.trapStart, memory.trapEnd} {
    if (!memory.user || !memory.display) throw std::invalid_argument("the guest memory has no user or display buffer");
    // Each region's words, then two fetch records: the pcs just past its end,
    // where straight-line flow and a not-taken likely branch at the end go.
    // The records are made in one block, as growing it would move every
    // record: a word's record and at most one fetch record for its branch
    // target, made when the core is made or when the branch is decoded.
    auto wordsIn = [](const Range &range) { return range.end > range.start ? (range.end - range.start) / 4 : 0; };
    records_.reserve(2 * (wordsIn(code_) + wordsIn(traps_) + 4));
    transfers_.reserve((wordsIn(code_) + wordsIn(traps_)) / 16);  // about one word in twenty calls or is a syscall
    addRegion(codeRegion_, code_.start, code_.end);
    addRegion(trapRegion_, traps_.start, traps_.end);

    // The calls' targets, resolved once.
    for (const std::uint32_t i : transfers_) resolveTarget(records_[i]);

#if SIM_THREADED_DISPATCH
    if (normalHandlers_) {
        setHandlers(outside_);
        threaded_ = true;
    }
#endif
    stores_ = largestGap(code_, traps_);
    watchLoads(0, 0);
}

// The record of a word at pc; a branch's or jump's target index is set later.
Record decodeRecord(std::uint32_t word, std::uint32_t pc) {
    const Instruction instruction = decode(word);
    Record record;
    record.op = static_cast<std::uint8_t>(instruction.op);
    record.pc = pc;
    record.s = instruction.rs;
    record.t = instruction.rt;
    record.imm = instruction.imm;
    std::uint8_t destination = 0;
    switch (instruction.op) {
    case Op::Sll:
    case Op::Srl:
    case Op::Sra:
        record.imm = instruction.sa;
        destination = instruction.rd;
        break;
    case Op::Jal:
    case Op::Bltzal:
    case Op::Bgezal:
    case Op::Bltzall:
    case Op::Bgezall: destination = 31; break;
    case Op::Addi:
    case Op::Addiu:
    case Op::Slti:
    case Op::Sltiu:
    case Op::Andi:
    case Op::Ori:
    case Op::Xori:
    case Op::Lui:
    case Op::Lb:
    case Op::Lh:
    case Op::Lwl:
    case Op::Lw:
    case Op::Lbu:
    case Op::Lhu:
    case Op::Lwr: destination = instruction.rt; break;
    default: destination = instruction.rd; break;
    }
    record.d = destination == 0 ? kScratch : destination;
    if (isControlTransfer(instruction.op) && instruction.op != Op::Jr && instruction.op != Op::Jalr)
        record.imm = jumpTarget(instruction, record.pc);
    return record;
}

void Interpreter::addRegion(Region &region, std::uint32_t start, std::uint32_t end) {
    // An empty range may lie anywhere; it holds no records.
    if (end != start && (end < start || start < kUserMemoryBase || end > kUserMemoryEnd || start % 4))
        throw std::invalid_argument("executable memory must be word-aligned and lie in user memory");
    region.start = start;
    region.bytes = (end - start) & ~3u;
    region.first = static_cast<std::uint32_t>(records_.size());
    const std::uint32_t words = region.bytes / 4;
    // The words' records, then the two fetch records past the end; all of
    // them start as copies of one fetch record, made in a few block copies
    // (the vector leaves the records it grows by unmade), then each given
    // its pc. Copied one by one, or made field by field, each record is a
    // call into the sanitizers' checks of its own.
    Record fetch;
    setHandlers(fetch);
    const std::size_t count = words + 2;
    records_.resize(region.first + count);
    Record *const out = records_.data() + region.first;
    out[0] = fetch;
    for (std::size_t made = 1; made < count; made *= 2) std::memcpy(out + made, out, std::min(made, count - made) * sizeof(Record));
    const std::uint8_t *bytes = memory_.user + (start - kUserMemoryBase);
    // Most of a region never runs in a short run (read-only data, paths not
    // taken). Its calls and syscalls are decoded now, as the calls into
    // served syscalls and the syscalls' bindings are set when the core is
    // made; every other word waits as a fetch record of its own pc, which
    // the fetch handlers find and decode where it first runs. The run loop
    // itself has no check for a waiting word. The words are passed over in
    // one tight loop on locals only (thousands of words an image, each step
    // checked under the sanitizers), which gives each its pc and notes the
    // few calls and syscalls.
    std::vector<std::uint32_t> &transfers = transfers_;
    const std::size_t firstTransfer = transfers.size();
    for (std::uint32_t i = 0; i < words; ++i) {
        std::uint32_t word;
        std::memcpy(&word, bytes + 4 * i, 4);
        out[i].pc = start + 4 * i;
        if (mayCallOrSyscall(word)) transfers.push_back(region.first + i);
    }
    for (std::size_t t = firstTransfer; t < transfers.size(); ++t) {
        const std::uint32_t i = transfers[t] - region.first;
        std::uint32_t word;
        std::memcpy(&word, bytes + 4 * i, 4);
        out[i] = decodeRecord(word, start + 4 * i);
        setHandlers(out[i]);
    }
    out[words].pc = start + region.bytes;
    out[words + 1].pc = start + region.bytes + 4;
}

bool Interpreter::waiting(std::size_t index) const {
    if (records_[index].op != kFetch) return false;
    for (const Region *region : {&codeRegion_, &trapRegion_})
        if (index - region->first < region->bytes / 4) return true;
    return false;
}

void Interpreter::decodeWaiting(Record &record) {
    std::uint32_t word;
    std::memcpy(&word, memory_.user + (record.pc - kUserMemoryBase), 4);
    record = decodeRecord(word, record.pc);
    setHandlers(record);
    resolveTarget(record);
}

void Interpreter::resolveTarget(Record &record) {
    const auto op = static_cast<Op>(record.op);
    if (record.op == kFetch || !isControlTransfer(op) || op == Op::Jr || op == Op::Jalr) return;
    std::uint32_t index = recordIndex(record.imm);
    if (index == kNoRecord) {
        // Within the room made when the core was made: one for each word.
        if (records_.size() == records_.capacity()) throw std::logic_error("the interpreter's records would move");
        index = static_cast<std::uint32_t>(records_.size());
        Record fetch;
        fetch.pc = record.imm;
        setHandlers(fetch);
        records_.push_back(fetch);
    }
    record.target = index;
}

void Interpreter::setHandlers([[maybe_unused]] Record &record) {
#if SIM_THREADED_DISPATCH
    if (!normalHandlers_) return;
    record.handler = normalHandlers_[record.op];
    record.slotHandler = slotHandlers_[record.op];
#endif
}

std::uint32_t Interpreter::recordIndex(std::uint32_t pc) const {
    for (const Region *region : {&codeRegion_, &trapRegion_}) {
        const std::uint32_t offset = pc - region->start;
        if (offset < region->bytes && !(offset & 3)) return region->first + offset / 4;
    }
    return kNoRecord;
}

const Record *Interpreter::find(std::uint32_t pc) {
    const std::uint32_t index = recordIndex(pc);
    if (index == kNoRecord) return nullptr;
    // A word's own record is a fetch record only while it waits.
    Record &record = records_[index];
    if (record.op == kFetch) decodeWaiting(record);
    return &record;
}

const Record *Interpreter::lookup(std::uint32_t pc) {
    if (const Record *record = find(pc)) return record;
    outside_.pc = pc;
    return &outside_;
}

// Mapped regions start and end on word boundaries, and no access crosses a
// word boundary that is not aligned to its size, so the first byte decides
// whether an access is mapped.
const std::uint8_t *Interpreter::slowLoad(std::uint32_t address, std::uint32_t size, CpuFault &fault) const {
    std::uint8_t *host = hostBytes(memory_, address, 1);
    if (!host) {
        fault = CpuFault::LoadUnmapped;
        return nullptr;
    }
    if (watched_.touches(address, size)) {
        fault = CpuFault::LoadWatched;
        return nullptr;
    }
    return host;
}

std::uint8_t *Interpreter::slowStore(std::uint32_t address, std::uint32_t size, CpuFault &fault) const {
    std::uint8_t *host = hostBytes(memory_, address, 1);
    if (!host) {
        fault = CpuFault::StoreUnmapped;
        return nullptr;
    }
    if (code_.touches(address, size) || traps_.touches(address, size)) {
        fault = CpuFault::StoreIntoCode;
        return nullptr;
    }
    // The store window lies in user memory; display memory is written only here.
    if (address - kUserMemoryBase >= kUserMemorySize && memory_.displayWritten) *memory_.displayWritten = true;
    return host;
}

Window Interpreter::window(std::uint32_t start, std::uint32_t end) const {
    start = std::max(start, kUserMemoryBase);
    end = std::min(end, kUserMemoryEnd);
    if (end < start || end - start < 4) return {};
    return {start, end - start - 3, memory_.user + (start - kUserMemoryBase)};
}

Window Interpreter::largestGap(Range a, Range b) const {
    if (b.start < a.start) std::swap(a, b);
    Window best;
    std::uint32_t from = kUserMemoryBase;
    for (const Range &hole : {a, b}) {
        if (hole.start >= hole.end) continue;
        const Window gap = window(from, hole.start);
        if (gap.limit > best.limit) best = gap;
        from = std::max(from, hole.end);
    }
    const Window last = window(from, kUserMemoryEnd);
    return last.limit > best.limit ? last : best;
}

void Interpreter::setSyscallServer(SyscallServer *server) {
    bindings_.resize(1);
    bindings_.reserve(1 + transfers_.size());  // at most one for each syscall
    for (const std::uint32_t i : transfers_) {
        Record &record = records_[i];
        // A bal to a served stub was marked as well: unmarked it runs as a jal.
        if (record.op == kCallServed) {
            record.op = static_cast<std::uint8_t>(Op::Jal);
            setHandlers(record);
        }
        if (record.op != static_cast<std::uint8_t>(Op::Syscall)) continue;
        record.target = 0;
        if (!server) continue;
        const SyscallServer::Binding binding = server->bind(record.pc, record.imm);
        if (!binding.serve) continue;
        record.target = static_cast<std::uint32_t>(bindings_.size());
        bindings_.push_back(binding);
    }
    // Calls into served syscalls: an unconditional linking jump whose delay
    // slot is an ordinary instruction of its own region.
    for (const std::uint32_t i : transfers_) {
        Record &record = records_[i];
        const auto op = static_cast<Op>(record.op);
        const bool call = op == Op::Jal || (op == Op::Bgezal && record.s == 0);
        if (!call) continue;
        if (waiting(i + 1)) decodeWaiting(records_[i + 1]);
        const Record &slot = records_[i + 1];
        const Record &target = records_[record.target];
        if (slot.op == kFetch || isControlTransfer(static_cast<Op>(slot.op)) || slot.op == static_cast<std::uint8_t>(Op::Syscall))
            continue;
        if (target.op == static_cast<std::uint8_t>(Op::Syscall) && target.target != 0) {
            record.op = kCallServed;
            setHandlers(record);
        }
    }
#if SIM_TRANSLATED
    translationStale_ = true;
#endif
}

#if SIM_TRANSLATED
TranslatedFunction Interpreter::takeTranslation() {
    if (translation_.enabled && translationStale_ && freshStarts_++ >= translation_.afterStarts) translateCode();
    if (!compiled_ || compiled_->function <= 0) return nullptr;
    return reinterpret_cast<TranslatedFunction>(static_cast<std::uintptr_t>(compiled_->function));
}

void Interpreter::translateCode() {
    translationStale_ = false;
    compiled_ = nullptr;
    // A module's code is some kilobytes. Code far larger (an image made to
    // be) would take the engine long to compile and exceed its limits on a
    // function's branch table: it is interpreted.
    constexpr std::uint32_t kLargestTranslated = 128 << 10;
    if (codeRegion_.bytes == 0 || codeRegion_.bytes > kLargestTranslated) return;
    // What the translation is made of: the code's records (with the fetch
    // records after them) and the stubs its served calls go to.
    const std::uint32_t words = codeRegion_.bytes / 4;
    for (std::uint32_t i = 0; i < words; ++i)
        if (records_[i].op == kFetch) decodeWaiting(records_[i]);
    const auto bytesOf = [](const Record *record) { return reinterpret_cast<const std::uint8_t *>(record); };
    std::vector<std::uint8_t> key(bytesOf(records_.data()), bytesOf(records_.data() + words + 2));
    for (std::uint32_t i = 0; i < words; ++i)
        if (records_[i].op == kCallServed) {
            const Record *stub = &records_[records_[i].target];
            key.insert(key.end(), bytesOf(stub), bytesOf(stub + 1));
        }
    compiled_ = findTranslation(key);
    if (!compiled_)
        compiled_ = &addTranslation(std::move(key), translate(records_.data(), words, codeRegion_.start,
                                                              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(runningFile))));
}
#endif

void Interpreter::watchLoads(std::uint32_t start, std::uint32_t end) {
    watched_ = {start, std::max(start, end)};
    loads_ = largestGap(watched_, watched_);
}

CpuStop Interpreter::run(std::uint64_t budget) {
#if SIM_THREADED_DISPATCH
    // The label tables: ordinary flow, and delay slots, where an operation
    // that transfers control is invalid.
#define SIM_NORMAL_LABEL(name, mnemonic, kind) &&normal_##name,
#define SIM_SLOT_LABEL_Simple(name) &&slot_##name,
#define SIM_SLOT_LABEL_Control(name) &&slot_notInSlot,
#define SIM_SLOT_LABEL(name, mnemonic, kind) SIM_SLOT_LABEL_##kind(name)
#define SIM_CALL_SLOT_LABEL_Simple(name) &&callSlot_##name,
#define SIM_CALL_SLOT_LABEL_Control(name) &&slot_notInSlot,
#define SIM_CALL_SLOT_LABEL(name, mnemonic, kind) SIM_CALL_SLOT_LABEL_##kind(name)
    static const void *const normal[] = {SIM_MIPS_OPERATIONS(SIM_NORMAL_LABEL) && normal_fetch, &&normal_callServed};
    static const void *const slot[] = {SIM_MIPS_OPERATIONS(SIM_SLOT_LABEL) && slot_fetch, &&slot_notInSlot};
    // The delay slots of served calls, which are never fetch records.
    static const void *const callSlot[] = {SIM_MIPS_OPERATIONS(SIM_CALL_SLOT_LABEL)};
#undef SIM_NORMAL_LABEL
#undef SIM_SLOT_LABEL_Simple
#undef SIM_SLOT_LABEL_Control
#undef SIM_SLOT_LABEL
#undef SIM_CALL_SLOT_LABEL_Simple
#undef SIM_CALL_SLOT_LABEL_Control
#undef SIM_CALL_SLOT_LABEL
    static_assert(std::size(normal) == kCallServed + 1u && std::size(slot) == kCallServed + 1u &&
                  std::size(callSlot) == kFetch);
    // Each record holds its handler: dispatch is one load and a jump.
    if (!threaded_) {
        for (Record &record : records_) {
            record.handler = normal[record.op];
            record.slotHandler = slot[record.op];
        }
        outside_.handler = normal[kFetch];
        outside_.slotHandler = slot[kFetch];
        normalHandlers_ = normal;
        slotHandlers_ = slot;
        threaded_ = true;
    }
#endif

    if (registersChanged_) {
        std::memcpy(file_, registers_.gpr.data(), 4 * 32);
        file_[0] = 0;
        file_[kHi] = registers_.hi;
        file_[kLo] = registers_.lo;
        registersChanged_ = false;
    }
#if SIM_THREADED_DISPATCH
    std::uint32_t *const r = file_;
#else
    // The switch form (WebAssembly) runs on a register file at a fixed
    // address: no register of the engine holds a pointer to it throughout
    // the run, which leaves one more for the rest (2-6 % more passes a
    // second under node).
    std::memcpy(runningFile, file_, sizeof file_);
    std::uint32_t *const r = runningFile;
#endif
    const Record *const records = records_.data();
    const Window loads = loads_, stores = stores_;
    // The code's records come first: a pc in the code finds its own in one step.
    const std::uint32_t codeStart = codeRegion_.start, codeBytes = codeRegion_.bytes;
#define LOOKUP(pc)                                                                       \
    [&](std::uint32_t at) {                                                              \
        const std::uint32_t offset = at - codeStart;                                     \
        return offset < codeBytes && !(offset & 3) ? records + offset / 4 : lookup(at); \
    }(pc)
    const SyscallServer::Binding *const bindings = bindings_.data();

#if SIM_TRANSLATED
    // Translated code, once compiled, takes over at each block start it has.
    TranslatedFunction translated = takeTranslation();
    const std::int32_t *entries = translated ? compiled_->entries.data() : nullptr;
    std::int32_t entry = 0;
    translatedRun_.budget = budget;
    translatedRun_.loads = loads;
    translatedRun_.stores = stores;
    translatedRun_.entries = entries;
    translatedRun_.bindings = bindings;
#define TAKE_TRANSLATION()                                  \
    do {                                                    \
        if (!translated && (translated = takeTranslation())) \
            translatedRun_.entries = entries = compiled_->entries.data(); \
    } while (0)
#define ENTER_TRANSLATED()                                                                     \
    do {                                                                                       \
        const std::uint32_t offset = rec->pc - codeStart;                                      \
        if (entries && offset < codeBytes && !(offset & 3) && (entry = entries[offset / 4]) >= 0) \
            goto translated;                                                                   \
    } while (0)
#else
#define ENTER_TRANSLATED()
#define TAKE_TRANSLATION()
#endif

    // Instructions are counted per block: `done` holds those before
    // blockStart, and straight-line flow needs no counting.
    std::uint64_t done = 0;
    std::uint64_t limit = budget;  // the budget, counted from the run's start or the last fresh start
    const Record *rec = LOOKUP(registers_.pc);
    const Record *blockStart = rec;
    const Record *next = nullptr;  // where a pending branch goes after its delay slot
    const Record *found = nullptr;
    // The record after the last linking branch's delay slot: where a served
    // call returns to, found without a lookup. Any record of a pc stands for
    // it, fetch records included, so the start needs no care.
    const Record *link = &outside_;
    CpuStop stop;
    std::uint32_t servedPc = 0;  // a served syscall's: where the thread goes on
    SyscallServer::Outcome outcome = SyscallServer::Outcome::NotServed;
    CpuFault faultKind = CpuFault::InvalidInstruction;
    std::uint32_t faultAddress = 0, faultSize = 0;

#if SIM_THREADED_DISPATCH
// A handler starts at a label the tables point to, or at its case.
#define DISPATCH() goto * rec->handler
#define SLOT_DISPATCH() goto * rec->slotHandler
#define CALL_SLOT_DISPATCH() goto * callSlot[rec->op]
#define NORMAL(name) normal_##name:
#define SLOT(name) slot_##name:
#define CALL_SLOT(name) callSlot_##name:
#define FETCH(label) label:
#define NOT_IN_SLOT(name)
#define TABLE_LABEL(label) label:
#define EXTRA_CASE(label, op) label:
#else
#define DISPATCH() goto dispatch
#define SLOT_DISPATCH() goto slotDispatch
#define CALL_SLOT_DISPATCH() goto callSlotDispatch
#define NORMAL(name) case static_cast<std::uint8_t>(Op::name):
#define SLOT(name) NORMAL(name)
#define CALL_SLOT(name) NORMAL(name)
#define FETCH(label) case kFetch:
#define NOT_IN_SLOT(name) NORMAL(name)
#define TABLE_LABEL(label)
#define EXTRA_CASE(label, op) case op:
#endif
// p: the host bytes of a `size`-byte access at `address` through `window`,
// else the fault `slow` finds.
#define ACCESS_AT(p, address, size, window, slow)        \
    do {                                                 \
        const std::uint32_t at = (address);              \
        if (at - window.start < window.limit) {          \
            p = window.host + (at - window.start);       \
        } else if (!(p = slow(at, (size), faultKind))) { \
            faultAddress = at;                           \
            faultSize = (size);                          \
            goto fault;                                  \
        }                                                \
    } while (0)
#define ACCESS_ALIGNED(p, address, size, unaligned, window, slow) \
    do {                                                          \
        const std::uint32_t aligned = (address);                  \
        if (aligned & ((size)-1)) {                               \
            faultKind = unaligned;                                \
            faultAddress = aligned;                               \
            faultSize = (size);                                   \
            goto fault;                                           \
        }                                                         \
        ACCESS_AT(p, aligned, size, window, slow);                \
    } while (0)
#define FAULT(kind)         \
    do {                    \
        faultKind = (kind); \
        goto fault;         \
    } while (0)
#define LOAD_AT(p, address, size) ACCESS_AT(p, address, size, loads, slowLoad)
#define LOAD_ALIGNED(p, address, size) ACCESS_ALIGNED(p, address, size, CpuFault::UnalignedLoad, loads, slowLoad)
#define STORE_AT(p, address, size) ACCESS_AT(p, address, size, stores, slowStore)
#define STORE_ALIGNED(p, address, size) ACCESS_ALIGNED(p, address, size, CpuFault::UnalignedStore, stores, slowStore)

    ENTER_TRANSLATED();
    DISPATCH();

    // Ordinary flow.
#if !SIM_THREADED_DISPATCH
dispatch:
    switch (rec->op) {
#endif
#define OP(name) NORMAL(name)
#define NEXT        \
    do {            \
        ++rec;      \
        DISPATCH(); \
    } while (0)
#include "interpreter_ops.inc"
#undef OP
#undef NEXT


    // Branches and jumps: the delay slot runs first, then the block ends.
#define CONTROL(name) NORMAL(name)
#define TARGET (records + rec->target)
#define BRANCH(taken)                           \
    do {                                        \
        next = (taken) ? TARGET : rec + 2;      \
        goto delaySlot;                         \
    } while (0)
#define BRANCH_LIKELY(taken)   \
    do {                       \
        if (taken) {           \
            next = TARGET;     \
            goto delaySlot;    \
        }                      \
        goto annul;            \
    } while (0)
#define JUMP(record)     \
    do {                 \
        next = (record); \
        goto delaySlot;  \
    } while (0)
#define RETURNS_TO(record) link = (record)
#include "interpreter_control.inc"
#undef CONTROL
#undef TARGET
#undef BRANCH
#undef BRANCH_LIKELY
#undef JUMP
#undef RETURNS_TO
EXTRA_CASE(normal_callServed, kCallServed)
    next = records + rec->target;
    r[31] = rec->pc + 8;
    link = rec + 2;
    ++rec;
    CALL_SLOT_DISPATCH();

delaySlot:
    ++rec;
    SLOT_DISPATCH();

branch:  // rec: the delay slot just run
    done += rec + 1 - blockStart;
    rec = blockStart = next;
    if (done > limit) goto budgetSpent;
    ENTER_TRANSLATED();
    DISPATCH();

annul:  // rec: a likely branch not taken; its delay slot is skipped but counts
    done += rec + 2 - blockStart;
    rec = blockStart = rec + 2;
    if (done > limit) goto budgetSpent;
    ENTER_TRANSLATED();
    DISPATCH();

NORMAL(Syscall)
    done += rec + 1 - blockStart;
    if (bindings[rec->target].serve) {
    serve:  // the syscall at rec is bound and counted in `done`
        {
            const SyscallServer::Binding &binding = bindings[rec->target];
            servedPc = rec->pc;
            outcome = binding.serve(binding.context, servedPc, r, done);
        }
#if SIM_TRANSLATED
    servedOutcome:  // also where translated code hands over a service's outcome
#endif
        if (outcome == SyscallServer::Outcome::GoOn || outcome == SyscallServer::Outcome::GoOnAfresh) {
            // A new block, but no budget check: the run goes on as a fresh run would.
            if (outcome == SyscallServer::Outcome::GoOnAfresh) {
                limit = done + budget;
                TAKE_TRANSLATION();  // a pass of its own in a long run
            }
            rec = blockStart = servedPc == link->pc ? link : LOOKUP(servedPc);
            ENTER_TRANSLATED();
            DISPATCH();
        }
        if (outcome == SyscallServer::Outcome::RunEnds) {
            stop.kind = CpuStop::Kind::Served;
            stop.pc = rec->pc;
            registers_.pc = servedPc;
            goto finish;
        }
    }
    stop.kind = CpuStop::Kind::Syscall;
    stop.pc = rec->pc;
    stop.code = rec->imm;
    registers_.pc = rec->pc + 4;
    goto finish;

    // A pc without a record of its own: only a region right behind another
    // one has one there.
FETCH(normal_fetch)
    found = find(rec->pc);
    if (!found) goto fetchFault;
    done += rec - blockStart;
    rec = blockStart = found;
    DISPATCH();
#if !SIM_THREADED_DISPATCH
    }
#endif

    // The same operations in a delay slot: then the pending branch completes.
#if !SIM_THREADED_DISPATCH
slotDispatch:
    switch (rec->op) {
#endif
#define SIM_SLOT_CASE_Simple(name)
#define SIM_SLOT_CASE_Control(name) NOT_IN_SLOT(name)
#define SIM_SLOT_CASE(name, mnemonic, kind) SIM_SLOT_CASE_##kind(name)
    SIM_MIPS_OPERATIONS(SIM_SLOT_CASE)
#undef SIM_SLOT_CASE_Simple
#undef SIM_SLOT_CASE_Control
#undef SIM_SLOT_CASE
#if !SIM_THREADED_DISPATCH
    case kCallServed:
#endif
TABLE_LABEL(slot_notInSlot)
    FAULT(CpuFault::InvalidInstruction);
#define OP(name) SLOT(name)
#define NEXT goto branch
#include "interpreter_ops.inc"
#undef OP
#undef NEXT
FETCH(slot_fetch)
    found = find(rec->pc);
    if (!found) goto fetchFault;
    done += rec - blockStart;
    rec = blockStart = found;
    SLOT_DISPATCH();
#if !SIM_THREADED_DISPATCH
    }
#endif

    // The same operations in the delay slot of a served call (never a
    // control transfer): then the call goes into the stub's syscall at once,
    // its block start and budget check as after any branch.
#if !SIM_THREADED_DISPATCH
callSlotDispatch:
    switch (rec->op) {
    default:
        FAULT(CpuFault::InvalidInstruction);
#endif
#define OP(name) CALL_SLOT(name)
#define NEXT goto served
#include "interpreter_ops.inc"
#undef OP
#undef NEXT
#if !SIM_THREADED_DISPATCH
    }
#endif
served:
    done += rec + 1 - blockStart;
    rec = blockStart = next;
    if (done > limit) goto budgetSpent;
    ++done;  // the stub's syscall, a block of its own
    goto serve;

#if SIM_TRANSLATED
translated:  // at a block start the translation has, its budget check passed
    translatedRun_.done = done;
    translatedRun_.limit = limit;
    {
        const auto exit = static_cast<TranslatedExit>(translated(&translatedRun_, entry));
        ++translationCounts.entries;
        ++translationCounts.exits[static_cast<int>(exit)];
        done = translatedRun_.done;
        limit = translatedRun_.limit;
        if (exit == TranslatedExit::At) {
            rec = records + translatedRun_.record;
            blockStart = records + translatedRun_.blockStart;
            DISPATCH();
        }
        if (exit == TranslatedExit::Jump) {
            rec = blockStart = LOOKUP(translatedRun_.pc);
            if (done > limit) goto budgetSpent;
            DISPATCH();
        }
        rec = records + translatedRun_.record;
        servedPc = translatedRun_.pc;
        outcome = static_cast<SyscallServer::Outcome>(translatedRun_.outcome);
        goto servedOutcome;
    }
#endif

fetchFault:
    faultKind = hostBytes(memory_, rec->pc, 1) ? CpuFault::ExecutionOutsideCode : CpuFault::FetchUnmapped;
    faultAddress = rec->pc;
    faultSize = 4;
fault:
    done += rec - blockStart;
    stop.kind = CpuStop::Kind::Fault;
    stop.pc = rec->pc;
    stop.fault = faultKind;
    stop.address = faultAddress;
    stop.size = faultSize;
    registers_.pc = rec->pc;
    goto finish;

budgetSpent:
    // A block that would fetch from nowhere faults rather than waits.
    if (rec->op == kFetch) {
        found = find(rec->pc);
        if (!found) goto fetchFault;
        rec = blockStart = found;
    }
    stop.kind = CpuStop::Kind::BudgetSpent;
    stop.pc = rec->pc;
    registers_.pc = rec->pc;

finish:
#undef DISPATCH
#undef SLOT_DISPATCH
#undef CALL_SLOT_DISPATCH
#undef LOOKUP
#undef NORMAL
#undef SLOT
#undef CALL_SLOT
#undef FETCH
#undef NOT_IN_SLOT
#undef TABLE_LABEL
#undef EXTRA_CASE
#undef LOAD_AT
#undef LOAD_ALIGNED
#undef STORE_AT
#undef STORE_ALIGNED
#undef ACCESS_AT
#undef ACCESS_ALIGNED
#undef FAULT
#undef ENTER_TRANSLATED
#undef TAKE_TRANSLATION
#if !SIM_THREADED_DISPATCH
    std::memcpy(file_, runningFile, sizeof file_);
#endif
    stop.instructions = done;
    fileNewer_ = true;
    registersChanged_ = false;  // what registers_ held during the run is older than the file
    return stop;
}

void Interpreter::pullRegisters() const {
    if (!fileNewer_) return;
    std::memcpy(registers_.gpr.data(), file_, 4 * 32);
    registers_.gpr[0] = 0;
    registers_.hi = file_[kHi];
    registers_.lo = file_[kLo];
    fileNewer_ = false;
}

}  // namespace

std::unique_ptr<Cpu> makeInterpreter(const GuestMemoryView &memory) { return std::make_unique<Interpreter>(memory); }

}  // namespace sim
