// The interpreter on short hand-written sequences: the cases where MIPS is
// subtle (delay slots, likely branches, the unaligned loads and stores,
// overflow) and every way a run stops.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "cpu/interpreter.h"
#include "guest.h"
#include "mips_encode.h"

namespace cputest {
namespace {

using namespace encode;
using sim::CpuFault;
using sim::CpuStop;

// Each test hands run() a few instruction words and checks what comes back: the kind of stop, its
// pc and instruction count, then registers and guest memory. run() builds a fresh core every time,
// so what a test wants in registers goes into `start`, and a syscall server into `server`, before
// the call. The core stays in `cpu` afterwards, and calling cpu->run() directly carries on from
// where it stopped. ServerOfTest stands on the other side of the syscall interface and records
// what the core asks of it. Guest memory, `start` and `displayWritten` last for the whole test, so
// loops over cases must reset what they depend on.
class InterpreterTest : public ::testing::Test {
  protected:
    // Places the code, makes the core and runs it from the code's start.
    CpuStop run(const std::vector<std::uint32_t> &code, std::uint64_t budget = 1000) {
        // The code goes in before view() is taken: a view holds the code's end as a plain number,
        // so one made earlier would still describe the previous sequence.
        guest.placeCode(code);
        guest.placeTraps({syscall(0xF0000), nop});
        sim::GuestMemoryView view = guest.view();
        // Guest::view() leaves this pointer unset, so it is filled in here, before the core is
        // made from the view.
        view.displayWritten = &displayWritten;
        cpu = sim::makeInterpreter(view);
        cpu->setSyscallServer(server);
        // This copies the whole register set, pc included, so the pc has to be set after it.
        cpu->registers() = start;
        cpu->registers().pc = Guest::kCode;
        return cpu->run(budget);
    }
    // Reads the core and not `start`, so it needs a run() first: `cpu` is null until then.
    std::uint32_t reg(int number) const { return cpu->registers().gpr[number]; }
    // Turns a word index into its address, so that the numbers in a sequence's margin can be used
    // as jump targets and expected pcs.
    static std::uint32_t codeAt(int index) { return Guest::kCode + 4 * index; }
    // A loop that calls the stub at word 4 and jumps back to its start.
    static std::vector<std::uint32_t> loopThroughAStub() {
        // With the stub served and returning to word 2, a round is five instructions: jal and its
        // slot, the syscall, then j and its slot. The budget tests count on that number.
        return {
            jal(codeAt(4)),  // 0
            nop,             // 1
            j(codeAt(0)),    // 2: ra
            nop,             // 3
            syscall(1),      // 4
        };
    }

    // Memory outside the code and trap words carries over from one run to the next within a test,
    // so a case that stores must write its input again.
    Guest guest;
    sim::CpuRegisters start;
    // Not owned: it points at an object in the test's body, which has to live as long as the core
    // may still run. Null means that no one serves syscalls.
    sim::SyscallServer *server = nullptr;
    bool displayWritten = false;
    // Declared last and so destroyed first, while the guest buffers and the flag whose addresses
    // the core was given still exist.
    std::unique_ptr<sim::Cpu> cpu;
};

// Binds the syscalls at the pcs it is told and serves each its own way,
// noting what it was asked to bind and what a call was handed.
struct ServerOfTest final : sim::SyscallServer {
    // Copies taken on entry, before the service changes the pc or the registers.
    struct Call {
        std::uint32_t pc, a0;
        std::uint64_t instructions;
    };
    // Goes by the pc alone; the code is only noted. An empty binding means that the syscall stops
    // the run without serve() being called, so `answers` must be filled in before run().
    Binding bind(std::uint32_t pc, std::uint32_t code) override {
        bound.push_back({pc, code});
        for (const auto &answer : answers)
            if (std::get<0>(answer) == pc) return {&serveThrough, this};
        return {};
    }
    // A binding is a plain function and a context pointer. bind() gave `this` as the context, so
    // the cast gets back the same object.
    static Outcome serveThrough(void *server, std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions) {
        return static_cast<ServerOfTest *>(server)->serve(pc, gpr, instructions);
    }
    // `pc` is a reference: what is written to it is where the run goes on, or where the next run
    // starts after RunEnds.
    Outcome serve(std::uint32_t &pc, std::uint32_t *gpr, std::uint64_t instructions) {
        // Noted before the answer is looked up, so calls that end up NotServed are listed too, and
        // calls.size() below already includes the present call.
        calls.push_back({pc, gpr[a0], instructions});
        for (const auto &[at, outcome, next] : answers)
            if (at == pc) {
                // Leaves before the registers and pc are touched, so the stop looks the same as
                // for a syscall without a server.
                if (outcome == Outcome::NotServed) return outcome;
                // A result that depends on the argument shows that a0 reached the service and v0
                // came back: a0 = 3 gives 6.
                gpr[v0] = 2 * gpr[a0];
                pc = next;
                // The size counts from one here, so afreshCalls = 50 covers the 1st to the 50th
                // call. Only GoOn is turned into GoOnAfresh; RunEnds stays as it is.
                return outcome == Outcome::GoOn && calls.size() <= afreshCalls ? Outcome::GoOnAfresh : outcome;
            }
        return Outcome::NotServed;
    }
    std::vector<std::tuple<std::uint32_t, Outcome, std::uint32_t>> answers;  // pc, outcome, where the run goes on
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bound;  // pc, code
    std::size_t afreshCalls = 0;  // the first calls answered GoOn answer GoOnAfresh instead
    std::vector<Call> calls;
};

// The syscall counts as an instruction: addiu and syscall make 2. The stop names the syscall's own
// pc while the registers' pc is already past it, which lets the second run go on without any
// adjustment. That run counts from zero again and reaches 2 as well.
TEST_F(InterpreterTest, SyscallStopsWithItsCodeAndResumesAfterIt) {
    CpuStop stop = run({addiu(t0, zero, 5), syscall(0x1234), addiu(t0, t0, 1), syscall(7)});
    EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
    EXPECT_EQ(stop.code, 0x1234u);
    EXPECT_EQ(stop.pc, codeAt(1));
    EXPECT_EQ(stop.instructions, 2u);
    EXPECT_EQ(cpu->registers().pc, codeAt(2));
    stop = cpu->run(1000);
    EXPECT_EQ(stop.code, 7u);
    EXPECT_EQ(stop.instructions, 2u);
    EXPECT_EQ(reg(t0), 6u);
}

TEST_F(InterpreterTest, SyscallServerServesInsideTheRunOrLetsItStop) {
    using Outcome = sim::SyscallServer::Outcome;
    ServerOfTest served;
    server = &served;
    // The third value is the pc to go on from. For the NotServed entry it is never read, since
    // serve() returns before using it.
    served.answers = {{codeAt(7), Outcome::GoOn, codeAt(3)},  // a stub: back to ra
                      {codeAt(4), Outcome::NotServed, 0},
                      {codeAt(5), Outcome::RunEnds, codeAt(8)}};
    CpuStop stop = run({
        addiu(a0, zero, 3),   // 0
        jal(codeAt(7)),       // 1
        nop,                  // 2
        addu(t0, v0, zero),   // 3: ra
        syscall(2),           // 4: not served: a syscall stop
        syscall(3),           // 5: ends the run
        nop,                  // 6
        syscall(1),           // 7: served, the run goes on
        nop,                  // 8
        syscall(4),           // 9: not bound: a syscall stop
    });
    EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
    EXPECT_EQ(stop.pc, codeAt(4));
    EXPECT_EQ(stop.code, 2u);
    // The words run are 0, 1, 2, 7, 3 and 4. The service at 7 turned a0 = 3 into v0 = 6, which
    // word 3 copied to t0.
    EXPECT_EQ(stop.instructions, 6u) << "the served syscall and the code after it count";
    EXPECT_EQ(reg(t0), 6u) << "the result the server wrote";
    EXPECT_EQ(cpu->registers().pc, codeAt(5));
    stop = cpu->run(1000);
    EXPECT_EQ(stop.kind, CpuStop::Kind::Served);
    EXPECT_EQ(stop.pc, codeAt(5));
    // Each run counts from zero, so the syscall at 5 is the first instruction of this one. It ends
    // as Served, not Syscall, and the pc is the one the server chose.
    EXPECT_EQ(stop.instructions, 1u);
    EXPECT_EQ(cpu->registers().pc, codeAt(8));
    ASSERT_EQ(served.calls.size(), 3u);
    EXPECT_EQ(served.calls[0].pc, codeAt(7));
    EXPECT_EQ(served.calls[0].a0, 3u);
    EXPECT_EQ(served.calls[0].instructions, 4u) << "instructions of the run so far, the syscall included";
    // The NotServed call was still made, with the same count that the stop reported.
    EXPECT_EQ(served.calls[1].instructions, 6u);
    EXPECT_EQ(served.calls[2].instructions, 1u);
    stop = cpu->run(1000);
    EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
    EXPECT_EQ(stop.pc, codeAt(9));
    EXPECT_EQ(stop.code, 4u);
    EXPECT_EQ(served.calls.size(), 3u) << "an unbound syscall is not offered to the server";
    // In address order, with the trap page last. Word 9 is here because bind() was asked about it,
    // though it got an empty binding and so never shows up in `calls`.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> bound = {
        {codeAt(4), 2}, {codeAt(5), 3}, {codeAt(7), 1}, {codeAt(9), 4}, {Guest::kTrap, 0xF0000}};
    EXPECT_EQ(served.bound, bound) << "every syscall of the code and the trap page is bound once, with its code";
}

// If the count began again at every served syscall, a round of five instructions would never use
// up 100 and the run would not return. Twenty rounds make exactly 100, which is not yet over the
// budget; the upper bound leaves room for the blocks that follow.
TEST_F(InterpreterTest, ServedSyscallsLeaveTheBudgetToTheWholeRun) {
    // A loop through a served stub: the budget covers the run, not the
    // stretch since the last syscall.
    ServerOfTest served;
    server = &served;
    served.answers = {{codeAt(4), sim::SyscallServer::Outcome::GoOn, codeAt(2)}};
    const CpuStop stop = run(loopThroughAStub(), 100);
    EXPECT_EQ(stop.kind, CpuStop::Kind::BudgetSpent);
    EXPECT_GT(stop.instructions, 100u);
    EXPECT_LE(stop.instructions, 106u);
}

TEST_F(InterpreterTest, AServedSyscallMayStartTheBudgetAgain) {
    // The same loop, its first 50 calls starting the budget again: the 50th
    // comes after 248 instructions, so the run spends its budget of 100
    // after 348, and its count covers it all.
    ServerOfTest served;
    server = &served;
    served.answers = {{codeAt(4), sim::SyscallServer::Outcome::GoOn, codeAt(2)}};
    // Where 248 comes from: 49 full rounds of 5 are 245, and jal, its slot and the syscall of the
    // 50th round add 3.
    served.afreshCalls = 50;
    const CpuStop stop = run(loopThroughAStub(), 100);
    EXPECT_EQ(stop.kind, CpuStop::Kind::BudgetSpent);
    EXPECT_GT(stop.instructions, 348u);
    EXPECT_LE(stop.instructions, 354u);
    // The list counts from zero, so 49 is the 50th call. Its count was not set back by the earlier
    // GoOnAfresh answers: only the budget starts again.
    EXPECT_EQ(served.calls.at(49).instructions, 248u);
}

// The calling rows put ra into a0 in the delay slot, so the service returns twice the link and t0
// proves two things at once: the link was written before the slot ran, and the slot ran before the
// stub. Those rows count 5: the call, its slot, the stub's syscall, addu and syscall(9). The bal
// offset is kStub - 1 because it is taken from the slot: 0 + 1 + 7 = 8. In the last row the jal
// sits in a slot and is refused before it links, so ra stays 0.
TEST_F(InterpreterTest, ACallIntoAServedStubRunsAsAnyOtherCall) {
    // The stub at 8 is served and returns to 2; 9 is a syscall no one serves.
    constexpr int kStub = 8;
    struct Case {
        const char *what;
        std::vector<std::uint32_t> code;  // up to the stub
        std::uint64_t budget;
        CpuStop::Kind kind;
        CpuFault fault;  // for a Fault stop
        int at;          // where the run stops
        std::uint64_t instructions;
        std::size_t calls;
        std::uint32_t t0, ra;  // t0 keeps the service's answer for a0
    } cases[] = {
        {"jal, its delay slot reading the link", {jal(codeAt(kStub)), addu(a0, ra, zero), addu(t0, v0, zero), syscall(9)},
         100, CpuStop::Kind::Syscall, CpuFault::InvalidInstruction, 3, 5, 1, 2 * codeAt(2), codeAt(2)},
        {"bal", {bgezal(zero, kStub - 1), addu(a0, ra, zero), addu(t0, v0, zero), syscall(9)},
         100, CpuStop::Kind::Syscall, CpuFault::InvalidInstruction, 3, 5, 1, 2 * codeAt(2), codeAt(2)},
        {"its delay slot faulting, the link already written", {jal(codeAt(kStub)), lw(t1, 0, zero)},
         100, CpuStop::Kind::Fault, CpuFault::LoadUnmapped, 1, 1, 0, 0, codeAt(2)},
        {"the budget spent where the stub starts", {jal(codeAt(kStub)), nop},
         1, CpuStop::Kind::BudgetSpent, CpuFault::InvalidInstruction, kStub, 2, 0, 0, codeAt(2)},
        {"in a delay slot itself", {j(codeAt(4)), jal(codeAt(kStub)), nop},
         100, CpuStop::Kind::Fault, CpuFault::InvalidInstruction, 1, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerOfTest served;
        // A new server for each case, so that `calls` starts empty; run() then binds it to a new
        // core.
        served.answers = {{codeAt(kStub), sim::SyscallServer::Outcome::GoOn, codeAt(2)}};
        server = &served;
        std::vector<std::uint32_t> code = c.code;
        // The rows are shorter than kStub, so this only pads, and the stub's syscall lands on word
        // 8 in every case.
        code.resize(kStub, nop);
        code.insert(code.end(), {syscall(1), nop});
        const CpuStop stop = run(code, c.budget);
        EXPECT_EQ(stop.kind, c.kind);
        // `fault` has a meaning for Fault stops only; for the other rows the value in the table is
        // not compared.
        if (c.kind == CpuStop::Kind::Fault) {
            EXPECT_EQ(stop.fault, c.fault);
        }
        EXPECT_EQ(stop.pc, codeAt(c.at));
        EXPECT_EQ(stop.instructions, c.instructions);
        EXPECT_EQ(served.calls.size(), c.calls);
        EXPECT_EQ(reg(t0), c.t0);
        EXPECT_EQ(reg(ra), c.ra);
    }
}

// Both views of display memory must set the flag, whatever the width of the store. The swr row
// uses the very last byte: swr writes from its address to the end of the aligned word, so there it
// writes one byte and stays inside the buffer.
TEST_F(InterpreterTest, OnlyStoresIntoDisplayMemoryMarkItWritten) {
    struct Case {
        const char *what;
        std::uint32_t base;
        std::uint32_t instruction;
        bool marked;
    };
    const Case cases[] = {
        {"word into user memory", Guest::kData, sw(t1, 0, t0), false},
        {"load from display memory", sim::kDisplayMemoryBase, lw(t1, 0, t0), false},
        {"byte into display memory", sim::kDisplayMemoryBase + 3, sb(t1, 0, t0), true},
        {"half into its uncached view", sim::kDisplayMemoryUncachedBase + 0x1000, sh(t1, 0, t0), true},
        {"swr at the end of display memory", sim::kDisplayMemoryBase + sim::kDisplayMemorySize - 1, swr(t1, 0, t0), true},
    };
    for (const Case &c : cases) {
        // run() does not clear the flag, so without this a case that marks it would make the next
        // one look marked too.
        displayWritten = false;
        start.gpr[t0] = c.base;
        const CpuStop stop = run({c.instruction, syscall(1)});
        EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall) << c.what;
        EXPECT_EQ(displayWritten, c.marked) << c.what;
    }
}

TEST_F(InterpreterTest, RegistersSetBetweenRunsAreTheNextRunsAndReadOnesTheLastRunsLeft) {
    CpuStop stop = run({addiu(t0, t0, 1), syscall(1), addiu(t0, t0, 1), syscall(2), addu(t1, t0, zero), syscall(3)});
    EXPECT_EQ(reg(t0), 1u);
    stop = cpu->run(1000);
    EXPECT_EQ(stop.code, 2u);
    EXPECT_EQ(reg(t0), 2u) << "what the run left, without a write in between";
    cpu->registers().gpr[t0] = 40;
    // A host write can put a value into r0, and the next run must still read it as 0: word 4 adds
    // t0 and zero, so a 7 that survived would make t1 47 instead of 40.
    cpu->registers().gpr[zero] = 7;
    stop = cpu->run(1000);
    EXPECT_EQ(stop.code, 3u);
    EXPECT_EQ(reg(t1), 40u) << "the value set between the runs";
    EXPECT_EQ(reg(zero), 0u);
}

// The words run are 0, 1, 4, 5, 6 and 2, six in all. The link is the word after the delay slot,
// not the slot, and jr's own slot still runs on the way back, which takes t1 from 9 to 10.
TEST_F(InterpreterTest, DelaySlotRunsBeforeTheBranchTargetAndSeesTheLink) {
    // jal reads nothing the slot writes; the slot sees ra already set.
    const CpuStop stop = run({
        jal(codeAt(4)),      // 0
        addu(t0, ra, zero),  // 1: delay slot
        syscall(1),          // 2: where jr ra returns
        nop,                 // 3
        addiu(t1, zero, 9),  // 4
        jr(ra),              // 5
        addiu(t1, t1, 1),    // 6: delay slot
    });
    EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
    EXPECT_EQ(stop.pc, codeAt(2));
    EXPECT_EQ(reg(t0), codeAt(2));
    EXPECT_EQ(reg(ra), codeAt(2));
    EXPECT_EQ(reg(t1), 10u);
    EXPECT_EQ(stop.instructions, 6u);
}

TEST_F(InterpreterTest, BranchReadsItsRegistersBeforeTheDelaySlotChangesThem) {
    start.gpr[t0] = 1;
    // The slot clears t0. A core that compared after the slot would see 0, fall through to word 2
    // and stop with code 1.
    const CpuStop stop = run({
        bne(t0, zero, 3),  // taken: t0 is 1 when the branch runs
        addu(t0, zero, zero), syscall(1),
        syscall(2),  // never reached
        syscall(3),  // the target: 0 + 4 + 3 * 4
    });
    EXPECT_EQ(stop.code, 3u);
}

// The words run are 0, 2, 3 and 6, with the annulled word 1 adding one to the count. t1 staying 0
// shows the skipped slot, and t2 = 1 the one that ran.
TEST_F(InterpreterTest, LikelyBranchAnnulsItsDelaySlotOnlyWhenNotTaken) {
    start.gpr[t0] = 1;
    CpuStop stop = run({
        beql(t0, zero, 3),                      // not taken: the slot is skipped
        addiu(t1, zero, 1), bnel(t0, zero, 3),  // taken: the slot runs
        addiu(t2, zero, 1), syscall(1), nop,
        syscall(2),  // 2 + 1 + 3
    });
    EXPECT_EQ(stop.code, 2u);
    EXPECT_EQ(reg(t1), 0u);
    EXPECT_EQ(reg(t2), 1u);
    // The annulled slot counts: it takes its cycle, as on the reference core.
    EXPECT_EQ(stop.instructions, 5u);
}

// ra is written whichever way the branch goes, so it holds word 2 even though the run just falls
// through to it. The slot is annulled all the same, and t1 stays 0.
TEST_F(InterpreterTest, BranchAndLinkLikelyLinksEvenWhenNotTaken) {
    start.gpr[t0] = 0xFFFFFFFF;  // negative: bgezall is not taken
    const CpuStop stop = run({bgezall(t0, 5), addiu(t1, zero, 1), syscall(1)});
    EXPECT_EQ(stop.code, 1u);
    EXPECT_EQ(reg(ra), codeAt(2));
    EXPECT_EQ(reg(t1), 0u);
}

// lwr takes the bytes from its address to the end of the aligned word, lwl those from the start of
// the word up to its address, so lwr at p and lwl at p + 3 together load the word at p. At offset
// 1 that is bytes 0x11 to 0x14, giving 0x14131211. swr and swl split a store in the same way.
TEST_F(InterpreterTest, UnalignedPairsLoadAndStoreAWordAtEveryOffset) {
    for (std::uint32_t offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(offset);
        // Filled again for every offset, because the previous round stored into these bytes.
        // Twelve are enough: the highest one checked is 3 + 8 = 11.
        for (std::uint32_t i = 0; i < 12; ++i) guest.at(Guest::kData + i)[0] = static_cast<std::uint8_t>(0x10 + i);
        start.gpr[a0] = Guest::kData + offset;
        start.gpr[a1] = 0xA1B2C3D4;
        // Both loads merge into the old register value, so any byte they failed to replace would
        // still be 0x55.
        start.gpr[t0] = 0x55555555;
        run({lwr(t0, 0, a0), lwl(t0, 3, a0), swr(a1, 4, a0), swl(a1, 7, a0), syscall(1)});
        std::uint32_t expected;
        // Reading this after the run is sound, because the store begins only at offset + 4, past
        // the loaded word.
        std::memcpy(&expected, guest.at(Guest::kData + offset), 4);
        // The stored word went to offset + 4, little-endian.
        std::uint32_t stored;
        std::memcpy(&stored, guest.at(Guest::kData + offset + 4), 4);
        EXPECT_EQ(reg(t0), expected);
        EXPECT_EQ(stored, 0xA1B2C3D4u);
        // The bytes around it are untouched.
        EXPECT_EQ(guest.at(Guest::kData + offset + 3)[0], 0x13 + offset);
        EXPECT_EQ(guest.at(Guest::kData + offset + 8)[0], 0x18 + offset);
    }
}

// Each half is run alone, so that the register bytes it must keep can be seen. Memory holds A0 A1
// A2 A3 and the address is the second byte: lwl moves A0 and A1 to the top and keeps 3344, lwr
// moves A1 to A3 to the bottom and keeps 11.
TEST_F(InterpreterTest, HalfUnalignedLoadsMergeIntoTheRegister) {
    for (std::uint32_t i = 0; i < 4; ++i) guest.at(Guest::kData + i)[0] = static_cast<std::uint8_t>(0xA0 + i);
    start.gpr[a0] = Guest::kData + 1;
    start.gpr[t0] = 0x11223344;
    start.gpr[t1] = 0x11223344;
    run({lwl(t0, 0, a0), lwr(t1, 0, a0), syscall(1)});
    EXPECT_EQ(reg(t0), 0xA1A03344u);  // bytes 0..1 fill the top half
    EXPECT_EQ(reg(t1), 0x11A3A2A1u);  // bytes 1..3 fill the bottom three
}

// The rows sit on both sides of the signed limits: 0x7FFFFFFE + 1 still fits, 0x7FFFFFFF + 1 does
// not, and 0x80000001 - 1 lands exactly on the lowest value. The last row has r0 as its
// destination, so a core that drops such an add as having no effect would miss the fault.
TEST_F(InterpreterTest, SignedArithmeticFaultsOnOverflowAndKeepsTheRegister) {
    struct Case {
        const char *what;
        std::uint32_t word;
        std::uint32_t left, right;
        bool overflows;
    } cases[] = {
        {"add past the top", add(t2, t0, t1), 0x7FFFFFFF, 1, true},
        {"add below the bottom", add(t2, t0, t1), 0x80000000, 0xFFFFFFFF, true},
        {"add in range", add(t2, t0, t1), 0x7FFFFFFE, 1, false},
        {"addi past the top", addi(t2, t0, 1), 0x7FFFFFFF, 0, true},
        {"addi negative in range", addi(t2, t0, -1), 0x80000001, 0, false},
        {"sub below the bottom", sub(t2, t0, t1), 0x80000000, 1, true},
        {"sub past the top", sub(t2, t0, t1), 0x7FFFFFFF, 0xFFFFFFFF, true},
        {"add into r0 still checks", add(zero, t0, t1), 0x7FFFFFFF, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start.gpr[t0] = c.left;
        start.gpr[t1] = c.right;
        // A marker for the destination: if the wrapped sum were written before the fault, t2 would
        // no longer be 0xDEAD.
        start.gpr[t2] = 0xDEAD;
        // The leading nop makes the faulting word number 1, so the checks can tell that the nop
        // counts and the faulting instruction does not.
        const CpuStop stop = run({nop, c.word, syscall(1)});
        if (c.overflows) {
            EXPECT_EQ(stop.kind, CpuStop::Kind::Fault);
            EXPECT_EQ(stop.fault, CpuFault::Overflow);
            EXPECT_EQ(stop.pc, codeAt(1));
            EXPECT_EQ(stop.instructions, 1u);
            EXPECT_EQ(reg(t2), 0xDEADu);
        } else {
            EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
        }
    }
}

// In C++ both dividing by zero and dividing the lowest int by -1 are undefined, so the core cannot
// leave them to a host division. The expected results are a quotient of 0x80000000 with remainder
// 0 for the overflow, and for a zero divisor the dividend as quotient, 1234, with remainder 0,
// signed and unsigned alike.
TEST_F(InterpreterTest, DivisionByZeroAndTheOverflowingQuotientAreDefined) {
    start.gpr[t0] = 0x80000000;
    start.gpr[t1] = 0xFFFFFFFF;
    start.gpr[t2] = 1234;
    run({div(t0, t1), mflo(s0), mfhi(s1), div(t2, zero), mflo(s2), mfhi(s3), divu(t2, zero), mflo(s4), mfhi(s5),
         syscall(1)});
    EXPECT_EQ(reg(s0), 0x80000000u);
    EXPECT_EQ(reg(s1), 0u);
    EXPECT_EQ(reg(s2), 1234u);
    EXPECT_EQ(reg(s3), 0u);
    EXPECT_EQ(reg(s4), 1234u);
    EXPECT_EQ(reg(s5), 0u);
}

TEST_F(InterpreterTest, WritesToRegisterZeroAreLost) {
    // A value other than 0 in memory, so that a load that did reach r0 would show up in t0.
    guest.setWord(Guest::kData, 77);
    start.gpr[a0] = Guest::kData;
    const CpuStop stop = run({addiu(zero, zero, 5), lw(zero, 0, a0), jalr(zero, a1), addu(t0, zero, zero), syscall(1)});
    // jalr to a1 = 0 faults after the slot: zero stayed zero throughout.
    EXPECT_EQ(stop.kind, CpuStop::Kind::Fault);
    EXPECT_EQ(reg(zero), 0u);
    EXPECT_EQ(reg(t0), 0u);
}

// The store goes through one address and the load through the other, at the same offset.
// guest.word() then looks at the host buffer itself, so a core keeping two copies in step would
// not pass unnoticed.
TEST_F(InterpreterTest, BothViewsOfDisplayMemoryAreOneBuffer) {
    start.gpr[a0] = sim::kDisplayMemoryBase + 0x100;
    start.gpr[a1] = sim::kDisplayMemoryUncachedBase + 0x100;
    start.gpr[t0] = 0xCAFEF00D;
    run({sw(t0, 0, a0), lw(t1, 0, a1), syscall(1)});
    EXPECT_EQ(reg(t1), 0xCAFEF00Du);
    EXPECT_EQ(guest.word(sim::kDisplayMemoryBase + 0x100), 0xCAFEF00Du);
}

// Every fault: where it stops, what it reports, and what counted before it.
TEST_F(InterpreterTest, FaultsReportTheInstructionAndTheAccess) {
    constexpr std::uint32_t kUnmapped = 0x10000000;
    constexpr std::uint32_t kStack = sim::kUserMemoryBase + 0x200000;
    // The table also fixes which fault wins when two apply: misalignment comes before an unmapped
    // address and before a store into code. `address` and `size` describe the bytes really
    // touched: swl at kCode + 1 writes the two bytes from kCode, so it reports kCode and 2. A
    // fault in a delay slot stops at the slot, with the branch already counted. Fetch faults
    // report the target as both pc and address, with size 4, after the jump and its slot have
    // counted, hence 2.
    struct Case {
        const char *what;
        std::vector<std::uint32_t> code;  // a0 holds `base`
        std::uint32_t base;
        CpuFault fault;
        int at;  // index of the faulting instruction, or -1 for the fetch of `address`
        std::uint32_t address, size;
        std::uint64_t instructions;
    } cases[] = {
        // clang-format off
        {"load unmapped", {nop, lw(t0, 8, a0)}, kUnmapped, CpuFault::LoadUnmapped, 1, kUnmapped + 8, 4, 1},
        {"byte store unmapped", {sb(t0, -1, a0)}, kUnmapped, CpuFault::StoreUnmapped, 0, kUnmapped - 1, 1, 0},
        {"store past user memory", {sw(t0, 0, a0)}, sim::kUserMemoryEnd, CpuFault::StoreUnmapped, 0, sim::kUserMemoryEnd, 4, 0},
        {"store into code", {nop, nop, sh(t0, 2, a0)}, Guest::kCode, CpuFault::StoreIntoCode, 2, Guest::kCode + 2, 2, 2},
        {"store into the trap page", {sw(t0, 4, a0)}, Guest::kTrap, CpuFault::StoreIntoCode, 0, Guest::kTrap + 4, 4, 0},
        {"partial store into code's first word", {swl(t0, 1, a0)}, Guest::kCode, CpuFault::StoreIntoCode, 0, Guest::kCode, 2, 0},
        {"unaligned word load", {lw(t0, 2, a0)}, kStack, CpuFault::UnalignedLoad, 0, kStack + 2, 4, 0},
        {"unaligned halfword load, unmapped too", {lh(t0, 1, a0)}, kUnmapped, CpuFault::UnalignedLoad, 0, kUnmapped + 1, 2, 0},
        {"unaligned word store into code", {sw(t0, 1, a0)}, Guest::kCode, CpuFault::UnalignedStore, 0, Guest::kCode + 1, 4, 0},
        {"unaligned halfword store", {sh(t0, 3, a0)}, kStack, CpuFault::UnalignedStore, 0, kStack + 3, 2, 0},
        {"break", {nop, breakWord(3)}, 0, CpuFault::Break, 1, 0, 0, 1},
        {"floating-point word", {0x44821000}, 0, CpuFault::InvalidInstruction, 0, 0, 0, 0},
        {"branch in a delay slot", {beq(zero, zero, 4), bne(zero, zero, 4)}, 0, CpuFault::InvalidInstruction, 1, 0, 0, 1},
        {"syscall in a delay slot", {j(Guest::kCode), syscall(1)}, 0, CpuFault::InvalidInstruction, 1, 0, 0, 1},
        {"fault in a delay slot", {j(Guest::kCode), lw(t0, 0, a0)}, kUnmapped, CpuFault::LoadUnmapped, 1, kUnmapped, 4, 1},
        {"jump into data", {jr(a0), nop}, kStack, CpuFault::ExecutionOutsideCode, -1, kStack, 4, 2},
        {"jump to an unaligned pc in code", {jr(a0), nop}, Guest::kCode + 2, CpuFault::ExecutionOutsideCode, -1, Guest::kCode + 2, 4, 2},
        {"jump to unmapped", {jr(a0), nop}, kUnmapped, CpuFault::FetchUnmapped, -1, kUnmapped, 4, 2},
        {"branch out of the code", {beq(zero, zero, -100), nop}, 0, CpuFault::ExecutionOutsideCode, -1, Guest::kCode + 4 - 400, 4, 2},
        {"running off the code's end", {nop, nop}, 0, CpuFault::ExecutionOutsideCode, -1, Guest::kCode + 8, 4, 2},
        {"delay slot past the code's end", {nop, j(Guest::kCode)}, 0, CpuFault::ExecutionOutsideCode, -1, Guest::kCode + 8, 4, 2},
        // clang-format on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start.gpr[a0] = c.base;
        const CpuStop stop = run(c.code);
        EXPECT_EQ(stop.kind, CpuStop::Kind::Fault);
        EXPECT_EQ(stop.fault, c.fault);
        EXPECT_EQ(stop.pc, c.at < 0 ? c.address : codeAt(c.at));
        EXPECT_EQ(stop.address, c.address);
        EXPECT_EQ(stop.size, c.size);
        EXPECT_EQ(stop.instructions, c.instructions);
        // Unlike after a syscall, the pc is not moved on: it stays at the instruction that
        // faulted, or at the address that could not be fetched.
        EXPECT_EQ(cpu->registers().pc, stop.pc);
    }
}

// The watched bytes are kData + 0x41 to 0x47, the end being exclusive. What counts is the bytes a
// load really reads: lw at 0x40 reaches into the range, while lwl at 0x40 reads only byte 0x40 and
// passes. lwl at 0x41 reads 0x40 and 0x41 and faults. The sw row overlaps the range and must still
// pass, since only loads are watched.
TEST_F(InterpreterTest, WatchedLoadsFaultOnlyWhenTheyTouchTheRange) {
    constexpr std::uint32_t kWatch = Guest::kData + 0x41;  // [kWatch, kWatch + 7)
    struct Case {
        std::uint32_t word;
        std::uint32_t base;
        bool faults;
    } cases[] = {
        {lw(t0, 0, a0), kWatch - 1, true},   {lw(t0, 0, a0), kWatch - 5, false},  {lbu(t0, 0, a0), kWatch + 6, true},
        {lb(t0, 0, a0), kWatch + 7, false},  {lwr(t0, 0, a0), kWatch - 2, false},  // byte kWatch-2 only
        {lwl(t0, 0, a0), kWatch - 1, false},                                       // byte kWatch-1 only
        {lwl(t0, 1, a0), kWatch - 1, true},  {sw(t0, 0, a0), kWatch - 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " at " << c.base);
        start.gpr[a0] = c.base;
        // run() is not used here because the watch has to be set after the core is made and before
        // it starts.
        guest.placeCode({c.word, syscall(1)});
        cpu = sim::makeInterpreter(guest.view());
        cpu->registers() = start;
        cpu->registers().pc = Guest::kCode;
        cpu->watchLoads(kWatch, kWatch + 7);
        CpuStop stop = cpu->run(100);
        EXPECT_EQ(stop.kind, c.faults ? CpuStop::Kind::Fault : CpuStop::Kind::Syscall);
        if (c.faults) {
            EXPECT_EQ(stop.fault, CpuFault::LoadWatched);
        }
        // Watching ends.
        cpu->watchLoads(0, 0);
        // The same core runs the same word again, so whatever it set up for watching must be gone
        // and not merely absent from a new core. a0 still holds the base, as the cases write no
        // register but t0.
        cpu->registers().pc = Guest::kCode;
        stop = cpu->run(100);
        EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
    }
}

TEST_F(InterpreterTest, BudgetIsCheckedWhereABlockStarts) {
    // A loop of three instructions a block: the run stops at the loop's head
    // once more than the budget has completed.
    const std::vector<std::uint32_t> loop = {addiu(t0, t0, 1), bne(t0, t1, -2), nop, syscall(1)};
    start.gpr[t1] = 100;
    // The count goes 3, 6, 9, 12, and 12 is the first to pass 10.
    CpuStop stop = run(loop, 10);
    EXPECT_EQ(stop.kind, CpuStop::Kind::BudgetSpent);
    EXPECT_EQ(stop.pc, codeAt(0));
    EXPECT_EQ(stop.instructions, 12u);  // 4 blocks: the first past 10
    EXPECT_EQ(reg(t0), 4u);
    stop = cpu->run(12);
    // After four blocks the count is 12, equal to the budget but not over it, so a fifth block
    // runs.
    EXPECT_EQ(stop.instructions, 15u);
    // A run never stops before its first block, however small the budget.
    stop = cpu->run(0);
    EXPECT_EQ(stop.kind, CpuStop::Kind::BudgetSpent);
    EXPECT_EQ(stop.instructions, 3u);
    // Straight-line code is one block: the budget is not checked inside it.
    stop = run({nop, nop, nop, nop, nop, syscall(2)}, 2);
    EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
    EXPECT_EQ(stop.instructions, 6u);
}

// The trap page lies outside the range of the code, yet a jump there must fetch and run. The three
// instructions are jr, its slot and the trap's own syscall.
TEST_F(InterpreterTest, TrapPageRunsLikeCode) {
    start.gpr[ra] = Guest::kTrap;
    const CpuStop stop = run({jr(ra), nop});
    EXPECT_EQ(stop.kind, CpuStop::Kind::Syscall);
    EXPECT_EQ(stop.code, 0xF0000u);
    EXPECT_EQ(stop.pc, Guest::kTrap);
    EXPECT_EQ(stop.instructions, 3u);
}

// Most words are decoded where they first run. A program then stops with the
// same stop, count and registers on its first run, on a second run of the
// same core, and on a core made after the first has run (whose records get
// their handlers as they are made).
TEST_F(InterpreterTest, AWordDecodedWhereItFirstRunsRunsAsOnEveryLaterRun) {
    struct Case {
        const char *name;
        std::vector<std::uint32_t> code;
        std::uint64_t budget;
    };
    const Case cases[] = {
        {"straight code to a syscall", {addiu(t0, zero, 5), sll(t1, t0, 3), addu(t2, t1, t0), syscall(3)}, 100},
        {"a waiting word in a delay slot, taken and not", {beq(zero, zero, 2), addiu(t0, t0, 1), addiu(t1, t1, 1), bne(zero, zero, 1), addiu(t2, t2, 7), syscall(1)}, 100},
        {"a likely branch's annulled slot", {bnel(zero, zero, 2), addiu(t0, t0, 1), addiu(t1, t1, 2), syscall(4)}, 100},
        {"the budget spent at a waiting block start", {addiu(t0, t0, 1), bne(t0, t1, -2), addiu(t2, t2, 1), syscall(1)}, 7},
        {"a fault in a waiting word", {addiu(t0, zero, 1), lw(t1, 0, zero), syscall(1)}, 100},
        {"an invalid waiting word after a branch", {beq(zero, zero, 1), nop, 0xFC000000u, syscall(1)}, 100},
        {"a waiting word in a call's delay slot", {jal(codeAt(4)), addiu(a0, zero, 9), addiu(t0, v0, 1), syscall(2), jr(ra), addiu(v0, a0, 1)}, 100},
        {"falling off the code's end", {addiu(t0, zero, 1), nop}, 100},
    };
    // Compares every one of these fields, so two runs that stop in the same place for different
    // reasons, or after different counts, are not taken as equal.
    auto same = [](const CpuStop &a, const CpuStop &b) {
        return std::tie(a.kind, a.pc, a.code, a.fault, a.address, a.size, a.instructions) ==
               std::tie(b.kind, b.pc, b.code, b.fault, b.address, b.size, b.instructions);
    };
    // Ends the loop of the budget case: t0 reaches 3 after three rounds, nine instructions, so the
    // budget of 7 is found spent just as word 3, which has not run yet, would start.
    start.gpr[t1] = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CpuStop first = run(c.code, c.budget);
        // A copy, because the registers are overwritten for the second run and the core itself is
        // replaced for the third.
        const sim::CpuRegisters afterFirst = cpu->registers();
        // Only the registers go back to the start; the core keeps what it decoded in the first
        // run, which is the point of this second one.
        cpu->registers() = start;
        cpu->registers().pc = Guest::kCode;
        EXPECT_TRUE(same(cpu->run(c.budget), first));
        EXPECT_EQ(cpu->registers().gpr, afterFirst.gpr);
        EXPECT_TRUE(same(run(c.code, c.budget), first));
        EXPECT_EQ(cpu->registers().gpr, afterFirst.gpr);
        EXPECT_EQ(cpu->registers().pc, afterFirst.pc);
    }
}

// Each view breaks one rule only. The first is word-aligned but lies in display memory; the second
// is in user memory and 16 bytes long, but starts two bytes off a word.
TEST(InterpreterSetup, RefusesCodeOutsideUserMemoryOrOffAWord) {
    Guest guest;
    sim::GuestMemoryView view = guest.view();
    view.codeStart = sim::kDisplayMemoryBase;
    view.codeEnd = sim::kDisplayMemoryBase + 16;
    EXPECT_THROW(sim::makeInterpreter(view), std::invalid_argument);
    view.codeStart = Guest::kCode + 2;
    view.codeEnd = Guest::kCode + 18;
    EXPECT_THROW(sim::makeInterpreter(view), std::invalid_argument);
}

TEST(InterpreterSetup, RunsWithoutATrapPage) {
    Guest guest;
    guest.placeCode({encode::addiu(encode::t0, encode::zero, 3), encode::syscall(9)});
    sim::GuestMemoryView view = guest.view();
    // An empty range stands for having no trap page; making the core must accept it, although
    // address 0 is not in user memory.
    view.trapStart = view.trapEnd = 0;
    auto cpu = sim::makeInterpreter(view);
    cpu->registers().pc = Guest::kCode;
    EXPECT_EQ(cpu->run(10).code, 9u);
    EXPECT_EQ(cpu->registers().gpr[encode::t0], 3u);
}

}  // namespace
}  // namespace cputest
