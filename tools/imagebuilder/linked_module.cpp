#include "linked_module.h"

#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <memory>
#include <utility>

#include "image_error.h"

namespace imagebuilder {

namespace {

// What a section header's fields say, for the reader's headers and the
// module's sections alike.
bool isLoadedFlags(std::uint64_t flags) { return (flags & SHF_ALLOC) != 0; }
bool isZeroFilledType(std::uint32_t type) { return type == SHT_NOBITS; }

}  // namespace

bool LinkedSection::isLoaded() const { return isLoadedFlags(flags); }
bool LinkedSection::isZeroFilled() const { return isZeroFilledType(type); }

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

// A section while the file is read: its header as libelf gives it, its name
// and a loaded section's bytes where libelf holds them. The module's own
// copies are made only once the whole file has been read: most files
// refused are refused before that, and then nothing is copied.
struct RawSection {
    GElf_Shdr header{};
    Elf_Scn *handle = nullptr;
    const char *name = nullptr;
    const std::uint8_t *loadedBytes = nullptr;
};

// Sections a relocation section may apply to: ones that hold code or data,
// not the tables that describe the file.
bool holdsRelocatableBytes(std::uint32_t type) {
    return type != SHT_NULL && type != SHT_SYMTAB && type != SHT_STRTAB && type != SHT_REL && type != SHT_RELA &&
           type != SHT_DYNSYM && type != SHT_HASH && type != SHT_DYNAMIC && type != SHT_GROUP &&
           type != SHT_SYMTAB_SHNDX;
}

// Reads one file through libelf. A refusal is not thrown where it is found:
// the reason is kept, each step returns false and the caller decides. Most
// files the fuzzer makes are refused here, and unwinding an exception out of
// these frames took about half of such a refusal's time.
class Reader {
public:
    Reader(std::span<const std::uint8_t> file, std::string &refusal) : file_(file), refusal_(refusal) {}

    bool read(LinkedModule &module) {
        if (file_.empty()) return refuse("the file is empty");
        if (file_.size() < SELFMAG || std::memcmp(file_.data(), ELFMAG, SELFMAG) != 0) {
            return refuse("it is not an ELF file");
        }
        if (file_.size() < EI_NIDENT) return refuse("it is truncated: the ELF header is cut short");
        if (file_[EI_CLASS] == ELFCLASS64) return refuse("it is a 64-bit ELF file; a 32-bit one is needed");
        if (file_[EI_CLASS] != ELFCLASS32) return refuse("it has an unknown ELF class");
        if (file_[EI_DATA] == ELFDATA2MSB) return refuse("it is big-endian; a little-endian one is needed");
        if (file_[EI_DATA] != ELFDATA2LSB) return refuse("it has an unknown byte order");
        if (file_.size() < sizeof(Elf32_Ehdr)) return refuse("it is truncated: the ELF header is cut short");
        elf_version(EV_CURRENT);
        // libelf reads the bytes where they are: elf_memory takes a char *
        // but opens the image for reading only (as ELF_C_READ_MMAP, the mode
        // whose mappings are read-only), and every section is read before the
        // handle is ended with the reader. So the file is not copied first.
        elf_.reset(elf_memory(const_cast<char *>(reinterpret_cast<const char *>(file_.data())), file_.size()));
        if (!elf_ || elf_kind(elf_.get()) != ELF_K_ELF) return refuse("cannot read it as ELF: " + libelfReason());
        const Elf32_Ehdr *header = elf32_getehdr(elf_.get());
        if (!header) return refuse("cannot read its ELF header: " + libelfReason());
        if (!checkHeader(*header) || !readSegments(module.segments) || !readSections() || !readSymbols(module) ||
            !readRelocations(module)) {
            return false;
        }
        copySections(module);  // while libelf still holds them
        return true;
    }

private:
    bool refuse(std::string reason) {
        refusal_ = std::move(reason);
        return false;
    }

    // Everything the header says must hold before libelf is asked for more.
    bool checkHeader(const Elf32_Ehdr &header) {
        if (header.e_machine != EM_MIPS) {
            return refuse("it is for machine " + std::to_string(header.e_machine) + ", not MIPS (8)");
        }
        if (header.e_type == 0xFFA0) return refuse("it is already a module image, not a linked module");
        if (header.e_type == ET_REL) return refuse("it is an object file, not a linked module (link it with ld -q)");
        if (header.e_type != ET_EXEC) {
            return refuse("it has ELF type " + std::to_string(header.e_type) + ", not a linked executable");
        }
        if (header.e_phnum != 0) {
            if (header.e_phentsize != sizeof(Elf32_Phdr)) {
                return refuse("its program header size is " + std::to_string(header.e_phentsize) + ", not " +
                              std::to_string(sizeof(Elf32_Phdr)));
            }
            headers_.programHeaders = {header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf32_Phdr)};
            if (!headers_.programHeaders.liesWithin(file_.size())) {
                return refuse("it is truncated: the program headers extend past the end of the file");
            }
            if (headers_.programHeaders.overlaps(headers_.elfHeader)) {
                return refuse("its program headers overlap the ELF header");
            }
        }
        if (header.e_shoff == 0) return refuse("it has no section headers");
        if (header.e_shentsize != sizeof(Elf32_Shdr)) {
            return refuse("its section header size is " + std::to_string(header.e_shentsize) + ", not " +
                          std::to_string(sizeof(Elf32_Shdr)));
        }
        // An extended count lives in section 0; bound at least that one here.
        const std::size_t count = header.e_shnum != 0 ? header.e_shnum : 1;
        headers_.sectionHeaders = {header.e_shoff, count * sizeof(Elf32_Shdr)};
        if (!headers_.sectionHeaders.liesWithin(file_.size())) {
            return refuse("it is truncated: the section headers extend past the end of the file");
        }
        if (headers_.sectionHeaders.overlaps(headers_.elfHeader)) {
            return refuse("its section headers overlap the ELF header");
        }
        if (headers_.sectionHeaders.overlaps(headers_.programHeaders)) {
            return refuse("its section headers overlap its program headers");
        }
        return true;
    }

    bool readSegments(std::vector<LinkedSegment> &segments) {
        std::size_t count = 0;
        if (elf_getphdrnum(elf_.get(), &count) != 0) return refuse("cannot read its program headers: " + libelfReason());
        segments.reserve(count);  // the header table was found to lie within the file
        const std::size_t fileSize = file_.size();
        // One header for all the entries, outside the loop: a variable in it
        // would have its stack poisoned and cleared again for every entry.
        GElf_Phdr header;
        for (std::size_t index = 0; index < count; ++index) {
            if (!gelf_getphdr(elf_.get(), static_cast<int>(index), &header)) {
                return refuse("cannot read program header " + std::to_string(index) + ": " + libelfReason());
            }
            if (header.p_type == PT_LOAD &&
                (header.p_offset > fileSize || fileSize - header.p_offset < header.p_filesz)) {
                return refuse("it is truncated: its segment extends past the end of the file");
            }
            if (header.p_type == PT_LOAD && header.p_filesz > header.p_memsz) {
                return refuse("its segment holds " + std::to_string(header.p_filesz) + " bytes in the file but only " +
                              std::to_string(header.p_memsz) + " in memory");
            }
            segments.push_back({static_cast<std::uint32_t>(header.p_type),
                                static_cast<std::uint32_t>(header.p_vaddr),
                                static_cast<std::uint32_t>(header.p_filesz),
                                static_cast<std::uint32_t>(header.p_memsz)});
        }
        return true;
    }

    // Where a section's bytes are, checked before libelf reads any of them.
    // The section is named only for a refusal: the check runs for every
    // section of every file.
    bool checkPlace(const GElf_Shdr &header, const char *prefix, const char *name) {
        if (header.sh_type == SHT_NOBITS || header.sh_type == SHT_NULL) return true;
        const FileRange bytes{header.sh_offset, header.sh_size};
        auto section = [&] { return std::string(prefix) + name; };
        if (!bytes.liesWithin(file_.size())) {
            return refuse("it is truncated: " + section() + " extends past the end of the file");
        }
        if (bytes.overlaps(headers_.elfHeader)) return refuse(section() + " overlaps the ELF header");
        if (bytes.overlaps(headers_.programHeaders)) return refuse(section() + " overlaps the program headers");
        if (bytes.overlaps(headers_.sectionHeaders)) return refuse(section() + " overlaps the section headers");
        return true;
    }

    bool readSections() {
        std::size_t count = 0;
        std::size_t namesIndex = 0;
        if (elf_getshdrnum(elf_.get(), &count) != 0) return refuse("cannot read its section headers: " + libelfReason());
        headers_.sectionHeaders.size = std::uint64_t{count} * sizeof(Elf32_Shdr);
        if (!headers_.sectionHeaders.liesWithin(file_.size())) {
            return refuse("it is truncated: the section headers extend past the end of the file");
        }
        if (elf_getshdrstrndx(elf_.get(), &namesIndex) != 0 || namesIndex == 0 || namesIndex >= count) {
            return refuse("it has no valid section name table");
        }
        sections_.resize(count);
        for (std::size_t index = 0; index < count; ++index) {
            Elf_Scn *handle = elf_getscn(elf_.get(), index);
            if (!handle || !gelf_getshdr(handle, &sections_[index].header)) {
                return refuse("cannot read section header " + std::to_string(index) + ": " + libelfReason());
            }
            sections_[index].handle = handle;
        }
        const GElf_Shdr &namesHeader = sections_[namesIndex].header;
        if (!checkPlace(namesHeader, "the section name table", "")) return false;
        if (namesHeader.sh_type != SHT_STRTAB) return refuse("its section name table is not a string table");
        for (std::size_t index = 0; index < count; ++index) {
            RawSection &section = sections_[index];
            const GElf_Shdr &header = section.header;
            section.name = elf_strptr(elf_.get(), namesIndex, header.sh_name);
            if (!section.name) return refuse("section [" + std::to_string(index) + "] has no valid name");
            if (!checkPlace(header, "section ", section.name)) return false;
            if (isLoadedFlags(header.sh_flags) && !isZeroFilledType(header.sh_type) && header.sh_size != 0) {
                // Raw bytes: the segment is copied as the file holds it.
                Elf_Data *data = elf_rawdata(section.handle, nullptr);
                if (!data || data->d_size != header.sh_size) {
                    return refuse(std::string("cannot read section ") + section.name + ": " + libelfReason());
                }
                section.loadedBytes = static_cast<const std::uint8_t *>(data->d_buf);
            }
        }
        return true;
    }

    // A table of fixed-size entries: the entry size the reader assumes, and
    // a size that holds whole entries. An entry size of 0 would read no
    // entry. The table is named (prefix and name) only for a refusal.
    bool entryCount(const GElf_Shdr &header, const char *prefix, const char *name, std::size_t entrySize,
                    std::size_t &count) {
        auto section = [&] { return std::string(prefix) + name; };
        if (header.sh_entsize != entrySize) {
            return refuse(section() + " has entries of " + std::to_string(header.sh_entsize) + " bytes, not " +
                          std::to_string(entrySize));
        }
        if (header.sh_size % entrySize != 0) {
            return refuse(section() + " is " + std::to_string(header.sh_size) +
                          " bytes long, not a whole number of entries");
        }
        count = header.sh_size / entrySize;
        return true;
    }

    bool readSymbols(LinkedModule &module) {
        for (std::size_t index = 0; index < sections_.size(); ++index) {
            if (sections_[index].header.sh_type != SHT_SYMTAB) continue;
            if (symbolTable_ != 0) {
                return refuse(std::string("it has two symbol tables, ") + sections_[symbolTable_].name + " and " +
                              sections_[index].name);
            }
            symbolTable_ = index;
        }
        if (symbolTable_ == 0) return true;
        const GElf_Shdr &header = sections_[symbolTable_].header;
        const char *tableName = sections_[symbolTable_].name;
        std::size_t count = 0;
        if (!entryCount(header, "symbol table ", tableName, sizeof(Elf32_Sym), count)) return false;
        if (header.sh_link == 0 || header.sh_link >= sections_.size() ||
            sections_[header.sh_link].header.sh_type != SHT_STRTAB) {
            return refuse(std::string("symbol table ") + tableName + " names no string table (link " +
                          std::to_string(header.sh_link) + ")");
        }
        Elf_Data *data = elf_getdata(sections_[symbolTable_].handle, nullptr);
        if (!data) return refuse("cannot read its symbol table: " + libelfReason());
        // Every symbol is read and its name found before anything is kept,
        // which also gives the names' total: then the symbols and their
        // names are filled in place, in one block that never moves.
        std::size_t namesSize = 0;
        GElf_Sym symbol;  // outside the loops, as the program header in readSegments
        for (std::size_t index = 0; index < count; ++index) {
            if (!gelf_getsym(data, static_cast<int>(index), &symbol)) {
                return refuse("cannot read symbol " + std::to_string(index) + ": " + libelfReason());
            }
            const char *name = elf_strptr(elf_.get(), header.sh_link, symbol.st_name);
            if (!name) return refuse("symbol " + std::to_string(index) + " has no valid name");
            namesSize += std::strlen(name) + 1;
        }
        module.symbols.resize(count);  // the table was found to lie within the file
        module.symbolNames.resize(namesSize);
        char *at = module.symbolNames.data();
        for (std::size_t index = 0; index < count; ++index) {
            gelf_getsym(data, static_cast<int>(index), &symbol);  // read above
            const char *name = elf_strptr(elf_.get(), header.sh_link, symbol.st_name);
            const std::size_t length = std::strlen(name);
            std::memcpy(at, name, length + 1);
            LinkedSymbol &kept = module.symbols[index];
            kept.name = std::string_view(at, length);
            kept.value = static_cast<std::uint32_t>(symbol.st_value);
            kept.sectionIndex = symbol.st_shndx;
            at += length + 1;
        }
        return true;
    }

    bool readRelocations(LinkedModule &module) {
        const std::size_t symbolCount = module.symbols.size();
        std::size_t tables = 0;
        for (const RawSection &section : sections_) {
            tables += section.header.sh_type == SHT_REL || section.header.sh_type == SHT_RELA;
        }
        module.relocationSections.reserve(tables);
        for (std::size_t index = 0; index < sections_.size(); ++index) {
            const GElf_Shdr &header = sections_[index].header;
            if (header.sh_type != SHT_REL && header.sh_type != SHT_RELA) continue;
            const char *name = sections_[index].name;
            const bool hasAddends = header.sh_type == SHT_RELA;
            const std::size_t targetSection = header.sh_info;
            // Dynamic relocations belong to no one section and are not the
            // module's own; being loaded, they are refused with the other
            // loaded sections. Any other relocation section names its section.
            if (targetSection == 0 && (header.sh_flags & SHF_ALLOC) != 0) continue;
            if (targetSection == 0 || targetSection >= sections_.size()) {
                return refuse(std::string(name) + " relocates no valid section (info " +
                              std::to_string(header.sh_info) + ")");
            }
            if (!holdsRelocatableBytes(sections_[targetSection].header.sh_type)) {
                return refuse(std::string(name) + " relocates " + sections_[targetSection].name +
                              ", which holds no code or data");
            }
            if (symbolTable_ == 0 || header.sh_link != symbolTable_) {
                return refuse(std::string(name) + " does not use the symbol table (link " +
                              std::to_string(header.sh_link) + ")");
            }
            std::size_t count = 0;
            if (!entryCount(header, "", name, hasAddends ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel), count)) {
                return false;
            }
            Elf_Data *data = elf_getdata(sections_[index].handle, nullptr);
            if (!data) return refuse(std::string("cannot read ") + name + ": " + libelfReason());
            LinkedRelocationSection &relocations = module.relocationSections.emplace_back();
            relocations.name = name;
            relocations.hasAddends = hasAddends;
            relocations.targetSection = targetSection;
            relocations.entries.reserve(count);  // the table was found to lie within the file
            // Outside the loop, as the program header in readSegments. Each
            // entry read sets the two fields used.
            GElf_Rela rela;
            GElf_Rel rel;
            for (std::size_t entry = 0; entry < count; ++entry) {
                if (hasAddends) {
                    if (!gelf_getrela(data, static_cast<int>(entry), &rela)) {
                        return refuse("cannot read " + relocations.name + ": " + libelfReason());
                    }
                } else {
                    if (!gelf_getrel(data, static_cast<int>(entry), &rel)) {
                        return refuse("cannot read " + relocations.name + ": " + libelfReason());
                    }
                    rela.r_offset = rel.r_offset;
                    rela.r_info = rel.r_info;
                }
                const auto symbol = static_cast<std::uint32_t>(GELF_R_SYM(rela.r_info));
                if (symbol >= symbolCount) {
                    return refuse(relocations.name + " entry " + std::to_string(entry) + " names no valid symbol");
                }
                LinkedRelocation &added = relocations.entries.emplace_back();  // in place, as a symbol
                added.offset = static_cast<std::uint32_t>(rela.r_offset);
                added.type = static_cast<std::uint32_t>(GELF_R_TYPE(rela.r_info));
                added.symbolIndex = symbol;
            }
        }
        return true;
    }

    void copySections(LinkedModule &module) const {
        module.sections.resize(sections_.size());
        for (std::size_t index = 0; index < sections_.size(); ++index) {
            const RawSection &raw = sections_[index];
            const GElf_Shdr &header = raw.header;
            LinkedSection &section = module.sections[index];
            section.name = raw.name;
            section.type = header.sh_type;
            section.flags = static_cast<std::uint32_t>(header.sh_flags);
            section.address = static_cast<std::uint32_t>(header.sh_addr);
            section.size = static_cast<std::uint32_t>(header.sh_size);
            section.alignment = static_cast<std::uint32_t>(header.sh_addralign);
            section.entrySize = static_cast<std::uint32_t>(header.sh_entsize);
            if (raw.loadedBytes) section.bytes.assign(raw.loadedBytes, raw.loadedBytes + section.size);
        }
    }

    std::span<const std::uint8_t> file_;
    std::string &refusal_;
    ElfHandle elf_;
    HeaderRanges headers_;
    std::vector<RawSection> sections_;  // by ELF section index
    std::size_t symbolTable_ = 0;
};

}  // namespace

bool readLinkedModule(std::span<const std::uint8_t> file, LinkedModule &module, std::string &refusal) {
    if (Reader(file, refusal).read(module)) return true;
    module = LinkedModule();
    return false;
}

LinkedModule readLinkedModule(std::span<const std::uint8_t> file) {
    LinkedModule module;
    std::string refusal;
    if (!readLinkedModule(file, module, refusal)) throw ImageError(refusal);
    return module;
}

}  // namespace imagebuilder
