/*
 * Turns the bytes of a relocatable module file into a ModuleImage, or refuses the file with one
 * reason. Reader fills the image step by step, each step relying on what the earlier ones checked:
 * header, segment, sections and their order, relocations, then the module information, export and
 * import tables, and last the relocations those tables need. The early steps return a refusal
 * where the table steps throw one; readInto brings both to a returned string, which the public
 * functions throw or hand on. The lookups near the end work on the finished image.
 */
#include "module_image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "byte_order.h"
#include "elf32.h"
#include "import_catalog.h"

namespace sim {
namespace {

// 24 MiB, the same value as kUserMemorySize in memory_map.h. Change both together, or a segment
// accepted here may not fit the map.
constexpr std::uint32_t kUserMemorySize = 24u << 20;
// Section types of the ELF standard. REL and RELA are here so that readSections can refuse them: a
// module's relocations carry kModuleRelocationType instead.
constexpr std::uint32_t kShtProgbits = 1, kShtStrtab = 3, kShtRela = 4, kShtNobits = 8, kShtRel = 9, kShtSymtab = 2;

// Reasons pass through printable() here and in refusal(), since they can quote names taken from
// the file. As this does not return, segmentString can end on a call to it without a return value.
[[noreturn]] void refuse(const std::string &reason) { throw ImageError(printable(reason)); }

// The first steps, where most damaged images are refused, return their
// reason instead of throwing it: a thrown refusal costs more than reading
// most images up to it. The later steps, deep in tables, throw.
using Refusal = std::optional<std::string>;
Refusal refusal(const std::string &reason) { return printable(reason); }

// The caller has checked that the twelve bytes at `at` lie in the segment.
void readEntryHeader(std::span<const std::uint8_t> bytes, std::uint32_t at, LibraryEntryHeader &entry) {
    // Export and import entries share these first twelve bytes. The words after them differ, so
    // each caller reads those itself: an export's table address at 12, or an import's NID list at
    // 12 and stub area at 16.
    entry.address = at;
    entry.nameAddress = readLe32(bytes, at);
    entry.version[0] = bytes[at + 4];
    entry.version[1] = bytes[at + 5];
    entry.attribute = readLe16(bytes, at + 6);
    entry.lengthWords = bytes[at + 8];
    entry.variableCount = bytes[at + 9];
    entry.functionCount = readLe16(bytes, at + 10);
}

// Sections a module must have, in the order they must appear.
constexpr std::string_view kRequiredSections[] = {
    ".text",     ".sceStub.text",         ".lib.ent.top",         ".lib.ent",      ".lib.ent.btm", ".lib.stub.top",
    ".lib.stub", ".lib.stub.btm",         ".rodata.sceModuleInfo", ".rodata.sceResident", ".rodata.sceNid",
};
// The full order of the loaded sections that have a fixed place.
constexpr std::string_view kSectionOrder[] = {
    ".text",     ".init",         ".fini",         ".sceStub.text", ".lib.ent.top", ".lib.ent",
    ".lib.ent.btm", ".lib.stub.top", ".lib.stub",  ".lib.stub.btm", ".rodata.sceModuleInfo",
    ".rodata.sceResident", ".rodata.sceNid", ".rodata", ".ctors", ".dtors", ".data", ".sdata", ".sbss", ".bss",
};

// Each required section has its place in the order (checkSectionOrder finds
// them there).
constexpr bool requiredSectionsHaveTheirPlace() {
    for (auto required : kRequiredSections) {
        bool placed = false;
        for (auto name : kSectionOrder) placed = placed || name == required;
        if (!placed) return false;
    }
    return true;
}
// Checked when compiling: a name required but absent from the order would make find() in
// checkSectionOrder give null for it, and every image would be refused as missing that section.
static_assert(requiredSectionsHaveTheirPlace());

// Reads one file into one image, once: wordPlaces_ and the image's lists are only added to, so a
// second read() would pile its results on the first's. It holds a reference to the image and a
// span of the file, so both must outlive it.
class Reader {
  public:
    // Reads `file`, which image.file holds or which is copied there once read.
    Reader(ModuleImage &image, std::span<const std::uint8_t> file, const ReadOptions &options)
        : image_(image), file_(file), options_(options) {}

    // Each step stays a function of its own (noinline): a refusal thrown
    // from a later step is then unwound through the cleanup table of one
    // step, not through one table for all of them inlined together, which
    // the unwinder reads entry by entry (under the sanitizers, a third of a
    // refusal's time).
    Refusal read() {
        // The order follows what each step uses. The segment header is found through tables_, the
        // sections are held against the segment's sizes, the relocations name sections by index,
        // and the table steps need the required sections present and wordPlaces_ sorted. An empty
        // result means the file is accepted.
        if (auto refused = readHeader()) return refused;
        if (auto refused = readSegmentHeader()) return refused;
        if (auto refused = readSections()) return refused;
        if (auto refused = readRelocations()) return refused;
        readModuleInfo();
        readExports();
        readImports();
        checkTableRelocations();
        return {};
    }

  private:
    ModuleImage &image_;
    std::span<const std::uint8_t> file_;
    ReadOptions options_;
    // Places, entry sizes and counts of the header tables. readHeader fills and checks them; the
    // steps after it use them without checking again.
    Elf32Tables tables_;
    // Places of 32-bit relocations, sorted once all are read: hundreds of
    // them, looked up a few dozen times.
    std::vector<std::uint32_t> wordPlaces_;
    // True for the exact place of an R_MIPS_32 entry, not for an address inside the word. The
    // binary search needs wordPlaces_ sorted, so call this only after readRelocations has
    // succeeded.
    bool relocatedWord(std::uint32_t place) const { return std::binary_search(wordPlaces_.begin(), wordPlaces_.end(), place); }

    std::span<const std::uint8_t> file() const { return file_; }
    // Usable only after readSegmentHeader: subspan does not check its range, so this rests on that
    // step's test that the segment's file part lies in the file. The zero-filled memory beyond
    // fileSize is not part of the span.
    std::span<const std::uint8_t> segmentBytes() const { return file_.subspan(image_.segment.offset, image_.segment.fileSize); }

    std::uint32_t segmentWord(std::uint32_t address, const char *what) const {
        if (address % 4 != 0 || !fitsIn(address, 4, image_.segment.fileSize))
            refuse(std::string(what) + " at " + hex(address) + " lies outside the segment's file part");
        return readLe32(segmentBytes(), address);
    }

    // Copies the text up to its NUL, at most 255 characters. With 255 characters and then a NUL it
    // returns; a 256th character ends the loop and the text is refused, as is one that runs to the
    // end of the file part without a NUL.
    std::string segmentString(std::uint32_t address, const char *what) const {
        auto bytes = segmentBytes();
        if (address >= bytes.size()) refuse(std::string(what) + " at " + hex(address) + " lies outside the segment");
        std::string text;
        for (std::uint32_t at = address; at < bytes.size(); ++at) {
            if (bytes[at] == 0) return text;
            if (text.size() >= 255) break;
            text.push_back(static_cast<char>(bytes[at]));
        }
        refuse(std::string(what) + " at " + hex(address) + " is not a NUL-terminated text");
    }

    [[gnu::noinline]] Refusal readHeader() {
        auto bytes = file();
        if (const auto problem = elf32IdentProblem(bytes)) return refusal(*problem);
        image_.fileType = readLe16(bytes, 16);
        image_.machine = readLe16(bytes, 18);
        image_.entry = readLe32(bytes, 24);
        image_.flags = readLe32(bytes, 36);
        // A linked program (type 2) is what the image builder starts from,
        // easily taken for the image it makes.
        if (image_.fileType != kModuleFileType)
            return refusal("ELF type " + hex(image_.fileType) + " (expected 0xFFA0, a relocatable module)" +
                   (image_.fileType == kLinkedProgramFileType ? ": a linked program, which the image builder makes into a module image"
                                                              : ""));
        if (image_.machine != kMipsMachine) return refusal("ELF machine " + std::to_string(image_.machine) + " (expected 8, MIPS)");
        if (readLe32(bytes, 20) != 1) return refusal("ELF version " + std::to_string(readLe32(bytes, 20)) + " (expected 1)");
        if (image_.flags != kModuleElfFlags) return refusal("ELF flags " + hex32(image_.flags) + " (expected 0x10A23001)");
        // Copied first and judged below, so that each refusal can quote the value found.
        tables_ = readElf32Tables(bytes);
        const std::uint32_t phoff = tables_.programOffset, shoff = tables_.sectionOffset;
        const std::uint16_t ehsize = readLe16(bytes, 40), phentsize = tables_.programEntrySize, phnum = tables_.programCount;
        const std::uint16_t shentsize = tables_.sectionEntrySize, shnum = tables_.sectionCount, shstrndx = tables_.sectionNames;
        if (ehsize != 52) return refusal("ELF header size " + std::to_string(ehsize) + " (expected 52)");
        // With exactly one segment, a relocation has no other segment to refer to; readRelocations
        // relies on this when it refuses entries with upper bits set.
        if (phnum != 1) return refusal(std::to_string(phnum) + " program headers (expected exactly one)");
        if (phentsize != 32) return refusal("program header size " + std::to_string(phentsize) + " (expected 32)");
        if (!fitsIn(phoff, 32, bytes.size())) return refusal("program header at " + hex(phoff) + " lies past the end of the file");
        if (shnum == 0) return refusal("no section headers (the relocations are found through them)");
        // readSections steps through the table by a fixed header size, so with any other entry
        // size it would take its fields from the wrong bytes.
        if (shentsize != 40) return refusal("section header size " + std::to_string(shentsize) + " (expected 40)");
        if (!fitsIn(shoff, std::uint64_t(shnum) * 40, bytes.size()))
            return refusal("section header table at " + hex(shoff) + " runs past the end of the file (truncated)");
        // readSections reads the header at this index before its loop and without a test of its
        // own, so the index must be below the count.
        if (shstrndx >= shnum) return refusal("section name table index " + std::to_string(shstrndx) + " is out of range");
        return {};
    }

    [[gnu::noinline]] Refusal readSegmentHeader() {
        const Elf32ProgramHeader phdr = readProgramHeader(file(), tables_.programOffset);
        auto &s = image_.segment;
        s.type = phdr.type;
        s.offset = phdr.offset;
        s.virtualAddress = phdr.virtualAddress;
        s.physicalAddress = phdr.physicalAddress;
        s.fileSize = phdr.fileSize;
        s.memorySize = phdr.memorySize;
        s.flags = phdr.flags;
        s.alignment = phdr.alignment;
        if (s.type != 1) return refusal("program header type " + hex(s.type) + " (expected 1, LOAD)");
        if (s.offset != kSegmentFileOffset) return refusal("segment at file offset " + hex(s.offset) + " (expected 0x60)");
        // With the segment at address 0, the addresses in section headers, relocations and tables
        // are offsets into the segment, and the later steps index segmentBytes() with them
        // directly.
        if (s.virtualAddress != 0) return refusal("segment virtual address " + hex(s.virtualAddress) + " (expected 0)");
        if (s.flags != 5) return refusal("segment flags " + hex(s.flags) + " (expected 0x5, read and execute)");
        if (s.alignment != 16) return refusal("segment alignment " + std::to_string(s.alignment) + " (expected 16)");
        if (!fitsIn(s.offset, s.fileSize, file().size()))
            return refusal("segment of " + hex(s.fileSize) + " bytes at " + hex(s.offset) + " runs past the end of the file (truncated to " +
                   hex(file().size()) + " bytes)");
        // Memory beyond the file part is zero-filled data such as .bss, so the memory size may be
        // the larger of the two but not the smaller.
        if (s.memorySize < s.fileSize) return refusal("segment memory size " + hex(s.memorySize) + " is below its file size " + hex(s.fileSize));
        if (s.memorySize > kUserMemorySize) return refusal("segment memory size " + hex(s.memorySize) + " exceeds user memory");
        // The physical address holds the file offset of the module information record. It is
        // compared with the segment's offset first because the subtraction would wrap if it were
        // lower. With the segment at 0x60, a value of 0x1060 gives segmentOffset 0x1000, and the
        // record's 64 bytes from there must end within the file part.
        if (s.physicalAddress < s.offset || !fitsIn(s.physicalAddress - s.offset, kModuleInfoSize, s.fileSize))
            return refusal("module information offset " + hex(s.physicalAddress) + " (program header's physical address) "
                   "does not leave a 64-byte record inside the segment");
        image_.info.segmentOffset = s.physicalAddress - s.offset;
        return {};
    }

    [[gnu::noinline]] Refusal readSections() {
        // The header's checks put the whole section header table in the file.
        auto header = [&](std::size_t i) {
            return readSectionHeader(file(), tables_.sectionOffset + static_cast<std::uint32_t>(i) * kElf32SectionHeaderSize);
        };
        const Elf32SectionHeader names = header(tables_.sectionNames);
        // The names are read from the name table: it must lie in the file
        // first, or a truncated table would read as a section without a name.
        if (names.type != kShtNobits && !fitsIn(names.offset, names.size, file().size()))
            return refusal("section name table (" + hex(names.size) + " bytes at " + hex(names.offset) +
                   ") runs past the end of the file (truncated)");
        const auto &seg = image_.segment;
        // The header's checks bound the count by the file's size.
        image_.sections.reserve(tables_.sectionCount);
        for (std::size_t i = 0; i < tables_.sectionCount; ++i) {
            const Elf32SectionHeader shdr = header(i);
            ImageSection section;
            section.index = i;
            section.type = shdr.type;
            section.flags = shdr.flags;
            section.address = shdr.address;
            section.offset = shdr.offset;
            section.size = shdr.size;
            section.link = shdr.link;
            section.info = shdr.info;
            section.entrySize = shdr.entrySize;
            // Section 0 is the reserved null entry, so its name stays empty and is not looked up.
            if (i != 0) {
                auto name = readString(file(), names, shdr.name);
                if (!name) return refusal("section " + std::to_string(i) + " has no readable name");
                section.name = std::move(*name);
            }
            // NOBITS sections have no bytes in the file and type 0 marks an unused header, so
            // their offset and size are not held against the file's size.
            if (section.type != kShtNobits && section.type != 0 && !fitsIn(section.offset, section.size, file().size()))
                return refusal("section " + section.name + " (" + hex(section.size) + " bytes at " + hex(section.offset) +
                       ") runs past the end of the file (truncated)");
            if (section.loaded()) {
                if (section.type != kShtProgbits && section.type != kShtNobits)
                    return refusal("loaded section " + section.name + " has type " + hex(section.type) + " (expected PROGBITS or NOBITS)");
                // Tested against the memory size, not the file size, since a NOBITS section may
                // lie in the zero-filled part.
                if (!fitsIn(section.address, section.size, seg.memorySize))
                    return refusal("loaded section " + section.name + " at " + hex(section.address) + " lies outside the segment");
                // A PROGBITS section must sit in the file where its address puts it: with the
                // segment at file offset 0x60, address 0x200 must be at 0x260. The section header
                // and the segment then describe the same bytes, and content can be read by address
                // alone.
                if (section.type == kShtProgbits &&
                    (section.offset != seg.offset + section.address || !fitsIn(section.address, section.size, seg.fileSize)))
                    return refusal("loaded section " + section.name + " is not where the segment places it in the file");
            } else if (section.name.rfind(".rel", 0) == 0 || section.type == kShtRel || section.type == kShtRela) {
                // Together with the next branch this makes name and type agree in both directions,
                // so readRelocations can pick its sections by type alone. A standard REL or RELA
                // section is refused here whatever its name.
                if (section.type != kModuleRelocationType)
                    return refusal("relocation section " + section.name + " has type " + hex(section.type) + " (expected 0x700000A0)");
            } else if (section.type == kModuleRelocationType) {
                return refusal("section " + section.name + " has the relocation type but not a .rel name");
            } else if (i != 0 && section.type != kShtStrtab && section.type != kShtSymtab && section.type != kShtProgbits) {
                // What remains is not loaded and may be a string table, a symbol table or PROGBITS
                // content such as debug information. Section 0 is exempt.
                return refusal("section " + section.name + " has unexpected type " + hex(section.type));
            }
            // Kept in the order of the headers, with section 0 included, so that the info field of
            // a relocation section can index this list directly.
            image_.sections.push_back(std::move(section));
        }
        return checkSectionOrder();
    }

    [[gnu::noinline]] Refusal checkSectionOrder() {
        // The first section of each name in the fixed order, found in one
        // pass over the sections rather than one pass a name.
        const ImageSection *named[std::size(kSectionOrder)] = {};
        // A later section with a name already seen is passed over. find() below and
        // ModuleImage::findSection therefore give the same section, the first of that name.
        for (const auto &section : image_.sections)
            for (std::size_t k = 0; k < std::size(kSectionOrder); ++k)
                if (section.name == kSectionOrder[k]) {
                    if (!named[k]) named[k] = &section;
                    break;
                }
        const auto find = [&named](std::string_view name) {
            for (std::size_t k = 0; k < std::size(kSectionOrder); ++k)
                if (kSectionOrder[k] == name) return named[k];
            return static_cast<const ImageSection *>(nullptr);
        };
        for (auto name : kRequiredSections) {
            const ImageSection *section = find(name);
            // From here on a lookup of a required name cannot give null. The code below and the
            // table steps use such results without a test.
            if (!section || !section->loaded()) return refusal("loaded section " + std::string(name) + " is missing");
        }
        const ImageSection *previous = nullptr;
        // Walks the names in their fixed order, not the sections in file order. Each loaded
        // section must start at or after the end of the one before it; absent ones are skipped and
        // gaps are allowed. With .text ending at 0x400, .sceStub.text may start at 0x410 but not
        // at 0x3F0.
        for (const ImageSection *section : named) {
            if (!section || !section->loaded()) continue;
            if (previous && section->address < previous->end())
                return refusal("section " + section->name + " at " + hex(section->address) + " does not follow " + previous->name);
            previous = section;
        }
        const ImageSection *info = find(".rodata.sceModuleInfo");
        // The record is reached in two ways, through the program header and through its section,
        // and both must lead to the same address: readModuleInfo reads at segmentOffset without
        // looking at the section.
        if (info->address != image_.info.segmentOffset || info->size < kModuleInfoSize)
            return refusal("the program header's physical address does not point at .rodata.sceModuleInfo");
        const ImageSection *stubs = find(".sceStub.text");
        // readImports holds each stub area against these bounds and numbers the stub slots from
        // the start.
        image_.stubStart = stubs->address;
        image_.stubEnd = stubs->end();
        // Everything before the first writable or zero-filled section is code
        // and read-only data, which the loader write-protects.
        std::vector<const ImageSection *> loaded;
        loaded.reserve(image_.sections.size());
        // Empty sections are left out: an empty writable one placed among the read-only ones would
        // end the stretch too early.
        for (const auto &s : image_.sections)
            if (s.loaded() && s.size > 0) loaded.push_back(&s);
        // Sorted because the headers need not come in address order, and sections outside the
        // fixed order have had no such check.
        std::sort(loaded.begin(), loaded.end(), [](auto *a, auto *b) { return a->address < b->address; });
        image_.readOnlyEnd = 0;
        for (auto *s : loaded) {
            // With .text at 0-0x400, .rodata at 0x400-0x600 and .data from 0x600, readOnlyEnd
            // becomes 0x600. Read-only sections after .data do not count, and if the lowest
            // section is writable the end stays 0.
            if (s->writable() || s->zeroFilled()) break;
            image_.readOnlyEnd = std::max(image_.readOnlyEnd, s->end());
        }
        return {};
    }

    [[gnu::noinline]] Refusal readRelocations() {
        const auto &seg = image_.segment;
        image_.relocations.reserve(std::count_if(image_.sections.begin(), image_.sections.end(),
                                                 [](const ImageSection &s) { return s.type == kModuleRelocationType; }));
        for (const auto &section : image_.sections) {
            if (section.type != kModuleRelocationType) continue;
            if (section.entrySize != 8) return refusal("relocation section " + section.name + " has entry size " + std::to_string(section.entrySize) + " (expected 8)");
            // An entry is two words, the place and the info. The loop below steps by 8, so a size
            // of 12 would make its second entry reach 4 bytes past the section's end.
            if (section.size % 8 != 0) return refusal("relocation section " + section.name + " is not a whole number of entries");
            // The info field gives the index of the section these entries patch. Index 0 is the
            // null section and cannot be a target; the upper bound is tested before the index is
            // used.
            if (section.info == 0 || section.info >= image_.sections.size() || !image_.sections[section.info].loaded())
                return refusal("relocation section " + section.name + " names section " + std::to_string(section.info) + ", which is not a loaded section");
            const ImageSection &target = image_.sections[section.info];
            RelocationSection relocations{section.name, section.info, {}};
            relocations.entries.reserve(section.size / 8);  // the section lies in the file
            wordPlaces_.reserve(wordPlaces_.size() + section.size / 8);
            // Counts the R_MIPS_HI16 entries still waiting for their R_MIPS_LO16. Several may
            // share the one that follows, so HI16, HI16, LO16 passes, while HI16, 32, LO16 is
            // refused. It starts at 0 for each relocation section, so a pair cannot span two of
            // them.
            std::size_t pendingHigh = 0;
            for (std::uint32_t at = 0; at < section.size; at += 8) {
                const std::uint32_t place = readLe32(file(), section.offset + at);
                const std::uint32_t info = readLe32(file(), section.offset + at + 4);
                // The low byte is the type and the other 24 bits must be zero: an info of 2 passes
                // as R_MIPS_32, while 0x102 is refused with upper bits 0x1.
                const std::uint32_t type = info & 0xFF;
                // Named only when refused: an image has hundreds of entries.
                const auto where = [&] { return "relocation " + std::to_string(at / 8) + " of " + section.name + " (place " + hex(place) + ")"; };
                if (info >> 8) return refusal(where() + " has upper bits " + hex(info >> 8) + " set (the image has one segment)");
                if (type != kRelocWord32 && type != kRelocJump26 && type != kRelocHigh16 && type != kRelocLow16 && type != kRelocGpRelative16)
                    return refusal(where() + " has type " + std::to_string(type) + " (" + relocationTypeName(type) + "); only types 2, 4, 5, 6 and 7 are applied");
                // This holds for the 16-bit types too, whose place is that of the whole
                // instruction word and not of the half to be patched.
                if (place % 4 != 0) return refusal(where() + " is not word-aligned");
                // Keeps out the zero-filled part, which has no bytes in the file to patch. It must
                // come before the next test: it holds place below the segment's file size, at most
                // 24 MiB, so that place + 4 cannot wrap there.
                if (!fitsIn(place, 4, seg.fileSize)) return refusal(where() + " lies outside the segment's file part");
                if (place < target.address || place + 4 > target.end()) return refusal(where() + " lies outside " + target.name);
                // The high half cannot be worked out alone, because MIPS sign-extends the low one.
                // Address 0x18000 has low half 0x8000, which counts as -0x8000, so its high half
                // is 2 and not 1: 0x20000 - 0x8000 = 0x18000.
                if (type == kRelocHigh16) {
                    ++pendingHigh;
                } else if (type == kRelocLow16) {
                    pendingHigh = 0;
                } else if (pendingHigh) {
                    return refusal(where() + " comes between an R_MIPS_HI16 and its R_MIPS_LO16");
                }
                // Only whole-word entries are kept for relocatedWord(), since the address fields
                // of the tables are full 32-bit words.
                if (type == kRelocWord32) wordPlaces_.push_back(place);
                relocations.entries.push_back({place, static_cast<std::uint8_t>(type)});
            }
            if (pendingHigh) return refusal("the last R_MIPS_HI16 of " + section.name + " has no R_MIPS_LO16 after it");
            image_.relocations.push_back(std::move(relocations));
        }
        // The entries come in file order, section after section, which need not be address order.
        // A place listed twice does no harm to the lookup.
        std::sort(wordPlaces_.begin(), wordPlaces_.end());
        return {};
    }

    [[gnu::noinline]] void readModuleInfo() {
        auto &info = image_.info;
        // readSegmentHeader has already found the 64 bytes from here to lie in the file part, so
        // the fixed offsets below need no range checks.
        const std::uint32_t at = info.segmentOffset;
        auto bytes = segmentBytes();
        info.attribute = readLe16(bytes, at);
        info.version[0] = bytes[at + 2];
        info.version[1] = bytes[at + 3];
        const auto *name = reinterpret_cast<const char *>(&bytes[at + 4]);
        // strnlen stops at 28, so a result of 28 means that no NUL was found. The longest name
        // accepted has 27 characters.
        const std::size_t length = strnlen(name, 28);
        if (length == 28) refuse("module name is not NUL-terminated within its 28 bytes");
        if (length == 0) refuse("module name is empty");
        info.name.assign(name, length);
        info.gp = readLe32(bytes, at + 32);
        info.exportsStart = readLe32(bytes, at + 36);
        info.exportsEnd = readLe32(bytes, at + 40);
        info.importsStart = readLe32(bytes, at + 44);
        info.importsEnd = readLe32(bytes, at + 48);
        for (std::uint32_t i = 52; i < 64; ++i)
            if (bytes[at + i] != 0) refuse("reserved bytes of the module information record are not zero");
        const std::uint32_t size = image_.segment.fileSize;
        // Start and end may be equal. An empty import table is accepted, while an empty export
        // table passes here and is refused in readExports for want of module_start.
        if (info.exportsStart > info.exportsEnd || info.exportsEnd > size)
            refuse("export table " + hex(info.exportsStart) + "-" + hex(info.exportsEnd) + " lies outside the segment or is reversed");
        if (info.importsStart > info.importsEnd || info.importsEnd > size)
            refuse("import table " + hex(info.importsStart) + "-" + hex(info.importsEnd) + " lies outside the segment or is reversed");
        // The global pointer may lie beyond the segment, because signed 16-bit offsets reach up to
        // 0x8000 below it. With a memory size of 0x2000, the highest value accepted is 0x9FFF.
        if (info.gp >= image_.segment.memorySize + 0x8000u)
            refuse("global pointer " + hex(info.gp) + " is out of reach of the segment's small data");
        auto inside = [&](const char *section, std::uint32_t start, std::uint32_t end) {
            const ImageSection *s = image_.findSection(section);
            if (start < s->address || end > s->end())
                refuse(std::string("table ") + hex(start) + "-" + hex(end) + " does not lie in " + section);
        };
        // Narrower than the bounds tested above: a table may not reach into the .top and .btm
        // sections that stand around its own in the fixed order.
        inside(".lib.ent", info.exportsStart, info.exportsEnd);
        inside(".lib.stub", info.importsStart, info.importsEnd);
    }

    [[gnu::noinline]] void readExports() {
        const auto &info = image_.info;
        bool haveStart = false, haveInfo = false;
        for (std::uint32_t at = info.exportsStart; at < info.exportsEnd;) {
            ExportEntry entry;
            // The fixed 16 bytes must fit before the entry's length can be read from them; the
            // length itself is then tested against the table's end.
            if (!fitsIn(at, 16, info.exportsEnd)) refuse("export entry at " + hex(at) + " runs past the table's end");
            auto bytes = segmentBytes();
            readEntryHeader(bytes, at, entry);
            entry.tableAddress = readLe32(bytes, at + 12);
            // The minimum of 4 words covers the fields read here and keeps the loop moving: a
            // length of 0 would leave `at` where it is for ever. A longer entry is accepted, and
            // its extra words are skipped.
            if (entry.lengthWords < 4 || !fitsIn(at, entry.lengthWords * 4u, info.exportsEnd))
                refuse("export entry at " + hex(at) + " has length " + std::to_string(entry.lengthWords) + " words, which does not fit the table");
            if (entry.nameAddress) entry.name = segmentString(entry.nameAddress, "export library name");
            // The table holds all NIDs first, then all values in the same order, functions before
            // variables. With 2 functions and 1 variable, count is 3: the NIDs are at +0, +4 and
            // +8, the values at +12, +16 and +20, and index 2 is the variable. That makes 8 bytes
            // a symbol.
            const std::uint32_t count = entry.functionCount + entry.variableCount;
            if (!fitsIn(entry.tableAddress, count * 8ull, image_.segment.fileSize) || entry.tableAddress % 4)
                refuse("NID and value table of the export entry at " + hex(at) + " lies outside the segment");
            for (std::uint32_t i = 0; i < count; ++i) {
                ExportedSymbol symbol;
                symbol.nid = readLe32(bytes, entry.tableAddress + 4 * i);
                symbol.value = readLe32(bytes, entry.tableAddress + 4 * (count + i));
                symbol.variable = i >= entry.functionCount;
                auto name = exportNidName(symbol.nid);
                // An entry without a library name holds the module's own entry points, so its NIDs
                // must be known ones. In a named library an unknown NID is accepted and goes by
                // its hex number.
                if (entry.name.empty() && !name) refuse("export NID " + hex32(symbol.nid) + " is not a known module entry point");
                symbol.name = name ? std::string(*name) : hex32(symbol.nid);
                // Tested against the memory size, since an exported variable may lie in the
                // zero-filled part, which has no file bytes.
                if (symbol.value >= image_.segment.memorySize)
                    refuse("exported " + symbol.name + " at " + hex(symbol.value) + " lies outside the segment");
                // The value is relative to the segment. Without a relocation it would keep that
                // number after loading instead of moving with the load address.
                if (!relocatedWord(entry.tableAddress + 4 * (count + i)))
                    refuse("exported " + symbol.name + "'s address has no 32-bit relocation");
                // The NID counts only among the functions, as that of module_info counts only
                // among the variables. If several entries export module_start, the last one read
                // is kept.
                if (symbol.nid == kNidModuleStart && !symbol.variable) {
                    haveStart = true;
                    image_.moduleStart = symbol.value;
                }
                if (symbol.nid == kNidModuleInfo && symbol.variable) {
                    haveInfo = true;
                    if (symbol.value != info.segmentOffset)
                        refuse("exported module_info at " + hex(symbol.value) + " is not the record the program header names (" + hex(info.segmentOffset) + ")");
                }
                entry.symbols.push_back(std::move(symbol));
            }
            image_.exports.push_back(std::move(entry));
            // `entry` has been moved from by now, so its length is read back from the list.
            at += image_.exports.back().lengthWords * 4u;
        }
        if (!haveStart) refuse("no module_start function is exported");
        if (!haveInfo) refuse("no module_info variable is exported");
        // Both values are relative to the segment, so they compare directly. The ELF header and
        // the export table must name the same start.
        if (image_.entry != image_.moduleStart)
            refuse("ELF entry " + hex(image_.entry) + " is not the exported module_start (" + hex(image_.moduleStart) + ")");
        const ImageSection *text = image_.findSection(".text");
        if (image_.moduleStart < text->address || image_.moduleStart >= text->end())
            refuse("module_start at " + hex(image_.moduleStart) + " is not in .text");
    }

    [[gnu::noinline]] void readImports() {
        const auto &info = image_.info;
        // The stub slots taken so far, one flag for each 8 bytes of .sceStub.text.
        std::vector<bool> boundSlots((image_.stubEnd - image_.stubStart) / 8 + 1);
        image_.imports.reserve((info.importsEnd - info.importsStart) / 20);  // entries of at least 20 bytes
        for (std::uint32_t at = info.importsStart; at < info.importsEnd;) {
            ImportEntry entry;
            // An import entry has one fixed word more than an export entry, the address of its
            // stubs, hence 20 bytes here and at least 5 words below.
            if (!fitsIn(at, 20, info.importsEnd)) refuse("import entry at " + hex(at) + " runs past the table's end");
            auto bytes = segmentBytes();
            readEntryHeader(bytes, at, entry);
            entry.nidListAddress = readLe32(bytes, at + 12);
            entry.stubAddress = readLe32(bytes, at + 16);
            if (entry.lengthWords < 5 || !fitsIn(at, entry.lengthWords * 4u, info.importsEnd))
                refuse("import entry at " + hex(at) + " has length " + std::to_string(entry.lengthWords) + " words, which does not fit the table");
            entry.library = segmentString(entry.nameAddress, "import library name");
            // Named only when refused.
            const auto what = [&entry] { return "import entry for " + entry.library; };
            // Without knownImportsOnly, a library missing from the catalogue is let through with
            // any attribute. A known library must carry the expected attribute under either
            // setting.
            auto attribute = libraryAttribute(entry.library);
            if (!attribute && options_.knownImportsOnly) refuse(what() + ": unknown library");
            if (attribute && entry.attribute != *attribute)
                refuse(what() + " has attribute " + hex(entry.attribute) + " (expected " + hex(*attribute) + ")");
            if (entry.variableCount) refuse(what() + " imports variables, which the system does not provide here");
            if (entry.functionCount == 0) refuse(what() + " imports no function");
            if (entry.nidListAddress % 4 || !fitsIn(entry.nidListAddress, entry.functionCount * 4ull, image_.segment.fileSize))
                refuse(what() + ": NID list at " + hex(entry.nidListAddress) + " lies outside the segment");
            // The address is compared with stubStart before the subtraction, which would wrap for
            // a lower one. Each function takes 8 bytes, so an area 0x10 into the section with 3
            // functions ends at 0x28.
            if (entry.stubAddress % 8 || entry.stubAddress < image_.stubStart ||
                !fitsIn(entry.stubAddress - image_.stubStart, entry.functionCount * 8ull, image_.stubEnd - image_.stubStart))
                refuse(what() + ": stub area at " + hex(entry.stubAddress) + " does not lie in .sceStub.text");
            // These are the entry's address fields: the library name, the NID list and the stub
            // area. They must move with the load address; the NIDs themselves are plain numbers
            // and need no relocation.
            for (std::uint32_t field : {at, at + 12, at + 16})
                if (!relocatedWord(field)) refuse(what() + " has no 32-bit relocation at its address field " + hex(field));
            entry.functions.reserve(entry.functionCount);  // its NID list lies in the segment
            for (std::uint32_t i = 0; i < entry.functionCount; ++i) {
                ImportedFunction function;
                function.nid = readLe32(bytes, entry.nidListAddress + 4 * i);
                function.stubAddress = entry.stubAddress + 8 * i;
                auto service = findImport(entry.library, function.nid);
                if (!service && options_.knownImportsOnly) refuse(what() + ": unknown NID " + hex32(function.nid));
                // A function the catalogue does not know gets kNoService and a text made of its
                // library and NID, which name() then returns in place of a catalogue name.
                function.service = service ? *service : kNoService;
                if (!service) function.unknownName = entry.library + " NID " + hex32(function.nid);
                // A stub 0x18 bytes into the section is slot 3. The flags are shared by all import
                // entries, so a stub claimed by two libraries is caught as well as one claimed
                // twice within a library.
                const std::size_t slot = (function.stubAddress - image_.stubStart) / 8;
                if (boundSlots[slot]) refuse("stub slot " + hex(function.stubAddress) + " is claimed by two imports");
                boundSlots[slot] = true;
                // Both instructions of the slot are compared. The nop fills the delay slot of the
                // jump, which MIPS executes before the return takes effect.
                if (readLe32(bytes, function.stubAddress) != kStubReturn || readLe32(bytes, function.stubAddress + 4) != kStubNop)
                    refuse("stub slot of " + std::string(function.name()) + " at " + hex(function.stubAddress) + " does not hold 'jr ra; nop'");
                entry.functions.push_back(std::move(function));
            }
            image_.imports.push_back(std::move(entry));
            at += image_.imports.back().lengthWords * 4u;
        }
    }

    [[gnu::noinline]] void checkTableRelocations() {
        const std::uint32_t at = image_.info.segmentOffset;
        // Covers the five address words of the record, at offsets 32 to 48: the global pointer and
        // the start and end of both tables. A field without a relocation would not move with the
        // segment.
        for (std::uint32_t field = at + 32; field < at + 52; field += 4)
            if (!relocatedWord(field))
                refuse("module information field at " + hex(field) + " has no 32-bit relocation");
        // The value words of the exports and the address fields of the imports were checked as
        // they were read, which leaves these two fields. An entry without a name has 0 there and
        // no address to relocate.
        for (const auto &entry : image_.exports) {
            if (!relocatedWord(entry.address + 12)) refuse("export entry's table address has no 32-bit relocation");
            if (entry.nameAddress && !relocatedWord(entry.address)) refuse("export entry's name address has no 32-bit relocation");
        }
    }
};

}  // namespace

// Also names types that readRelocations refuses, so that the refusal can say what it found. The
// result is never null.
const char *relocationTypeName(std::uint32_t type) {
    switch (type) {
        case 0: return "R_MIPS_NONE";
        case 1: return "R_MIPS_16";
        case 2: return "R_MIPS_32";
        case 3: return "R_MIPS_REL32";
        case 4: return "R_MIPS_26";
        case 5: return "R_MIPS_HI16";
        case 6: return "R_MIPS_LO16";
        case 7: return "R_MIPS_GPREL16";
        case 8: return "R_MIPS_LITERAL";
        case 9: return "R_MIPS_GOT16";
        case 10: return "R_MIPS_PC16";
        default: return "unknown";
    }
}

// For an unknown service the view points into this object's own unknownName, so it must not
// outlive the object or a change to that text.
std::string_view ImportedFunction::name() const {
    return service != kNoService ? std::string_view(importCatalog()[service].function) : std::string_view(unknownName);
}

// Gives the first section of that name, loaded or not, or null. The pointer leads into this
// image's list and is good only while that list stays unchanged.
const ImageSection *ModuleImage::findSection(std::string_view name) const {
    for (const auto &section : sections)
        if (section.name == name) return &section;
    return nullptr;
}

// Sections that are not loaded are skipped: their address is commonly 0, and they would otherwise
// claim the code at the segment's start. The end is exclusive, so an empty section matches no
// address.
const ImageSection *ModuleImage::sectionAt(std::uint32_t address) const {
    for (const auto &section : sections)
        if (section.loaded() && address >= section.address && address < section.end()) return &section;
    return nullptr;
}

std::size_t ModuleImage::relocationCount(std::uint8_t type) const {
    // Sums over all relocation sections; each comparison adds 1 or 0.
    std::size_t count = 0;
    for (const auto &section : relocations)
        for (const auto &entry : section.entries) count += entry.type == type;
    return count;
}

std::size_t ModuleImage::relocationCount() const {
    std::size_t count = 0;
    for (const auto &section : relocations) count += section.entries.size();
    return count;
}

namespace {

// Reads `file` into `image`; a refusal is caught here, next to the reader,
// and its reason returned: unwinding a refusal through every caller's frames
// costs more than the reading itself of most damaged images.
std::optional<std::string> readInto(ModuleImage &image, std::span<const std::uint8_t> file, const ReadOptions &options) {
    // A range error from one of the reads becomes an ordinary refusal here, while other
    // exceptions, such as a failed allocation, pass through. On a refusal `image` is left partly
    // filled, and both callers discard it.
    try {
        if (auto refused = Reader(image, file, options).read()) return refused;
    } catch (const ImageError &error) {
        return error.what();
    } catch (const std::out_of_range &error) {
        return std::string("a table reaches past the data it was checked against: ") + error.what();
    }
    return std::nullopt;
}

}  // namespace

ModuleImage readModuleImage(std::vector<std::uint8_t> file, const ReadOptions &options) {
    ModuleImage image;
    // Moved in before reading, because the reader's span is made from image.file. The caller's
    // buffer is taken over and the bytes are not copied.
    image.file = std::move(file);
    if (auto reason = readInto(image, image.file, options)) throw ImageError(*reason);
    return image;
}

ModuleImage readModuleImage(std::span<const std::uint8_t> file, const ReadOptions &options) {
    std::string reason;
    // An empty vector serves as the storage, so an accepted file is copied into a fresh buffer.
    auto image = tryReadModuleImage(file, reason, options, {});
    if (!image) throw ImageError(reason);
    return std::move(*image);
}

// For a refused file this returns nullopt and sets `reason`; on success `reason` is left as it
// was. `storage` lets a caller that reads many files lend a buffer whose capacity is used again,
// since assign allocates only when it is too small.
std::optional<ModuleImage> tryReadModuleImage(std::span<const std::uint8_t> file, std::string &reason, const ReadOptions &options,
                                              std::vector<std::uint8_t> &&storage) {
    std::optional<ModuleImage> image(std::in_place);
    if (auto refused = readInto(*image, file, options)) {
        reason = std::move(*refused);
        return std::nullopt;
    }
    // The copy is made only once the file is accepted, so a refusal costs none and leaves
    // `storage` with the caller, unchanged. `file` must not point into `storage`, whose content is
    // replaced here.
    storage.assign(file.begin(), file.end());
    image->file = std::move(storage);
    return image;
}

}  // namespace sim
