#include "symbols.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "byte_order.h"

namespace sim {

SymbolTable::SymbolTable(const ModuleImage &image, std::uint32_t base) : base_(base) {
    for (const auto &section : image.sections)
        if (section.loaded() && section.size) sections_.push_back({base + section.address, section.size, section.name});
    for (const auto &entry : image.imports)
        for (const auto &function : entry.functions)
            stubs_.push_back({base + function.stubAddress, 8, function.name + " stub"});
}

namespace {

// "runLimiter" for "_Z10runLimiteriPKPKc": the name without its parameters.
std::string readableName(const char *name) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !demangled) return name;
    std::string text = demangled;
    std::free(demangled);
    const std::size_t parameters = text.find('(');
    return parameters == std::string::npos || parameters == 0 ? text : text.substr(0, parameters);
}

}  // namespace

void SymbolTable::addLinkedElf(const std::string &path) {
    elf_version(EV_CURRENT);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error(path + ": cannot open the symbol file");
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf || elf_kind(elf) != ELF_K_ELF) {
        if (elf) elf_end(elf);
        close(fd);
        throw std::runtime_error(path + ": not an ELF file");
    }
    std::size_t before = symbols_.size();
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        if (!gelf_getshdr(scn, &shdr) || shdr.sh_type != SHT_SYMTAB || shdr.sh_entsize == 0) continue;
        Elf_Data *data = elf_getdata(scn, nullptr);
        if (!data) continue;
        const std::size_t count = shdr.sh_size / shdr.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
            const int type = GELF_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) continue;
            if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
            const char *name = elf_strptr(elf, shdr.sh_link, sym.st_name);
            if (!name || !*name || name[0] == '$' || (name[0] == '.' && name[1] == 'L')) continue;
            symbols_.push_back({base_ + static_cast<std::uint32_t>(sym.st_value), static_cast<std::uint32_t>(sym.st_size), readableName(name)});
        }
    }
    elf_end(elf);
    close(fd);
    if (symbols_.size() == before) throw std::runtime_error(path + ": holds no symbols");
    // Sized functions and objects first among symbols at one address.
    std::stable_sort(symbols_.begin(), symbols_.end(), [](const Symbol &a, const Symbol &b) {
        return a.address != b.address ? a.address < b.address : a.size > b.size;
    });
}

void SymbolTable::addRegion(std::uint32_t start, std::uint32_t size, std::string name) {
    regions_.push_back({start, size, std::move(name)});
}

std::string SymbolTable::offsetText(const std::string &name, std::uint32_t offset) {
    return offset ? name + "+" + hex(offset) : name;
}

std::string SymbolTable::describe(std::uint32_t address) const {
    for (const auto *list : {&stubs_, &regions_})
        for (const auto &entry : *list)
            if (address >= entry.address && address - entry.address < entry.size) return offsetText(entry.name, address - entry.address);
    const Symbol *section = nullptr;
    for (const auto &entry : sections_)
        if (address >= entry.address && address - entry.address < entry.size) section = &entry;
    if (!section) return "outside the module";
    // The nearest symbol at or below the address within the same section.
    const Symbol *best = nullptr;
    for (const auto &symbol : symbols_) {
        if (symbol.address > address) break;
        if (symbol.address >= section->address) best = &symbol;
    }
    if (best) return offsetText(best->name, address - best->address);
    return offsetText(section->name, address - section->address);
}

std::optional<std::uint32_t> SymbolTable::find(const std::string &name) const {
    for (const auto &symbol : symbols_)
        if (symbol.name == name) return symbol.address;
    return std::nullopt;
}

}  // namespace sim
