// The module image as a strict system loader reads it: the ELF container with
// its one segment, the module information record, the export and import
// tables and the relocation sections. Reading validates everything the
// loader relies on; `inspect` and the loader share this code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Why an image is refused; the message is one line naming the reason.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kModuleFileType = 0xFFA0;
inline constexpr std::uint16_t kLinkedProgramFileType = 2;  // ET_EXEC
inline constexpr std::uint16_t kMipsMachine = 8;
inline constexpr std::uint32_t kModuleElfFlags = 0x10A23001;
inline constexpr std::uint32_t kSegmentFileOffset = 0x60;
inline constexpr std::uint32_t kModuleRelocationType = 0x700000A0;
inline constexpr std::uint32_t kModuleInfoSize = 64;
inline constexpr std::uint32_t kStubReturn = 0x03E00008;  // jr ra
inline constexpr std::uint32_t kStubNop = 0x00000000;

enum RelocationType : std::uint8_t {
    kRelocWord32 = 2,
    kRelocJump26 = 4,
    kRelocHigh16 = 5,
    kRelocLow16 = 6,
    kRelocGpRelative16 = 7,
};
const char *relocationTypeName(std::uint32_t type);

struct ImageSection {
    std::size_t index = 0;
    std::string name;
    std::uint32_t type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0, entrySize = 0;
    bool loaded() const { return (flags & 0x2) != 0; }    // SHF_ALLOC
    bool writable() const { return (flags & 0x1) != 0; }  // SHF_WRITE
    bool zeroFilled() const { return type == 8; }         // SHT_NOBITS
    std::uint32_t end() const { return address + size; }
};

struct ImageRelocation {
    std::uint32_t place = 0;  // segment-relative
    std::uint8_t type = 0;
};

struct RelocationSection {
    std::string name;
    std::size_t targetSection = 0;
    std::vector<ImageRelocation> entries;
};

struct ModuleInfoRecord {
    std::uint32_t segmentOffset = 0;  // where the record lies in the segment
    std::uint16_t attribute = 0;
    std::uint8_t version[2] = {0, 0};
    std::string name;
    std::uint32_t gp = 0, exportsStart = 0, exportsEnd = 0, importsStart = 0, importsEnd = 0;
};

struct ExportedSymbol {
    std::uint32_t nid = 0;
    std::uint32_t value = 0;  // segment-relative address
    std::string name;
    bool variable = false;
};

// The first twelve bytes, which export and import entries share.
struct LibraryEntryHeader {
    std::uint32_t address = 0;
    std::uint32_t nameAddress = 0;
    std::uint8_t version[2] = {0, 0};
    std::uint16_t attribute = 0;
    std::uint8_t lengthWords = 0, variableCount = 0;
    std::uint16_t functionCount = 0;
};

struct ExportEntry : LibraryEntryHeader {
    std::string name;  // empty for the module's own entry points
    std::uint32_t tableAddress = 0;
    std::vector<ExportedSymbol> symbols;
};

inline constexpr std::size_t kNoService = SIZE_MAX;

struct ImportedFunction {
    std::uint32_t nid = 0;
    std::size_t service = 0;  // position in the import catalog, or kNoService
    // The catalog's name of the function, or for one it does not know
    // "LIBRARY NID 0x...", which only such a function holds a copy of.
    std::string_view name() const;
    std::string unknownName;
    std::uint32_t stubAddress = 0;  // segment-relative slot
};

struct ImportEntry : LibraryEntryHeader {
    std::string library;
    std::uint32_t nidListAddress = 0, stubAddress = 0;
    std::vector<ImportedFunction> functions;
};

struct SegmentHeader {
    std::uint32_t type = 0, offset = 0, virtualAddress = 0, physicalAddress = 0, fileSize = 0, memorySize = 0,
                  flags = 0, alignment = 0;
};

struct ModuleImage {
    std::vector<std::uint8_t> file;
    std::uint16_t fileType = 0, machine = 0;
    std::uint32_t flags = 0, entry = 0;
    SegmentHeader segment;
    std::vector<ImageSection> sections;
    std::vector<RelocationSection> relocations;
    ModuleInfoRecord info;
    std::vector<ExportEntry> exports;
    std::vector<ImportEntry> imports;
    std::uint32_t moduleStart = 0;       // segment-relative
    std::uint32_t readOnlyEnd = 0;       // code and read-only tables lie in [0, readOnlyEnd)
    std::uint32_t stubStart = 0, stubEnd = 0;

    std::span<const std::uint8_t> segmentBytes() const {
        return std::span<const std::uint8_t>(file).subspan(segment.offset, segment.fileSize);
    }
    const ImageSection *findSection(std::string_view name) const;
    // The loaded section holding a segment-relative address, if any.
    const ImageSection *sectionAt(std::uint32_t address) const;
    std::size_t relocationCount(std::uint8_t type) const;
    std::size_t relocationCount() const;
};

struct ReadOptions {
    // Imports must be ones the simulator stands in for. Off, an import of any
    // library or NID is read (service kNoService): the image format's rules
    // alone, as the image builder checks what it writes.
    bool knownImportsOnly = true;
};

// Reads and validates an image; throws ImageError with the reason.
ModuleImage readModuleImage(std::vector<std::uint8_t> file, const ReadOptions &options = {});
// The same for bytes the caller keeps: they are copied into the image only
// once it is read, so a refusal copies nothing.
ModuleImage readModuleImage(std::span<const std::uint8_t> file, const ReadOptions &options = {});
// The same without an exception: no image, and the reason in `reason`. The
// image's copy of the bytes is made in `storage`, taken only for an image
// read: a caller reading image after image may hand the same buffer back
// each time.
std::optional<ModuleImage> tryReadModuleImage(std::span<const std::uint8_t> file, std::string &reason, const ReadOptions &options,
                                              std::vector<std::uint8_t> &&storage);

}  // namespace sim
