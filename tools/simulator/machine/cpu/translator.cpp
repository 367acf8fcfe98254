#include "translator.h"

#include <cstddef>

#include "wasm_writer.h"

// The module's shape: the guest's code in chunks, one function each, that
// start where a jal or bal goes (a guest function, as a rule), and a first function
// that calls the chunk of a record, and the next one's when the first
// returns a record of another chunk. Engines compile a function when it is
// first called and optimize the ones that run often, so the code that never
// runs costs little at load. A chunk is a loop around one block per
// segment (the records from a block start up to the next block start or a
// control transfer), a block for records without code and a block to leave
// by,
//
//   loop  block(exit)  block(resume)  block(K-1) ... block(0)  br_table(next)  end  code 0  end  code 1 ... end
//     resume code  end  exit code  end
//
// so that the code of segment k follows the end of block k: br_table jumps
// to any segment by its record index, and a segment that runs into the next
// block start falls through to its code. Taken branches set `next` and go
// round the loop. Guest registers live in the running register file, at
// fixed addresses.
//
// Each handler below follows the interpreter's (interpreter_ops.inc,
// interpreter_control.inc, the served call in interpreter.cpp); the web
// tests run both on the same code and compare.

namespace sim {
namespace {

using namespace wasm;

// The function's locals: its parameter (the entry's record index), then i32s, then i64s.
enum Local : std::uint32_t {
    kEntry,
    kNext,  // the record index the loop dispatches on
    kKind, kExitRec, kExitBlock, kExitNext, kExitPc,  // the exit's fields (TranslatedRun)
    kTaken, kA, kB, kC, kTarget, kOutcome,
    kReturned,  // the record a chunk returns: where the next chunk goes on, or none (the interpreter's turn)
    kLoadStart, kLoadLimit, kLoadHost, kStoreStart, kStoreLimit, kStoreHost,
    kDone, kLimit, kBudget, kProduct,
    kLocalCount
};
constexpr std::uint32_t kFirstI64 = kDone;

enum class Place { Ordinary, Slot, CallSlot };

class Translator {
  public:
    explicit Translator(const TranslatorInput &input) : in_(input) {}

    Translation translate() {
        Translation result;
        const std::uint32_t n = in_.codeRecords;
        if (n == 0) return result;
        findBlockStarts();
        result.entries.assign(entry_.begin(), entry_.end());
        std::vector<std::uint32_t> chunkStarts;
        for (std::uint32_t i = 0; i < n; ++i)
            if (chunkStart_[i]) chunkStarts.push_back(i);
        std::vector<Bytes> bodies(1);
        std::vector<std::uint32_t> functionTypes{0};
        for (std::size_t c = 0; c < chunkStarts.size(); ++c) {
            bodies.push_back(chunk(chunkStarts[c], c + 1 < chunkStarts.size() ? chunkStarts[c + 1] : n));
            functionTypes.push_back(2);
        }
        bodies[0] = firstFunction(chunkStarts);
        std::vector<Bytes> types(3);
        types[0].ops({0x60, 0x01, kI32, 0x00});                          // (entry) -> ()
        types[1].ops({0x60, 0x04, kI32, kI32, kI32, kI64, 0x01, kI32});  // a binding's serve
        types[2].ops({0x60, 0x01, kI32, 0x01, kI32});                    // a chunk: (entry) -> the next
        result.module = moduleOf(types, functionTypes, bodies);
        return result;
    }

  private:
    // A branch or jump, with a delay slot.
    static bool transfers(const Record &r) {
        return r.op == kCallServed || (r.op < kFetch && isControlTransfer(static_cast<Op>(r.op)));
    }

    // Block starts: the code's start, branch and jump targets, the records
    // after each delay slot (fall-through, a call's return) and after each
    // syscall (where a run starts again after its stop). Chunks start at
    // the code's start and where a jal or bal goes.
    void findBlockStarts() {
        const std::uint32_t n = in_.codeRecords;
        entry_.assign(n, 0);
        chunkStart_.assign(n, 0);
        entry_[0] = chunkStart_[0] = 1;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Record &record = in_.records[i];
            if (record.op == static_cast<std::uint8_t>(Op::Syscall) && i + 1 < n) entry_[i + 1] = 1;
            if (!transfers(record)) continue;
            if (i + 2 < n) entry_[i + 2] = 1;
            const auto op = static_cast<Op>(record.op);
            if (record.op == kCallServed || op == Op::Jr || op == Op::Jalr || record.target >= n) continue;
            entry_[record.target] = 1;
            if (op == Op::Jal || (op == Op::Bgezal && record.s == 0)) chunkStart_[record.target] = 1;  // jal, bal
        }
    }

    // The first function: the chunk of `entry`'s record, then of each
    // record a chunk returns, until one returns none.
    Bytes firstFunction(const std::vector<std::uint32_t> &chunkStarts) {
        const auto chunks = static_cast<std::uint32_t>(chunkStarts.size());
        constexpr std::uint32_t kAt = 1;  // the local holding the record
        Bytes b;
        b.u32(1), b.u32(1), b.op(kI32);
        b.get(kEntry), b.set(kAt);
        b.op(kLoop), b.op(kVoid);
        b.op(kBlock), b.op(kVoid);  // out: the code has no such record
        for (std::uint32_t c = 0; c < chunks; ++c) b.op(kBlock), b.op(kVoid);
        b.get(kAt);
        b.op(kBrTable);
        b.u32(in_.codeRecords);
        for (std::uint32_t c = 0, i = 0; i < in_.codeRecords; ++i) {
            if (c + 1 < chunks && i == chunkStarts[c + 1]) ++c;
            b.u32(c);
        }
        b.u32(chunks);
        for (std::uint32_t c = 0; c < chunks; ++c) {
            b.op(kEnd);
            b.get(kAt), b.op(kCall), b.u32(1 + c), b.tee(kAt);
            b.i32(kNoTranslatedRecord), b.op(kI32Ne), b.op(kBrIf), b.u32(chunks - 1 - c + 1);
            b.op(kReturn);
        }
        b.op(kEnd);  // out
        const std::uint32_t run = in_.runAddress;
        b.i32(0), b.i32(static_cast<std::uint32_t>(TranslatedExit::Resume)), b.memory(kI32Store, 2, run + offsetof(TranslatedRun, exit));
        b.i32(0), b.get(kAt), b.memory(kI32Store, 2, run + offsetof(TranslatedRun, rec));
        b.i32(0), b.get(kAt), b.memory(kI32Store, 2, run + offsetof(TranslatedRun, blockStart));
        b.op(kEnd);  // loop
        b.op(kEnd);
        return b;
    }

    // The function of the records [start, end).
    Bytes chunk(std::uint32_t start, std::uint32_t end) {
        chunkBegin_ = start;
        chunkEnd_ = end;
        segmentOf_.assign(end - start, -1);
        segmentCount_ = 0;
        for (std::uint32_t i = start; i < end; ++i)
            if (entry_[i]) segmentOf_[i - start] = static_cast<std::int32_t>(segmentCount_++);
        code_ = Bytes();
        for (std::uint32_t i = start; i < end; ++i) {
            if (!entry_[i]) continue;
            segment_ = static_cast<std::uint32_t>(segmentOf_[i - start]);
            code_.op(kEnd);  // of block segment_: its code follows
            depth_ = 0;
            translateSegment(i);
        }
        code_.op(kEnd);  // of the resume block: a record without code
        code_.i32(static_cast<std::uint32_t>(TranslatedExit::Resume)), code_.set(kKind);
        code_.get(kNext), code_.set(kExitRec);
        code_.get(kNext), code_.set(kExitBlock);
        code_.i32(kNoTranslatedRecord), code_.set(kReturned);
        code_.op(kEnd);  // of the exit block
        exitCode();
        code_.op(kEnd);  // of the loop, which the exit code returns from
        code_.op(kUnreachable);
        code_.op(kEnd);  // of the function

        Bytes body;
        body.u32(2);
        body.u32(kFirstI64 - 1), body.op(kI32);
        body.u32(kLocalCount - kFirstI64), body.op(kI64);
        prologue(body);
        body.append(code_);
        return body;
    }

    void prologue(Bytes &b) {
        const std::uint32_t run = in_.runAddress;
        auto load32 = [&](std::size_t offset, Local local) {
            b.i32(0), b.memory(kI32Load, 2, run + static_cast<std::uint32_t>(offset)), b.set(local);
        };
        auto load64 = [&](std::size_t offset, Local local) {
            b.i32(0), b.memory(kI64Load, 3, run + static_cast<std::uint32_t>(offset)), b.set(local);
        };
        load32(offsetof(TranslatedRun, loadStart), kLoadStart);
        load32(offsetof(TranslatedRun, loadLimit), kLoadLimit);
        load32(offsetof(TranslatedRun, loadHost), kLoadHost);
        load32(offsetof(TranslatedRun, storeStart), kStoreStart);
        load32(offsetof(TranslatedRun, storeLimit), kStoreLimit);
        load32(offsetof(TranslatedRun, storeHost), kStoreHost);
        load64(offsetof(TranslatedRun, budget), kBudget);
        load64(offsetof(TranslatedRun, done), kDone);
        load64(offsetof(TranslatedRun, limit), kLimit);
        b.get(kEntry), b.set(kNext);
        b.op(kLoop), b.op(kVoid);
        b.op(kBlock), b.op(kVoid);  // exit
        b.op(kBlock), b.op(kVoid);  // resume
        for (std::uint32_t k = 0; k < segmentCount_; ++k) b.op(kBlock), b.op(kVoid);
        // A record of another chunk is returned, for the first function to go on at.
        b.get(kNext), b.set(kReturned);
        b.get(kNext), b.i32(chunkBegin_), b.op(kI32Sub);
        b.op(kBrTable);
        b.u32(chunkEnd_ - chunkBegin_);
        for (std::uint32_t i = chunkBegin_; i < chunkEnd_; ++i) {
            const std::int32_t segment = segmentOf_[i - chunkBegin_];
            b.u32(segment >= 0 ? static_cast<std::uint32_t>(segment) : segmentCount_);
        }
        b.u32(segmentCount_ + 1);
    }

    // Done and the limit go back for the next chunk; then the record the
    // run goes on at, or the exit's fields for the interpreter.
    void exitCode() {
        const std::uint32_t run = in_.runAddress;
        auto store32 = [&](std::size_t offset, Local local) {
            code_.i32(0), code_.get(local), code_.memory(kI32Store, 2, run + static_cast<std::uint32_t>(offset));
        };
        auto store64 = [&](std::size_t offset, Local local) {
            code_.i32(0), code_.get(local), code_.memory(kI64Store, 3, run + static_cast<std::uint32_t>(offset));
        };
        store64(offsetof(TranslatedRun, done), kDone);
        store64(offsetof(TranslatedRun, limit), kLimit);
        code_.get(kReturned), code_.i32(kNoTranslatedRecord), code_.op(kI32Ne);
        code_.op(kIf), code_.op(kVoid);
        code_.get(kReturned), code_.op(kReturn);
        code_.op(kEnd);
        store32(offsetof(TranslatedRun, exit), kKind);
        store32(offsetof(TranslatedRun, rec), kExitRec);
        store32(offsetof(TranslatedRun, blockStart), kExitBlock);
        store32(offsetof(TranslatedRun, next), kExitNext);
        store32(offsetof(TranslatedRun, pc), kExitPc);
        store32(offsetof(TranslatedRun, outcome), kOutcome);
        code_.i32(kNoTranslatedRecord), code_.op(kReturn);
    }

    // Branch depths from the current place in segment_'s code.
    std::uint32_t toExit() const { return depth_ + (segmentCount_ - 1 - segment_) + 1; }
    std::uint32_t toLoop() const { return toExit() + 1; }
    void open(std::uint8_t opcode) { code_.op(opcode), code_.op(kVoid), ++depth_; }
    void close() { code_.op(kEnd), --depth_; }

    // Hands the run to the interpreter; the exit's other fields are set.
    void exitWith(TranslatedExit kind) {
        code_.i32(static_cast<std::uint32_t>(kind)), code_.set(kKind);
        code_.i32(kNoTranslatedRecord), code_.set(kReturned);
        code_.br(toExit());
    }
    void leave(TranslatedExit kind, std::uint32_t rec, std::uint32_t blockStart) {
        code_.i32(rec), code_.set(kExitRec);
        code_.i32(blockStart), code_.set(kExitBlock);
        exitWith(kind);
    }

    // Registers: r0 reads as 0; writes to it (kScratch) are dropped.
    void read(std::uint32_t reg) {
        if (reg == 0) return code_.i32(0);
        code_.i32(0), code_.memory(kI32Load, 2, in_.fileAddress + 4 * reg);
    }
    // A register write: begin, the value, end.
    void writeBegin(std::uint32_t reg) {
        if (reg != 0 && reg != kScratch) code_.i32(0);
    }
    void writeEnd(std::uint32_t reg) {
        if (reg == 0 || reg == kScratch) return code_.op(kDrop);
        code_.memory(kI32Store, 2, in_.fileAddress + 4 * reg);
    }
    void binary(const Record &r, std::uint8_t opcode) {
        writeBegin(r.d), read(r.s), read(r.t), code_.op(opcode), writeEnd(r.d);
    }
    void withImmediate(const Record &r, std::uint8_t opcode) {
        writeBegin(r.d), read(r.s), code_.i32(r.imm), code_.op(opcode), writeEnd(r.d);
    }
    void shift(const Record &r, std::uint8_t opcode) {
        writeBegin(r.d), read(r.t), code_.i32(r.imm), code_.op(opcode), writeEnd(r.d);
    }
    void shiftVariable(const Record &r, std::uint8_t opcode) {  // wasm takes the amount mod 32, as the guest does
        writeBegin(r.d), read(r.t), read(r.s), code_.op(opcode), writeEnd(r.d);
    }

    // The place a fault or an unhandled case hands back to the interpreter.
    void leaveAt(std::uint32_t index) {
        const TranslatedExit kind = place_ == Place::Ordinary ? TranslatedExit::Resume
                                    : place_ == Place::Slot   ? TranslatedExit::ResumeInSlot
                                                              : TranslatedExit::ResumeInCallSlot;
        leave(kind, index, segmentStart_);
    }
    // Leaves unless the value on the stack is zero.
    void leaveIf(std::uint32_t index) {
        open(kIf);
        leaveAt(index);
        close();
    }

    // kA: the access's address; kB: its offset in the window.
    void access(const Record &r, std::uint32_t index, std::uint32_t size, bool store) {
        read(r.s), code_.i32(r.imm), code_.op(kI32Add), code_.tee(kA);
        code_.get(store ? kStoreStart : kLoadStart), code_.op(kI32Sub), code_.tee(kB);
        code_.get(store ? kStoreLimit : kLoadLimit), code_.op(kI32GeU);
        if (size > 1) code_.get(kA), code_.i32(size - 1), code_.op(kI32And), code_.op(kI32Or);
        leaveIf(index);
    }
    void hostAddress(bool store) { code_.get(store ? kStoreHost : kLoadHost), code_.get(kB), code_.op(kI32Add); }
    void load(const Record &r, std::uint32_t index, std::uint32_t size, std::uint8_t opcode) {
        access(r, index, size, false);
        writeBegin(r.d), hostAddress(false), code_.memory(opcode, size == 4 ? 2 : size == 2 ? 1 : 0, 0), writeEnd(r.d);
    }
    void store(const Record &r, std::uint32_t index, std::uint32_t size, std::uint8_t opcode) {
        access(r, index, size, true);
        hostAddress(true), read(r.t), code_.memory(opcode, size == 4 ? 2 : size == 2 ? 1 : 0, 0);
    }

    // Signed overflow of the sum or difference of kA and kB, in kC.
    void addChecked(const Record &r, std::uint32_t index, bool immediate, bool subtract) {
        read(r.s), code_.set(kA);
        if (immediate) code_.i32(r.imm); else read(r.t);
        code_.set(kB);
        code_.get(kA), code_.get(kB), code_.op(subtract ? kI32Sub : kI32Add), code_.set(kC);
        if (subtract) {  // operands of different signs, and the result's sign not the first's
            code_.get(kA), code_.get(kB), code_.op(kI32Xor), code_.get(kA), code_.get(kC), code_.op(kI32Xor);
        } else {  // the result's sign differs from both operands'
            code_.get(kA), code_.get(kC), code_.op(kI32Xor), code_.get(kB), code_.get(kC), code_.op(kI32Xor);
        }
        code_.op(kI32And), code_.i32(0), code_.op(kI32LtS);
        leaveIf(index);
        writeBegin(r.d), code_.get(kC), writeEnd(r.d);
    }

    void multiply(const Record &r, std::uint8_t extend) {
        read(r.s), code_.op(extend), read(r.t), code_.op(extend), code_.op(kI64Mul), code_.set(kProduct);
        writeBegin(kLo), code_.get(kProduct), code_.op(kI32WrapI64), writeEnd(kLo);
        writeBegin(kHi), code_.get(kProduct), code_.i64(32), code_.op(kI64ShrU), code_.op(kI32WrapI64), writeEnd(kHi);
    }
    // A division by zero (or of INT32_MIN by -1, signed) leaves the dividend in lo and 0 in hi.
    void divide(const Record &r, bool isSigned) {
        read(r.s), code_.set(kA);
        read(r.t), code_.set(kB);
        code_.get(kB), code_.op(kI32Eqz);
        if (isSigned) {
            code_.get(kA), code_.i32(0x80000000u), code_.op(kI32Eq);
            code_.get(kB), code_.i32(0xFFFFFFFFu), code_.op(kI32Eq), code_.op(kI32And), code_.op(kI32Or);
        }
        open(kIf);
        writeBegin(kLo), code_.get(kA), writeEnd(kLo);
        writeBegin(kHi), code_.i32(0), writeEnd(kHi);
        code_.op(kElse);
        writeBegin(kLo), code_.get(kA), code_.get(kB), code_.op(isSigned ? kI32DivS : kI32DivU), writeEnd(kLo);
        writeBegin(kHi), code_.get(kA), code_.get(kB), code_.op(isSigned ? kI32RemS : kI32RemU), writeEnd(kHi);
        close();
    }

    // One operation that may sit in a delay slot; false: not translated.
    bool simple(std::uint32_t index) {
        const Record &r = in_.records[index];
        if (r.op >= kFetch) return false;
        switch (static_cast<Op>(r.op)) {
        case Op::Sync: return true;
        case Op::Sll: shift(r, kI32Shl); return true;
        case Op::Srl: shift(r, kI32ShrU); return true;
        case Op::Sra: shift(r, kI32ShrS); return true;
        case Op::Sllv: shiftVariable(r, kI32Shl); return true;
        case Op::Srlv: shiftVariable(r, kI32ShrU); return true;
        case Op::Srav: shiftVariable(r, kI32ShrS); return true;
        case Op::Mfhi: writeBegin(r.d), read(kHi), writeEnd(r.d); return true;
        case Op::Mflo: writeBegin(r.d), read(kLo), writeEnd(r.d); return true;
        case Op::Mthi: writeBegin(kHi), read(r.s), writeEnd(kHi); return true;
        case Op::Mtlo: writeBegin(kLo), read(r.s), writeEnd(kLo); return true;
        case Op::Mult: multiply(r, kI64ExtendI32S); return true;
        case Op::Multu: multiply(r, kI64ExtendI32U); return true;
        case Op::Div: divide(r, true); return true;
        case Op::Divu: divide(r, false); return true;
        case Op::Add: addChecked(r, index, false, false); return true;
        case Op::Addi: addChecked(r, index, true, false); return true;
        case Op::Sub: addChecked(r, index, false, true); return true;
        case Op::Addu: binary(r, kI32Add); return true;
        case Op::Subu: binary(r, kI32Sub); return true;
        case Op::And: binary(r, kI32And); return true;
        case Op::Or: binary(r, kI32Or); return true;
        case Op::Xor: binary(r, kI32Xor); return true;
        case Op::Nor: writeBegin(r.d), read(r.s), read(r.t), code_.op(kI32Or), code_.i32(0xFFFFFFFFu), code_.op(kI32Xor), writeEnd(r.d); return true;
        case Op::Slt: binary(r, kI32LtS); return true;
        case Op::Sltu: binary(r, kI32LtU); return true;
        case Op::Addiu: withImmediate(r, kI32Add); return true;
        case Op::Slti: withImmediate(r, kI32LtS); return true;
        case Op::Sltiu: withImmediate(r, kI32LtU); return true;
        case Op::Andi: withImmediate(r, kI32And); return true;
        case Op::Ori: withImmediate(r, kI32Or); return true;
        case Op::Xori: withImmediate(r, kI32Xor); return true;
        case Op::Lui: writeBegin(r.d), code_.i32(r.imm), writeEnd(r.d); return true;
        case Op::Lb: load(r, index, 1, kI32Load8S); return true;
        case Op::Lbu: load(r, index, 1, kI32Load8U); return true;
        case Op::Lh: load(r, index, 2, kI32Load16S); return true;
        case Op::Lhu: load(r, index, 2, kI32Load16U); return true;
        case Op::Lw: load(r, index, 4, kI32Load); return true;
        case Op::Sb: store(r, index, 1, kI32Store8); return true;
        case Op::Sh: store(r, index, 2, kI32Store16); return true;
        case Op::Sw: store(r, index, 4, kI32Store); return true;
        default: return false;  // invalid, break, lwl/lwr/swl/swr: the interpreter's
        }
    }

    // The delay slot at `index`, its pending branch's target in kExitNext/kExitPc.
    void slot(std::uint32_t index, Place place) {
        place_ = place;
        if (!simple(index)) leaveAt(index);
        place_ = Place::Ordinary;
    }

    void count(std::uint32_t end) { code_.get(kDone), code_.i64(end - segmentStart_), code_.op(kI64Add), code_.set(kDone); }
    // The budget check at a block start: the exit's rec is `rec`, or the
    // local kExitNext's value (kNoTranslatedRecord: the pc in kExitPc).
    void checkBudget(std::uint32_t rec, bool fromExitNext = false) {
        code_.get(kDone), code_.get(kLimit), code_.op(kI64GtU);
        open(kIf);
        if (fromExitNext) code_.get(kExitNext); else code_.i32(rec);
        code_.set(kExitRec);
        exitWith(TranslatedExit::BudgetSpent);
        close();
    }

    // A block start at a known record: the next segment's code, the loop's
    // dispatch (which returns a record of another chunk), or the interpreter.
    void goTo(std::uint32_t rec, bool last) {
        if (rec >= in_.codeRecords) return leave(TranslatedExit::Resume, rec, rec);
        if (last && depth_ == 0 && rec >= chunkBegin_ && rec < chunkEnd_ &&
            segmentOf_[rec - chunkBegin_] == static_cast<std::int32_t>(segment_ + 1))
            return;
        code_.i32(rec), code_.set(kNext), code_.br(toLoop());
    }
    // A block start at the pc in kTarget.
    void goToPc() {
        code_.get(kTarget), code_.i32(in_.codeStart), code_.op(kI32Sub), code_.tee(kA);
        code_.i32(4 * in_.codeRecords), code_.op(kI32LtU);
        code_.get(kA), code_.i32(3), code_.op(kI32And), code_.op(kI32Eqz), code_.op(kI32And);
        open(kIf);
        code_.get(kA), code_.i32(2), code_.op(kI32ShrU), code_.set(kNext), code_.br(toLoop());
        close();
        code_.get(kTarget), code_.set(kExitPc);
        exitWith(TranslatedExit::ResumeAtPc);
    }

    void link(const Record &r, std::uint32_t reg) {
        writeBegin(reg), code_.i32(r.pc + 8), writeEnd(reg);
    }

    // The condition of a conditional branch, on the stack.
    bool condition(const Record &r) {
        auto compareZero = [&](std::uint8_t opcode) { read(r.s), code_.i32(0), code_.op(opcode); };
        switch (static_cast<Op>(r.op)) {
        case Op::Beq: case Op::Beql: read(r.s), read(r.t), code_.op(kI32Eq); return true;
        case Op::Bne: case Op::Bnel: read(r.s), read(r.t), code_.op(kI32Ne); return true;
        case Op::Blez: case Op::Blezl: compareZero(kI32LeS); return true;
        case Op::Bgtz: case Op::Bgtzl: compareZero(kI32GtS); return true;
        case Op::Bltz: case Op::Bltzl: case Op::Bltzal: case Op::Bltzall: compareZero(kI32LtS); return true;
        case Op::Bgez: case Op::Bgezl: case Op::Bgezal: case Op::Bgezall: compareZero(kI32GeS); return true;
        default: return false;
        }
    }

    // The control transfer at `index`, which ends the segment.
    void control(std::uint32_t index) {
        const Record &r = in_.records[index];
        const std::uint32_t slotIndex = index + 1, fall = index + 2;
        if (r.op == kCallServed) return servedCall(index);
        const auto op = static_cast<Op>(r.op);
        const bool linking = op == Op::Bltzal || op == Op::Bgezal || op == Op::Bltzall || op == Op::Bgezall;
        if (op == Op::J || op == Op::Jal) {
            if (op == Op::Jal) link(r, 31);
            code_.i32(r.target), code_.set(kExitNext);
            slot(slotIndex, Place::Slot);
            count(fall);
            checkBudget(r.target);
            goTo(r.target, true);
            return;
        }
        if (op == Op::Jr || op == Op::Jalr) {
            read(r.s), code_.set(kTarget);
            if (op == Op::Jalr) link(r, r.d);
            code_.i32(kNoTranslatedRecord), code_.set(kExitNext);
            code_.get(kTarget), code_.set(kExitPc);
            slot(slotIndex, Place::Slot);
            count(fall);
            checkBudget(kNoTranslatedRecord);
            goToPc();
            return;
        }
        condition(r);
        code_.set(kTaken);
        if (linking) link(r, 31);  // after reading the source, which may be ra
        if (isBranchLikely(op)) {
            code_.get(kTaken);
            open(kIf);
            code_.i32(r.target), code_.set(kExitNext);
            slot(slotIndex, Place::Slot);
            count(fall);
            checkBudget(r.target);
            goTo(r.target, false);
            close();
            count(fall);  // the annulled slot counts
            checkBudget(fall);
            goTo(fall, true);
            return;
        }
        code_.i32(r.target), code_.i32(fall), code_.get(kTaken), code_.op(kSelect), code_.set(kExitNext);
        slot(slotIndex, Place::Slot);
        count(fall);
        checkBudget(0, true);
        code_.get(kTaken);
        open(kIf);
        goTo(r.target, false);
        close();
        goTo(fall, true);
    }

    // A jal into a stub whose syscall is served: the delay slot, the block
    // start at the stub with its budget check, the syscall counted, then the
    // service through its binding. A return to the call's return address
    // goes on in the next segment.
    void servedCall(std::uint32_t index) {
        const Record &r = in_.records[index];
        const std::uint32_t stub = r.target, fall = index + 2;
        const Record &syscall = in_.records[stub];
        const SyscallServer::Binding &binding = in_.bindings[syscall.target];
        const std::uint32_t pcAddress = in_.runAddress + static_cast<std::uint32_t>(offsetof(TranslatedRun, pc));
        link(r, 31);
        code_.i32(stub), code_.set(kExitNext);
        slot(index + 1, Place::CallSlot);
        count(fall);
        checkBudget(stub);
        code_.get(kDone), code_.i64(1), code_.op(kI64Add), code_.set(kDone);
        code_.i32(0), code_.i32(syscall.pc), code_.memory(kI32Store, 2, pcAddress);
        code_.i32(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(binding.context)));
        code_.i32(pcAddress), code_.i32(in_.fileAddress), code_.get(kDone);
        code_.i32(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(binding.serve)));
        code_.op(kCallIndirect), code_.u32(1), code_.u32(0);
        code_.tee(kOutcome);
        code_.i32(static_cast<std::uint32_t>(SyscallServer::Outcome::GoOnAfresh)), code_.op(kI32Eq);
        open(kIf);
        code_.get(kDone), code_.get(kBudget), code_.op(kI64Add), code_.set(kLimit);
        close();
        static_assert(static_cast<int>(SyscallServer::Outcome::GoOnAfresh) == static_cast<int>(SyscallServer::Outcome::GoOn) + 1);
        code_.get(kOutcome), code_.i32(static_cast<std::uint32_t>(SyscallServer::Outcome::GoOn)), code_.op(kI32Sub);
        code_.i32(2), code_.op(kI32GeU);
        open(kIf);  // the run ends, or the service did not serve it
        code_.i32(0), code_.memory(kI32Load, 2, pcAddress), code_.set(kExitPc);
        leave(TranslatedExit::Served, stub, stub);
        close();
        code_.i32(0), code_.memory(kI32Load, 2, pcAddress), code_.tee(kTarget);
        code_.i32(r.pc + 8), code_.op(kI32Ne);
        open(kIf);
        goToPc();
        close();
        goTo(fall, true);
    }

    void translateSegment(std::uint32_t start) {
        segmentStart_ = start;
        for (std::uint32_t i = start;; ++i) {
            if (i >= in_.codeRecords) return leave(TranslatedExit::Resume, i, start);
            if (i == chunkEnd_) return count(i), goTo(i, true);
            if (i != start && entry_[i]) return count(i);  // falls into the next segment
            if (transfers(in_.records[i])) return control(i);
            if (!simple(i)) return leaveAt(i);  // a syscall among them
        }
    }

    const TranslatorInput &in_;
    std::vector<std::uint8_t> entry_, chunkStart_;  // per code record: 1 where a block or a chunk starts
    std::uint32_t chunkBegin_ = 0, chunkEnd_ = 0;  // the chunk being translated
    std::vector<std::int32_t> segmentOf_;  // per record of the chunk: its segment, -1 if it starts none
    std::uint32_t segmentCount_ = 0;
    Bytes code_;  // the segments and the exit, after the prologue
    std::uint32_t segment_ = 0, segmentStart_ = 0;
    std::uint32_t depth_ = 0;  // blocks and ifs open inside the segment's code
    Place place_ = Place::Ordinary;
};

}  // namespace

Translation translateCode(const TranslatorInput &input) { return Translator(input).translate(); }

}  // namespace sim
