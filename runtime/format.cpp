// Bounded formatted output (vsnprintf) and strlen for the module's run-time.
//
// Written freestanding for a core without an FPU: floating-point arguments
// are read from the argument list and their bits reinterpreted at once;
// every conversion is then done with integer arithmetic. The only helpers
// the compiler calls are the 64-bit division routines the run-time provides.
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

enum class Length { None, Char, Short, Long, LongLong, Max, Size, PtrDiff, LongDouble };

struct Spec {
    bool leftAlign = false;
    bool showSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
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
        switch (*cursor) {
        case '-': spec.leftAlign = true; continue;
        case '+': spec.showSign = true; continue;
        case ' ': spec.spaceSign = true; continue;
        case '#': spec.alternate = true; continue;
        case '0': spec.zeroPad = true; continue;
        }
        break;
    }

    int width = 0;
    if (*cursor == '*') {
        cursor++;
        width = va_arg(arguments, int);
        if (width < 0) {
            if (width == SMALLEST_INT) return false;
            spec.leftAlign = true;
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

    switch (*cursor) {
    case 'h':
        cursor++;
        spec.length = Length::Short;
        if (*cursor == 'h') {
            cursor++;
            spec.length = Length::Char;
        }
        break;
    case 'l':
        cursor++;
        spec.length = Length::Long;
        if (*cursor == 'l') {
            cursor++;
            spec.length = Length::LongLong;
        }
        break;
    case 'j':
        cursor++;
        spec.length = Length::Max;
        break;
    case 'z':
        cursor++;
        spec.length = Length::Size;
        break;
    case 't':
        cursor++;
        spec.length = Length::PtrDiff;
        break;
    case 'L':
        cursor++;
        spec.length = Length::LongDouble;
        break;
    }

    spec.conversion = *cursor;
    if (spec.conversion == '\0') return false;
    cursor++;
    return true;
}

// ---------------------------------------------------------------------------
// Field layout: [spaces] prefix [zeros] body [spaces], the width counted over
// all of it. The body is written twice, first into a counting Output.

// Any callable taking an Output&, passed without a template per caller.
class BodyWriter {
  public:
    template <typename Write>
    BodyWriter(const Write &write)
        : context(&write), call([](const void *context, Output &out) { (*(const Write *)context)(out); }) {}
    void operator()(Output &out) const { call(context, out); }

  private:
    const void *context;
    void (*call)(const void *context, Output &out);
};

void putField(Output &out, const Spec &spec, const char *prefix, size_t zeros, bool padWithZeros,
              BodyWriter writeBody) {
    Output measure;
    writeBody(measure);
    size_t prefixLength = runtimeStringLength(prefix);
    // At most LENGTH_LIMIT + LARGEST_INT + a few: no wrap-around even in 32 bits.
    size_t length = prefixLength + zeros + measure.length;
    size_t padding = spec.width > length ? spec.width - length : 0;

    bool zeroFill = padWithZeros && !spec.leftAlign;
    if (!spec.leftAlign && !zeroFill) putRepeated(out, ' ', padding);
    putText(out, prefix, prefixLength);
    putRepeated(out, '0', zeros + (zeroFill ? padding : 0));
    writeBody(out);
    if (spec.leftAlign) putRepeated(out, ' ', padding);
}

void putPlainField(Output &out, const Spec &spec, const char *text, size_t length) {
    putField(out, spec, "", 0, false, [&](Output &o) { putText(o, text, length); });
}

// ---------------------------------------------------------------------------
// Integers.

constexpr uint32_t CHUNK = 1000000000;  // nine decimal digits
constexpr int CHUNK_DIGITS = 9;

// Writes all nine digits of chunk (leading zeros too) before end.
char *writeChunk(uint32_t chunk, char *end) {
    for (int i = 0; i < CHUNK_DIGITS; i++) {
        *--end = (char)('0' + chunk % 10);
        chunk /= 10;
    }
    return end;
}

// Writes the digits of value before end and returns where they start.
char *writeUnsigned(uint64_t value, unsigned base, bool upperCase, char *end) {
    const char *symbols = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    if (base == 10) {
        // 64-bit division only while needed, then the cheaper 32-bit one.
        while (value > UINT32_MAX) {
            uint64_t quotient = value / CHUNK;
            end = writeChunk((uint32_t)value - (uint32_t)quotient * CHUNK, end);
            value = quotient;
        }
        uint32_t small = (uint32_t)value;
        do {
            *--end = (char)('0' + small % 10);
            small /= 10;
        } while (small != 0);
        return end;
    }
    unsigned shift = base == 8 ? 3 : 4;
    do {
        *--end = symbols[value & (base - 1)];
        value >>= shift;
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

const char *signPrefix(const Spec &spec, bool negative) {
    return negative ? "-" : spec.showSign ? "+" : spec.spaceSign ? " " : "";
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

    const char *prefix = "";
    if (conversion == 'd' || conversion == 'i') {
        prefix = signPrefix(spec, negative);
    } else if (conversion == 'o') {
        if (spec.alternate && zeros == 0 && (digitCount == 0 || *start != '0'))
            zeros = 1;  // # makes the first digit a 0
    } else if (conversion == 'p') {
        prefix = spec.showSign ? "+0x" : spec.spaceSign ? " 0x" : "0x";
    } else if (spec.alternate && magnitude != 0 && base == 16) {
        prefix = conversion == 'X' ? "0X" : "0x";
    }
    putField(out, spec, prefix, zeros, spec.zeroPad && spec.precision < 0,
             [&](Output &o) { putText(o, start, digitCount); });
}

// ---------------------------------------------------------------------------
// Characters and strings, wide ones as the "C" locale converts them.

using WideChar = __WCHAR_TYPE__;
using WideInt = __WINT_TYPE__;

constexpr unsigned LAST_PLAIN_CHARACTER = 0x7F;

const char *nullText(const Spec &spec) { return spec.precision < 0 || spec.precision >= 6 ? "(null)" : ""; }

// Characters of text to print: up to the NUL, at most precision.
size_t boundedLength(const char *text, int precision) {
    size_t length = 0;
    while ((precision < 0 || length < (size_t)precision) && text[length] != '\0') length++;
    return length;
}

bool putWideString(Output &out, const Spec &spec, const WideChar *text) {
    if (text == nullptr) {
        const char *shown = nullText(spec);
        putPlainField(out, spec, shown, runtimeStringLength(shown));
        return true;
    }
    size_t length = 0;
    while ((spec.precision < 0 || length < (size_t)spec.precision) && text[length] != 0) {
        if ((unsigned)text[length] > LAST_PLAIN_CHARACTER) return false;
        length++;
    }
    putField(out, spec, "", 0, false, [&](Output &o) {
        for (size_t i = 0; i < length; i++) put(o, (char)text[i]);
    });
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

constexpr int roundUpToChunk(int digits) { return (digits + CHUNK_DIGITS - 1) / CHUNK_DIGITS * CHUNK_DIGITS; }

// 2^n has at most n * 0.30103 + 1 digits (log10 2 = 0.30102999...); a
// fraction of n bits has at most n digits. Both are written in whole chunks.
constexpr int INTEGER_DIGITS = roundUpToChunk(MAX_BINARY_EXPONENT * 30103 / 100000 + 1);
constexpr int FRACTION_DIGITS = roundUpToChunk(MAX_FRACTION_BITS);
constexpr int DECIMAL_DIGITS = INTEGER_DIGITS + FRACTION_DIGITS;

constexpr int LIMB_BITS = 32;
// Two limbs above the widest number's: placing a 64-bit integer part takes
// the limbs its two words may reach.
constexpr int MAX_LIMBS =
    ((MAX_BINARY_EXPONENT > MAX_FRACTION_BITS ? MAX_BINARY_EXPONENT : MAX_FRACTION_BITS) + LIMB_BITS - 1) / LIMB_BITS +
    2;

// A nonzero value as 0.d1d2...dn * 10^point, d1 nonzero and dn nonzero; zero
// has no digits. Digit i is digits[i] for 0 <= i < count and '0' elsewhere.
struct Decimal {
    char *digits = nullptr;
    int count = 0;
    int point = 1;
};

// Zeroes limbs[0, count) and adds value << shift, which must fit in them.
void placeBits(uint32_t *limbs, int count, uint64_t value, int shift) {
    for (int i = 0; i < count; i++) limbs[i] = 0;
    int index = shift / LIMB_BITS;
    int offset = shift % LIMB_BITS;
    uint32_t low = (uint32_t)value;
    uint32_t high = (uint32_t)(value >> 32);
    limbs[index] = low << offset;
    if (index + 1 < count) limbs[index + 1] = high << offset | (offset != 0 ? low >> (LIMB_BITS - offset) : 0);
    if (index + 2 < count) limbs[index + 2] = offset != 0 ? high >> (LIMB_BITS - offset) : 0;
}

// Divides the number in limbs[0, count) by CHUNK, drops the leading zero
// limbs from count and returns the remainder.
uint32_t divideByChunk(uint32_t *limbs, int &count) {
    uint32_t remainder = 0;
    for (int i = count - 1; i >= 0; i--) {
        uint64_t dividend = (uint64_t)remainder << 32 | limbs[i];
        uint32_t quotient = (uint32_t)(dividend / CHUNK);  // below 2^32 since remainder < CHUNK
        limbs[i] = quotient;
        remainder = (uint32_t)dividend - quotient * CHUNK;
    }
    while (count > 0 && limbs[count - 1] == 0) count--;
    return remainder;
}

// Multiplies the fraction limbs[low, count) / 2^(32 count) by CHUNK and
// returns the integer part, the next nine digits.
uint32_t multiplyByChunk(uint32_t *limbs, int low, int count) {
    uint32_t carry = 0;
    for (int i = low; i < count; i++) {
        uint64_t product = (uint64_t)limbs[i] * CHUNK + carry;
        limbs[i] = (uint32_t)product;
        carry = (uint32_t)(product >> 32);
    }
    return carry;
}

// Every significant digit of significand * 2^exponent, into buffer
// (DECIMAL_DIGITS characters): the integer part is written backwards to end
// at INTEGER_DIGITS, the fraction forwards from there.
Decimal expandDecimal(uint64_t significand, int exponent, char *buffer) {
    Decimal result;
    if (significand == 0) return result;
    // Fewer fraction bits mean fewer limbs and digits to work through.
    while ((significand & 1) == 0) {
        significand >>= 1;
        exponent++;
    }

    uint32_t limbs[MAX_LIMBS];
    char *point = buffer + INTEGER_DIGITS;
    char *first = point;
    char *last = point;  // one past the last digit
    int fractionBits = exponent < 0 ? -exponent : 0;
    uint64_t integerPart = fractionBits >= 64 ? 0 : significand >> fractionBits;
    uint64_t fractionPart = fractionBits >= 64 ? significand : significand - (integerPart << fractionBits);

    if (integerPart != 0) {
        int shift = exponent > 0 ? exponent : 0;
        int count = shift / LIMB_BITS + 3;
        placeBits(limbs, count, integerPart, shift);
        while (count > 0 && limbs[count - 1] == 0) count--;
        while (count > 0) first = writeChunk(divideByChunk(limbs, count), first);
        while (*first == '0') first++;
    }

    if (fractionPart != 0) {
        // Align the binary point with a limb boundary: the fraction is then
        // limbs / 2^(32 count), and each product's carry is the next chunk.
        int count = (fractionBits + LIMB_BITS - 1) / LIMB_BITS;
        placeBits(limbs, count, fractionPart, count * LIMB_BITS - fractionBits);
        int low = 0;  // limbs below low are zero and stay zero
        while (low < count) {
            last += CHUNK_DIGITS;
            writeChunk(multiplyByChunk(limbs, low, count), last);
            while (low < count && limbs[low] == 0) low++;
        }
        if (integerPart == 0) {
            while (*first == '0') first++;
        }
    }

    while (last[-1] == '0') last--;
    result.digits = first;
    result.count = (int)(last - first);
    result.point = (int)(point - first);
    return result;
}

// Keeps the first keep digits, rounded half to even on what is dropped.
void roundDecimal(Decimal &decimal, int64_t keep) {
    if (keep >= decimal.count) return;
    if (keep < 0) {
        decimal.count = 0;  // below half of the last place kept
        return;
    }
    int kept = (int)keep;
    char next = decimal.digits[kept];
    bool belowHalf = next < '5';
    bool exactHalf = next == '5' && kept + 1 == decimal.count;  // no trailing zeros are kept
    bool lastOdd = kept > 0 && ((decimal.digits[kept - 1] - '0') & 1) != 0;
    bool roundUp = !belowHalf && (!exactHalf || lastOdd);

    decimal.count = kept;
    if (roundUp) {
        while (decimal.count > 0 && decimal.digits[decimal.count - 1] == '9') decimal.count--;
        if (decimal.count == 0) {
            // All nines: the value becomes the next power of ten.
            decimal.digits[0] = '1';
            decimal.count = 1;
            decimal.point++;
        } else {
            decimal.digits[decimal.count - 1]++;
        }
    }
    while (decimal.count > 0 && decimal.digits[decimal.count - 1] == '0') decimal.count--;
}

// Writes digits [from, to) of decimal.
void putDigits(Output &out, const Decimal &decimal, int64_t from, int64_t to) {
    if (from >= to) return;
    if (from < 0) {
        int64_t zeros = -from < to - from ? -from : to - from;
        putRepeated(out, '0', (size_t)zeros);
        from += zeros;
    }
    int64_t end = to < decimal.count ? to : decimal.count;
    if (from < end) {
        putText(out, decimal.digits + from, (size_t)(end - from));
        from = end;
    }
    if (from < to) putRepeated(out, '0', (size_t)(to - from));
}

void putExponent(Output &out, char letter, int exponent, size_t minimumDigits) {
    char digits[8];
    char *end = digits + sizeof digits;
    char *start = writeUnsigned(exponent < 0 ? -(int64_t)exponent : exponent, 10, false, end);
    put(out, letter);
    put(out, exponent < 0 ? '-' : '+');
    size_t length = (size_t)(end - start);
    if (length < minimumDigits) putRepeated(out, '0', minimumDigits - length);
    putText(out, start, length);
}

// Style f: the decimal already rounded to precision fraction digits.
void putFixed(Output &out, const Spec &spec, const char *prefix, bool padWithZeros, const Decimal &decimal,
              int64_t precision) {
    putField(out, spec, prefix, 0, padWithZeros, [&](Output &o) {
        if (decimal.point <= 0)
            put(o, '0');
        else
            putDigits(o, decimal, 0, decimal.point);
        if (precision > 0 || spec.alternate) put(o, '.');
        putDigits(o, decimal, decimal.point, decimal.point + precision);
    });
}

// Style e: the decimal already rounded to precision + 1 significant digits.
void putExponential(Output &out, const Spec &spec, const char *prefix, bool padWithZeros, const Decimal &decimal,
                    int64_t precision, bool upperCase) {
    putField(out, spec, prefix, 0, padWithZeros, [&](Output &o) {
        putDigits(o, decimal, 0, 1);
        if (precision > 0 || spec.alternate) put(o, '.');
        putDigits(o, decimal, 1, 1 + precision);
        putExponent(o, upperCase ? 'E' : 'e', decimal.count != 0 ? decimal.point - 1 : 0, 2);
    });
}

void putDecimalFloat(Output &out, const Spec &spec, const char *prefix, bool padWithZeros, const FloatValue &value,
                     char style, bool upperCase) {
    char buffer[DECIMAL_DIGITS];
    Decimal decimal = expandDecimal(value.significand, value.exponent, buffer);
    int64_t precision = spec.precision < 0 ? 6 : spec.precision;

    if (style == 'f') {
        roundDecimal(decimal, decimal.point + precision);
        putFixed(out, spec, prefix, padWithZeros, decimal, precision);
    } else if (style == 'e') {
        roundDecimal(decimal, precision + 1);
        putExponential(out, spec, prefix, padWithZeros, decimal, precision, upperCase);
    } else {
        // Style g: P significant digits, in style f if the exponent X that
        // style e would show has P > X >= -4; trailing zeros go unless #.
        int64_t significant = precision == 0 ? 1 : precision;
        roundDecimal(decimal, significant);
        int64_t exponent = decimal.count != 0 ? decimal.point - 1 : 0;
        if (exponent < significant && exponent >= -4) {
            int64_t fractionDigits = significant - 1 - exponent;
            int64_t nonzero = decimal.count > decimal.point ? decimal.count - decimal.point : 0;
            if (!spec.alternate && nonzero < fractionDigits) fractionDigits = nonzero;
            putFixed(out, spec, prefix, padWithZeros, decimal, fractionDigits);
        } else {
            int64_t fractionDigits = significant - 1;
            int64_t nonzero = decimal.count > 1 ? decimal.count - 1 : 0;
            if (!spec.alternate && nonzero < fractionDigits) fractionDigits = nonzero;
            putExponential(out, spec, prefix, padWithZeros, decimal, fractionDigits, upperCase);
        }
    }
}

// Style a: one hex digit, the point, the fraction's hex digits, p and the
// binary exponent in decimal.
void putHexFloat(Output &out, const Spec &spec, const char *prefix, bool padWithZeros, const FloatValue &value,
                 bool upperCase) {
    const char *symbols = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    int digits = value.hexDigits;
    int fractionBits = 4 * digits;
    uint64_t lead = value.significand >> fractionBits;
    uint64_t fraction = value.significand & ((uint64_t(1) << fractionBits) - 1);
    int exponent = value.significand == 0 ? 0 : value.exponent + fractionBits;
    int shown = digits;     // fraction digits shown from fraction
    size_t extraZeros = 0;  // zeros after them

    if (spec.precision < 0) {
        while (shown > 0 && (fraction & 0xF) == 0) {
            fraction >>= 4;
            shown--;
        }
    } else if (spec.precision >= digits) {
        extraZeros = (size_t)(spec.precision - digits);
    } else {
        shown = spec.precision;
        int dropped = 4 * (digits - shown);
        uint64_t kept = value.significand >> dropped;  // lead and the shown digits
        uint64_t rest = value.significand & ((uint64_t(1) << dropped) - 1);
        uint64_t half = uint64_t(1) << (dropped - 1);
        if (rest > half || (rest == half && (kept & 1) != 0)) kept++;
        lead = kept >> (4 * shown);
        fraction = kept & ((uint64_t(1) << (4 * shown)) - 1);
        if (lead > 0xF) {
            // The x87 layout's first digit carried over: 0x10.000 is 0x1.000p+4.
            lead = 1;
            exponent += 4;
        }
    }

    putField(out, spec, prefix, 0, padWithZeros, [&](Output &o) {
        put(o, symbols[lead]);
        if (shown > 0 || extraZeros > 0 || spec.alternate) put(o, '.');
        for (int i = shown - 1; i >= 0; i--) put(o, symbols[(fraction >> (4 * i)) & 0xF]);
        putRepeated(o, '0', extraZeros);
        putExponent(o, upperCase ? 'P' : 'p', exponent, 1);
    });
}

void putFloat(Output &out, const Spec &spec, const FloatValue &value) {
    char conversion = spec.conversion;
    bool upperCase = conversion >= 'A' && conversion <= 'Z';
    const char *sign = signPrefix(spec, value.negative);
    if (value.kind != FloatKind::Finite) {
        const char *word =
            value.kind == FloatKind::Infinite ? (upperCase ? "INF" : "inf") : (upperCase ? "NAN" : "nan");
        putField(out, spec, sign, 0, false, [&](Output &o) { putText(o, word, 3); });
        return;
    }

    // The sign, and 0x for style a, come before any padding zeros.
    char prefix[4];
    size_t prefixLength = 0;
    for (const char *c = sign; *c != '\0'; c++) prefix[prefixLength++] = *c;
    char style = (char)(conversion | 0x20);  // lower case
    if (style == 'a') {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upperCase ? 'X' : 'x';
    }
    prefix[prefixLength] = '\0';

    if (style == 'a')
        putHexFloat(out, spec, prefix, spec.zeroPad, value, upperCase);
    else
        putDecimalFloat(out, spec, prefix, spec.zeroPad, value, style, upperCase);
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
    case 'c':
        if (length == Length::None) {
            char character = (char)(unsigned char)va_arg(arguments, int);
            putPlainField(out, spec, &character, 1);
            return true;
        }
        if (length == Length::Long) {
            WideInt character = va_arg(arguments, WideInt);
            if (character > LAST_PLAIN_CHARACTER) return false;
            char narrow = (char)character;
            putPlainField(out, spec, &narrow, 1);
            return true;
        }
        return false;
    case 's':
        if (length == Length::None) {
            const char *text = va_arg(arguments, const char *);
            if (text == nullptr) text = nullText(spec);
            putPlainField(out, spec, text, boundedLength(text, spec.precision));
            return true;
        }
        if (length == Length::Long) return putWideString(out, spec, va_arg(arguments, const WideChar *));
        return false;
    case 'p': {
        if (length != Length::None) return false;
        const void *pointer = va_arg(arguments, const void *);
        if (pointer == nullptr)
            putPlainField(out, spec, "(nil)", 5);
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
