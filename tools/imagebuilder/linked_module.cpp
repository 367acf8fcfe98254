#include "linked_module.h"

#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <memory>
#include <utility>

#include "image_error.h"

namespace imagebuilder {

bool LinkedSection::isLoaded() const { return (flags & SHF_ALLOC) != 0; }
bool LinkedSection::isZeroFilled() const { return type == SHT_NOBITS; }

const LinkedSymbol *LinkedModule::findSymbol(std::string_view name) const {
    for (const LinkedSymbol &symbol : symbols) {
        if (symbol.name == name) return &symbol;
    }
    return nullptr;
}

namespace {

struct ElfCloser {
    void operator()(Elf *elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

[[noreturn]] void fail(const std::string &reason) { throw ImageError(reason); }

std::string libelfReason() {
    const char *message = elf_errmsg(-1);
    return message ? message : "unknown libelf error";
}

// A byte range of the file: what the headers take, or a section's bytes.
struct FileRange {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    bool overlaps(const FileRange &other) const {
        return size != 0 && other.size != 0 && start < other.start + other.size && other.start < start + size;
    }
    bool liesWithin(std::size_t fileSize) const { return start <= fileSize && fileSize - start >= size; }
};

// Where the ELF header and the two header tables lie in the file.
struct HeaderRanges {
    FileRange elfHeader{0, sizeof(Elf32_Ehdr)};
    FileRange programHeaders;
    FileRange sectionHeaders;
};

// Everything the header says must hold before libelf is asked for more.
HeaderRanges checkHeader(const Elf32_Ehdr &header, std::size_t fileSize) {
    if (header.e_machine != EM_MIPS) {
        fail("it is for machine " + std::to_string(header.e_machine) + ", not MIPS (8)");
    }
    if (header.e_type == 0xFFA0) fail("it is already a module image, not a linked module");
    if (header.e_type == ET_REL) fail("it is an object file, not a linked module (link it with ld -q)");
    if (header.e_type != ET_EXEC) {
        fail("it has ELF type " + std::to_string(header.e_type) + ", not a linked executable");
    }
    HeaderRanges ranges;
    if (header.e_phnum != 0) {
        if (header.e_phentsize != sizeof(Elf32_Phdr)) {
            fail("its program header size is " + std::to_string(header.e_phentsize) + ", not " +
                 std::to_string(sizeof(Elf32_Phdr)));
        }
        ranges.programHeaders = {header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf32_Phdr)};
        if (!ranges.programHeaders.liesWithin(fileSize)) {
            fail("it is truncated: the program headers extend past the end of the file");
        }
        if (ranges.programHeaders.overlaps(ranges.elfHeader)) fail("its program headers overlap the ELF header");
    }
    if (header.e_shoff == 0) fail("it has no section headers");
    if (header.e_shentsize != sizeof(Elf32_Shdr)) {
        fail("its section header size is " + std::to_string(header.e_shentsize) + ", not " +
             std::to_string(sizeof(Elf32_Shdr)));
    }
    // An extended count lives in section 0; bound at least that one here.
    const std::size_t count = header.e_shnum != 0 ? header.e_shnum : 1;
    ranges.sectionHeaders = {header.e_shoff, count * sizeof(Elf32_Shdr)};
    if (!ranges.sectionHeaders.liesWithin(fileSize)) {
        fail("it is truncated: the section headers extend past the end of the file");
    }
    if (ranges.sectionHeaders.overlaps(ranges.elfHeader)) fail("its section headers overlap the ELF header");
    if (ranges.sectionHeaders.overlaps(ranges.programHeaders)) {
        fail("its section headers overlap its program headers");
    }
    return ranges;
}

std::vector<LinkedSegment> readSegments(Elf *elf, std::size_t fileSize) {
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) fail("cannot read its program headers: " + libelfReason());
    std::vector<LinkedSegment> segments;
    segments.reserve(count);  // the header table was found to lie within the file
    for (std::size_t index = 0; index < count; ++index) {
        GElf_Phdr header;
        if (!gelf_getphdr(elf, static_cast<int>(index), &header)) {
            fail("cannot read program header " + std::to_string(index) + ": " + libelfReason());
        }
        if (header.p_type == PT_LOAD && (header.p_offset > fileSize || fileSize - header.p_offset < header.p_filesz)) {
            fail("it is truncated: its segment extends past the end of the file");
        }
        if (header.p_type == PT_LOAD && header.p_filesz > header.p_memsz) {
            fail("its segment holds " + std::to_string(header.p_filesz) + " bytes in the file but only " +
                 std::to_string(header.p_memsz) + " in memory");
        }
        segments.push_back({static_cast<std::uint32_t>(header.p_type),
                            static_cast<std::uint32_t>(header.p_vaddr),
                            static_cast<std::uint32_t>(header.p_filesz),
                            static_cast<std::uint32_t>(header.p_memsz)});
    }
    return segments;
}

struct RawSections {
    std::vector<LinkedSection> sections;
    std::vector<GElf_Shdr> headers;
    std::vector<Elf_Scn *> handles;
    // Each loaded section's bytes as libelf holds them, copied into the
    // section only once the whole file has been read: most files refused
    // are refused later, and then nothing is copied.
    std::vector<std::pair<std::size_t, const std::uint8_t *>> loadedBytes;

    void copyLoadedBytes() {
        for (const auto &[index, bytes] : loadedBytes) sections[index].bytes.assign(bytes, bytes + sections[index].size);
    }
};

RawSections readSections(Elf *elf, std::size_t fileSize, HeaderRanges headers) {
    std::size_t count = 0;
    std::size_t namesIndex = 0;
    if (elf_getshdrnum(elf, &count) != 0) fail("cannot read its section headers: " + libelfReason());
    headers.sectionHeaders.size = std::uint64_t{count} * sizeof(Elf32_Shdr);
    if (!headers.sectionHeaders.liesWithin(fileSize)) {
        fail("it is truncated: the section headers extend past the end of the file");
    }
    if (elf_getshdrstrndx(elf, &namesIndex) != 0 || namesIndex == 0 || namesIndex >= count) {
        fail("it has no valid section name table");
    }
    RawSections raw;
    raw.headers.resize(count);
    raw.handles.resize(count);
    for (std::size_t index = 0; index < count; ++index) {
        Elf_Scn *handle = elf_getscn(elf, index);
        if (!handle || !gelf_getshdr(handle, &raw.headers[index])) {
            fail("cannot read section header " + std::to_string(index) + ": " + libelfReason());
        }
        raw.handles[index] = handle;
    }
    // Where a section's bytes are, checked before libelf reads any of them.
    // The section is named only for a refusal: the check runs for every
    // section of every file.
    auto checkPlace = [&](const GElf_Shdr &header, const char *prefix, const char *name) {
        if (header.sh_type == SHT_NOBITS || header.sh_type == SHT_NULL) return;
        const FileRange bytes{header.sh_offset, header.sh_size};
        auto section = [&] { return std::string(prefix) + name; };
        if (!bytes.liesWithin(fileSize)) fail("it is truncated: " + section() + " extends past the end of the file");
        if (bytes.overlaps(headers.elfHeader)) fail(section() + " overlaps the ELF header");
        if (bytes.overlaps(headers.programHeaders)) fail(section() + " overlaps the program headers");
        if (bytes.overlaps(headers.sectionHeaders)) fail(section() + " overlaps the section headers");
    };
    const GElf_Shdr &namesHeader = raw.headers[namesIndex];
    checkPlace(namesHeader, "the section name table", "");
    if (namesHeader.sh_type != SHT_STRTAB) fail("its section name table is not a string table");
    raw.sections.resize(count);
    raw.loadedBytes.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const GElf_Shdr &header = raw.headers[index];
        const char *name = elf_strptr(elf, namesIndex, header.sh_name);
        if (!name) fail("section [" + std::to_string(index) + "] has no valid name");
        checkPlace(header, "section ", name);
        LinkedSection &section = raw.sections[index];
        section.name = name;
        section.type = header.sh_type;
        section.flags = static_cast<std::uint32_t>(header.sh_flags);
        section.address = static_cast<std::uint32_t>(header.sh_addr);
        section.size = static_cast<std::uint32_t>(header.sh_size);
        section.alignment = static_cast<std::uint32_t>(header.sh_addralign);
        section.entrySize = static_cast<std::uint32_t>(header.sh_entsize);
        if (section.isLoaded() && !section.isZeroFilled() && section.size != 0) {
            // Raw bytes: the segment is copied as the file holds it.
            Elf_Data *data = elf_rawdata(raw.handles[index], nullptr);
            if (!data || data->d_size != section.size) {
                fail("cannot read section " + section.name + ": " + libelfReason());
            }
            raw.loadedBytes.emplace_back(index, static_cast<const std::uint8_t *>(data->d_buf));
        }
    }
    return raw;
}

// A table of fixed-size entries: the entry size the reader assumes, and a
// size that holds whole entries. An entry size of 0 would read no entry.
// The table is named (prefix and name) only for a refusal.
std::size_t entryCount(const GElf_Shdr &header, const char *prefix, const std::string &name, std::size_t entrySize) {
    auto section = [&] { return prefix + name; };
    if (header.sh_entsize != entrySize) {
        fail(section() + " has entries of " + std::to_string(header.sh_entsize) + " bytes, not " +
             std::to_string(entrySize));
    }
    if (header.sh_size % entrySize != 0) {
        fail(section() + " is " + std::to_string(header.sh_size) + " bytes long, not a whole number of entries");
    }
    return header.sh_size / entrySize;
}

std::vector<LinkedSymbol> readSymbols(Elf *elf, const RawSections &raw, std::size_t &symbolTable,
                                      std::vector<char> &names) {
    symbolTable = 0;
    for (std::size_t index = 0; index < raw.headers.size(); ++index) {
        if (raw.headers[index].sh_type != SHT_SYMTAB) continue;
        if (symbolTable != 0) fail("it has two symbol tables, " + raw.sections[symbolTable].name + " and " +
                                   raw.sections[index].name);
        symbolTable = index;
    }
    std::vector<LinkedSymbol> symbols;
    if (symbolTable == 0) return symbols;
    const GElf_Shdr &header = raw.headers[symbolTable];
    const std::string &tableName = raw.sections[symbolTable].name;
    const std::size_t count = entryCount(header, "symbol table ", tableName, sizeof(Elf32_Sym));
    if (header.sh_link == 0 || header.sh_link >= raw.headers.size() ||
        raw.headers[header.sh_link].sh_type != SHT_STRTAB) {
        fail("symbol table " + tableName + " names no string table (link " + std::to_string(header.sh_link) + ")");
    }
    Elf_Data *data = elf_getdata(raw.handles[symbolTable], nullptr);
    if (!data) fail("cannot read its symbol table: " + libelfReason());
    symbols.reserve(count);  // the table was found to lie within the file
    std::size_t namesSize = 0;
    for (std::size_t index = 0; index < count; ++index) {
        GElf_Sym symbol;
        if (!gelf_getsym(data, static_cast<int>(index), &symbol)) {
            fail("cannot read symbol " + std::to_string(index) + ": " + libelfReason());
        }
        const char *name = elf_strptr(elf, header.sh_link, symbol.st_name);
        if (!name) fail("symbol " + std::to_string(index) + " has no valid name");
        // Named in libelf's string table until the names are copied below,
        // and filled in place: a copied temporary costs a checked copy under
        // the fuzzers' sanitizers, for every symbol.
        LinkedSymbol &added = symbols.emplace_back();
        added.name = name;
        added.value = static_cast<std::uint32_t>(symbol.st_value);
        added.sectionIndex = symbol.st_shndx;
        namesSize += added.name.size() + 1;
    }
    // The names copied once their total is known: the block never moves.
    names.resize(namesSize);
    char *at = names.data();
    for (LinkedSymbol &symbol : symbols) {
        const std::size_t length = symbol.name.size();
        std::memcpy(at, symbol.name.data(), length + 1);
        symbol.name = std::string_view(at, length);
        at += length + 1;
    }
    return symbols;
}

// Sections a relocation section may apply to: ones that hold code or data,
// not the tables that describe the file.
bool holdsRelocatableBytes(std::uint32_t type) {
    return type != SHT_NULL && type != SHT_SYMTAB && type != SHT_STRTAB && type != SHT_REL && type != SHT_RELA &&
           type != SHT_DYNSYM && type != SHT_HASH && type != SHT_DYNAMIC && type != SHT_GROUP &&
           type != SHT_SYMTAB_SHNDX;
}

std::vector<LinkedRelocationSection> readRelocations(const RawSections &raw, std::size_t symbolTable,
                                                     std::size_t symbolCount) {
    std::vector<LinkedRelocationSection> result;
    for (std::size_t index = 0; index < raw.headers.size(); ++index) {
        const GElf_Shdr &header = raw.headers[index];
        if (header.sh_type != SHT_REL && header.sh_type != SHT_RELA) continue;
        LinkedRelocationSection relocations;
        relocations.name = raw.sections[index].name;
        relocations.hasAddends = header.sh_type == SHT_RELA;
        relocations.targetSection = header.sh_info;
        // Dynamic relocations belong to no one section and are not the
        // module's own; being loaded, they are refused with the other
        // loaded sections. Any other relocation section names its section.
        if (relocations.targetSection == 0 && (header.sh_flags & SHF_ALLOC) != 0) continue;
        if (relocations.targetSection == 0 || relocations.targetSection >= raw.headers.size()) {
            fail(relocations.name + " relocates no valid section (info " + std::to_string(header.sh_info) + ")");
        }
        if (!holdsRelocatableBytes(raw.headers[relocations.targetSection].sh_type)) {
            fail(relocations.name + " relocates " + raw.sections[relocations.targetSection].name +
                 ", which holds no code or data");
        }
        if (symbolTable == 0 || header.sh_link != symbolTable) {
            fail(relocations.name + " does not use the symbol table (link " + std::to_string(header.sh_link) + ")");
        }
        const std::size_t count =
            entryCount(header, "", relocations.name, relocations.hasAddends ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
        Elf_Data *data = elf_getdata(raw.handles[index], nullptr);
        if (!data) fail("cannot read " + relocations.name + ": " + libelfReason());
        relocations.entries.reserve(count);  // the table was found to lie within the file
        for (std::size_t entry = 0; entry < count; ++entry) {
            GElf_Rela rela{};
            if (relocations.hasAddends) {
                if (!gelf_getrela(data, static_cast<int>(entry), &rela)) {
                    fail("cannot read " + relocations.name + ": " + libelfReason());
                }
            } else {
                GElf_Rel rel;
                if (!gelf_getrel(data, static_cast<int>(entry), &rel)) {
                    fail("cannot read " + relocations.name + ": " + libelfReason());
                }
                rela.r_offset = rel.r_offset;
                rela.r_info = rel.r_info;
            }
            const auto symbol = static_cast<std::uint32_t>(GELF_R_SYM(rela.r_info));
            if (symbol >= symbolCount) {
                fail(relocations.name + " entry " + std::to_string(entry) + " names no valid symbol");
            }
            LinkedRelocation &added = relocations.entries.emplace_back();  // in place, as a symbol
            added.offset = static_cast<std::uint32_t>(rela.r_offset);
            added.type = static_cast<std::uint32_t>(GELF_R_TYPE(rela.r_info));
            added.symbolIndex = symbol;
        }
        result.push_back(std::move(relocations));
    }
    return result;
}

}  // namespace

LinkedModule readLinkedModule(std::span<const std::uint8_t> file) {
    if (file.empty()) fail("the file is empty");
    if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) fail("it is not an ELF file");
    if (file.size() < EI_NIDENT) fail("it is truncated: the ELF header is cut short");
    if (file[EI_CLASS] == ELFCLASS64) fail("it is a 64-bit ELF file; a 32-bit one is needed");
    if (file[EI_CLASS] != ELFCLASS32) fail("it has an unknown ELF class");
    if (file[EI_DATA] == ELFDATA2MSB) fail("it is big-endian; a little-endian one is needed");
    if (file[EI_DATA] != ELFDATA2LSB) fail("it has an unknown byte order");
    if (file.size() < sizeof(Elf32_Ehdr)) fail("it is truncated: the ELF header is cut short");
    elf_version(EV_CURRENT);
    // libelf reads the bytes where they are: elf_memory takes a char * but
    // opens the image for reading only (as ELF_C_READ_MMAP, the mode whose
    // mappings are read-only), and every section is read before the handle
    // is ended here. So the file is not copied first.
    ElfHandle elf(elf_memory(const_cast<char *>(reinterpret_cast<const char *>(file.data())), file.size()));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) fail("cannot read it as ELF: " + libelfReason());
    const Elf32_Ehdr *header = elf32_getehdr(elf.get());
    if (!header) fail("cannot read its ELF header: " + libelfReason());
    const HeaderRanges headers = checkHeader(*header, file.size());

    LinkedModule module;
    module.segments = readSegments(elf.get(), file.size());
    RawSections raw = readSections(elf.get(), file.size(), headers);
    std::size_t symbolTable = 0;
    module.symbols = readSymbols(elf.get(), raw, symbolTable, module.symbolNames);
    module.relocationSections = readRelocations(raw, symbolTable, module.symbols.size());
    raw.copyLoadedBytes();  // while libelf still holds them
    module.sections = std::move(raw.sections);
    return module;
}

}  // namespace imagebuilder
