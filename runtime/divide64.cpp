#include "divide64.h"

uint64_t runtimeDivideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t *remainder) {
    if (divisor == 0) {
        if (remainder) *remainder = dividend;
        return ~uint64_t{0};
    }
    // Shift-and-subtract, one quotient bit a step, starting at the highest
    // bit the quotient can have.
    int shift = 0;
    while (divisor <= dividend && !(divisor >> 63) && (divisor << 1) <= dividend) {
        divisor <<= 1;
        ++shift;
    }
    uint64_t quotient = 0;
    for (; shift >= 0; --shift) {
        quotient <<= 1;
        if (dividend >= divisor) {
            dividend -= divisor;
            quotient |= 1;
        }
        divisor >>= 1;
    }
    if (remainder) *remainder = dividend;
    return quotient;
}

int64_t runtimeDivideSigned64(int64_t dividend, int64_t divisor, int64_t *remainder) {
    // Truncating division: the quotient rounds towards zero and the
    // remainder takes the dividend's sign.
    bool negativeDividend = dividend < 0;
    bool negativeQuotient = negativeDividend != (divisor < 0);
    uint64_t magnitude = negativeDividend ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
    uint64_t by = divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor);
    uint64_t rest;
    uint64_t quotient = runtimeDivideUnsigned64(magnitude, by, &rest);
    if (remainder) *remainder = static_cast<int64_t>(negativeDividend ? 0 - rest : rest);
    return static_cast<int64_t>(negativeQuotient ? 0 - quotient : quotient);
}
