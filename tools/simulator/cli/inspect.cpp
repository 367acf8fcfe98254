#include "inspect.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "byte_order.h"

namespace sim {
namespace {

// A text and the spaces that fill it out to `width`, written straight to the
// report.
struct Padded {
    std::string text;
    std::size_t width;
};
Padded padded(std::string text, std::size_t width) { return {std::move(text), width}; }
std::ostream &operator<<(std::ostream &out, const Padded &padded) {
    out << padded.text;
    for (std::size_t n = padded.text.size(); n < padded.width; ++n) out.put(' ');
    return out;
}

std::string sectionType(std::uint32_t type) {
    switch (type) {
        case 0: return "NULL";
        case 1: return "PROGBITS";
        case 2: return "SYMTAB";
        case 3: return "STRTAB";
        case 8: return "NOBITS";
        case kModuleRelocationType: return "MODULE-REL";
        default: return hex(type);
    }
}

std::string sectionFlags(std::uint32_t flags) {
    std::string text;
    if (flags & 0x2) text += 'A';
    if (flags & 0x1) text += 'W';
    if (flags & 0x4) text += 'X';
    return text;
}

std::string plural(std::size_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

void printInspection(const ModuleImage &image, const std::string &path, std::ostream &out) {
    const auto &seg = image.segment;
    out << "module image " << path << ": " << image.file.size() << " bytes\n";
    out << "  ELF type " << hex(image.fileType) << ", machine " << image.machine << " (MIPS), flags " << hex32(image.flags)
        << ", entry " << hex(image.entry) << "\n";
    out << "  segment: file offset " << hex(seg.offset) << ", " << hex(seg.fileSize) << " bytes in the file, "
        << hex(seg.memorySize) << " in memory (" << (seg.memorySize - seg.fileSize) << " zero-filled), flags "
        << ((seg.flags & 4) ? "R" : "") << ((seg.flags & 2) ? "W" : "") << ((seg.flags & 1) ? "X" : "") << ", alignment "
        << seg.alignment << "\n";
    out << "  read-only part (write-protected when loaded): 0x0-" << hex(image.readOnlyEnd) << "\n";

    const auto &info = image.info;
    char version[16];
    std::snprintf(version, sizeof version, "%u.%u", info.version[0], info.version[1]);
    out << "module information at " << hex(info.segmentOffset) << " (file offset " << hex(seg.physicalAddress) << ")\n";
    out << "  name \"" << printable(info.name) << "\", attribute " << hex16(info.attribute) << ", version " << version
        << ", gp " << hex(info.gp) << "\n";
    out << "  export table " << hex(info.exportsStart) << "-" << hex(info.exportsEnd) << ", import table "
        << hex(info.importsStart) << "-" << hex(info.importsEnd) << "\n";

    out << "exports:\n";
    for (const auto &entry : image.exports) {
        std::snprintf(version, sizeof version, "%u.%u", entry.version[0], entry.version[1]);
        out << "  " << (entry.name.empty() ? "(the module's own entry points)" : printable(entry.name)) << ", attribute "
            << hex16(entry.attribute) << ", version " << version << ", "
            << plural(entry.functionCount, "function") << ", " << plural(entry.variableCount, "variable") << "\n";
        for (const auto &symbol : entry.symbols)
            out << "    " << (symbol.variable ? "variable " : "function ") << hex32(symbol.nid) << " "
                << padded(printable(symbol.name), 14) << " at " << hex(symbol.value) << "\n";
    }

    out << "imports: " << (std::to_string(image.imports.size()) + (image.imports.size() == 1 ? " library" : " libraries")) << "\n";
    for (const auto &entry : image.imports) {
        std::snprintf(version, sizeof version, "%u.%u", entry.version[0], entry.version[1]);
        out << "  " << padded(printable(entry.library), 18) << " attribute " << hex16(entry.attribute) << ", version "
            << version << ", " << plural(entry.functionCount, "function") << ", NIDs at " << hex(entry.nidListAddress)
            << ", stubs at " << hex(entry.stubAddress) << "\n";
        for (const auto &function : entry.functions)
            out << "    " << hex32(function.nid) << " " << padded(printable(function.name), 30) << " stub " << hex(function.stubAddress) << "\n";
    }

    out << "relocations: " << image.relocationCount() << " in " << plural(image.relocations.size(), "section") << ":";
    for (std::uint8_t type : {kRelocWord32, kRelocJump26, kRelocHigh16, kRelocLow16, kRelocGpRelative16})
        out << " " << relocationTypeName(type) << " " << image.relocationCount(type);
    out << "\n";
    for (const auto &section : image.relocations)
        out << "  " << padded(printable(section.name), 24) << " for " << padded(printable(image.sections[section.targetSection].name), 22) << " "
            << section.entries.size() << "\n";

    out << "sections:\n";
    for (const auto &section : image.sections) {
        if (section.index == 0) continue;
        char line[160];
        std::snprintf(line, sizeof line, "  [%2zu] %-24s %-10s %-3s addr %-8s size %-8s offset %s", section.index,
                      printable(section.name).c_str(), sectionType(section.type).c_str(), sectionFlags(section.flags).c_str(),
                      section.loaded() ? hex(section.address).c_str() : "-", hex(section.size).c_str(), hex(section.offset).c_str());
        out << line << "\n";
    }
}

}  // namespace sim
