// Bounded formatted output (vsnprintf) and strlen for the module's run-time.
//
// Written freestanding for a core without an FPU: floating-point arguments
// are read from the argument list and their bits reinterpreted at once;
// every conversion is then done with integer arithmetic, 64-bit values
// divided in 32-bit steps, so no 64-bit division routine is linked.
//
// Floating conversions are exact. A binary floating value is a finite binary
// fraction, so its decimal expansion is finite too: it is generated in full
// with big integers, then rounded half to even (the default rounding mode) at
// the position the conversion asks for. Past the end of the expansion every
// digit is 0, so any precision prints exactly, however large.
//
// Behaviour follows the C standard and, where it leaves a choice, what the
// host's C library prints, so that the two can be compared:
// - %p prints 0x and lowercase hex digits (flags, width and precision apply
//   as for %#x, + and space add a sign character), and "(nil)" for null.
// - %s and %ls print "(null)" for null, or nothing if the precision is below 6.
// - %lc and %ls convert as the "C" locale does: characters above 0x7F fail.
// - inf and nan are padded with spaces, never zeros; nan carries the sign bit.
// - %a prints double as 0x1.hhhp+e (0x0.hhhp-1022 when subnormal); a long
//   double of the x87 format as 0xh.hhhp+e, its first digit the top 4 bits.
// Deliberate refusals (the result is -1, and nothing is stored): %n in every form, since it would
// write through a pointer taken from the arguments; any conversion character
// the standard does not define; the ' and I flags and positional arguments;
// length modifiers the standard leaves undefined for a conversion (%Ld, %hf,
// %lp, %hs...); a width, precision or total length beyond INT_MAX; %L
// conversions when long double is neither double nor the x87 format.

#include "format.h"

#include <stdint.h>

namespace {

// The compiler's own figures: <limits.h> needs a C library behind it.
constexpr int LARGEST_INT = __INT_MAX__;
constexpr int SMALLEST_INT = -__INT_MAX__ - 1;

// ---------------------------------------------------------------------------
// Output: counts every character, stores those that fit.

// A count that has reached this is reported as -1.
constexpr size_t LENGTH_LIMIT = (size_t)LARGEST_INT + 1;

struct Output {
    char *buffer = nullptr;
    size_t capacity = 0;  // characters that may be stored, before the NUL
    size_t length = 0;    // characters produced so far, saturated at LENGTH_LIMIT
};

void addLength(Output &out, size_t count) {
    out.length = count > LENGTH_LIMIT - out.length ? LENGTH_LIMIT : out.length + count;
}

size_t roomFor(const Output &out, size_t count) {
    if (out.length >= out.capacity) return 0;
    size_t room = out.capacity - out.length;
    return count < room ? count : room;
}

void putRepeated(Output &out, char character, size_t count) {
    size_t stored = roomFor(out, count);
    for (size_t i = 0; i < stored; i++) out.buffer[out.length + i] = character;
    addLength(out, count);
}

void putText(Output &out, const char *text, size_t count) {
    size_t stored = roomFor(out, count);
    for (size_t i = 0; i < stored; i++) out.buffer[out.length + i] = text[i];
    addLength(out, count);
}

void put(Output &out, char character) { putText(out, &character, 1); }

// ---------------------------------------------------------------------------
// Conversions: flags, width, precision, length modifier and conversion letter.

// The flags, in the order of Spec::flags.
constexpr char FLAG_LETTERS[] = "-+ #0";
enum Flag { LEFT_ALIGN, SHOW_SIGN, SPACE_SIGN, ALTERNATE, ZERO_PAD };

enum class Length : unsigned char { None, Char, Short, Long, LongLong, Max, Size, PtrDiff, LongDouble };

struct Spec {
    bool flags[5] = {};  // by the index of its letter in FLAG_LETTERS
    size_t width = 0;
    int precision = -1;  // -1: not given
    Length length = Length::None;
    char conversion = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits; false if the number exceeds LARGEST_INT.
bool parseNumber(const char *&cursor, int &value) {
    bool fits = true;
    value = 0;
    for (; isDigit(*cursor); cursor++) {
        int digit = *cursor - '0';
        if (value > (LARGEST_INT - digit) / 10)
            fits = false;
        else
            value = value * 10 + digit;
    }
    return fits;
}

// Parses what follows a '%' up to and including the conversion character.
bool parseSpec(const char *&cursor, va_list &arguments, Spec &spec) {
    for (;; cursor++) {
        int flag = 0;
        while (FLAG_LETTERS[flag] != '\0' && FLAG_LETTERS[flag] != *cursor) flag++;
        if (FLAG_LETTERS[flag] == '\0') break;
        spec.flags[flag] = true;
    }

    int width = 0;
    if (*cursor == '*') {
        cursor++;
        width = va_arg(arguments, int);
        if (width < 0) {
            if (width == SMALLEST_INT) return false;
            spec.flags[LEFT_ALIGN] = true;
            width = -width;
        }
    } else if (!parseNumber(cursor, width)) {
        return false;
    }
    spec.width = (size_t)width;

    if (*cursor == '.') {
        cursor++;
        if (*cursor == '*') {
            cursor++;
            int precision = va_arg(arguments, int);
            spec.precision = precision < 0 ? -1 : precision;
        } else if (!parseNumber(cursor, spec.precision)) {
            return false;
        }
    }

    // h l j z t L, and hh and ll.
    static constexpr char LENGTH_LETTERS[] = "hljztL";
    static constexpr Length LENGTHS[] = {Length::Short, Length::Long, Length::Max,
                                         Length::Size, Length::PtrDiff, Length::LongDouble};
    for (int i = 0; LENGTH_LETTERS[i] != '\0'; i++) {
        if (*cursor != LENGTH_LETTERS[i]) continue;
        cursor++;
        spec.length = LENGTHS[i];
        if (i < 2 && *cursor == LENGTH_LETTERS[i]) {
            cursor++;
            spec.length = i == 0 ? Length::Char : Length::LongLong;
        }
        break;
    }

    spec.conversion = *cursor;
    if (spec.conversion == '\0') return false;
    cursor++;
    return true;
}

// ---------------------------------------------------------------------------
// Field layout: [spaces] prefix [zeros] body [spaces], the width counted over
// all of it. A conversion writes its prefix, zeros and body, then pads the
// field: spaces after it, or spaces before it or zeros after the prefix,
// moving to the right what is already stored. What that moves past the
// capacity would not have been stored had the padding come first, so the
// stored text is the same.

// Pads the field that starts at length start; zeros go in at length body.
void padField(Output &out, const Spec &spec, size_t start, size_t body, bool padWithZeros) {
    size_t length = out.length - start;
    if (spec.width <= length) return;
    size_t padding = spec.width - length;  // at most LARGEST_INT
    if (spec.flags[LEFT_ALIGN]) {
        putRepeated(out, ' ', padding);
        return;
    }
    size_t at = padWithZeros ? body : start;
    size_t stored = out.length < out.capacity ? out.length : out.capacity;
    // Positions stay below 2 * LENGTH_LIMIT: no wrap-around even in 32 bits.
    for (size_t i = stored; i > at; i--)
        if (i - 1 + padding < out.capacity) out.buffer[i - 1 + padding] = out.buffer[i - 1];
    for (size_t i = at; i < at + padding && i < out.capacity; i++) out.buffer[i] = padWithZeros ? '0' : ' ';
    addLength(out, padding);
}

void putPlainField(Output &out, const Spec &spec, const char *text, size_t length) {
    size_t start = out.length;
    putText(out, text, length);
    padField(out, spec, start, start, false);
}

// ---------------------------------------------------------------------------
// Integers.

// Divides value by divisor (2 to 10000) and returns the remainder, in
// 16-bit steps of 32-bit division: each step's dividend is below divisor *
// 2^16. No 64-bit division routine is needed.
uint32_t divideSmall(uint64_t &value, uint32_t divisor) {
    uint32_t words[2] = {(uint32_t)(value >> 32), (uint32_t)value};
    uint32_t remainder = 0;
    for (uint32_t &word : words) {
        uint32_t high = remainder << 16 | word >> 16;
        uint32_t low = (high % divisor) << 16 | (word & 0xFFFF);
        word = (high / divisor) << 16 | low / divisor;
        remainder = low % divisor;
    }
    value = (uint64_t)words[0] << 32 | words[1];
    return remainder;
}

// The formatter's texts are named arrays, not literals: small constants are
// reached from gp in one instruction, a literal's address takes two and a
// relocation each.
constexpr char LOWER_DIGITS[] = "0123456789abcdef";
constexpr char UPPER_DIGITS[] = "0123456789ABCDEF";

// Writes the digits of value before end and returns where they start.
char *writeUnsigned(uint64_t value, unsigned base, bool upperCase, char *end) {
    const char *symbols = upperCase ? UPPER_DIGITS : LOWER_DIGITS;
    do {
        *--end = symbols[divideSmall(value, base)];
    } while (value != 0);
    return end;
}

int64_t readSigned(va_list &arguments, Length length) {
    switch (length) {
    case Length::Char: return (signed char)va_arg(arguments, int);
    case Length::Short: return (short)va_arg(arguments, int);
    case Length::Long: return va_arg(arguments, long);
    case Length::LongLong: return va_arg(arguments, long long);
    case Length::Max: return va_arg(arguments, intmax_t);
    case Length::Size:
    case Length::PtrDiff: return va_arg(arguments, ptrdiff_t);  // same width as size_t
    default: return va_arg(arguments, int);
    }
}

uint64_t readUnsigned(va_list &arguments, Length length) {
    switch (length) {
    case Length::Char: return (unsigned char)va_arg(arguments, unsigned);
    case Length::Short: return (unsigned short)va_arg(arguments, unsigned);
    case Length::Long: return va_arg(arguments, unsigned long);
    case Length::LongLong: return va_arg(arguments, unsigned long long);
    case Length::Max: return va_arg(arguments, uintmax_t);
    case Length::Size:
    case Length::PtrDiff: return va_arg(arguments, size_t);  // same width as ptrdiff_t
    default: return va_arg(arguments, unsigned);
    }
}

// The sign character a conversion shows, or 0 for none.
char signCharacter(const Spec &spec, bool negative) {
    return negative ? '-' : spec.flags[SHOW_SIGN] ? '+' : spec.flags[SPACE_SIGN] ? ' ' : 0;
}

// d i o u x X, and p for a non-null pointer.
void putInteger(Output &out, const Spec &spec, uint64_t magnitude, bool negative) {
    char conversion = spec.conversion;
    unsigned base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' || conversion == 'p' ? 16 : 10;
    char digits[24];
    char *end = digits + sizeof digits;
    // A precision of 0 prints no digit for the value 0.
    char *start = spec.precision == 0 && magnitude == 0 ? end : writeUnsigned(magnitude, base, conversion == 'X', end);
    size_t digitCount = (size_t)(end - start);
    size_t precision = spec.precision < 0 ? 0 : (size_t)spec.precision;
    size_t zeros = precision > digitCount ? precision - digitCount : 0;

    size_t fieldStart = out.length;
    if (conversion == 'd' || conversion == 'i' || conversion == 'p') {
        char sign = signCharacter(spec, negative);
        if (sign != 0) put(out, sign);
    }
    if (conversion == 'o') {
        if (spec.flags[ALTERNATE] && zeros == 0 && (digitCount == 0 || *start != '0'))
            zeros = 1;  // # makes the first digit a 0
    } else if (conversion == 'p' || (spec.flags[ALTERNATE] && magnitude != 0 && base == 16)) {
        put(out, '0');
        put(out, conversion == 'X' ? 'X' : 'x');
    }
    size_t body = out.length;
    putRepeated(out, '0', zeros);
    putText(out, start, digitCount);
    padField(out, spec, fieldStart, body, spec.flags[ZERO_PAD] && spec.precision < 0);
}

// ---------------------------------------------------------------------------
// Characters and strings, wide ones as the "C" locale converts them.

constexpr char NIL_TEXT[] = "(nil)";

using WideChar = __WCHAR_TYPE__;
using WideInt = __WINT_TYPE__;

constexpr unsigned LAST_PLAIN_CHARACTER = 0x7F;

constexpr char NULL_TEXT[] = "(null)";

// The empty text is the terminator of NULL_TEXT.
const char *nullText(const Spec &spec) {
    return spec.precision < 0 || spec.precision >= 6 ? NULL_TEXT : NULL_TEXT + 6;
}

// s and ls: the characters up to the NUL, at most precision of them. A
// wide character above 0x7F refuses the conversion; what was written by
// then does not matter, since a refused format is never stored.
bool putString(Output &out, const Spec &spec, const void *text, bool wide) {
    if (text == nullptr) {
        text = nullText(spec);
        wide = false;
    }
    size_t start = out.length;
    for (size_t i = 0; spec.precision < 0 || i < (size_t)spec.precision; i++) {
        unsigned character =
            wide ? (unsigned)((const WideChar *)text)[i] : ((const unsigned char *)text)[i];
        if (character == 0) break;
        if (wide && character > LAST_PLAIN_CHARACTER) return false;
        put(out, (char)character);
    }
    padField(out, spec, start, start, false);
    return true;
}

// ---------------------------------------------------------------------------
// Floating values, taken apart without floating-point operations.

enum class FloatKind { Finite, Infinite, NotANumber };

struct FloatValue {
    bool negative = false;
    FloatKind kind = FloatKind::Finite;
    uint64_t significand = 0;  // value = significand * 2^exponent
    int exponent = 0;
    int hexDigits = 0;  // %a shows significand / 16^hexDigits: this many hex digits after the point
};

// A double's bits, in the IEEE 754 binary64 format.
FloatValue decodeDoubleBits(uint64_t bits) {
    constexpr uint64_t FRACTION_MASK = (uint64_t(1) << 52) - 1;
    FloatValue value;
    value.negative = (bits >> 63) != 0;
    value.hexDigits = 13;
    unsigned biased = (unsigned)(bits >> 52) & 0x7FF;
    uint64_t fraction = bits & FRACTION_MASK;
    if (biased == 0x7FF) {
        value.kind = fraction != 0 ? FloatKind::NotANumber : FloatKind::Infinite;
    } else if (biased == 0) {
        value.significand = fraction;
        value.exponent = -1074;
    } else {
        value.significand = fraction | (FRACTION_MASK + 1);
        value.exponent = (int)biased - 1075;
    }
    return value;
}

FloatValue decodeDouble(double number) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof number);
    __builtin_memcpy(&bits, &number, sizeof bits);
    return decodeDoubleBits(bits);
}

#if __LDBL_MANT_DIG__ == __DBL_MANT_DIG__ && __SIZEOF_LONG_DOUBLE__ == 8
// The handheld: long double is double.
constexpr bool LONG_DOUBLE_SUPPORTED = true;
constexpr bool LONG_DOUBLE_IS_X87 = false;

FloatValue decodeLongDouble(long double number) {
    uint64_t bits;
    __builtin_memcpy(&bits, &number, sizeof bits);
    return decodeDoubleBits(bits);
}
#elif __LDBL_MANT_DIG__ == 64 && __LDBL_MAX_EXP__ == 16384 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// x86 hosts: the 80-bit x87 format, with an explicit integer bit.
constexpr bool LONG_DOUBLE_SUPPORTED = true;
constexpr bool LONG_DOUBLE_IS_X87 = true;

FloatValue decodeLongDouble(long double number) {
    unsigned char bytes[sizeof number];
    __builtin_memcpy(bytes, &number, sizeof number);
    uint64_t mantissa;
    __builtin_memcpy(&mantissa, bytes, sizeof mantissa);
    unsigned top = bytes[8] | (unsigned)bytes[9] << 8;

    FloatValue value;
    value.negative = (top >> 15) != 0;
    value.hexDigits = 15;
    unsigned biased = top & 0x7FFF;
    if (biased == 0x7FFF) {
        value.kind = (mantissa << 1) != 0 ? FloatKind::NotANumber : FloatKind::Infinite;
    } else if (biased != 0 && (mantissa >> 63) == 0) {
        value.kind = FloatKind::NotANumber;  // an unnormal: the processor rejects it as invalid
    } else {
        value.significand = mantissa;
        value.exponent = (biased == 0 ? 1 : (int)biased) - 16383 - 63;
    }
    return value;
}
#else
constexpr bool LONG_DOUBLE_SUPPORTED = false;
constexpr bool LONG_DOUBLE_IS_X87 = false;

FloatValue decodeLongDouble(long double) { return FloatValue(); }
#endif

// ---------------------------------------------------------------------------
// Exact decimal expansion.

// The widest format handled: its values lie below 2^MAX_BINARY_EXPONENT and
// are multiples of 2^-MAX_FRACTION_BITS.
constexpr int MAX_BINARY_EXPONENT = LONG_DOUBLE_IS_X87 ? 16384 : 1024;
constexpr int MAX_FRACTION_BITS = LONG_DOUBLE_IS_X87 ? 16445 : 1074;

// The decimal digits of an integer N, least significant first, in limbs of
// four: a limb times 2^13 or 5^8, plus the carry into it (below the factor
// plus 1), stays below 2^32, so every step is 32-bit arithmetic.
constexpr uint32_t LIMB = 10000;
constexpr int LIMB_DIGITS = 4;
constexpr int LARGEST_TWOS = 13;
constexpr int LARGEST_FIVES = 8;

// The most digits N can have: below 2^MAX_BINARY_EXPONENT, or a 64-bit
// significand times 5^MAX_FRACTION_BITS (log10 2 = 0.30102999...,
// log10 5 = 0.69897000..., 2^64 < 10^20), in whole limbs.
constexpr int largerOf(int a, int b) { return a > b ? a : b; }
constexpr int MAX_DECIMAL_DIGITS =
    largerOf(MAX_BINARY_EXPONENT * 30103 / 100000 + 1, 20 + MAX_FRACTION_BITS * 69898 / 100000 + 1);
constexpr int DECIMAL_LIMBS = MAX_DECIMAL_DIGITS / LIMB_DIGITS + 1;
constexpr int DECIMAL_DIGITS = DECIMAL_LIMBS * LIMB_DIGITS;

// The x87 format's values beyond double's range, on x86 hosts: limbs of
// nine digits. A limb times 2^34 or 5^14, plus the carry into it, stays
// below 2^64. Values double can hold keep the handheld's limbs, so that the
// tests and the fuzz target check those natively too.
constexpr uint32_t WIDE_LIMB = 1000000000;
constexpr int WIDE_LIMB_DIGITS = 9;
constexpr int WIDE_TWOS = 34;
constexpr int WIDE_FIVES = 14;
constexpr int WIDE_LIMBS = MAX_DECIMAL_DIGITS / WIDE_LIMB_DIGITS + 1;
// The exponents of double's lowest significand bit (value = significand * 2^exponent).
constexpr int SMALLEST_DOUBLE_EXPONENT = -1074;
constexpr int LARGEST_DOUBLE_EXPONENT = 1023 - 52;
constexpr int DECIMAL_BUFFER = LONG_DOUBLE_IS_X87 ? largerOf(DECIMAL_DIGITS, WIDE_LIMBS * WIDE_LIMB_DIGITS) : DECIMAL_DIGITS;

// A nonzero value as 0.d1d2...dn * 10^point, d1 nonzero and dn nonzero; zero
// has no digits. Digit i is digits[i] for 0 <= i < count and '0' elsewhere.
// Digits are held as their values and written as lower-case digits, or as
// upper-case ones for the hex digits of style A.
struct Decimal {
    char *digits = nullptr;
    int count = 0;
    int point = 1;
    // Not a pointer to the digit table: a pointer in the default would make
    // every Decimal start from a relocated copy.
    bool upperCase = false;
};

// Every significant digit of significand * 2^exponent, into buffer
// (DECIMAL_DIGITS characters). With f = -exponent fraction bits (0 when the
// exponent is not negative), the integer N = value * 10^f is significand *
// 2^exponent or significand * 5^f: its digits are the value's, the point f
// digits from the right.
Decimal expandDecimal(uint64_t significand, int exponent, char *buffer) {
    Decimal result;
    if (significand == 0) return result;
    // Fewer fraction bits mean fewer factors and digits to work through.
    while ((significand & 1) == 0) {
        significand >>= 1;
        exponent++;
    }

    uint32_t limbs[DECIMAL_LIMBS];
    int count = 0;
    for (; significand != 0; count++) limbs[count] = divideSmall(significand, LIMB);
    bool fives = exponent < 0;
    int fractionDigits = fives ? -exponent : 0;
    for (int left = fives ? -exponent : exponent; left > 0;) {
        int step = fives ? LARGEST_FIVES : LARGEST_TWOS;
        if (step > left) step = left;
        left -= step;
        uint32_t factor = 1;
        for (int i = 0; i < step; i++) factor *= fives ? 5 : 2;
        uint32_t carry = 0;
        for (int i = 0; i < count; i++) {
            uint32_t product = limbs[i] * factor + carry;
            limbs[i] = product % LIMB;
            carry = product / LIMB;
        }
        for (; carry != 0; carry /= LIMB) limbs[count++] = carry % LIMB;
    }

    char *end = buffer;
    for (int i = count - 1; i >= 0; i--, end += LIMB_DIGITS) {
        uint32_t limb = limbs[i];
        for (int digit = LIMB_DIGITS - 1; digit >= 0; digit--) {
            end[digit] = (char)(limb % 10);
            limb /= 10;
        }
    }
    char *first = buffer;
    while (*first == 0) first++;  // the top limb is not 0
    char *last = end;
    while (last[-1] == 0) last--;
    result.digits = first;
    result.count = (int)(last - first);
    result.point = (int)(end - first) - fractionDigits;
    return result;
}

// The same for the x87 format's values beyond double's range, on x86 hosts
// only: its exponents reach ten times as far, and the work grows with their
// square. Kept apart from expandDecimal, which the handheld runs as it was
// compiled. Limbs of nine digits, a limb times 2^34 or 5^14 in 64 bits; each
// pass over them multiplies by four such factors, each with its own carry,
// so that the four carry chains run side by side.
Decimal expandDecimalWide(uint64_t significand, int exponent, char *buffer) {
    if (significand == 0) return Decimal();
    while ((significand & 1) == 0) {
        significand >>= 1;
        exponent++;
    }

    uint32_t limbs[WIDE_LIMBS];
    int count = 0;
    for (; significand != 0; count++) {
        limbs[count] = (uint32_t)(significand % WIDE_LIMB);
        significand /= WIDE_LIMB;
    }
    bool fives = exponent < 0;
    int fractionDigits = fives ? -exponent : 0;
    int left = fives ? -exponent : exponent;
    // The next factor: the largest power of 5 (or 2) left, up to one step.
    auto nextFactor = [&] {
        int step = fives ? WIDE_FIVES : WIDE_TWOS;
        if (step > left) step = left;
        left -= step;
        uint64_t factor = 1;
        for (int i = 0; i < step; i++) factor *= fives ? 5 : 2;
        return factor;
    };
    auto times = [](uint64_t &limb, uint64_t factor, uint64_t &carry) {
        uint64_t product = limb * factor + carry;
        limb = product % WIDE_LIMB;
        carry = product / WIDE_LIMB;
    };
    while (left > 0) {
        // Four factors a pass (1 once all are taken), four carries in registers.
        const uint64_t f0 = nextFactor(), f1 = nextFactor(), f2 = nextFactor(), f3 = nextFactor();
        uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        // Past the top limb the carries go on into new limbs until all are 0.
        for (int i = 0; i < count || (c0 | c1 | c2 | c3) != 0; i++) {
            uint64_t limb = i < count ? limbs[i] : 0;
            times(limb, f0, c0);
            times(limb, f1, c1);
            times(limb, f2, c2);
            times(limb, f3, c3);
            limbs[i] = (uint32_t)limb;
            if (i >= count) count = i + 1;
        }
    }
    // The digits as expandDecimal writes them, nine a limb.
    Decimal result;
    char *end = buffer;
    for (int i = count - 1; i >= 0; i--, end += WIDE_LIMB_DIGITS) {
        uint32_t limb = limbs[i];
        for (int digit = WIDE_LIMB_DIGITS - 1; digit >= 0; digit--) {
            end[digit] = (char)(limb % 10);
            limb /= 10;
        }
    }
    char *first = buffer;
    while (*first == 0) first++;  // the top limb is not 0
    char *last = end;
    while (last[-1] == 0) last--;
    result.digits = first;
    result.count = (int)(last - first);
    result.point = (int)(end - first) - fractionDigits;
    return result;
}

Decimal expandValue(const FloatValue &value, char *buffer) {
    if (LONG_DOUBLE_IS_X87 && (value.exponent < SMALLEST_DOUBLE_EXPONENT || value.exponent > LARGEST_DOUBLE_EXPONENT))
        return expandDecimalWide(value.significand, value.exponent, buffer);
    return expandDecimal(value.significand, value.exponent, buffer);
}

// The digit position count places after position, or LARGEST_INT, past
// every digit, when that lies further.
int positionAfter(int position, size_t count) {
    return count > (size_t)LARGEST_INT - (size_t)position ? LARGEST_INT : position + (int)count;
}

// Keeps the first keep digits, rounded half to even on what is dropped.
void roundDecimal(Decimal &decimal, int keep, int base) {
    if (keep >= decimal.count) return;
    if (keep < 0) {
        decimal.count = 0;  // below half of the last place kept
        return;
    }
    int next = decimal.digits[keep];
    bool belowHalf = next < base / 2;
    bool exactHalf = next == base / 2 && keep + 1 == decimal.count;  // no trailing zeros are kept
    bool lastOdd = keep > 0 && (decimal.digits[keep - 1] & 1) != 0;
    bool roundUp = !belowHalf && (!exactHalf || lastOdd);

    decimal.count = keep;
    if (roundUp) {
        while (decimal.count > 0 && decimal.digits[decimal.count - 1] == base - 1) decimal.count--;
        if (decimal.count == 0) {
            // All nines: the value becomes the next power of the base.
            decimal.digits[0] = 1;
            decimal.count = 1;
            decimal.point++;
        } else {
            decimal.digits[decimal.count - 1]++;
        }
    }
    while (decimal.count > 0 && decimal.digits[decimal.count - 1] == 0) decimal.count--;
}

// Writes count digits of decimal from position from on.
void putDigits(Output &out, const Decimal &decimal, int from, size_t count) {
    for (; count > 0 && from < 0; count--, from++) put(out, '0');
    const char *symbols = decimal.upperCase ? UPPER_DIGITS : LOWER_DIGITS;
    for (; count > 0 && from < decimal.count; count--, from++) put(out, symbols[(int)decimal.digits[from]]);
    putRepeated(out, '0', count);
}

void putExponent(Output &out, char letter, int exponent, size_t minimumDigits) {
    char digits[8];
    char *end = digits + sizeof digits;
    char *start = writeUnsigned(exponent < 0 ? 0u - (unsigned)exponent : (unsigned)exponent, 10, false, end);
    put(out, letter);
    put(out, exponent < 0 ? '-' : '+');
    size_t length = (size_t)(end - start);
    if (length < minimumDigits) putRepeated(out, '0', minimumDigits - length);
    putText(out, start, length);
}

// Style f: the decimal already rounded to precision fraction digits.
void putFixed(Output &out, const Spec &spec, const Decimal &decimal, size_t precision) {
    if (decimal.point <= 0)
        put(out, '0');
    else
        putDigits(out, decimal, 0, (size_t)decimal.point);
    if (precision > 0 || spec.flags[ALTERNATE]) put(out, '.');
    putDigits(out, decimal, decimal.point, precision);
}

// Styles e and a: the first digit, the point and precision more digits (the
// digits already rounded to those), then the letter and the exponent.
void putExponential(Output &out, const Spec &spec, const Decimal &decimal, size_t precision, char letter,
                    int exponent, size_t exponentDigits) {
    putDigits(out, decimal, 0, 1);
    if (precision > 0 || spec.flags[ALTERNATE]) put(out, '.');
    putDigits(out, decimal, 1, precision);
    putExponent(out, letter, exponent, exponentDigits);
}

// Style e of a decimal already rounded.
void putScientific(Output &out, const Spec &spec, const Decimal &decimal, size_t precision, bool upperCase) {
    putExponential(out, spec, decimal, precision, upperCase ? 'E' : 'e', decimal.count != 0 ? decimal.point - 1 : 0, 2);
}

void putDecimalFloat(Output &out, const Spec &spec, const FloatValue &value, char style, bool upperCase) {
    char buffer[DECIMAL_BUFFER];
    Decimal decimal = expandValue(value, buffer);
    size_t precision = spec.precision < 0 ? 6 : (size_t)spec.precision;

    if (style == 'f') {
        roundDecimal(decimal, positionAfter(decimal.point, precision), 10);
        putFixed(out, spec, decimal, precision);
    } else if (style == 'e') {
        roundDecimal(decimal, positionAfter(1, precision), 10);
        putScientific(out, spec, decimal, precision, upperCase);
    } else {
        // Style g: P significant digits, in style f if the exponent X that
        // style e would show has P > X >= -4; trailing zeros go unless #.
        size_t significant = precision == 0 ? 1 : precision;
        roundDecimal(decimal, (int)significant, 10);
        int exponent = decimal.count != 0 ? decimal.point - 1 : 0;
        if (exponent >= -4 && (exponent < 0 || (size_t)exponent < significant)) {
            // P - 1 - X lies in [0, P + 3], so the unsigned difference is exact.
            size_t fractionDigits = significant - 1 - (size_t)exponent;
            size_t nonzero = decimal.count > decimal.point ? (size_t)(decimal.count - decimal.point) : 0;
            if (!spec.flags[ALTERNATE] && nonzero < fractionDigits) fractionDigits = nonzero;
            putFixed(out, spec, decimal, fractionDigits);
        } else {
            size_t fractionDigits = significant - 1;
            size_t nonzero = decimal.count > 1 ? (size_t)(decimal.count - 1) : 0;
            if (!spec.flags[ALTERNATE] && nonzero < fractionDigits) fractionDigits = nonzero;
            putScientific(out, spec, decimal, fractionDigits, upperCase);
        }
    }
}

// Style a: one hex digit, the point, the fraction's hex digits, p and the
// binary exponent in decimal.
void putHexFloat(Output &out, const Spec &spec, const FloatValue &value, bool upperCase) {
    int digits = value.hexDigits;
    // The significand's hex digits: the first before the point, the
    // fraction's after it.
    char nibbles[16];
    uint64_t rest = value.significand;
    for (int i = digits; i >= 0; i--) nibbles[i] = (char)divideSmall(rest, 16);
    Decimal hex;
    hex.digits = nibbles;
    hex.count = digits + 1;
    hex.upperCase = upperCase;
    while (hex.count > 0 && nibbles[hex.count - 1] == 0) hex.count--;
    int exponent = value.significand == 0 ? 0 : value.exponent + 4 * digits;
    size_t precision = hex.count > 1 ? (size_t)(hex.count - 1) : 0;  // every digit, when not given
    if (spec.precision >= 0) {
        precision = (size_t)spec.precision;
        roundDecimal(hex, positionAfter(1, precision), 16);
        // The x87 layout's first digit carried over: 0x10.000 is 0x1.000p+4.
        if (hex.point > 1) exponent += 4;
    }
    putExponential(out, spec, hex, precision, upperCase ? 'P' : 'p', exponent, 1);
}

void putFloat(Output &out, const Spec &spec, const FloatValue &value) {
    char conversion = spec.conversion;
    bool upperCase = conversion >= 'A' && conversion <= 'Z';
    char style = (char)(conversion | 0x20);  // lower case
    size_t start = out.length;
    // The sign, and 0x for style a, come before any padding zeros.
    char sign = signCharacter(spec, value.negative);
    if (sign != 0) put(out, sign);
    if (value.kind != FloatKind::Finite) {
        static constexpr char WORDS[4][4] = {"inf", "INF", "nan", "NAN"};
        const char *word = WORDS[(value.kind == FloatKind::Infinite ? 0 : 2) + upperCase];
        size_t body = out.length;
        putText(out, word, 3);
        padField(out, spec, start, body, false);
        return;
    }
    if (style == 'a') {
        put(out, '0');
        put(out, upperCase ? 'X' : 'x');
    }
    size_t body = out.length;
    if (style == 'a')
        putHexFloat(out, spec, value, upperCase);
    else
        putDecimalFloat(out, spec, value, style, upperCase);
    padField(out, spec, start, body, spec.flags[ZERO_PAD]);
}

// ---------------------------------------------------------------------------
// One conversion; false if it is refused.

bool putConversion(Output &out, const Spec &spec, va_list &arguments) {
    Length length = spec.length;
    switch (spec.conversion) {
    case 'd':
    case 'i': {
        if (length == Length::LongDouble) return false;
        int64_t value = readSigned(arguments, length);
        bool negative = value < 0;
        putInteger(out, spec, negative ? 0 - (uint64_t)value : (uint64_t)value, negative);
        return true;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        if (length == Length::LongDouble) return false;
        putInteger(out, spec, readUnsigned(arguments, length), false);
        return true;
    case 'c': {
        if (length != Length::None && length != Length::Long) return false;
        WideInt character =
            length == Length::None ? (unsigned char)va_arg(arguments, int) : va_arg(arguments, WideInt);
        if (length == Length::Long && character > LAST_PLAIN_CHARACTER) return false;
        char narrow = (char)character;
        putPlainField(out, spec, &narrow, 1);
        return true;
    }
    case 's':
        if (length == Length::None) return putString(out, spec, va_arg(arguments, const char *), false);
        if (length == Length::Long) return putString(out, spec, va_arg(arguments, const WideChar *), true);
        return false;
    case 'p': {
        if (length != Length::None) return false;
        const void *pointer = va_arg(arguments, const void *);
        if (pointer == nullptr)
            putPlainField(out, spec, NIL_TEXT, 5);
        else
            putInteger(out, spec, (uintptr_t)pointer, false);
        return true;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (length == Length::LongDouble) {
            if (!LONG_DOUBLE_SUPPORTED) return false;
            putFloat(out, spec, decodeLongDouble(va_arg(arguments, long double)));
            return true;
        }
        if (length != Length::None && length != Length::Long)  // l has no effect here
            return false;
        putFloat(out, spec, decodeDouble(va_arg(arguments, double)));
        return true;
    case '%': put(out, '%'); return true;
    default:  // including n, refused on purpose
        return false;
    }
}

bool formatAll(Output &out, const char *format, va_list &arguments) {
    const char *cursor = format;
    while (*cursor != '\0') {
        if (*cursor != '%') {
            const char *run = cursor;
            while (*cursor != '\0' && *cursor != '%') cursor++;
            putText(out, run, (size_t)(cursor - run));
            continue;
        }
        cursor++;
        Spec spec;
        if (!parseSpec(cursor, arguments, spec) || !putConversion(out, spec, arguments)) return false;
        if (out.length >= LENGTH_LIMIT) return false;
    }
    return true;
}



// Runs the whole format into `out`; false when it is refused.
bool formatInto(Output &out, const char *format, va_list arguments) {
    va_list copy;  // passed by reference below, which a va_list parameter may not be
    va_copy(copy, arguments);
    const bool formatted = formatAll(out, format, copy);
    va_end(copy);
    return formatted && out.length <= (size_t)LARGEST_INT;
}

int formatGeneral(char *buffer, size_t size, const char *format, va_list arguments) {
    // A refusal can come from any conversion, some only once its argument is
    // seen (%lc of a character above 0x7F): a first pass that stores nothing
    // makes sure a refused format leaves the buffer untouched.
    Output measured;
    if (!formatInto(measured, format, arguments)) return -1;
    if (size == 0) return (int)measured.length;
    Output out;
    out.buffer = buffer;
    out.capacity = size - 1;
    formatInto(out, format, arguments);
    buffer[out.length < out.capacity ? out.length : out.capacity] = '\0';
    return (int)out.length;
}

}  // namespace

int runtimeFormat(char *buffer, size_t size, const char *format, va_list arguments) {
    // A text without conversions, all the module itself formats, is stored
    // as it stands, with the general path's result and without its parsing.
    // The text is scanned before anything is stored, so that a refused
    // conversion late in it leaves the buffer untouched.
    const char *end = format;
    while (*end != '\0' && *end != '%') end++;
    if (*end == '%') return formatGeneral(buffer, size, format, arguments);
    const size_t length = (size_t)(end - format);
    if (size != 0) {
        const size_t stored = length < size - 1 ? length : size - 1;
        for (size_t i = 0; i < stored; i++) buffer[i] = format[i];
        buffer[stored] = '\0';
    }
    return length > (size_t)LARGEST_INT ? -1 : (int)length;
}

size_t runtimeStringLength(const char *text) {
    size_t length = 0;
    while (text[length] != '\0') length++;
    return length;
}
