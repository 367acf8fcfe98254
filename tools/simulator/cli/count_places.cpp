/*
 * Walks the ELF's debug information from compilation units through namespaces to the loop's
 * function, and turns each location of its count variable into a place with an address range.
 * Whatever cannot be read or expressed simply is left out, so the result may be empty. The names
 * looked for must match the module's source.
 */
#include "count_places.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <libelf.h>

#include <cstring>
#include <optional>

namespace sim {
namespace {

constexpr const char kLoopFunction[] = "runLimiter";
constexpr const char kCountVariable[] = "elapsedSeconds";

// Null when the entry has no name. The text belongs to libdw and must not be used after dwarf_end.
const char *nameOf(Dwarf_Die *die) {
    Dwarf_Attribute attribute;
    // The name may sit on the declaration or the abstract instance.
    return dwarf_attr_integrate(die, DW_AT_name, &attribute) ? dwarf_formstring(&attribute) : nullptr;
}

bool named(Dwarf_Die *die, const char *name) {
    const char *own = nameOf(die);
    return own && std::strcmp(own, name) == 0;
}

// One location expression as a place, when it is one of the simple forms.
std::optional<CountPlace> placeOf(const Dwarf_Op *ops, std::size_t count) {
    // The value sits in the register itself: DW_OP_reg16 gives register 16. The two leading zeros
    // are the address range, which collect fills in.
    if (count == 1 && ops[0].atom >= DW_OP_reg0 && ops[0].atom <= DW_OP_reg31)
        return CountPlace{0, 0, CountPlace::Kind::Register, ops[0].atom - DW_OP_reg0, 0};
    if (count == 1 && ops[0].atom == DW_OP_regx && ops[0].number < 32)
        return CountPlace{0, 0, CountPlace::Kind::Register, int(ops[0].number), 0};
    // The value is in memory at a register plus a signed offset: DW_OP_breg29 with 16 means 16
    // bytes above register 29.
    if (count == 1 && ops[0].atom >= DW_OP_breg0 && ops[0].atom <= DW_OP_breg31)
        return CountPlace{0, 0, CountPlace::Kind::Memory, ops[0].atom - DW_OP_breg0, std::int64_t(ops[0].number)};
    // DW_OP_stack_value marks the result as the value itself and not its address, so DW_OP_lit5
    // before it means the count is 5 there.
    if (count == 2 && ops[1].atom == DW_OP_stack_value) {
        if (ops[0].atom >= DW_OP_lit0 && ops[0].atom <= DW_OP_lit31)
            return CountPlace{0, 0, CountPlace::Kind::Constant, 0, ops[0].atom - DW_OP_lit0};
        if (ops[0].atom == DW_OP_constu || ops[0].atom == DW_OP_consts)
            return CountPlace{0, 0, CountPlace::Kind::Constant, 0, std::int64_t(ops[0].number)};
    }
    return std::nullopt;
}

// The places of the count variable among the children of runLimiter.
void collect(Dwarf_Die *function, std::vector<CountPlace> &places) {
    Dwarf_Die child;
    if (dwarf_child(function, &child) != 0) return;
    do {
        if (dwarf_tag(&child) != DW_TAG_variable || !named(&child, kCountVariable)) continue;
        Dwarf_Attribute location;
        // A variable that was optimised away can lack a location; it adds no place.
        if (!dwarf_attr(&child, DW_AT_location, &location)) continue;
        Dwarf_Addr base, start, end;
        Dwarf_Op *ops;
        std::size_t count;
        // dwarf_getlocations returns the offset to continue from, 0 at the end and a negative
        // value on error, so both end the loop. Empty ranges are dropped, and the upper bound
        // keeps the casts to 32 bits exact.
        for (ptrdiff_t offset = 0; (offset = dwarf_getlocations(&location, offset, &base, &start, &end, &ops, &count)) > 0;)
            if (const auto place = placeOf(ops, count); place && end > start && end <= 0xFFFFFFFFu) {
                places.push_back(*place);
                places.back().start = static_cast<std::uint32_t>(start);
                places.back().end = static_cast<std::uint32_t>(end);
            }
    } while (dwarf_siblingof(&child, &child) == 0);
}

// Every DIE of the unit, depth first, looking for the loop's function.
void search(Dwarf_Die *die, std::vector<CountPlace> &places) {
    Dwarf_Die child;
    if (dwarf_child(die, &child) != 0) return;
    do {
        // Only an entry with a start address has code of its own; a plain declaration has none and
        // is passed over.
        if (dwarf_tag(&child) == DW_TAG_subprogram && named(&child, kLoopFunction) && dwarf_hasattr(&child, DW_AT_low_pc))
            collect(&child, places);
        else if (dwarf_tag(&child) == DW_TAG_namespace)
            search(&child, places);
    } while (dwarf_siblingof(&child, &child) == 0);
}

}  // namespace

std::vector<CountPlace> countPlacesOf(const LinkedElf &elf) {
    std::vector<CountPlace> places;
    // libelf requires this call before its other functions.
    elf_version(EV_CURRENT);
    // libelf reads the bytes in place and does not write them.
    std::vector<std::uint8_t> bytes = elf.bytes;
    // The ELF handle points into `bytes`, so the copy must outlive elf_end.
    Elf *file = elf_memory(reinterpret_cast<char *>(bytes.data()), bytes.size());
    if (!file) return places;
    if (Dwarf *dwarf = dwarf_begin_elf(file, DWARF_C_READ, nullptr)) {
        Dwarf_Off offset = 0, next;
        std::size_t headerSize;
        // Each unit's top entry follows directly after its header, and `next` is the offset of the
        // following unit.
        while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
            Dwarf_Die unit;
            if (dwarf_offdie(dwarf, offset + headerSize, &unit)) search(&unit, places);
            offset = next;
        }
        // The debug handle was made from the ELF handle, so it is closed first.
        dwarf_end(dwarf);
    }
    elf_end(file);
    return places;
}

}  // namespace sim
