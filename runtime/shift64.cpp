/*
 * Each shift splits its value into two 32-bit words, carries bits from one to the other and joins
 * them again.
 */
#include "shift64.h"

// Written on 32-bit halves with constant shifts of the whole value only, so
// that the compiler has no reason to call the helpers these implement.

uint64_t runtimeShiftLeft64(uint64_t value, int count) {
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    if (count >= 32) {
        high = low << (count - 32);
        low = 0;
    } else if (count > 0) {
        // high takes its carry before low is shifted. A count of 0 skips both branches, since low
        // >> 32 would be undefined; with count 4, the top 4 bits of low become the bottom 4 of
        // high.
        high = high << count | low >> (32 - count);
        low <<= count;
    }
    return static_cast<uint64_t>(high) << 32 | low;
}

uint64_t runtimeShiftRightUnsigned64(uint64_t value, int count) {
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    if (count >= 32) {
        low = high >> (count - 32);
        high = 0;
    } else if (count > 0) {
        low = low >> count | high << (32 - count);
        high >>= count;
    }
    return static_cast<uint64_t>(high) << 32 | low;
}

int64_t runtimeShiftRightSigned64(int64_t value, int count) {
    uint32_t low = static_cast<uint32_t>(value);
    int32_t high = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
    if (count >= 32) {
        low = static_cast<uint32_t>(high >> (count - 32));
        // Leaves 32 copies of the sign bit, once low has taken its bits from high.
        high >>= 31;
    } else if (count > 0) {
        low = low >> count | static_cast<uint32_t>(high) << (32 - count);
        high >>= count;
    }
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
}
