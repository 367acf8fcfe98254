// A small writer of WebAssembly binaries: the encodings (LEB128), the
// instructions the translator uses, and the module's sections around one
// function's body. Labels are tracked by nesting, so a branch names the
// label it goes to, not a depth counted by hand.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim::wasm {

enum class Type : std::uint8_t { I32 = 0x7F, I64 = 0x7E, None = 0x40 };

// The instructions used, by their opcodes.
enum Opcode : std::uint8_t {
    kUnreachable = 0x00, kBlock = 0x02, kLoop = 0x03, kIf = 0x04, kElse = 0x05, kEnd = 0x0B, kBr = 0x0C,
    kBrIf = 0x0D, kBrTable = 0x0E, kReturn = 0x0F, kCall = 0x10, kCallIndirect = 0x11, kSelect = 0x1B,
    kLocalGet = 0x20, kLocalSet = 0x21, kLocalTee = 0x22,
    kI32Load = 0x28, kI64Load = 0x29, kI32Load8S = 0x2C, kI32Load8U = 0x2D, kI32Load16S = 0x2E,
    kI32Load16U = 0x2F, kI32Store = 0x36, kI64Store = 0x37, kI32Store8 = 0x3A, kI32Store16 = 0x3B,
    kI32Const = 0x41, kI64Const = 0x42,
    kI32Eqz = 0x45, kI32Eq = 0x46, kI32Ne = 0x47, kI32LtS = 0x48, kI32LtU = 0x49, kI32GtS = 0x4A,
    kI32LeS = 0x4C, kI32GeS = 0x4E, kI32GeU = 0x4F, kI64GtU = 0x56,
    kI32Add = 0x6A, kI32Sub = 0x6B, kI32DivS = 0x6D, kI32DivU = 0x6E, kI32RemS = 0x6F, kI32RemU = 0x70,
    kI32And = 0x71, kI32Or = 0x72, kI32Xor = 0x73, kI32Shl = 0x74, kI32ShrS = 0x75, kI32ShrU = 0x76,
    kI64Add = 0x7C, kI64Mul = 0x7E, kI64ShrU = 0x88,
    kI32WrapI64 = 0xA7, kI64ExtendI32S = 0xAC, kI64ExtendI32U = 0xAD,
};

using Label = std::uint32_t;  // the nesting level a label was opened at

class Body {
  public:
    void op(std::uint8_t code) { bytes_.push_back(code); }
    void u32(std::uint32_t value);
    void s64(std::int64_t value);
    void i32(std::uint32_t value) { op(kI32Const), s64(static_cast<std::int32_t>(value)); }
    void i64(std::int64_t value) { op(kI64Const), s64(value); }
    void get(std::uint32_t local) { op(kLocalGet), u32(local); }
    void set(std::uint32_t local) { op(kLocalSet), u32(local); }
    void tee(std::uint32_t local) { op(kLocalTee), u32(local); }
    // A load or store with no alignment promised and a constant offset.
    void memory(std::uint8_t code, std::uint32_t offset = 0) { op(code), u32(0), u32(offset); }

    Label block() { return open(kBlock); }
    Label loop() { return open(kLoop); }
    Label ifThen() { return open(kIf); }
    void elseThen() { op(kElse); }
    void end();
    void br(Label label) { op(kBr), u32(depth(label)); }
    void brIf(Label label) { op(kBrIf), u32(depth(label)); }
    void brTable(const std::vector<Label> &labels, Label otherwise);
    std::uint32_t depth(Label label) const { return open_ - 1 - label; }

    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

  private:
    Label open(std::uint8_t code) {
        op(code), op(static_cast<std::uint8_t>(Type::None));
        return open_++;
    }
    std::vector<std::uint8_t> bytes_;
    std::uint32_t open_ = 0;
};

struct FunctionType {
    std::vector<Type> params, results;
};

// A module of functions of type `functionType` in `types`, one per body,
// the first exported as `exportName`, importing env.memory and env.table
// (funcref). `locals`: every body's locals after the parameters, by type,
// in runs.
std::vector<std::uint8_t> moduleBytes(const std::vector<FunctionType> &types, std::uint32_t functionType,
                                      const std::vector<std::pair<std::uint32_t, Type>> &locals,
                                      const std::vector<Body> &bodies, std::string_view exportName);

}  // namespace sim::wasm
