// 64-bit shifts by a variable count for a 32-bit core: what code compiled
// for size calls instead of expanding them. The count is 0 to 63.
#pragma once

#include <stdint.h>

uint64_t runtimeShiftLeft64(uint64_t value, int count);
uint64_t runtimeShiftRightUnsigned64(uint64_t value, int count);
int64_t runtimeShiftRightSigned64(int64_t value, int count);
