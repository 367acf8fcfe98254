// Random instruction sequences for the CPU tests, from a seed: the
// differential test against the unicorn core, and the web build's test of
// translated against interpreted code (tests/web/translation_test.cpp).
//
// Sequences hold only defined behaviour: no control transfer or syscall in
// a delay slot, no bltzal/jalr whose link register is also its source.
// Stores go through four pointer registers no other instruction writes, so
// the only memory they can change is the windows of kWindows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "cpu/cpu.h"
#include "guest.h"
#include "memory_map.h"
#include "mips_encode.h"

namespace cputest {

using namespace encode;

// Pointer registers: the data window, both views of the display window, and
// one address chosen per sequence (unmapped, code, trap page, the ends of
// user memory).
constexpr std::uint32_t kPointers[] = {s0, s1, s2, s3};
constexpr std::uint32_t kWindow = 1024;
constexpr std::uint32_t kDataWindow = Guest::kData;
constexpr std::uint32_t kDisplayWindow = sim::kDisplayMemoryBase;
constexpr std::uint32_t kDisplayEnd = sim::kDisplayMemoryBase + sim::kDisplayMemorySize;
// Every byte a store may reach: around each pointer's range of offsets.
constexpr std::uint32_t kWindows[] = {
    kDataWindow,          kDisplayWindow, sim::kUserMemoryBase, Guest::kCode - kWindow, Guest::kTrap - kWindow,
    kDisplayEnd - kWindow};

// Words outside the set that both cores refuse whatever the registers hold.
constexpr std::uint32_t kInvalidWords[] = {
    0x44821000,  // mtc1 v0,f2
    0x0085102D,  // daddu v0,a0,a1
    0x7C000000,  // SPECIAL3, a later revision's
    0xEC000000,  // reserved opcode
    0xC7A00000,  // lwc1 f0,0(sp)
    0x00801001,  // movf v0,a0,$fcc0
};

struct Sequence {
    std::vector<std::uint32_t> code;
    sim::CpuRegisters registers;
    std::uint32_t watchStart = 0, watchEnd = 0;
    std::uint64_t budget = 0;
    std::vector<std::vector<std::uint8_t>> windows;  // initial bytes, as kWindows
};

class Generator {
  public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    Sequence make() {
        Sequence sequence;
        const std::uint32_t length = 8 + below(40);
        std::vector<std::uint32_t> &code = sequence.code;
        length_ = length;
        while (code.size() < length) {
            const auto index = static_cast<std::uint32_t>(code.size());
            const bool roomForSlot = index + 1 < length;
            const std::uint32_t pick = below(100);
            if (pick < 14 && roomForSlot) {
                code.push_back(branch(index));
                code.push_back(simple());
            } else if (pick < 18 && index + 3 < length) {
                jumpRegister(code);
            } else if (pick < 21 && roomForSlot) {
                code.push_back(chance(50) ? j(target()) : jal(target()));
                code.push_back(simple());
            } else if (pick < 23) {
                code.push_back(syscall(below(1u << 20)));
            } else {
                code.push_back(simple());
            }
        }
        code.push_back(syscall(0x1000));

        for (std::uint32_t r = 1; r < 32; ++r) sequence.registers.gpr[r] = value();
        sequence.registers.gpr[s0] = kDataWindow + kWindow / 2;
        sequence.registers.gpr[s1] = kDisplayWindow + kWindow / 2;
        sequence.registers.gpr[s2] =
            kDisplayWindow - sim::kDisplayMemoryBase + sim::kDisplayMemoryUncachedBase + kWindow / 2;
        const std::uint32_t specials[] = {0x00001000,
                                          0x10000000,
                                          Guest::kCode + 32,
                                          Guest::kTrap + 16,
                                          sim::kUserMemoryEnd - 16,
                                          sim::kUserMemoryBase + 32,
                                          kDisplayEnd - 16,
                                          kDataWindow + kWindow - 80};
        sequence.registers.gpr[s3] = specials[below(std::size(specials))];
        sequence.registers.hi = value();
        sequence.registers.lo = value();
        sequence.registers.pc = Guest::kCode;
        if (chance(25)) {
            sequence.watchStart = kDataWindow + below(kWindow);
            sequence.watchEnd = sequence.watchStart + below(64);
        }
        sequence.budget = chance(50) ? 10000 : below(200);
        for (std::size_t w = 0; w < std::size(kWindows); ++w) {
            std::vector<std::uint8_t> bytes(kWindow);
            for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random_());
            sequence.windows.push_back(std::move(bytes));
        }
        return sequence;
    }

  private:
    std::uint32_t below(std::uint64_t n) { return static_cast<std::uint32_t>(random_() % n); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }

    std::uint32_t value() {
        const std::uint32_t interesting[] = {0,          1,          2,          31,     32,    0x7FFFFFFF,
                                             0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x8000, 0xFFFF};
        return chance(40) ? interesting[below(std::size(interesting))] : static_cast<std::uint32_t>(random_());
    }
    // Any register but zero and the pointers.
    std::uint32_t valueRegister() {
        for (;;) {
            const std::uint32_t r = 1 + below(31);
            if (r < s0 || r > s3) return r;
        }
    }
    std::uint32_t source() { return chance(10) ? 0 : valueRegister(); }
    std::uint32_t destination() { return chance(5) ? 0 : valueRegister(); }
    std::int32_t immediate() {
        const std::int32_t interesting[] = {0, 1, -1, 0x7FFF, -0x8000, 4};
        return chance(40) ? interesting[below(std::size(interesting))]
                          : static_cast<std::int32_t>(below(0x10000)) - 0x8000;
    }

    std::uint32_t memoryAccess() {
        static constexpr struct {
            std::uint32_t opcode, size;
            bool store;
        } kForms[] = {{0x20, 1, false}, {0x21, 2, false}, {0x22, 1, false}, {0x23, 4, false},
                      {0x24, 1, false}, {0x25, 2, false}, {0x26, 1, false}, {0x28, 1, true},
                      {0x29, 2, true},  {0x2A, 1, true},  {0x2B, 4, true},  {0x2E, 1, true}};
        const auto &form = kForms[below(std::size(kForms))];
        const std::uint32_t base = kPointers[below(std::size(kPointers))];
        const std::int32_t span = base == s3 ? 64 : kWindow / 2;
        std::int32_t offset = static_cast<std::int32_t>(below(2 * span)) - span;
        if (chance(85)) offset &= ~static_cast<std::int32_t>(form.size - 1);
        const std::uint32_t rt = form.store ? (chance(10) ? 0 : 1 + below(31)) : destination();
        return iType(form.opcode, rt, base, offset);
    }

    // One instruction that may sit in a delay slot.
    std::uint32_t simple() {
        const std::uint32_t pick = below(100);
        if (pick < 30) return memoryAccess();
        if (pick < 31) return kInvalidWords[below(std::size(kInvalidWords))];
        if (pick < 32 && chance(30)) return breakWord(below(1u << 20));
        if (pick < 45) {
            const std::uint32_t functions[] = {0x00, 0x02, 0x03};
            return rType(functions[below(3)], destination(), 0, source(), below(32));
        }
        if (pick < 55) {
            const std::uint32_t opcodes[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
            const std::uint32_t opcode = opcodes[below(std::size(opcodes))];
            return iType(opcode, destination(), opcode == 0x0F ? 0 : source(), immediate());
        }
        if (pick < 63) {
            const std::uint32_t functions[] = {0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x0F};
            const std::uint32_t function = functions[below(std::size(functions))];
            switch (function) {
            case 0x10:
            case 0x12: return rType(function, destination(), 0, 0);
            case 0x11:
            case 0x13: return rType(function, 0, source(), 0);
            case 0x0F: return 0x0000000F;
            default: return rType(function, 0, source(), source());
            }
        }
        const std::uint32_t functions[] = {0x04, 0x06, 0x07, 0x20, 0x21, 0x22, 0x23,
                                           0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
        return rType(functions[below(std::size(functions))], destination(), source(), source());
    }

    // An index in the sequence (its final syscall included), now and then a
    // pc far outside the code.
    std::uint32_t target() {
        if (chance(4)) {
            const std::uint32_t outside[] = {Guest::kCode - 0x100, Guest::kTrap, Guest::kData, 0x00400000};
            return outside[below(std::size(outside))];
        }
        return Guest::kCode + 4 * below(length_ + 1);
    }

    std::uint32_t branch(std::uint32_t index) {
        const std::int32_t words =
            static_cast<std::int32_t>((target() - Guest::kCode) / 4) - static_cast<std::int32_t>(index) - 1;
        const std::int32_t offset = std::max(-0x8000, std::min(0x7FFF, words));
        // No branch whose outcome its encoding fixes (beq r,r; bltz zero):
        // unicorn folds those into its block, which hides the block start
        // after them from its budget check.
        const std::uint32_t pick = below(16);
        std::uint32_t rs = valueRegister();
        if (pick < 4) {
            const std::uint32_t opcodes[] = {0x04, 0x05, 0x14, 0x15};  // beq bne beql bnel
            std::uint32_t rt = source();
            while (rt == rs) rt = source();
            return iType(opcodes[pick], rt, rs, offset);
        }
        if (pick < 8) {
            const std::uint32_t opcodes[] = {0x06, 0x07, 0x16, 0x17};  // blez bgtz blezl bgtzl
            return iType(opcodes[pick - 4], 0, rs, offset);
        }
        const std::uint32_t forms[] = {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13};  // REGIMM branches
        const std::uint32_t form = forms[pick - 8];
        if (form >= 0x10)  // and-link: the link must not be the source
            while (rs == ra) rs = valueRegister();
        return iType(0x01, form, rs, offset);
    }

    // lui/ori build the target, then jr or jalr jumps to it.
    void jumpRegister(std::vector<std::uint32_t> &code) {
        std::uint32_t to = target();
        if (chance(10)) to += 2;  // unaligned
        const std::uint32_t r = valueRegister();
        code.push_back(lui(r, to >> 16));
        code.push_back(ori(r, r, to & 0xFFFF));
        if (chance(50)) {
            code.push_back(jr(r));
        } else {
            std::uint32_t link = chance(70) ? std::uint32_t{ra} : destination();
            while (link == r) link = destination();
            code.push_back(jalr(link, r));
        }
        // A delay slot that keeps the target's register: the unicorn core
        // finds a bad target in it.
        std::uint32_t slot;
        do slot = simple();
        while (((slot >> 16) & 0x1F) == r || ((slot >> 11) & 0x1F) == r);
        code.push_back(slot);
    }

    std::mt19937_64 random_;
    std::uint32_t length_ = 0;
};

}  // namespace cputest
