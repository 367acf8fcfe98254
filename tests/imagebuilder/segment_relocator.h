// Applies an image's relocation tables to its segment for a given load
// address, by the MIPS ELF rule of each type, as the system loader does:
// an upper half is completed by the lower half that follows it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "image_reader.h"

namespace imagebuildertest {

// Copies the file part of the first segment, then walks the relocation tables and patches that
// copy in place, reading and writing little-endian words through bounds-checked access. Upper
// halves wait in a list until a lower half supplies the rest of their address, so the order of
// entries within a table matters. A place outside the copied bytes, an unhandled type or an upper
// half left over makes it throw.
inline std::uint32_t loadWord(const std::vector<std::uint8_t> &bytes, std::uint32_t at) {
    return std::uint32_t{bytes.at(at)} | std::uint32_t{bytes.at(at + 1)} << 8 | std::uint32_t{bytes.at(at + 2)} << 16 |
           std::uint32_t{bytes.at(at + 3)} << 24;
}

inline void storeWord(std::vector<std::uint8_t> &bytes, std::uint32_t at, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) bytes.at(at + shift / 8) = static_cast<std::uint8_t>(word >> shift);
}

inline std::vector<std::uint8_t> relocatedSegment(const imagetest::ImageFile &image, std::uint32_t base) {
    const imagetest::ProgramHeader &segment = image.programHeaders().at(0);
    std::vector<std::uint8_t> bytes = image.segmentBytes(0, segment.fileSize);
    for (const imagetest::SectionHeader &table : image.sections()) {
        if (table.type != 0x700000A0) continue;
        std::vector<std::uint32_t> upperHalves;
        for (const imagetest::RelocationEntry &entry : image.relocations(table)) {
            const std::uint32_t word = loadWord(bytes, entry.place);
            switch (entry.type()) {
            case 2:
                storeWord(bytes, entry.place, word + base);
                break;
            case 4:
                // The field counts words, so it is shifted to a byte address before the base is
                // added. With field 0x10 and base 0x08900000: 0x40 + base = 0x08900040, stored as
                // 0x02240010. The opcode bits stay.
                storeWord(bytes, entry.place, (word & 0xFC000000) | ((((word & 0x03FFFFFF) << 2) + base) >> 2 & 0x03FFFFFF));
                break;
            case 5:
                upperHalves.push_back(entry.place);
                break;
            case 6: {
                const auto low = static_cast<std::int32_t>(static_cast<std::int16_t>(word & 0xFFFF));
                for (std::uint32_t place : upperHalves) {
                    const std::uint32_t upper = loadWord(bytes, place);
                    const std::uint32_t address = ((upper & 0xFFFF) << 16) + static_cast<std::uint32_t>(low) + base;
                    // The lower half is sign-extended when used, so 0x8000 is added to round the
                    // upper half. Upper 1 and lower 0x8000 give 0x8000; with base 0x08900000 that
                    // is 0x08908000, stored as 0x0891 and 0x8000.
                    storeWord(bytes, place, (upper & 0xFFFF0000) | (((address + 0x8000) >> 16) & 0xFFFF));
                }
                // Without this a later lower half would relocate the same upper halves again.
                upperHalves.clear();
                storeWord(bytes, entry.place, (word & 0xFFFF0000) | ((static_cast<std::uint32_t>(low) + base) & 0xFFFF));
                break;
            }
            case 7:
                break;  // gp moves with the segment: the offset stays
            default:
                throw std::runtime_error("relocation type " + std::to_string(entry.type()) + " in " + table.name);
            }
        }
        if (!upperHalves.empty()) throw std::runtime_error("an upper half ends " + table.name);
    }
    return bytes;
}

}  // namespace imagebuildertest
