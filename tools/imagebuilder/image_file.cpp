#include "image_file.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image_error.h"
#include "image_format.h"
#include "read_file.h"
#include "simulator/machine/module_image.h"
#include "write_file.h"

namespace imagebuilder {

namespace {

std::uint32_t alignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

void putWord(std::uint8_t *out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(word >> shift);
}

// Section names, each NUL-terminated, with the empty name first. A name
// that ends another one is not stored again but points into it, as ELF
// string tables allow: .text is the tail of .rel.text. The names are the
// caller's and must outlive the table. A name's offset is found by its
// place in the caller's list: there are a few dozen names, and each lookup
// by text compared them all.
class NameTable {
public:
    explicit NameTable(const std::vector<std::string_view> &names) : bytes_(1, '\0'), offsets_(names.size()) {
        // Longest first (ties in list order), so that every name that can
        // share finds its host among those stored before it.
        std::vector<std::uint32_t> order(names.size());
        for (std::uint32_t place = 0; place < order.size(); ++place) order[place] = place;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return names[a].size() != names[b].size() ? names[a].size() > names[b].size() : a < b;
        });
        std::size_t total = bytes_.size();
        for (std::string_view name : names) total += name.size() + 1;
        bytes_.reserve(total);
        std::vector<std::uint32_t> stored;  // places of the names whose bytes are in the table
        stored.reserve(names.size());
        for (std::uint32_t place : order) {
            const std::string_view name = names[place];
            bool shared = false;
            for (std::uint32_t host : stored) {
                const std::string_view hostName = names[host];
                // The last byte first: most hosts differ there, and a whole
                // comparison of each pair would cost more than the rest.
                if (name.empty() ||
                    (hostName.size() >= name.size() && hostName.back() == name.back() && hostName.ends_with(name))) {
                    offsets_[place] = offsets_[host] + static_cast<std::uint32_t>(hostName.size() - name.size());
                    shared = true;
                    break;
                }
            }
            if (!shared) {
                offsets_[place] = static_cast<std::uint32_t>(bytes_.size());
                bytes_.insert(bytes_.end(), name.begin(), name.end());
                bytes_.push_back('\0');
                stored.push_back(place);
            }
        }
    }
    // The offset of the name at that place in the list the table was made of.
    std::uint32_t offsetAt(std::size_t place) const { return offsets_.at(place); }
    std::vector<char> &bytes() { return bytes_; }

private:
    std::vector<char> bytes_;
    std::vector<std::uint32_t> offsets_;  // by place in the list
};

struct ElfCloser {
    void operator()(Elf *elf) const { elf_end(elf); }
};

[[noreturn]] void failLibelf(const char *step) {
    throw ImageError(std::string("cannot write it (") + step + "): " + elf_errmsg(-1));
}

Elf_Scn *addSection(Elf *elf, const void *bytes, std::size_t size) {
    Elf_Scn *section = elf_newscn(elf);
    if (!section) failLibelf("new section");
    Elf_Data *data = elf_newdata(section);
    if (!data) failLibelf("section data");
    data->d_buf = const_cast<void *>(bytes);
    data->d_size = size;
    data->d_type = ELF_T_BYTE;  // already in the file's byte order
    data->d_align = 1;
    data->d_off = 0;
    data->d_version = EV_CURRENT;
    return section;
}

void setHeader(Elf_Scn *section, const GElf_Shdr &header) {
    if (!gelf_update_shdr(section, const_cast<GElf_Shdr *>(&header))) failLibelf("section header");
}

// What the builder writes, the loader must take: the image is read back
// by the loader's own rules (any library may be imported) and refused with
// the loader's reason.
void checkAsTheLoaderReadsIt(int descriptor) {
    const off_t size = lseek(descriptor, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size < 0 || pread(descriptor, bytes.data(), bytes.size(), 0) != size)
        throw ImageError(std::string("cannot read back the image: ") + std::strerror(errno));
    try {
        sim::readModuleImage(std::move(bytes), {.knownImportsOnly = false});
    } catch (const sim::ImageError &error) {
        throw LoaderRefusal(std::string("the system loader would refuse the image: ") + error.what());
    }
}

}  // namespace

void writeModuleImageTo(const ModuleImage &image, int descriptor) {
    elf_version(EV_CURRENT);
    // The data handed to libelf must outlive elf_update.
    // The names: .shstrtab, then the sections', then the relocation tables'.
    // The relocation tables' names, ".rel" and their section's, one after
    // another in one string sized first, so that the views into it hold.
    std::size_t relocationNamesSize = 0;
    for (const ImageRelocationTable &table : image.relocationTables)
        relocationNamesSize += 4 + image.sections[table.relocatedSection].name.size();
    std::string relocationNames;
    relocationNames.reserve(relocationNamesSize);
    for (const ImageRelocationTable &table : image.relocationTables)
        relocationNames.append(".rel").append(image.sections[table.relocatedSection].name);
    // The names by place: .shstrtab, then the sections', then the relocation tables'.
    std::vector<std::string_view> allNames;
    allNames.reserve(1 + image.sections.size() + image.relocationTables.size());
    allNames.emplace_back(".shstrtab");
    for (const ImageSection &section : image.sections) allNames.emplace_back(section.name);
    for (std::size_t at = 0; const ImageRelocationTable &table : image.relocationTables) {
        const std::size_t length = 4 + image.sections[table.relocatedSection].name.size();
        allNames.push_back(std::string_view(relocationNames).substr(at, length));
        at += length;
    }
    const std::size_t firstSectionName = 1, firstRelocationName = 1 + image.sections.size();
    NameTable names(allNames);
    // Every relocation table's entries in one block, sized first so that no
    // table moves once libelf has been given it.
    std::size_t relocationCount = 0;
    for (const ImageRelocationTable &table : image.relocationTables) relocationCount += table.entries.size();
    std::vector<std::uint8_t> relocationBytes(kRelocationEntrySize * relocationCount);
    {
        // Through a mapping of the file: a few system calls where writing
        // section by section makes one or more for each of the ~20 sections.
        // The file is always the output's temporary file, never a pipe.
        std::unique_ptr<Elf, ElfCloser> elf(elf_begin(descriptor, ELF_C_WRITE_MMAP, nullptr));
        if (!elf) failLibelf("begin");

        Elf32_Ehdr *header = elf32_newehdr(elf.get());
        if (!header) failLibelf("ELF header");
        std::memcpy(header->e_ident, ELFMAG, SELFMAG);
        header->e_ident[EI_CLASS] = ELFCLASS32;
        header->e_ident[EI_DATA] = ELFDATA2LSB;
        header->e_ident[EI_VERSION] = EV_CURRENT;
        header->e_ident[EI_OSABI] = ELFOSABI_NONE;
        header->e_type = kImageFileType;
        header->e_machine = kImageMachine;
        header->e_version = EV_CURRENT;
        header->e_entry = image.entry;
        header->e_flags = kImageFlags;
        header->e_ehsize = sizeof(Elf32_Ehdr);
        header->e_phoff = sizeof(Elf32_Ehdr);
        header->e_phentsize = sizeof(Elf32_Phdr);
        header->e_shentsize = sizeof(Elf32_Shdr);

        Elf32_Phdr *program = elf32_newphdr(elf.get(), 1);
        if (!program) failLibelf("program header");
        const auto fileSize = static_cast<std::uint32_t>(image.segment.size());
        program->p_type = PT_LOAD;
        program->p_offset = kSegmentFileOffset;
        program->p_vaddr = 0;
        // The loader finds the module information record through this field.
        program->p_paddr = kSegmentFileOffset + image.moduleInfoAddress;
        program->p_filesz = fileSize;
        program->p_memsz = image.memorySize;
        program->p_flags = PF_R | PF_X;
        program->p_align = kSegmentAlignment;

        for (std::size_t index = 0; index < image.sections.size(); ++index) {
            const ImageSection &section = image.sections[index];
            const bool zeroFilled = section.type == SHT_NOBITS;
            Elf_Scn *scn = addSection(elf.get(), zeroFilled ? nullptr : image.segment.data() + section.address,
                                      section.size);
            GElf_Shdr shdr{};
            shdr.sh_name = names.offsetAt(firstSectionName + index);
            shdr.sh_type = section.type;
            shdr.sh_flags = section.flags;
            shdr.sh_addr = section.address;
            shdr.sh_offset = kSegmentFileOffset + section.address;
            shdr.sh_size = section.size;
            shdr.sh_addralign = section.alignment;
            shdr.sh_entsize = section.entrySize;
            setHeader(scn, shdr);
        }

        std::uint32_t offset = alignUp(kSegmentFileOffset + fileSize, 4);
        std::uint8_t *entryBytes = relocationBytes.data();
        for (std::size_t index = 0; index < image.relocationTables.size(); ++index) {
            const ImageRelocationTable &table = image.relocationTables[index];
            std::uint8_t *const tableBytes = entryBytes;
            for (const ImageRelocation &entry : table.entries) {
                putWord(entryBytes, entry.place);
                putWord(entryBytes + 4, static_cast<std::uint32_t>(entry.type));  // one segment: upper bits 0
                entryBytes += kRelocationEntrySize;
            }
            const auto size = static_cast<std::size_t>(entryBytes - tableBytes);
            Elf_Scn *scn = addSection(elf.get(), tableBytes, size);
            GElf_Shdr shdr{};
            shdr.sh_name = names.offsetAt(firstRelocationName + index);
            shdr.sh_type = kRelocationSectionType;
            shdr.sh_offset = offset;
            shdr.sh_size = size;
            shdr.sh_info = static_cast<std::uint32_t>(table.relocatedSection + 1);  // after the null section
            shdr.sh_addralign = 4;
            shdr.sh_entsize = kRelocationEntrySize;
            setHeader(scn, shdr);
            offset += static_cast<std::uint32_t>(size);
        }

        GElf_Shdr namesHeader{};
        namesHeader.sh_name = names.offsetAt(0);
        Elf_Scn *namesSection = addSection(elf.get(), names.bytes().data(), names.bytes().size());
        namesHeader.sh_type = SHT_STRTAB;
        namesHeader.sh_offset = offset;
        namesHeader.sh_size = names.bytes().size();
        namesHeader.sh_addralign = 1;
        setHeader(namesSection, namesHeader);
        offset += static_cast<std::uint32_t>(names.bytes().size());

        header->e_shoff = alignUp(offset, 4);
        header->e_shstrndx = static_cast<Elf32_Half>(elf_ndxscn(namesSection));

        // The offsets above are the image format's, not libelf's choice.
        elf_flagelf(elf.get(), ELF_C_SET, ELF_F_LAYOUT);
        if (elf_update(elf.get(), ELF_C_WRITE) < 0) failLibelf("update");
    }
}

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path &path) {
    try {
        return fileio::readWholeFile(path.string());
    } catch (const fileio::FileError &error) {
        throw ImageError(error.reason());
    }
}

void writeModuleImage(const ModuleImage &image, const std::filesystem::path &target) {
    try {
        // libelf writes through the descriptor of a temporary file that
        // becomes the image once complete.
        fileio::OutputFile file(target.string());
        writeModuleImageTo(image, file.descriptor());
        checkAsTheLoaderReadsIt(file.descriptor());
        file.commit();
    } catch (const fileio::FileError &error) {
        throw ImageError(error.reason());
    }
}

}  // namespace imagebuilder
