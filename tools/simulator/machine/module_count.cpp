#include "module_count.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "machine.h"
#include "memory_map.h"

namespace sim {
namespace {

constexpr const char kLoopFunction[] = "runLimiter";
constexpr const char kCountVariable[] = "elapsedSeconds";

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
std::optional<ModuleCountReader::Place> placeOf(const Dwarf_Op *ops, std::size_t count) {
    using Place = ModuleCountReader::Place;
    if (count == 1 && ops[0].atom >= DW_OP_reg0 && ops[0].atom <= DW_OP_reg31)
        return Place{0, 0, Place::Kind::Register, ops[0].atom - DW_OP_reg0, 0};
    if (count == 1 && ops[0].atom == DW_OP_regx && ops[0].number < 32)
        return Place{0, 0, Place::Kind::Register, int(ops[0].number), 0};
    if (count == 1 && ops[0].atom >= DW_OP_breg0 && ops[0].atom <= DW_OP_breg31)
        return Place{0, 0, Place::Kind::Memory, ops[0].atom - DW_OP_breg0, std::int64_t(ops[0].number)};
    if (count == 2 && ops[1].atom == DW_OP_stack_value) {
        if (ops[0].atom >= DW_OP_lit0 && ops[0].atom <= DW_OP_lit31)
            return Place{0, 0, Place::Kind::Constant, 0, ops[0].atom - DW_OP_lit0};
        if (ops[0].atom == DW_OP_constu || ops[0].atom == DW_OP_consts)
            return Place{0, 0, Place::Kind::Constant, 0, std::int64_t(ops[0].number)};
    }
    return std::nullopt;
}

// The places of the count variable among the children of runLimiter.
void collect(Dwarf_Die *function, std::vector<ModuleCountReader::Place> &places) {
    Dwarf_Die child;
    if (dwarf_child(function, &child) != 0) return;
    do {
        if (dwarf_tag(&child) != DW_TAG_variable || !named(&child, kCountVariable)) continue;
        Dwarf_Attribute location;
        if (!dwarf_attr(&child, DW_AT_location, &location)) continue;
        Dwarf_Addr base, start, end;
        Dwarf_Op *ops;
        std::size_t count;
        for (ptrdiff_t offset = 0; (offset = dwarf_getlocations(&location, offset, &base, &start, &end, &ops, &count)) > 0;)
            if (const auto place = placeOf(ops, count); place && end > start && end <= 0xFFFFFFFFu) {
                places.push_back(*place);
                places.back().start = static_cast<std::uint32_t>(start);
                places.back().end = static_cast<std::uint32_t>(end);
            }
    } while (dwarf_siblingof(&child, &child) == 0);
}

// Every DIE of the unit, depth first, looking for the loop's function.
void search(Dwarf_Die *die, std::vector<ModuleCountReader::Place> &places) {
    Dwarf_Die child;
    if (dwarf_child(die, &child) != 0) return;
    do {
        if (dwarf_tag(&child) == DW_TAG_subprogram && named(&child, kLoopFunction) && dwarf_hasattr(&child, DW_AT_low_pc))
            collect(&child, places);
        else if (dwarf_tag(&child) == DW_TAG_namespace)
            search(&child, places);
    } while (dwarf_siblingof(&child, &child) == 0);
}

}  // namespace

ModuleCountReader ModuleCountReader::fromLinkedElf(const std::string &path) {
    ModuleCountReader reader;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return reader;
    if (Dwarf *dwarf = dwarf_begin(fd, DWARF_C_READ)) {
        Dwarf_Off offset = 0, next;
        std::size_t headerSize;
        while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
            Dwarf_Die unit;
            if (dwarf_offdie(dwarf, offset + headerSize, &unit)) search(&unit, reader.places_);
            offset = next;
        }
        dwarf_end(dwarf);
    }
    close(fd);
    return reader;
}

std::optional<std::int64_t> ModuleCountReader::read(std::uint32_t pc, const CpuRegisters &registers,
                                                    const MemoryMap &memory) const {
    for (const Place &place : places_) {
        if (pc < place.start || pc >= place.end) continue;
        switch (place.kind) {
            case Place::Kind::Register: return static_cast<std::int32_t>(registers.gpr[place.reg]);
            case Place::Kind::Constant: return place.value;
            case Place::Kind::Memory: {
                const std::uint32_t address = registers.gpr[place.reg] + static_cast<std::uint32_t>(place.value);
                const std::uint8_t *bytes = memory.host(address, 4);
                if (!bytes) return std::nullopt;
                std::int32_t value;
                std::memcpy(&value, bytes, 4);  // little-endian, like the guest
                return value;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> readModuleCount(const Machine &machine) {
    const ModuleCountReader &reader = machine.moduleCount();
    if (reader.empty() || !machine.threadRunning() || machine.passes() == 0) return std::nullopt;
    const CpuRegisters &registers = machine.cpu().registers();
    return reader.read(registers.pc - machine.base(), registers, machine.memory());
}

}  // namespace sim
