#include "linked_module.h"

#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <memory>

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

// Everything the header says must hold before libelf is asked for more.
void checkHeader(const Elf32_Ehdr &header, std::size_t fileSize) {
    if (header.e_machine != EM_MIPS) {
        fail("it is for machine " + std::to_string(header.e_machine) + ", not MIPS (8)");
    }
    if (header.e_type == 0xFFA0) fail("it is already a module image, not a linked module");
    if (header.e_type == ET_REL) fail("it is an object file, not a linked module (link it with ld -q)");
    if (header.e_type != ET_EXEC) {
        fail("it has ELF type " + std::to_string(header.e_type) + ", not a linked executable");
    }
    if (header.e_phnum != 0) {
        if (header.e_phentsize != sizeof(Elf32_Phdr)) fail("its program header size is wrong");
        if (header.e_phoff > fileSize ||
            fileSize - header.e_phoff < std::size_t{header.e_phnum} * sizeof(Elf32_Phdr)) {
            fail("it is truncated: the program headers extend past the end of the file");
        }
    }
    if (header.e_shoff != 0) {
        if (header.e_shentsize != sizeof(Elf32_Shdr)) fail("its section header size is wrong");
        // An extended count lives in section 0; bound at least that one here.
        const std::size_t count = header.e_shnum != 0 ? header.e_shnum : 1;
        if (header.e_shoff > fileSize || fileSize - header.e_shoff < count * sizeof(Elf32_Shdr)) {
            fail("it is truncated: the section headers extend past the end of the file");
        }
    } else {
        fail("it has no section headers");
    }
}

std::vector<LinkedSegment> readSegments(Elf *elf, std::size_t fileSize) {
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) fail("cannot read its program headers: " + libelfReason());
    std::vector<LinkedSegment> segments;
    for (std::size_t index = 0; index < count; ++index) {
        GElf_Phdr header;
        if (!gelf_getphdr(elf, static_cast<int>(index), &header)) {
            fail("cannot read program header " + std::to_string(index) + ": " + libelfReason());
        }
        if (header.p_type == PT_LOAD && (header.p_offset > fileSize || fileSize - header.p_offset < header.p_filesz)) {
            fail("it is truncated: its segment extends past the end of the file");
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
};

RawSections readSections(Elf *elf, std::size_t fileSize) {
    std::size_t count = 0;
    std::size_t namesIndex = 0;
    if (elf_getshdrnum(elf, &count) != 0) fail("cannot read its section headers: " + libelfReason());
    if (elf_getshdrstrndx(elf, &namesIndex) != 0 || namesIndex >= count) {
        fail("it has no valid section name table");
    }
    RawSections raw;
    raw.sections.resize(count);
    raw.headers.resize(count);
    raw.handles.resize(count);
    for (std::size_t index = 0; index < count; ++index) {
        Elf_Scn *handle = elf_getscn(elf, index);
        if (!handle || !gelf_getshdr(handle, &raw.headers[index])) {
            fail("cannot read section header " + std::to_string(index) + ": " + libelfReason());
        }
        raw.handles[index] = handle;
    }
    auto holdsBytesPastEnd = [fileSize](const GElf_Shdr &header) {
        return header.sh_type != SHT_NOBITS && header.sh_type != SHT_NULL &&
               (header.sh_offset > fileSize || fileSize - header.sh_offset < header.sh_size);
    };
    if (holdsBytesPastEnd(raw.headers[namesIndex])) {
        fail("it is truncated: the section name table extends past the end of the file");
    }
    for (std::size_t index = 0; index < count; ++index) {
        const GElf_Shdr &header = raw.headers[index];
        const char *name = elf_strptr(elf, namesIndex, header.sh_name);
        if (!name) fail("section [" + std::to_string(index) + "] has no valid name");
        if (holdsBytesPastEnd(header)) {
            fail(std::string("it is truncated: section ") + name + " extends past the end of the file");
        }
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
            const auto *bytes = static_cast<const std::uint8_t *>(data->d_buf);
            section.bytes.assign(bytes, bytes + data->d_size);
        }
    }
    return raw;
}

std::vector<LinkedSymbol> readSymbols(Elf *elf, const RawSections &raw, std::size_t &symbolTable) {
    symbolTable = 0;
    for (std::size_t index = 0; index < raw.headers.size(); ++index) {
        if (raw.headers[index].sh_type == SHT_SYMTAB) symbolTable = index;
    }
    std::vector<LinkedSymbol> symbols;
    if (symbolTable == 0) return symbols;
    const GElf_Shdr &header = raw.headers[symbolTable];
    Elf_Data *data = elf_getdata(raw.handles[symbolTable], nullptr);
    if (!data) fail("cannot read its symbol table: " + libelfReason());
    const std::size_t count = header.sh_entsize ? header.sh_size / header.sh_entsize : 0;
    for (std::size_t index = 0; index < count; ++index) {
        GElf_Sym symbol;
        if (!gelf_getsym(data, static_cast<int>(index), &symbol)) {
            fail("cannot read symbol " + std::to_string(index) + ": " + libelfReason());
        }
        const char *name = elf_strptr(elf, header.sh_link, symbol.st_name);
        if (!name) fail("symbol " + std::to_string(index) + " has no valid name");
        symbols.push_back({name, static_cast<std::uint32_t>(symbol.st_value), symbol.st_shndx});
    }
    return symbols;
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
        // module's own; a loaded one is refused with the other sections.
        if (relocations.targetSection == 0) continue;
        if (relocations.targetSection >= raw.headers.size()) {
            fail(relocations.name + " relocates no valid section");
        }
        if (symbolTable == 0 || header.sh_link != symbolTable) {
            fail(relocations.name + " does not use the symbol table");
        }
        Elf_Data *data = elf_getdata(raw.handles[index], nullptr);
        if (!data) fail("cannot read " + relocations.name + ": " + libelfReason());
        const std::size_t count = header.sh_entsize ? header.sh_size / header.sh_entsize : 0;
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
            relocations.entries.push_back({static_cast<std::uint32_t>(rela.r_offset),
                                           static_cast<std::uint32_t>(GELF_R_TYPE(rela.r_info)),
                                           symbol});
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
    // libelf wants a writable image; a private copy keeps the caller's intact.
    // Copied in one block: an element-wise copy from bytes to chars is a loop.
    std::vector<char> image(file.size());
    std::memcpy(image.data(), file.data(), file.size());
    ElfHandle elf(elf_memory(image.data(), image.size()));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) fail("cannot read it as ELF: " + libelfReason());
    const Elf32_Ehdr *header = elf32_getehdr(elf.get());
    if (!header) fail("cannot read its ELF header: " + libelfReason());
    checkHeader(*header, file.size());

    LinkedModule module;
    module.segments = readSegments(elf.get(), file.size());
    RawSections raw = readSections(elf.get(), file.size());
    std::size_t symbolTable = 0;
    module.symbols = readSymbols(elf.get(), raw, symbolTable);
    module.relocationSections = readRelocations(raw, symbolTable, module.symbols.size());
    module.sections = std::move(raw.sections);
    return module;
}

}  // namespace imagebuilder
