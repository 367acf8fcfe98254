// 64-bit division as the compiler's helpers provide it, against the host's own.
#include <gtest/gtest.h>

#include <random>

#include "runtime/divide64.h"

namespace {

TEST(Divide64, MatchesTheHostOnEdgesAndRandomOperands) {
    std::vector<std::pair<uint64_t, uint64_t>> operands = {
        {0, 1}, {1, 1}, {~0ull, 1}, {~0ull, ~0ull}, {~0ull, 2}, {1ull << 63, 3},
        {1'000'000'000'000ull, 1'000'000}, {5, 7}, {~0ull - 1, ~0ull}, {1ull << 63, 1ull << 63},
    };
    std::mt19937_64 random(1234);
    for (int i = 0; i < 20000; ++i) {
        // The random shift spreads operands over all bit lengths; unshifted ones would nearly all
        // be close to 64 bits long and give tiny quotients. It can also leave zero, which the next
        // line turns into 1 because the host cannot divide by it.
        uint64_t divisor = random() >> (random() % 64);
        operands.push_back({random() >> (random() % 64), divisor ? divisor : 1});
    }
    for (auto [a, b] : operands) {
        uint64_t remainder;
        ASSERT_EQ(runtimeDivideUnsigned64(a, b, &remainder), a / b) << a << " / " << b;
        ASSERT_EQ(remainder, a % b) << a << " % " << b;
        // The same bits serve as signed operands, so ~0 over 2 becomes -1 / 2: quotient 0,
        // remainder -1.
        int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
        // This quotient, 2^63, does not fit in int64_t, so the host's own division would be
        // undefined.
        if (sa == INT64_MIN && sb == -1) continue;
        int64_t signedRemainder;
        ASSERT_EQ(runtimeDivideSigned64(sa, sb, &signedRemainder), sa / sb) << sa << " / " << sb;
        ASSERT_EQ(signedRemainder, sa % sb) << sa << " % " << sb;
    }
}

TEST(Divide64, ByZeroGivesAllOnesAndKeepsTheDividend) {
    uint64_t remainder;
    EXPECT_EQ(runtimeDivideUnsigned64(12345, 0, &remainder), ~0ull);
    EXPECT_EQ(remainder, 12345u);
}

}  // namespace
