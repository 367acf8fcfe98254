/*
 * Formats a parsed ModuleImage as a readable text report: header and segment, module information,
 * exports, imports, relocations, then a table of sections. appendInspection() does the work
 * through Report, a thin writer over the caller's string, and printInspection() sends the finished
 * text to a stream in one piece. Columns are made by noting the string's size before a field and
 * padding from there afterwards. Names taken from the image go through Report::shown(), which
 * escapes them.
 */
#include "inspect.h"

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "byte_order.h"

namespace sim {
namespace {

// The report is built as one text, appended to piece by piece: a stream's
// insertions cost several times as much for the report's many short pieces.
class Report {
  public:
    // Keeps a reference: the string must outlive the Report, and text already in it stays in
    // front.
    explicit Report(std::string &out) : out_(out) {}
    Report &operator<<(std::string_view text) {
        out_ += text;
        return *this;
    }
    Report &operator<<(char c) {
        out_ += c;
        return *this;
    }
    // Takes every integer type except plain char, which has its own overload. A std::uint8_t
    // therefore prints as a number, where a stream would print a character.
    template <typename Number>
        requires std::is_integral_v<Number>
    Report &operator<<(Number number) {
        out_ += std::to_string(number);
        return *this;
    }
    // A text from the image, escaped, then spaces up to `width`.
    void shown(std::string_view text, std::size_t width = 0) {
        // The width counts the escaped text, which can be longer than the name itself.
        const std::size_t start = out_.size();
        appendPrintable(out_, text);
        pad(start, width);
    }
    // Spaces after what was appended since `start`, up to `width`.
    void pad(std::size_t start, std::size_t width) {
        // With width 3, "AW" gets one space; a field already at or past its width is left whole
        // and pushes the rest of the line right.
        const std::size_t written = out_.size() - start;
        if (written < width) out_.append(width - written, ' ');
    }
    std::size_t size() const { return out_.size(); }
    // Only ever shortens; resize alone would fill a shorter text with zero bytes.
    void truncate(std::size_t size) {
        if (out_.size() > size) out_.resize(size);
    }

  private:
    std::string &out_;
};

// "1.0": a version's two bytes.
void appendVersion(Report &report, const std::uint8_t (&version)[2]) {
    report << unsigned(version[0]) << '.' << unsigned(version[1]);
}

// The numbers are ELF section types; one without a name here is shown in hexadecimal.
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

// The letters come in a fixed order, not that of the bits: 0x3 gives "AW" and 0x6 gives "AX".
std::string sectionFlags(std::uint32_t flags) {
    std::string text;
    if (flags & 0x2) text += 'A';
    if (flags & 0x1) text += 'W';
    if (flags & 0x4) text += 'X';
    return text;
}

// Only adds an s, so 0 gives "0 functions" and 1 gives "1 function"; "libraries" is spelled out by
// the caller.
void appendPlural(Report &report, std::size_t count, const char *word) {
    report << count << ' ' << word;
    if (count != 1) report << 's';
}

}  // namespace

void appendInspection(const ModuleImage &image, const std::string &path, std::string &text) {
    Report out(text);
    const auto &seg = image.segment;
    out << "module image " << path << ": " << image.file.size() << " bytes\n";
    out << "  ELF type " << hex(image.fileType) << ", machine " << image.machine << " (MIPS), flags " << hex32(image.flags)
        << ", entry " << hex(image.entry) << "\n";
    // Sizes are hexadecimal but the zero-filled rest is decimal: 0x1000 in the file and 0x1200 in
    // memory show 512. Segment flags use other bits than section flags: 4 is R, 2 is W and 1 is X,
    // so 5 reads "RX".
    out << "  segment: file offset " << hex(seg.offset) << ", " << hex(seg.fileSize) << " bytes in the file, "
        << hex(seg.memorySize) << " in memory (" << (seg.memorySize - seg.fileSize) << " zero-filled), flags "
        << ((seg.flags & 4) ? "R" : "") << ((seg.flags & 2) ? "W" : "") << ((seg.flags & 1) ? "X" : "") << ", alignment "
        << seg.alignment << "\n";
    out << "  read-only part (write-protected when loaded): 0x0-" << hex(image.readOnlyEnd) << "\n";

    const auto &info = image.info;
    // A module image keeps the file offset of its module information in the segment's physical
    // address, hence that field here.
    out << "module information at " << hex(info.segmentOffset) << " (file offset " << hex(seg.physicalAddress) << ")\n";
    out << "  name \"";
    out.shown(info.name);
    out << "\", attribute " << hex16(info.attribute) << ", version ";
    appendVersion(out, info.version);
    out << ", gp " << hex(info.gp) << "\n";
    out << "  export table " << hex(info.exportsStart) << "-" << hex(info.exportsEnd) << ", import table "
        << hex(info.importsStart) << "-" << hex(info.importsEnd) << "\n";

    out << "exports:\n";
    for (const auto &entry : image.exports) {
        out << "  ";
        if (entry.name.empty())
            out << "(the module's own entry points)";
        else
            out.shown(entry.name);
        out << ", attribute " << hex16(entry.attribute) << ", version ";
        appendVersion(out, entry.version);
        out << ", ";
        appendPlural(out, entry.functionCount, "function");
        out << ", ";
        appendPlural(out, entry.variableCount, "variable");
        out << "\n";
        for (const auto &symbol : entry.symbols) {
            out << "    " << (symbol.variable ? "variable " : "function ") << hex32(symbol.nid) << " ";
            // Padded to 14 so that the addresses of short names line up.
            out.shown(symbol.name, 14);
            out << " at " << hex(symbol.value) << "\n";
        }
    }

    out << "imports: " << image.imports.size() << (image.imports.size() == 1 ? " library" : " libraries") << "\n";
    for (const auto &entry : image.imports) {
        out << "  ";
        out.shown(entry.library, 18);
        out << " attribute " << hex16(entry.attribute) << ", version ";
        appendVersion(out, entry.version);
        out << ", ";
        appendPlural(out, entry.functionCount, "function");
        out << ", NIDs at " << hex(entry.nidListAddress) << ", stubs at " << hex(entry.stubAddress) << "\n";
        for (const auto &function : entry.functions) {
            out << "    " << hex32(function.nid) << " ";
            out.shown(function.name(), 30);
            out << " stub " << hex(function.stubAddress) << "\n";
        }
    }

    out << "relocations: " << image.relocationCount() << " in ";
    appendPlural(out, image.relocations.size(), "section");
    out << ":";
    // Each type is listed even when its count is zero, so the line has the same shape for every
    // image.
    for (std::uint8_t type : {kRelocWord32, kRelocJump26, kRelocHigh16, kRelocLow16, kRelocGpRelative16})
        out << " " << relocationTypeName(type) << " " << image.relocationCount(type);
    out << "\n";
    for (const auto &section : image.relocations) {
        out << "  ";
        out.shown(section.name, 24);
        out << " for ";
        // targetSection is used directly as a position in image.sections, without a bounds check,
        // so it must be below that vector's size.
        out.shown(image.sections[section.targetSection].name, 22);
        out << " " << section.entries.size() << "\n";
    }

    out << "sections:\n";
    for (const auto &section : image.sections) {
        // Entry 0 of an ELF section table is the reserved null section.
        if (section.index == 0) continue;
        // Columns of fixed widths; a line longer than 159 characters (a long
        // name) is cut there.
        const std::size_t start = out.size();
        out << "  [";
        // Lines up "[ 3]" with "[12]".
        if (section.index < 10) out << ' ';
        out << section.index << "] ";
        std::size_t field = out.size();
        out.shown(section.name, 24);
        out << " ";
        field = out.size();
        out << sectionType(section.type);
        out.pad(field, 10);
        out << " ";
        field = out.size();
        out << sectionFlags(section.flags);
        out.pad(field, 3);
        out << " addr ";
        field = out.size();
        // An address means something only for a section that is placed in memory; the others show
        // a dash.
        if (section.loaded())
            out << hex(section.address);
        else
            out << "-";
        out.pad(field, 8);
        out << " size ";
        field = out.size();
        out << hex(section.size);
        out.pad(field, 8);
        out << " offset " << hex(section.offset);
        // Cut before the newline is added, so even a shortened line ends properly. The limit
        // counts from this line's start, not from the start of the report.
        out.truncate(start + 159);
        out << "\n";
    }
}

void printInspection(const ModuleImage &image, const std::string &path, std::ostream &out) {
    std::string text;
    appendInspection(image, path, text);
    out << text;
}

}  // namespace sim
