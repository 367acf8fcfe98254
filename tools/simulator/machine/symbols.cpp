#include "symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "byte_order.h"
#include "elf32.h"

namespace sim {

// Names come from the image and the linked ELF as they stand: kept escaped,
// so that a fault report naming one stays one printable line. The image's
// sections and stubs are looked up in the image itself, and their names
// escaped only for the address described: a machine is made for every
// image, most never describe one.
SymbolTable::SymbolTable(const ModuleImage &image, std::uint32_t base) : image_(image), base_(base) {}

namespace {

// "runLimiter" for "_Z10runLimiteriPKPKc": the name without its parameters.
// Only mangled names go to the demangler, which also reads a bare type code
// ("i", "f") as a type and would call a C symbol "i" "int".
// The web page is never given a linked ELF, so its build keeps the names as
// they are and goes without the demangler (40 KB of its WebAssembly).
std::string readableName(const char *name) {
#if defined(__EMSCRIPTEN__)
    return name;
#else
    if (name[0] != '_' || name[1] != 'Z') return name;
    int status = 0;
    char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !demangled) return name;
    std::string text = demangled;
    std::free(demangled);
    const std::size_t parameters = text.find('(');
    return parameters == std::string::npos || parameters == 0 ? text : text.substr(0, parameters);
#endif
}

}  // namespace

void SymbolTable::addLinkedElf(const LinkedElf &linked) {
    std::string refusal;
    if (!tryAddLinkedElf(linked.name, linked.bytes, refusal)) throw std::runtime_error(refusal);
}

bool SymbolTable::tryAddLinkedElf(std::string_view path, std::span<const std::uint8_t> file, std::string &refusal) {
    auto refuse = [&](std::string_view reason) {
        refusal.assign(path).append(": ").append(reason);
        return false;
    };
    if (const auto problem = elf32IdentProblem(file)) return refuse(*problem);
    const Elf32Tables tables = readElf32Tables(file);
    if (tables.sectionEntrySize != kElf32SectionHeaderSize ||
        !fitsIn(tables.sectionOffset, std::uint64_t(tables.sectionCount) * kElf32SectionHeaderSize, file.size()))
        return refuse("the section headers do not lie in the file");
    auto headerAt = [&](std::uint32_t i) { return tables.sectionOffset + i * kElf32SectionHeaderSize; };
    constexpr std::uint32_t kTypeField = 4;  // sh_type's place in a section header
    constexpr std::uint16_t kUndefined = 0, kFirstReserved = 0xFF00;
    constexpr int kNoType = 0, kObject = 1, kFunction = 2;
    std::size_t before = symbols_.size();
    for (std::uint32_t s = 1; s < tables.sectionCount; ++s) {
        // Only symbol tables are read whole: a file may hold thousands of other sections.
        if (readLe32(file, headerAt(s) + kTypeField) != kElfSymbolTable) continue;
        const Elf32SectionHeader table = readSectionHeader(file, headerAt(s));
        if (table.entrySize == 0 || !fitsIn(table.offset, table.size, file.size())) continue;
        const Elf32SectionHeader names =
            table.link < tables.sectionCount ? readSectionHeader(file, headerAt(table.link)) : Elf32SectionHeader{};
        // Entries are Elf32_Sym whatever the header claims; a larger claimed
        // size only reads fewer.
        const std::uint32_t count = std::min(table.size / table.entrySize, table.size / kElf32SymbolSize);
        symbols_.reserve(symbols_.size() + count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const Elf32Symbol sym = readSymbol(file, table.offset + i * kElf32SymbolSize);
            if (sym.section == kUndefined || sym.section >= kFirstReserved) continue;
            if (sym.type() != kFunction && sym.type() != kObject && sym.type() != kNoType) continue;
            const auto name = readStringView(file, names, sym.name);
            if (!name || name->empty() || name->front() == '$' || name->starts_with(".L")) continue;
            // The view ends at the table's NUL, which the demangler needs.
            symbols_.push_back({base_ + sym.value, sym.size, printable(readableName(name->data()))});
        }
    }
    if (symbols_.size() == before) return refuse("holds no symbols");
    // Sized functions and objects first among symbols at one address.
    std::stable_sort(symbols_.begin(), symbols_.end(), [](const Symbol &a, const Symbol &b) {
        return a.address != b.address ? a.address < b.address : a.size > b.size;
    });
    return true;
}

void SymbolTable::addRegion(std::uint32_t start, std::uint32_t size, std::string name) {
    regions_.push_back({start, size, printable(name)});  // thread and block names come from the guest
}

std::string SymbolTable::offsetText(const std::string &name, std::uint32_t offset) {
    return offset ? name + "+" + hex(offset) : name;
}

std::string SymbolTable::describe(std::uint32_t address) const {
    for (const auto &entry : image_.imports)
        for (const auto &function : entry.functions) {
            const std::uint32_t start = base_ + function.stubAddress;
            if (address >= start && address - start < 8) return offsetText(printable(function.name()) + " stub", address - start);
        }
    for (const auto &entry : regions_)
        if (address >= entry.address && address - entry.address < entry.size) return offsetText(entry.name, address - entry.address);
    const ImageSection *section = nullptr;
    std::uint32_t sectionStart = 0;
    for (const auto &entry : image_.sections) {
        const std::uint32_t start = base_ + entry.address;
        if (entry.loaded() && entry.size && address >= start && address - start < entry.size) {
            section = &entry;
            sectionStart = start;
        }
    }
    if (!section) return "outside the module";
    // The nearest symbol at or below the address within the same section.
    const Symbol *best = nullptr;
    for (const auto &symbol : symbols_) {
        if (symbol.address > address) break;
        if (symbol.address >= sectionStart) best = &symbol;
    }
    if (best) return offsetText(best->name, address - best->address);
    return offsetText(printable(section->name), address - sectionStart);
}

std::optional<std::uint32_t> SymbolTable::find(const std::string &name) const {
    for (const auto &symbol : symbols_)
        if (symbol.name == name) return symbol.address;
    return std::nullopt;
}

}  // namespace sim
