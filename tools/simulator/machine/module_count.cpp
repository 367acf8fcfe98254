/*
 * Finds the module's own count of seconds in its thread's registers or memory, from the places
 * listed for each stretch of code. readModuleCount first looks at the machine's state and makes pc
 * relative to the segment, then hands over to the reader.
 */
#include "module_count.h"

#include <cstring>

#include "machine.h"
#include "memory_map.h"

namespace sim {

std::optional<std::int64_t> ModuleCountReader::read(std::uint32_t pc, const CpuRegisters &registers,
                                                    const MemoryMap &memory) const {
    // The first range that holds pc decides: if its word is unmapped, the answer is nullopt and
    // later places are not tried.
    for (const CountPlace &place : places_) {
        if (pc < place.start || pc >= place.end) continue;
        switch (place.kind) {
            case CountPlace::Kind::Register: return static_cast<std::int32_t>(registers.gpr[place.reg]);
            case CountPlace::Kind::Constant: return place.value;
            case CountPlace::Kind::Memory: {
                // The addition wraps, so a negative offset works: -8 becomes 0xFFFFFFF8 and lands
                // 8 below the register.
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
