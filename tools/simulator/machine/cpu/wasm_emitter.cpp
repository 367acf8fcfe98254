/*
 * Encodes WebAssembly instructions and wraps finished bodies into a whole binary module. A Body
 * collects one function's instruction bytes and turns labels into relative depths as it goes, so
 * blocks must be opened and closed in the order they nest. moduleBytes then writes the sections in
 * ascending id order, as the format demands. Each section is built in a scratch buffer first,
 * because its byte length stands before its content.
 */
#include "wasm_emitter.h"

namespace sim::wasm {
namespace {

// Unsigned LEB128: seven bits a byte, lowest first, with the top bit set while more follow. The
// loop tests at its end so that 0 still gives one byte; 300 gives 0xAC 0x02.
void putU32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(byte);
    } while (value);
}

void putName(std::vector<std::uint8_t> &out, std::string_view name) {
    putU32(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

void putSection(std::vector<std::uint8_t> &out, std::uint8_t id, const std::vector<std::uint8_t> &content) {
    out.push_back(id);
    putU32(out, static_cast<std::uint32_t>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
}

}  // namespace

void Body::u32(std::uint32_t value) { putU32(bytes_, value); }

void Body::s64(std::int64_t value) {
    for (;;) {
        const std::uint8_t byte = value & 0x7F;
        value >>= 7;  // arithmetic: the sign stays
        // Stops once the remaining bits merely repeat bit 6, which the reader extends as the sign.
        // So -1 is the single byte 0x7F, while 64 needs 0xC0 0x00, since 0x40 alone would read as
        // -64.
        const bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
        bytes_.push_back(done ? byte : byte | 0x80);
        if (done) return;
    }
}

void Body::end() {
    op(kEnd);
    // Depths count from the innermost open block, so a block left uncounted here would shift every
    // later branch.
    --open_;
}

void Body::brTable(const std::vector<Label> &labels, Label otherwise) {
    op(kBrTable);
    // The count leaves out the default label, which follows the list and takes every index past
    // its end.
    u32(static_cast<std::uint32_t>(labels.size()));
    for (Label label : labels) u32(depth(label));
    u32(depth(otherwise));
}

std::vector<std::uint8_t> moduleBytes(const std::vector<FunctionType> &types, std::uint32_t functionType,
                                      const std::vector<std::pair<std::uint32_t, Type>> &locals,
                                      const std::vector<Body> &bodies, std::string_view exportName) {
    std::vector<std::uint8_t> out = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    std::vector<std::uint8_t> section;

    putU32(section, static_cast<std::uint32_t>(types.size()));
    for (const FunctionType &type : types) {
        section.push_back(0x60);
        putU32(section, static_cast<std::uint32_t>(type.params.size()));
        for (Type t : type.params) section.push_back(static_cast<std::uint8_t>(t));
        putU32(section, static_cast<std::uint32_t>(type.results.size()));
        for (Type t : type.results) section.push_back(static_cast<std::uint8_t>(t));
    }
    putSection(out, 1, section);

    // The main module's memory and function table, at least empty, no maximum.
    section.clear();
    putU32(section, 2);
    putName(section, "env"), putName(section, "memory"), section.push_back(0x02), section.push_back(0x00),
        putU32(section, 0);
    putName(section, "env"), putName(section, "table"), section.push_back(0x01), section.push_back(0x70),
        section.push_back(0x00), putU32(section, 0);
    putSection(out, 2, section);

    section.clear();
    putU32(section, static_cast<std::uint32_t>(bodies.size()));
    for (std::size_t i = 0; i < bodies.size(); ++i) putU32(section, functionType);
    putSection(out, 3, section);

    section.clear();
    // Kind 0 is a function. The imports are a memory and a table, which take no function indices,
    // so index 0 is the first body.
    putU32(section, 1), putName(section, exportName), section.push_back(0x00), putU32(section, 0);
    putSection(out, 7, section);

    section.clear();
    putU32(section, static_cast<std::uint32_t>(bodies.size()));
    std::vector<std::uint8_t> function;
    for (const Body &body : bodies) {
        function.clear();
        putU32(function, static_cast<std::uint32_t>(locals.size()));
        for (const auto &[count, type] : locals) putU32(function, count), function.push_back(static_cast<std::uint8_t>(type));
        function.insert(function.end(), body.bytes().begin(), body.bytes().end());
        // Closes the function itself, which Body does not count among its open blocks; a body must
        // arrive with its own blocks closed but without this last end.
        function.push_back(kEnd);
        putU32(section, static_cast<std::uint32_t>(function.size()));
        section.insert(section.end(), function.begin(), function.end());
    }
    putSection(out, 10, section);
    return out;
}

}  // namespace sim::wasm
