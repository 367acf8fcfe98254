// 64-bit shifts as the compiler's helpers provide them, against the host's own.
#include <gtest/gtest.h>

#include <random>

#include "runtime/shift64.h"

namespace {

TEST(Shift64, MatchesTheHostForEveryCount) {
    // The fixed values set bits at the edges of the 32-bit halves, where a bit could be lost in
    // crossing or a sign extended wrongly.
    std::vector<uint64_t> values = {0, 1, ~0ull, 1ull << 63, 0x8000'0000ull, 0x7FFF'FFFFull, 0x0123'4567'89AB'CDEFull};
    std::mt19937_64 random(99);
    for (int i = 0; i < 200; ++i) values.push_back(random());
    for (uint64_t value : values) {
        // Counts end at 63 because C++ leaves a 64-bit shift by 64 undefined, so the host would
        // have no answer to compare.
        for (int count = 0; count < 64; ++count) {
            ASSERT_EQ(runtimeShiftLeft64(value, count), value << count) << value << " << " << count;
            ASSERT_EQ(runtimeShiftRightUnsigned64(value, count), value >> count) << value << " >> " << count;
            int64_t signedValue = static_cast<int64_t>(value);
            ASSERT_EQ(runtimeShiftRightSigned64(signedValue, count), signedValue >> count) << signedValue << " >> " << count;
        }
    }
}

}  // namespace
