// Faults a scenario can switch on in the stand-ins of the system services:
// a call that fails or answers out of range, a read that writes nothing, a
// clock that misbehaves, a standby request without effect. Each is what the
// real system might do; the module is expected to live with all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// How the clock's readings relate to the simulated time.
enum class ClockMode : std::uint8_t {
    Running,    // readings follow the time
    Still,      // every reading is the one given before
    Backwards,  // readings fall by as much as the time rises
};

// One change a scenario's `fault` command makes.
struct FaultChange {
    enum class Target : std::uint8_t {
        All,              // `fault off`: every fault off
        DirectoryOpen,    // sceIoDopen fails for every path
        HeapBlock,        // sceKernelAllocPartitionMemory takes no block and answers `value` (0 or below)
        Stream,           // sceKernelStdin/Stdout/Stderr (`stream` 0, 1, 2) answers `value`
        ThreadCreation,   // sceKernelCreateThread fails
        Clock,            // the clock's mode becomes `clock` (`on` false: Running, and reads write again)
        ClockWrap,        // the clock is set forward to where its low word wraps `micros` later
        ClockRead,        // sceRtcGetCurrentTick writes nothing
        ControllerRead,   // sceCtrlPeekBufferPositive writes nothing
        Standby,          // scePowerRequestStandby has no effect, even with `on standby suspend`
    };
    Target target = Target::All;
    bool on = true;
    std::int64_t value = 0;
    int stream = 0;
    ClockMode clock = ClockMode::Running;
    std::uint64_t micros = 0;
};

// The faults switched on, as the services consult them.
struct ActiveFaults {
    bool directoryOpenFails = false;
    std::optional<std::int32_t> heapBlockAnswer;
    bool threadCreationFails = false;
    ClockMode clock = ClockMode::Running;
    bool clockWritesNothing = false;
    bool controllerWritesNothing = false;
    bool standbyIgnored = false;
};

// The longest wait before an injected wrap of the clock's low word: less
// than one turn of it (2^32 microseconds, about 71.6 minutes).
inline constexpr std::uint64_t kMaxWrapMicros = (std::uint64_t{1} << 32) - 1;

}  // namespace sim
