#include "translator.h"

#include <cstddef>

#include "wasm_emitter.h"

namespace sim::interp {
namespace {

using namespace wasm;

// The offsets the generated code reads and writes: the run state's fields
// as the web build lays them out (32-bit pointers).
constexpr std::uint32_t kRunDone = offsetof(TranslatedRun, done), kRunLimit = offsetof(TranslatedRun, limit),
                        kRunBudget = offsetof(TranslatedRun, budget), kRunLoads = offsetof(TranslatedRun, loads),
                        kRunStores = offsetof(TranslatedRun, stores), kRunEntries = offsetof(TranslatedRun, entries),
                        kRunBindings = offsetof(TranslatedRun, bindings), kRunRecord = offsetof(TranslatedRun, record),
                        kRunBlockStart = offsetof(TranslatedRun, blockStart), kRunPc = offsetof(TranslatedRun, pc),
                        kRunOutcome = offsetof(TranslatedRun, outcome);
// A window's fields in the order the code reads them, and a binding's.
static_assert(offsetof(Window, start) == 0 && offsetof(Window, limit) == 4 && offsetof(Window, host) == 8);
static_assert(sizeof(SyscallServer::Binding) == 8 && offsetof(SyscallServer::Binding, context) == 4);

// The function's locals: the two parameters, then these.
enum Local : std::uint32_t {
    kState, kEntry,
    kNext, kT, kU, kV, kExitA, kExitB, kLoadStart, kLoadLimit, kLoadHost, kStoreStart, kStoreLimit, kStoreHost,
    kEntries, kCond, kDest,  // i32
    kDone, kLimit, kWide,    // i64
};
constexpr std::uint32_t kI32Locals = kDest - kNext + 1, kI64Locals = kWide - kDone + 1;

bool is(const Record &record, Op op) { return record.op == static_cast<std::uint8_t>(op); }

// The control transfers and served calls: a delay slot, then the block ends.
bool hasSlot(const Record &record) {
    return record.op == kCallServed || (record.op < kFetch && isControlTransfer(static_cast<Op>(record.op)));
}

class Translator {
  public:
    Translator(const Record *records, std::uint32_t codeWords, std::uint32_t codeStart, std::uint32_t file)
        : records_(records), words_(codeWords), codeStart_(codeStart), file_(file) {}

    Translation run() {
        findBlocks();
        Translation result;
        result.entries.assign(words_, -1);
        for (std::uint32_t k = 0; k < starts_.size(); ++k)
            if (!alwaysLeaves(records_[starts_[k]])) result.entries[starts_[k]] = static_cast<std::int32_t>(k);
        std::vector<Body> bodies(1 + groups_.size());
        for (std::uint32_t g = 0; g < groups_.size(); ++g) emitGroup(g, bodies[1 + g]);
        emitDriver(bodies[0]);
        const FunctionType run{{Type::I32, Type::I32}, {Type::I32}};
        const FunctionType serve{{Type::I32, Type::I32, Type::I32, Type::I64}, {Type::I32}};
        result.module = moduleBytes({run, serve}, 0, {{kI32Locals, Type::I32}, {kI64Locals, Type::I64}}, bodies, "run");
        return result;
    }

  private:
    // Block starts: the code's first word, every branch or jump target in
    // the code, the word after each delay slot and after each syscall. The
    // blocks are grouped by the guest's functions (from each call's target
    // to the next), one wasm function each: the engine compiles, and tiers
    // up, the few that run often on their own, in a few milliseconds.
    void findBlocks() {
        std::vector<bool> start(words_ + 2, false), function(words_ + 2, false);
        if (words_) start[0] = function[0] = true;
        for (std::uint32_t i = 0; i < words_; ++i) {
            const Record &record = records_[i];
            if (is(record, Op::Syscall)) start[i + 1] = true;
            if (!hasSlot(record)) continue;
            start[i + 2] = true;
            if (is(record, Op::Jr) || is(record, Op::Jalr) || record.target >= words_) continue;
            start[record.target] = true;
            if (is(record, Op::Jal) || is(record, Op::Bgezal) || is(record, Op::Bltzal)) function[record.target] = true;
        }
        blockOf_.assign(words_, -1);
        for (std::uint32_t i = 0; i < words_; ++i) {
            if (!start[i]) continue;
            if (function[i] || groups_.empty()) groups_.push_back({static_cast<std::uint32_t>(starts_.size()), 0});
            ++groups_.back().count;
            blockOf_[i] = static_cast<std::int32_t>(starts_.size());
            starts_.push_back(i);
        }
    }

    // What the interpreter always does itself.
    static bool alwaysLeaves(const Record &record) {
        switch (record.op) {
        case static_cast<std::uint8_t>(Op::Invalid):
        case static_cast<std::uint8_t>(Op::Break):
        case static_cast<std::uint8_t>(Op::Syscall):
        case static_cast<std::uint8_t>(Op::Lwl):
        case static_cast<std::uint8_t>(Op::Lwr):
        case static_cast<std::uint8_t>(Op::Swl):
        case static_cast<std::uint8_t>(Op::Swr):
        case kFetch: return true;
        default: return false;
        }
    }

    // The driver, exported: calls the group of the entry's block, and the
    // next group while one hands over to another, until one leaves.
    void emitDriver(Body &b) {
        const Label finish = b.block();
        const Label loop = b.loop();
        std::vector<Label> groupLabels(groups_.size());
        for (std::uint32_t g = static_cast<std::uint32_t>(groups_.size()); g-- > 0;) groupLabels[g] = b.block();
        std::vector<Label> byBlock;
        for (std::uint32_t g = 0; g < groups_.size(); ++g) byBlock.insert(byBlock.end(), groups_[g].count, groupLabels[g]);
        b.get(kEntry), b.brTable(byBlock, groupLabels[0]);
        for (std::uint32_t g = 0; g < groups_.size(); ++g) {
            b.end();  // groupLabels[g]
            b.get(kState), b.get(kEntry), b.op(kCall), b.u32(1 + g), b.tee(kEntry), b.i32(0), b.op(kI32GeS);
            b.brIf(loop), b.br(finish);
        }
        b.end();  // loop
        b.op(kUnreachable);
        b.end();  // finish
        b.i32(0xFFFFFFFF), b.get(kEntry), b.op(kI32Sub);  // -1 - v: the TranslatedExit
    }

    // A group's function: the entry's block by a br_table, then on from
    // block to block; it returns a block of another group to go on at
    // (its budget check passed), or -1 - the TranslatedExit.
    void emitGroup(std::uint32_t g, Body &b) {
        body_ = &b;
        group_ = groups_[g];
        b.get(kState), b.memory(kI64Load, kRunDone), b.set(kDone);
        b.get(kState), b.memory(kI64Load, kRunLimit), b.set(kLimit);
        const std::pair<std::uint32_t, Local> fields[] = {
            {kRunLoads, kLoadStart},      {kRunLoads + 4, kLoadLimit},   {kRunLoads + 8, kLoadHost},
            {kRunStores, kStoreStart},    {kRunStores + 4, kStoreLimit}, {kRunStores + 8, kStoreHost},
            {kRunEntries, kEntries}};
        for (const auto &[offset, local] : fields) b.get(kState), b.memory(kI32Load, offset), b.set(local);
        b.get(kEntry), b.i32(group_.first), b.op(kI32Sub), b.set(kNext);

        const Label out = b.block();
        transfer_ = b.block();
        served_ = b.block();
        jump_ = b.block();
        at_ = b.block();
        loop_ = b.loop();
        const std::uint32_t count = group_.count;
        labels_.assign(count, 0);
        for (std::uint32_t k = count; k-- > 0;) labels_[k] = b.block();
        const Label bad = b.block();
        b.get(kNext), b.brTable(labels_, bad);
        b.end();
        b.op(kUnreachable);  // no entry outside the group
        for (std::uint32_t k = 0; k < count; ++k) {
            b.end();  // labels_[k]: its block's code follows
            block_ = k;
            const std::uint32_t global = group_.first + k;
            emitBlock(starts_[global], global + 1 < starts_.size() ? starts_[global + 1] : words_);
        }
        b.end();  // loop_
        b.op(kUnreachable);

        const auto exitCode = [&](TranslatedExit exit) { b.i32(0xFFFFFFFF - static_cast<std::uint32_t>(exit)); };
        b.end();  // at_
        b.get(kState), b.get(kExitA), b.memory(kI32Store, kRunRecord);
        b.get(kState), b.get(kExitB), b.memory(kI32Store, kRunBlockStart);
        exitCode(TranslatedExit::At), b.set(kV), b.br(out);
        b.end();  // jump_
        b.get(kState), b.get(kExitA), b.memory(kI32Store, kRunPc);
        exitCode(TranslatedExit::Jump), b.set(kV), b.br(out);
        b.end();  // served_
        b.get(kState), b.get(kExitA), b.memory(kI32Store, kRunRecord);
        b.get(kState), b.get(kExitB), b.memory(kI32Store, kRunOutcome);
        exitCode(TranslatedExit::Served), b.set(kV), b.br(out);
        b.end();  // transfer_
        b.get(kExitA), b.set(kV);
        b.end();  // out
        b.get(kState), b.get(kDone), b.memory(kI64Store, kRunDone);
        b.get(kState), b.get(kLimit), b.memory(kI64Store, kRunLimit);
        b.get(kV);
    }

    // The block's words [first, end): straight-line flow until a control
    // transfer, or on into the next block, counting this one's words.
    void emitBlock(std::uint32_t first, std::uint32_t end) {
        blockStart_ = first;
        for (std::uint32_t i = first; i < end; ++i) {
            const Record &record = records_[i];
            if (hasSlot(record)) {
                emitControl(i);
                return;
            }
            if (!emitSimple(record, i)) return;
        }
        if (end < words_) {
            // Straight on into the next block: its start takes over the count.
            addDone(end - first);
            if (block_ + 1 == group_.count) goTo(end);  // the next group's
        } else {
            leaveAt(end);  // the fetch record past the code
        }
    }

    // --- registers and exits

    void read(std::uint32_t r) {
        if (r == 0) return body().i32(0);
        body().i32(file_ + 4 * r), body().memory(kI32Load);
    }
    template <typename Value>
    void write(std::uint32_t r, Value value) {
        body().i32(file_ + 4 * r);
        value();
        body().memory(kI32Store);
    }
    // The interpreter goes on at record `at` of the current block.
    void leaveAt(std::uint32_t at) {
        body().i32(at), body().set(kExitA), body().i32(blockStart_), body().set(kExitB), body().br(at_);
    }
    // A block starts at the pc on the stack; the interpreter checks the budget.
    void leaveForPc() { body().set(kExitA), body().br(jump_); }
    void addDone(std::uint32_t count) {
        body().get(kDone), body().i64(count), body().op(kI64Add), body().set(kDone);
    }
    // The block ends after `count` instructions; a spent budget leaves for
    // the next block's pc, which `pc` pushes.
    template <typename Pc>
    void endBlock(std::uint32_t count, Pc pc) {
        Body &b = body();
        b.get(kDone), b.i64(count), b.op(kI64Add), b.tee(kDone), b.get(kLimit), b.op(kI64GtU);
        b.ifThen();
        pc();
        leaveForPc();
        b.end();
    }
    // On at record `index`, a block start whose budget check has passed:
    // forward in the group by a branch, back through the group's br_table,
    // to another group through the driver.
    void goTo(std::uint32_t index) {
        Body &b = body();
        if (index < words_ && blockOf_[index] >= 0) {
            const auto global = static_cast<std::uint32_t>(blockOf_[index]);
            const std::uint32_t k = global - group_.first;
            if (k >= group_.count) return b.i32(global), b.set(kExitA), b.br(transfer_);
            if (k > block_) return b.br(labels_[k]);
            b.i32(k), b.set(kNext), b.br(loop_);
            return;
        }
        b.i32(records_[index].pc), leaveForPc();
    }

    // --- ordinary instructions

    // Emits `record` (at index `self` in ordinary flow, or in the delay slot
    // of the branch at `self`); false when it always leaves.
    bool emitSimple(const Record &record, std::uint32_t self) {
        Body &b = body();
        const std::uint32_t d = record.d, s = record.s, t = record.t, imm = record.imm;
        auto binary = [&](std::uint8_t code) { write(d, [&] { read(s), read(t), b.op(code); }); };
        auto immediate = [&](std::uint8_t code) { write(d, [&] { read(s), b.i32(imm), b.op(code); }); };
        auto shift = [&](std::uint8_t code) { write(d, [&] { read(t), b.i32(imm), b.op(code); }); };
        auto shiftVariable = [&](std::uint8_t code) { write(d, [&] { read(t), read(s), b.op(code); }); };
        switch (static_cast<Op>(record.op)) {
        case Op::Sync: return true;
        case Op::Sll: shift(kI32Shl); return true;
        case Op::Srl: shift(kI32ShrU); return true;
        case Op::Sra: shift(kI32ShrS); return true;
        case Op::Sllv: shiftVariable(kI32Shl); return true;  // wasm shifts by the count's low 5 bits
        case Op::Srlv: shiftVariable(kI32ShrU); return true;
        case Op::Srav: shiftVariable(kI32ShrS); return true;
        case Op::Mfhi: write(d, [&] { read(kHi); }); return true;
        case Op::Mflo: write(d, [&] { read(kLo); }); return true;
        case Op::Mthi: write(kHi, [&] { read(s); }); return true;
        case Op::Mtlo: write(kLo, [&] { read(s); }); return true;
        case Op::Mult:
        case Op::Multu: {
            const std::uint8_t extend = is(record, Op::Mult) ? kI64ExtendI32S : kI64ExtendI32U;
            read(s), b.op(extend), read(t), b.op(extend), b.op(kI64Mul), b.set(kWide);
            write(kLo, [&] { b.get(kWide), b.op(kI32WrapI64); });
            write(kHi, [&] { b.get(kWide), b.i64(32), b.op(kI64ShrU), b.op(kI32WrapI64); });
            return true;
        }
        case Op::Div:
        case Op::Divu: {
            // As the interpreter: a division by zero (or INT32_MIN by -1)
            // leaves the dividend in lo and 0 in hi.
            const bool sign = is(record, Op::Div);
            read(s), b.set(kT), read(t), b.set(kU);
            b.get(kU), b.op(kI32Eqz);
            if (sign) {
                b.get(kT), b.i32(0x80000000), b.op(kI32Eq), b.get(kU), b.i32(0xFFFFFFFF), b.op(kI32Eq);
                b.op(kI32And), b.op(kI32Or);
            }
            b.ifThen();
            write(kLo, [&] { b.get(kT); });
            write(kHi, [&] { b.i32(0); });
            b.elseThen();
            write(kLo, [&] { b.get(kT), b.get(kU), b.op(sign ? kI32DivS : kI32DivU); });
            write(kHi, [&] { b.get(kT), b.get(kU), b.op(sign ? kI32RemS : kI32RemU); });
            b.end();
            return true;
        }
        case Op::Add:
        case Op::Addi:
        case Op::Sub: {
            // Overflow leaves before the write: the interpreter faults.
            const bool sub = is(record, Op::Sub);
            read(s), b.set(kT);
            if (is(record, Op::Addi)) b.i32(imm); else read(t);
            b.set(kU);
            b.get(kT), b.get(kU), b.op(sub ? kI32Sub : kI32Add), b.set(kV);
            if (sub) b.get(kT), b.get(kU), b.op(kI32Xor), b.get(kT), b.get(kV), b.op(kI32Xor);
            else b.get(kT), b.get(kV), b.op(kI32Xor), b.get(kU), b.get(kV), b.op(kI32Xor);
            b.op(kI32And), b.i32(0), b.op(kI32LtS);
            b.ifThen(), leaveAt(self), b.end();
            write(d, [&] { b.get(kV); });
            return true;
        }
        case Op::Addu: binary(kI32Add); return true;
        case Op::Subu: binary(kI32Sub); return true;
        case Op::And: binary(kI32And); return true;
        case Op::Or: binary(kI32Or); return true;
        case Op::Xor: binary(kI32Xor); return true;
        case Op::Nor: write(d, [&] { read(s), read(t), b.op(kI32Or), b.i32(0xFFFFFFFF), b.op(kI32Xor); }); return true;
        case Op::Slt: binary(kI32LtS); return true;
        case Op::Sltu: binary(kI32LtU); return true;
        case Op::Addiu: immediate(kI32Add); return true;
        case Op::Slti: immediate(kI32LtS); return true;
        case Op::Sltiu: immediate(kI32LtU); return true;
        case Op::Andi: immediate(kI32And); return true;
        case Op::Ori: immediate(kI32Or); return true;
        case Op::Xori: immediate(kI32Xor); return true;
        case Op::Lui: write(d, [&] { b.i32(imm); }); return true;
        case Op::Lb: load(record, self, 1, kI32Load8S); return true;
        case Op::Lbu: load(record, self, 1, kI32Load8U); return true;
        case Op::Lh: load(record, self, 2, kI32Load16S); return true;
        case Op::Lhu: load(record, self, 2, kI32Load16U); return true;
        case Op::Lw: load(record, self, 4, kI32Load); return true;
        case Op::Sb: store(record, self, 1, kI32Store8); return true;
        case Op::Sh: store(record, self, 2, kI32Store16); return true;
        case Op::Sw: store(record, self, 4, kI32Store); return true;
        default: leaveAt(self); return false;  // see alwaysLeaves
        }
    }

    // kU: the offset in the window of the access at r[s] + imm, which leaves
    // for the interpreter when unaligned or outside the window.
    void windowOffset(const Record &record, std::uint32_t self, std::uint32_t size, Local start, Local limit) {
        Body &b = body();
        read(record.s), b.i32(record.imm), b.op(kI32Add);
        if (size > 1) {
            b.tee(kT), b.i32(size - 1), b.op(kI32And), b.ifThen(), leaveAt(self), b.end();
            b.get(kT);
        }
        b.get(start), b.op(kI32Sub), b.tee(kU), b.get(limit), b.op(kI32GeU);
        b.ifThen(), leaveAt(self), b.end();
    }
    void load(const Record &record, std::uint32_t self, std::uint32_t size, std::uint8_t code) {
        windowOffset(record, self, size, kLoadStart, kLoadLimit);
        write(record.d, [&] { body().get(kLoadHost), body().get(kU), body().op(kI32Add), body().memory(code); });
    }
    void store(const Record &record, std::uint32_t self, std::uint32_t size, std::uint8_t code) {
        windowOffset(record, self, size, kStoreStart, kStoreLimit);
        body().get(kStoreHost), body().get(kU), body().op(kI32Add), read(record.t), body().memory(code);
    }

    // --- control transfers

    // The branch, jump or served call at i, its delay slot at i + 1; the
    // block ends after the slot. Anything the translation does before the
    // slot may be done again by the interpreter when the slot leaves for it
    // (at the branch): the condition and target are only read, and the link
    // written is the same, unless the link register is also the source.
    void emitControl(std::uint32_t i) {
        Body &b = body();
        const Record &record = records_[i];
        const Record &slot = records_[i + 1];
        const std::uint32_t count = i + 2 - blockStart_;
        const std::uint32_t pc = record.pc, after = pc + 8;
        const bool slotFits = slot.op < kFetch && !isControlTransfer(static_cast<Op>(slot.op)) && !is(slot, Op::Syscall);
        const auto op = static_cast<Op>(record.op);
        const bool linkIsSource = ((op == Op::Bltzal || op == Op::Bgezal || op == Op::Bltzall || op == Op::Bgezall) &&
                                   record.s == 31) ||
                                  (op == Op::Jalr && record.d == record.s);
        if (!slotFits || linkIsSource) return leaveAt(i);
        auto link = [&] { write(31, [&] { b.i32(after); }); };
        auto runSlot = [&] { emitSimple(slot, i); };
        auto targetPc = [&] { b.i32(record.imm); };
        auto afterPc = [&] { b.i32(after); };

        if (record.op == kCallServed) return emitServedCall(i);
        switch (op) {
        case Op::J:
        case Op::Jal:
            if (op == Op::Jal) link();
            runSlot();
            endBlock(count, targetPc);
            goTo(record.target);
            return;
        case Op::Jr:
        case Op::Jalr:
            read(record.s), b.set(kDest);
            if (op == Op::Jalr) write(record.d, afterPc);
            runSlot();
            endBlock(count, [&] { b.get(kDest); });
            jumpToRegister();
            return;
        default: break;
        }
        condition(record);
        b.set(kCond);
        if (op == Op::Bltzal || op == Op::Bgezal || op == Op::Bltzall || op == Op::Bgezall) link();
        if (isBranchLikely(op)) {
            b.get(kCond), b.ifThen();
            runSlot();
            endBlock(count, targetPc);
            goTo(record.target);
            b.end();
            endBlock(count, afterPc);  // annulled: the slot counts, not run
            goTo(i + 2);
            return;
        }
        runSlot();
        endBlock(count, [&] { targetPc(), afterPc(), b.get(kCond), b.op(kSelect); });
        b.get(kCond), b.ifThen(), goTo(record.target), b.end();
        goTo(i + 2);
    }

    void condition(const Record &record) {
        Body &b = body();
        switch (static_cast<Op>(record.op)) {
        case Op::Beq:
        case Op::Beql: read(record.s), read(record.t), b.op(kI32Eq); return;
        case Op::Bne:
        case Op::Bnel: read(record.s), read(record.t), b.op(kI32Ne); return;
        case Op::Blez:
        case Op::Blezl: read(record.s), b.i32(0), b.op(kI32LeS); return;
        case Op::Bgtz:
        case Op::Bgtzl: read(record.s), b.i32(0), b.op(kI32GtS); return;
        case Op::Bltz:
        case Op::Bltzl:
        case Op::Bltzal:
        case Op::Bltzall: read(record.s), b.i32(0), b.op(kI32LtS); return;
        default: read(record.s), b.i32(0), b.op(kI32GeS); return;  // the bgez forms
        }
    }

    // To the block of the pc in kDest, through the entry table when the pc
    // is a word of the code; else the interpreter finds it.
    void jumpToRegister() {
        Body &b = body();
        b.get(kDest), b.i32(codeStart_), b.op(kI32Sub), b.tee(kU), b.i32(4 * words_), b.op(kI32LtU);
        b.get(kU), b.i32(3), b.op(kI32And), b.op(kI32Eqz), b.op(kI32And);
        b.ifThen();
        b.get(kEntries), b.get(kU), b.op(kI32Add), b.memory(kI32Load), b.tee(kT), b.i32(0), b.op(kI32GeS);
        b.ifThen();
        b.get(kT), b.i32(group_.first), b.op(kI32Sub), b.tee(kU), b.i32(group_.count), b.op(kI32LtU);
        b.ifThen(), b.get(kU), b.set(kNext), b.br(loop_), b.end();
        b.get(kT), b.set(kExitA), b.br(transfer_);
        b.end();
        b.end();
        b.get(kDest), leaveForPc();
    }

    // A jal (or bal) into a served stub: the link, the slot, the stub's
    // syscall counted as a block of its own, then its service, called
    // through its binding. Served and back at the return address, the run
    // goes on here, in a new block with no budget check, as in the
    // interpreter; any other outcome is the interpreter's to follow.
    void emitServedCall(std::uint32_t i) {
        Body &b = body();
        const Record &record = records_[i];
        const std::uint32_t stub = record.target;
        const std::uint32_t binding = records_[stub].target, stubPc = records_[stub].pc, after = record.pc + 8;
        write(31, [&] { b.i32(after); });
        emitSimple(records_[i + 1], i);
        endBlock(i + 2 - blockStart_, [&] { b.i32(stubPc); });
        addDone(1);
        b.get(kState), b.i32(stubPc), b.memory(kI32Store, kRunPc);
        b.get(kState), b.memory(kI32Load, kRunBindings), b.set(kT);
        b.get(kT), b.memory(kI32Load, 8 * binding + 4);   // context
        b.get(kState), b.i32(kRunPc), b.op(kI32Add);     // &pc
        b.i32(file_);                                    // the registers
        b.get(kDone);                                    // instructions, the syscall's included
        b.get(kT), b.memory(kI32Load, 8 * binding);       // serve
        b.op(kCallIndirect), b.u32(1), b.u32(0);
        b.set(kExitB);
        const auto goOn = static_cast<std::uint32_t>(SyscallServer::Outcome::GoOn),
                   afresh = static_cast<std::uint32_t>(SyscallServer::Outcome::GoOnAfresh);
        static_assert(static_cast<int>(SyscallServer::Outcome::GoOnAfresh) ==
                      static_cast<int>(SyscallServer::Outcome::GoOn) + 1);
        // The interpreter, given this outcome, sets the same limit again.
        b.get(kExitB), b.i32(afresh), b.op(kI32Eq), b.ifThen();
        b.get(kDone), b.get(kState), b.memory(kI64Load, kRunBudget), b.op(kI64Add), b.set(kLimit);
        b.end();
        if (i + 2 < words_ && blockOf_[i + 2] >= 0) {
            b.get(kExitB), b.i32(goOn), b.op(kI32Sub), b.i32(2), b.op(kI32LtU);
            b.get(kState), b.memory(kI32Load, kRunPc), b.i32(after), b.op(kI32Eq), b.op(kI32And);
            b.ifThen(), goTo(i + 2), b.end();
        }
        b.i32(stub), b.set(kExitA), b.br(served_);
    }

    const Record *records_;
    std::uint32_t words_, codeStart_, file_;
    std::vector<std::uint32_t> starts_;  // each block's first word
    std::vector<std::int32_t> blockOf_;  // per word: the block it starts, or -1
    struct Group {
        std::uint32_t first, count;  // its blocks
    };
    std::vector<Group> groups_;
    Body &body() { return *body_; }
    Body *body_ = nullptr;  // the group's being written
    Group group_{0, 0};
    Label transfer_ = 0, served_ = 0, jump_ = 0, at_ = 0, loop_ = 0;
    std::vector<Label> labels_;
    std::uint32_t block_ = 0, blockStart_ = 0;
};

}  // namespace

Translation translate(const Record *records, std::uint32_t codeWords, std::uint32_t codeStart,
                      std::uint32_t registerFile) {
    return Translator(records, codeWords, codeStart, registerFile).run();
}

}  // namespace sim::interp
