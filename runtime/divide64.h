// 64-bit division for a 32-bit core: what the compiler calls for `/` and
// `%` on 64-bit integers. Division by zero gives a quotient of all ones and
// leaves the dividend as the remainder.
#pragma once

#include <stdint.h>

uint64_t runtimeDivideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t *remainder);
int64_t runtimeDivideSigned64(int64_t dividend, int64_t divisor, int64_t *remainder);
