/*
 * Patches the words of a module's segment in place so that they hold addresses for the chosen
 * base. Entries are taken in list order, and each word is read through a bounds check before it is
 * changed. A high half cannot be settled until its low half is seen, so the order matters. The
 * base is added to what the word already holds, so a second run over the same segment would shift
 * it again.
 */
#include "relocation.h"

#include "byte_order.h"

namespace sim {
namespace {

std::int32_t signExtend16(std::uint32_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }

std::uint32_t word(std::span<std::uint8_t> segment, std::uint32_t place) {
    if (!fitsIn(place, 4, segment.size())) throw RelocationError("relocation place " + hex(place) + " lies outside the segment");
    return readLe32(segment, place);
}

}  // namespace

void applyRelocations(std::span<std::uint8_t> segment, std::uint32_t base, const RelocationSection &relocations) {
    // The R_MIPS_HI16 entries waiting for their R_MIPS_LO16 are those since
    // the last R_MIPS_LO16: found again in the list rather than copied out.
    const auto &entries = relocations.entries;
    std::size_t pendingFrom = 0;
    bool pending = false;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const auto &entry = entries[at];
        const std::uint32_t place = entry.place;
        // This read checks the place for every type, even one that changes nothing, so the writes
        // below rely on it.
        const std::uint32_t value = word(segment, place);
        switch (entry.type) {
            case kRelocWord32:
                writeLe32(segment, place, value + base);
                break;
            case kRelocJump26: {
                // The jump keeps the upper four bits of the address after the
                // delay slot, so the relocated target must stay in its region.
                const std::uint32_t target = ((value & 0x03FFFFFF) << 2) + base;
                const std::uint32_t next = base + place + 4;
                if ((target & 0xF0000000) != (next & 0xF0000000))
                    throw RelocationError("jump at " + hex(place) + " to " + hex32(target) +
                                          " leaves its 256 MiB region once the segment is placed at " + hex32(base));
                // The opcode's six bits stay. A field of 0x40 means 0x100; with base 0x08804000
                // the target is 0x08804100 and the new field 0x02201040.
                writeLe32(segment, place, (value & 0xFC000000) | ((target >> 2) & 0x03FFFFFF));
                break;
            }
            case kRelocHigh16:
                if (!pending) pendingFrom = at;
                pending = true;
                break;
            case kRelocLow16: {
                const std::int32_t low = signExtend16(value);
                for (std::size_t h = pendingFrom; pending && h < at; ++h) {
                    if (entries[h].type != kRelocHigh16) continue;
                    const std::uint32_t highPlace = entries[h].place;
                    const std::uint32_t high = word(segment, highPlace);
                    const std::uint32_t address = ((high & 0xFFFF) << 16) + static_cast<std::uint32_t>(low) + base;
                    // The low half is added as a signed number, so 0x8000 rounds the high half up
                    // when needed. High 0x0001 and low 0x9000 give 0x9000; with base 0x08804000
                    // that is 0x0880D000, stored as 0x0881 and 0xD000.
                    const std::uint32_t carried = ((address + 0x8000) >> 16) & 0xFFFF;
                    writeLe32(segment, highPlace, (high & 0xFFFF0000) | carried);
                }
                // A further R_MIPS_LO16 without a new R_MIPS_HI16 skips the loop and adjusts only
                // its own half.
                pending = false;
                writeLe32(segment, place, (value & 0xFFFF0000) | ((static_cast<std::uint32_t>(low) + base) & 0xFFFF));
                break;
            }
            case kRelocGpRelative16:
                break;
            default:
                throw RelocationError("relocation at " + hex(place) + " has type " + std::to_string(entry.type) +
                                      ", which the loader does not apply");
        }
    }
    if (pending) throw RelocationError("R_MIPS_HI16 at " + hex(entries[pendingFrom].place) + " has no R_MIPS_LO16 after it");
}

void applyRelocations(std::span<std::uint8_t> segment, std::uint32_t base, const ModuleImage &image) {
    // Pairs do not span sections: a high half left waiting at the end of one throws.
    for (const auto &section : image.relocations) applyRelocations(segment, base, section);
}

}  // namespace sim
