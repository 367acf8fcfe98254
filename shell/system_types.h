// Types that the system operations take and give; see imports.table.
#pragma once

#include <stdint.h>

typedef int32_t SceUID;
typedef uint32_t SceSize;
typedef uint32_t SceUInt;
typedef int (*SceThreadEntry)(SceSize argumentLength, void *argument);

// Microseconds from the real-time clock; low word first on the handheld.
typedef uint64_t Tick;

// What the controller service fills in; only `buttons` is read.
struct ControllerRecord {
    uint32_t timeStamp;
    uint32_t buttons;
    uint8_t analogX;
    uint8_t analogY;
    uint8_t reserved[6];
};
static_assert(sizeof(ControllerRecord) == 16, "the controller service fills 16 bytes");

constexpr uint32_t BUTTON_SELECT = 0x1;
