/*
 * Writes the same LEB128 encodings into a plain byte buffer and assembles a module from pieces the
 * caller has already encoded. Types and bodies are copied in unchanged, so only the counts,
 * lengths, imports and the export are produced here.
 */
#include "wasm_writer.h"

namespace sim::wasm {

void Bytes::u32(std::uint32_t value) {
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        bytes.push_back(byte);
    } while (value);
}

void Bytes::s64(std::int64_t value) {
    for (;;) {
        const std::uint8_t byte = value & 0x7F;
        value >>= 7;  // arithmetic: the sign stays
        // The last byte's bit 6 must agree with the sign of the value: 63 fits in 0x3F, but 64
        // becomes 0xC0 0x00.
        const bool last = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
        bytes.push_back(last ? byte : byte | 0x80);
        if (last) return;
    }
}

void Bytes::name(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

namespace {

void section(Bytes &module, std::uint8_t id, const Bytes &content) {
    module.op(id);
    module.u32(static_cast<std::uint32_t>(content.bytes.size()));
    module.append(content);
}

}  // namespace

// Entry i of `functionTypes` belongs to entry i of `bodies`, so both lists need the same length
// and order; nothing here compares them.
std::vector<std::uint8_t> moduleOf(const std::vector<Bytes> &types, const std::vector<std::uint32_t> &functionTypes,
                                   const std::vector<Bytes> &bodies) {
    Bytes module;
    module.ops({0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00});

    Bytes typeSection;
    typeSection.u32(static_cast<std::uint32_t>(types.size()));
    for (const Bytes &type : types) typeSection.append(type);
    section(module, 1, typeSection);

    Bytes imports;
    imports.u32(2);
    imports.name("e"), imports.name("m"), imports.op(0x02), imports.ops({0x00, 0x00});           // memory, min 0
    imports.name("e"), imports.name("t"), imports.op(0x01), imports.ops({kFuncRef, 0x00, 0x00});  // table, min 0
    section(module, 2, imports);

    Bytes functions;
    functions.u32(static_cast<std::uint32_t>(functionTypes.size()));
    for (const std::uint32_t type : functionTypes) functions.u32(type);
    section(module, 3, functions);

    Bytes exports;
    exports.u32(1);
    exports.name("f"), exports.ops({0x00, 0x00});  // function 0
    section(module, 7, exports);

    Bytes code;
    code.u32(static_cast<std::uint32_t>(bodies.size()));
    for (const Bytes &body : bodies) {
        code.u32(static_cast<std::uint32_t>(body.bytes.size()));
        // The body goes in as it stands, so it must already hold its local declarations and its
        // closing end.
        code.append(body);
    }
    section(module, 10, code);
    // A member of a local is not moved implicitly on return; without the move the whole module
    // would be copied.
    return std::move(module.bytes);
}

}  // namespace sim::wasm
