// Bytes of a WebAssembly module, written by hand: the few sections and
// instructions the translator (translator.h) needs, nothing more.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace sim::wasm {

enum : std::uint8_t {
    kUnreachable = 0x00, kI32 = 0x7F, kI64 = 0x7E, kFuncRef = 0x70, kVoid = 0x40,
    kBlock = 0x02, kLoop = 0x03, kIf = 0x04, kElse = 0x05, kEnd = 0x0B, kBr = 0x0C, kBrTable = 0x0E,
    kBrIf = 0x0D, kReturn = 0x0F, kCall = 0x10, kCallIndirect = 0x11, kDrop = 0x1A, kSelect = 0x1B,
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

class Bytes {
  public:
    std::vector<std::uint8_t> bytes;

    void op(std::uint8_t byte) { bytes.push_back(byte); }
    void ops(std::initializer_list<std::uint8_t> list) { bytes.insert(bytes.end(), list); }
    void u32(std::uint32_t value);  // unsigned LEB128
    void s64(std::int64_t value);   // signed LEB128
    void name(std::string_view text);
    void append(const Bytes &other) { bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end()); }

    void i32(std::uint32_t value) { op(kI32Const), s64(static_cast<std::int32_t>(value)); }
    void i64(std::int64_t value) { op(kI64Const), s64(value); }
    void get(std::uint32_t local) { op(kLocalGet), u32(local); }
    void set(std::uint32_t local) { op(kLocalSet), u32(local); }
    void tee(std::uint32_t local) { op(kLocalTee), u32(local); }
    // A load or store with its alignment (log2) and offset.
    void memory(std::uint8_t opcode, std::uint32_t alignLog2, std::uint32_t offset) { op(opcode), u32(alignLog2), u32(offset); }
    void br(std::uint32_t depth) { op(kBr), u32(depth); }
};

// A module of functions that imports the memory as "e" "m" and the function
// table as "e" "t", and exports its first function as "f". `types` are the
// function types, each written whole (0x60, parameters, results);
// `functionTypes` the type index of each function, `bodies` their code
// entries' bodies (locals, then instructions).
std::vector<std::uint8_t> moduleOf(const std::vector<Bytes> &types, const std::vector<std::uint32_t> &functionTypes,
                                   const std::vector<Bytes> &bodies);

}  // namespace sim::wasm
