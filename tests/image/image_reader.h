// A small reader of module images for the tests, written straight from the
// file format (not through libelf, which the image builder writes with), so
// that it checks the bytes on their own.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace imagetest {

// Decodes a 32-bit little-endian ELF image held in memory and answers reads by segment address.
// The ImageFile constructor fills the header, then the program headers, then the sections, and
// resolves section names last, because the name table is itself a section. Reads by address pass
// through segmentOffset(), which limits them to the bytes of the first program header's segment;
// decoding at file positions is bounded by need(). A failed check throws std::runtime_error. The
// identity bytes are stored without being judged, so that a test can compare them.
struct ImageHeader {
    std::uint8_t ident[16] = {};
    std::uint16_t type = 0, machine = 0;
    std::uint32_t version = 0, entry = 0, programHeaderOffset = 0, sectionHeaderOffset = 0, flags = 0;
    std::uint16_t headerSize = 0, programHeaderSize = 0, programHeaderCount = 0;
    std::uint16_t sectionHeaderSize = 0, sectionHeaderCount = 0, sectionNamesIndex = 0;
};

// The members stand in file order, because the constructor fills them by position from eight
// consecutive words; reordering them would silently mix up the values.
struct ProgramHeader {
    std::uint32_t type = 0, offset = 0, virtualAddress = 0, physicalAddress = 0;
    std::uint32_t fileSize = 0, memorySize = 0, flags = 0, alignment = 0;
};

// Filled by position too: name first, then the nine words that follow the name offset in the file.
// The name offset itself is not kept.
struct SectionHeader {
    std::string name;
    std::uint32_t type = 0, flags = 0, address = 0, offset = 0, size = 0;
    std::uint32_t link = 0, info = 0, alignment = 0, entrySize = 0;
};

// One 8-byte table entry. The layout test compares place with section addresses, so it is an
// address in the segment, not a distance from the section's start.
struct RelocationEntry {
    std::uint32_t place = 0;
    std::uint32_t info = 0;  // type in bits 0-7
    std::uint32_t type() const { return info & 0xFF; }
};

// Owns the bytes and the decoded tables. The references and pointers it hands out point into them,
// so they must not outlive the object.
class ImageFile {
public:
    static ImageFile load(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + path.string());
        // The stream buffer iterator delivers every byte; a formatted one would skip those that
        // look like white space.
        return ImageFile(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}));
    }

    explicit ImageFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        if (bytes_.size() < 52) throw std::runtime_error("image shorter than an ELF header");
        std::memcpy(header_.ident, bytes_.data(), 16);
        header_.type = fileHalf(16);
        header_.machine = fileHalf(18);
        header_.version = fileWord(20);
        header_.entry = fileWord(24);
        header_.programHeaderOffset = fileWord(28);
        header_.sectionHeaderOffset = fileWord(32);
        header_.flags = fileWord(36);
        header_.headerSize = fileHalf(40);
        header_.programHeaderSize = fileHalf(42);
        header_.programHeaderCount = fileHalf(44);
        header_.sectionHeaderSize = fileHalf(46);
        header_.sectionHeaderCount = fileHalf(48);
        header_.sectionNamesIndex = fileHalf(50);
        for (std::uint32_t index = 0; index < header_.programHeaderCount; ++index) {
            // The stride is the fixed ELF32 entry size, not the header's programHeaderSize field,
            // which the layout test checks separately. With the table at 0x34, a second entry
            // would be read at 0x54.
            const std::uint32_t at = header_.programHeaderOffset + index * 32;
            programHeaders_.push_back({fileWord(at), fileWord(at + 4), fileWord(at + 8), fileWord(at + 12),
                                       fileWord(at + 16), fileWord(at + 20), fileWord(at + 24),
                                       fileWord(at + 28)});
        }
        // Runs parallel to sections_: the names can only be looked up once the section that holds
        // them has been read.
        std::vector<std::uint32_t> nameOffsets;
        for (std::uint32_t index = 0; index < header_.sectionHeaderCount; ++index) {
            const std::uint32_t at = header_.sectionHeaderOffset + index * 40;
            nameOffsets.push_back(fileWord(at));
            sections_.push_back({"", fileWord(at + 4), fileWord(at + 8), fileWord(at + 12), fileWord(at + 16),
                                 fileWord(at + 20), fileWord(at + 24), fileWord(at + 28), fileWord(at + 32),
                                 fileWord(at + 36)});
        }
        // Also catches an image without sections, where even index 0 is out of range.
        if (header_.sectionNamesIndex >= sections_.size()) throw std::runtime_error("no section name table");
        const SectionHeader &names = sections_[header_.sectionNamesIndex];
        for (std::size_t index = 0; index < sections_.size(); ++index) {
            // The end of the name table is the limit, so a name without a terminator throws
            // instead of running on into other data. With the table at 0x900, name offset 7 is
            // read from 0x907.
            sections_[index].name = fileString(names.offset + nameOffsets[index], names.offset + names.size);
        }
    }

    const std::vector<std::uint8_t> &bytes() const { return bytes_; }
    const ImageHeader &header() const { return header_; }
    const std::vector<ProgramHeader> &programHeaders() const { return programHeaders_; }
    const std::vector<SectionHeader> &sections() const { return sections_; }

    // Returns the first match, or null when there is none, so callers can test for optional
    // sections.
    const SectionHeader *section(const std::string &name) const {
        for (const SectionHeader &section : sections_) {
            if (section.name == name) return &section;
        }
        return nullptr;
    }
    // Finds the same first match as section(), but throws when the name is missing, so the result
    // is always a valid index.
    std::size_t indexOf(const std::string &name) const {
        for (std::size_t index = 0; index < sections_.size(); ++index) {
            if (sections_[index].name == name) return index;
        }
        throw std::runtime_error("no section " + name);
    }

    // Keeps the table's order, which the check of upper and lower halves relies on. A table of 24
    // bytes gives three entries.
    std::vector<RelocationEntry> relocations(const SectionHeader &table) const {
        std::vector<RelocationEntry> entries;
        for (std::uint32_t at = table.offset; at < table.offset + table.size; at += 8) {
            entries.push_back({fileWord(at), fileWord(at + 4)});
        }
        return entries;
    }

    // Reads at segment-relative addresses, within the bytes the file holds.
    std::uint32_t word(std::uint32_t address) const { return fileWord(segmentOffset(address, 4)); }
    std::uint16_t half(std::uint32_t address) const { return fileHalf(segmentOffset(address, 2)); }
    std::uint8_t byte(std::uint32_t address) const { return bytes_[segmentOffset(address, 1)]; }
    // limit includes the terminator, so the default allows 255 characters; a longer string throws
    // rather than coming back cut short.
    std::string string(std::uint32_t address, std::uint32_t limit = 256) const {
        const std::uint32_t start = segmentOffset(address, 1);
        return fileString(start, start + limit);
    }
    // Checks the whole range before copying, so the caller gets all size bytes or an exception.
    std::vector<std::uint8_t> segmentBytes(std::uint32_t address, std::uint32_t size) const {
        const std::uint32_t start = segmentOffset(address, size);
        return {bytes_.begin() + start, bytes_.begin() + start + size};
    }

private:
    // The sum is formed in 64 bits: offset 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass
    // the check.
    void need(std::uint64_t offset, std::uint64_t size) const {
        if (offset + size > bytes_.size()) {
            throw std::runtime_error("read past the end of the image at file offset " + std::to_string(offset));
        }
    }
    std::uint32_t fileWord(std::uint32_t offset) const {
        need(offset, 4);
        // Built byte by byte, so neither the host's byte order nor alignment matters: 01 80 00 00
        // gives 0x8001. Each byte is widened to unsigned first, as a shift by 24 could otherwise
        // reach the sign bit of an int.
        return std::uint32_t{bytes_[offset]} | std::uint32_t{bytes_[offset + 1]} << 8 |
               std::uint32_t{bytes_[offset + 2]} << 16 | std::uint32_t{bytes_[offset + 3]} << 24;
    }
    std::uint16_t fileHalf(std::uint32_t offset) const {
        need(offset, 2);
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::string fileString(std::uint32_t offset, std::uint32_t limit) const {
        std::string text;
        for (std::uint32_t at = offset; at < limit; ++at) {
            need(at, 1);
            if (bytes_[at] == 0) return text;
            text.push_back(static_cast<char>(bytes_[at]));
        }
        throw std::runtime_error("unterminated string at file offset " + std::to_string(offset));
    }
    std::uint32_t segmentOffset(std::uint32_t address, std::uint32_t size) const {
        if (programHeaders_.empty()) throw std::runtime_error("no program header");
        const ProgramHeader &segment = programHeaders_.front();
        // Zero-filled data lies past fileSize and has no bytes to read, so an address there
        // throws.
        if (std::uint64_t{address} + size > segment.fileSize) {
            throw std::runtime_error("address " + std::to_string(address) + " is past the segment's bytes");
        }
        // No base is subtracted, because the segment's virtual address is 0, as the layout test
        // requires. With the segment at 0x60, address 0x20 is file offset 0x80.
        return segment.offset + address;
    }

    std::vector<std::uint8_t> bytes_;
    ImageHeader header_;
    std::vector<ProgramHeader> programHeaders_;
    std::vector<SectionHeader> sections_;
};

}  // namespace imagetest
