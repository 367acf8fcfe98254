// runtimeFormat against the host C library's vsnprintf: same text, same
// result, on tables of formats and on generated ones; plus truncation, the
// refused conversions and runtimeStringLength.

#include "runtime/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Turns variable arguments into the va_list that runtimeFormat takes. Its signature matches
// formatHost, so either one can be passed as a Formatter.
int formatOurs(char *buffer, size_t size, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = runtimeFormat(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

int formatHost(char *buffer, size_t size, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

using Formatter = int (*)(char *, size_t, const char *, ...);

struct Formatted {
    int result;
    std::string text;
    // Both members take part in the comparison, so equal text with a different return value still
    // counts as a mismatch.
    bool operator==(const Formatted &) const = default;
};

// Measures with no buffer, then formats into one of exactly that size.
template <typename... Args>
Formatted formatWhole(Formatter formatter, const char *format, Args... args) {
    int length = formatter(nullptr, 0, format, args...);
    // A refusal is carried as its negative result with empty text, so two refusals are equal when
    // their results are.
    if (length < 0) return {length, ""};
    // Filled with a byte other than NUL, so that a formatter which fails to write its terminator
    // is noticed in the check below.
    std::string text((size_t)length + 1, '\x7f');
    int again = formatter(text.data(), text.size(), format, args...);
    if (again != length || text.back() != '\0') return {-1000, "measured length and stored text disagree"};
    // Drops the terminator but keeps embedded NULs: "%c%c%c" with 'a', 0, 'b' gives a
    // three-character text that is compared in full.
    text.pop_back();
    return {length, text};
}

template <typename... Args>
AssertionResult matchesHost(const char *format, Args... args) {
    // Both formatters receive the same copies of the arguments. Arrays decay to pointers in this
    // template, so string literals arrive as %s needs them.
    Formatted ours = formatWhole(formatOurs, format, args...);
    Formatted host = formatWhole(formatHost, format, args...);
    if (ours == host) return AssertionSuccess();
    return AssertionFailure() << "format \"" << format << "\": ours " << ours.result << " \"" << ours.text
                              << "\", host " << host.result << " \"" << host.text << "\"";
}

double doubleFromBits(uint64_t bits) {
    double value;
    // Copying the bytes is the defined way to reinterpret them. It makes subnormals and particular
    // NaN patterns available that are awkward to write as literals.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string describe(double value) {
    char text[64];
    // The bit pattern identifies the value exactly, which matters for NaNs with different payloads
    // and for neighbouring doubles that print alike.
    std::snprintf(text, sizeof text, "double bits 0x%016llx", (unsigned long long)bitsOf(value));
    return text;
}

// ---------------------------------------------------------------------------
// Tables.

TEST(FormatTable, IntegersMatchHost) {
    const char *formats[] = {
        "%d",     "%i",   "%5d",   "%-5d|", "%05d",  "%+d",     "% d",     "%+ d",  "%.3d",  "%8.3d", "%-8.3d|",
        "%08.3d", "%.0d", "%+.0d", "% .0d", "%5.0d", "%u",      "%o",      "%#o",   "%#.0o", "%.0o",  "%#5o",
        "%x",     "%X",   "%#x",   "%#X",   "%#08x", "%#.6x",   "%-#10x|", "%#.0x", "%hhd",  "%hhu",  "%hd",
        "%hu",    "%hx",  "%+hhd", "%#hho", "%020d", "%-020d|", "%#020o",  "%.20d", "%.30x",
    };
    // The values sit around the limits of the narrower types. With %hhd, 255 prints as -1 and -129
    // as 127, because the argument is cut to a signed char first. Zero matters for the .0 formats,
    // where it has no digits.
    const int values[] = {0, 1, -1, 7, -8, 42, 255, 256, -129, 32767, -32768, 65535, 65536, INT_MAX, INT_MIN};
    for (const char *format : formats)
        for (int value : values) EXPECT_TRUE(matchesHost(format, value)) << value;
}

TEST(FormatTable, WideIntegersMatchHost) {
    // Includes the values on either side of 2^32, 10^9 and 10^18, along with both ends of the
    // signed range.
    const long long values[] = {0,
                                1,
                                -1,
                                4294967295LL,
                                4294967296LL,
                                -4294967296LL,
                                999999999,
                                1000000000,
                                999999999999999999LL,
                                1000000000000000000LL,
                                LLONG_MAX,
                                LLONG_MIN};
    // One long long argument serves all of these formats, so the test needs a host where long,
    // size_t, ptrdiff_t and intmax_t are 64 bits wide as well.
    const char *signedFormats[] = {"%lld", "%+lld", "%25lld", "%-25.22lld|", "%jd", "% jd", "%ld", "%zd", "%td"};
    const char *unsignedFormats[] = {"%llu", "%llx", "%#llX", "%#llo", "%lu", "%ju", "%zu", "%zx", "%tu", "%#30.25llo"};
    for (long long value : values) {
        for (const char *format : signedFormats) EXPECT_TRUE(matchesHost(format, value)) << value;
        for (const char *format : unsignedFormats) EXPECT_TRUE(matchesHost(format, (unsigned long long)value)) << value;
    }
}

TEST(FormatTable, StarsTakeWidthAndPrecisionFromArguments) {
    // A negative width is the - flag; a negative precision is none.
    const int widths[] = {0, 1, 7, -7, 30, -30};
    const int precisions[] = {-1, -20, 0, 1, 3, 12};
    for (int width : widths) {
        EXPECT_TRUE(matchesHost("[%*d]", width, 123));
        EXPECT_TRUE(matchesHost("[%*s]", width, "abc"));
        for (int precision : precisions) {
            EXPECT_TRUE(matchesHost("[%*.*d]", width, precision, -123));
            EXPECT_TRUE(matchesHost("[%0*.*x]", width, precision, 0xbeefu));
            EXPECT_TRUE(matchesHost("[%*.*f]", width, precision, 3.14159));
            EXPECT_TRUE(matchesHost("[%-*.*e]", width, precision, -2.5e-7));
            EXPECT_TRUE(matchesHost("[%*.*s]", width, precision, "abcdef"));
        }
    }
    // The star in "%.*%" still uses up its argument: 5 goes to the precision and 6 to %d. If it
    // were left unread, the output would end in 5.
    EXPECT_EQ(formatWhole(formatOurs, "[%.*%|%d]", 5, 6), (Formatted{5, "[%|6]"}));
}

TEST(FormatTable, CharactersStringsAndPointersMatchHost) {
    // A typed variable makes the variadic argument a char pointer, as %s expects. A bare nullptr
    // would be passed as a void pointer.
    const char *nullText = nullptr;
    char bytes[] = {'a', 'b', 'c'};  // no NUL: the precision must bound the read
    EXPECT_EQ(formatWhole(formatOurs, "[%.3s]", bytes), (Formatted{5, "[abc]"}));
    EXPECT_EQ(formatWhole(formatOurs, "[%.0s]", bytes), (Formatted{2, "[]"}));
    const char *texts[] = {"", "x", "hello", "a longer text of some words"};
    const char *stringFormats[] = {"[%s]", "[%10s]", "[%-10s]", "[%.2s]", "[%10.2s]", "[%-10.0s]", "[%010s]", "[%#s]"};
    for (const char *format : stringFormats) {
        for (const char *text : texts) EXPECT_TRUE(matchesHost(format, text));
        EXPECT_TRUE(matchesHost(format, nullText));
    }
    // Where the host prints "(null)" for a null string, that text is six characters long, so
    // precisions 5 and 6 fall on either side of it fitting whole.
    EXPECT_TRUE(matchesHost("[%.5s][%.6s][%8.3s]", nullText, nullText, nullText));

    // %c converts its argument to unsigned char, so 0x141 prints as 0x41, 'A'. The value 0 must be
    // stored and counted like any other character.
    const int characters[] = {'a', ' ', 0, 0x7f, 0x80, 0xe9, 0xff, 0x141};
    const char *characterFormats[] = {"[%c]", "[%3c]", "[%-3c]", "[%03c]", "[%.0c]"};
    for (const char *format : characterFormats)
        for (int character : characters) EXPECT_TRUE(matchesHost(format, character));
    EXPECT_TRUE(matchesHost("%c%c%c", 'a', 0, 'b'));

    void *pointers[] = {nullptr, (void *)0x1, (void *)0x8804000, (void *)0xdeadbeef, (void *)UINTPTR_MAX};
    const char *pointerFormats[] = {"[%p]",  "[%20p]",  "[%-20p]", "[%020p]", "[%+p]",
                                    "[% p]", "[%.12p]", "[%#p]",   "[%.0p]"};
    for (const char *format : pointerFormats)
        for (void *pointer : pointers) EXPECT_TRUE(matchesHost(format, pointer));

    EXPECT_TRUE(matchesHost("%%|%5%|%-5%|100%% sure"));
}

TEST(FormatTable, WideCharactersConvertAsTheCLocale) {
    // The casts give the arguments the type %lc reads. Characters up to 0x7F become one byte each,
    // so widths count as they do for %c.
    EXPECT_TRUE(matchesHost("[%lc][%3lc][%-3lc]", (wint_t)'A', (wint_t)'b', (wint_t)'~'));
    EXPECT_TRUE(matchesHost("[%lc]", (wint_t)0));
    // The precision of %ls limits the bytes written: "%-8.2ls" prints "wi" followed by six spaces.
    EXPECT_TRUE(matchesHost("[%ls][%8ls][%-8.2ls][%.0ls]", L"wide", L"wide", L"wide", L"wide"));
    const wchar_t *nullWide = nullptr;
    EXPECT_TRUE(matchesHost("[%ls][%.3ls][%.6ls]", nullWide, nullWide, nullWide));
    // Beyond 0x7F the "C" locale has no byte for the character.
    EXPECT_TRUE(matchesHost("%lc", (wint_t)0xe9));
    EXPECT_TRUE(matchesHost("%ls", L"caf\u00e9"));
    // Three bytes are complete before the accented letter is reached, so this call succeeds where
    // the one above has to fail.
    EXPECT_TRUE(matchesHost("%.3ls", L"caf\u00e9"));  // stops before it
    EXPECT_EQ(formatWhole(formatOurs, "%lc", (wint_t)0x20ac).result, -1);
}

struct FloatCase {
    const char *format;
    double value;
    const char *expected;
};

// Exact ties round half to even; values that only look like ties do not.
TEST(FormatTable, FloatsRoundExactTiesToEven) {
    // 0.125 is stored exactly, so two digits are a true tie and the even 2 stays, while 0.375 goes
    // up to 0.38. In "%.4g" 9999.5 rounds to 10000, whose exponent 4 is no longer below the
    // precision, so the style changes to 1e+04. In "%.1a" 0x1.f8 carries to 0x2.0 and is not
    // renormalised.
    const FloatCase cases[] = {
        {"%.0f", 0.5, "0"},
        {"%.0f", 1.5, "2"},
        {"%.0f", 2.5, "2"},
        {"%.0f", 3.5, "4"},
        {"%.0f", -0.5, "-0"},
        {"%.2f", 0.125, "0.12"},
        {"%.2f", 0.375, "0.38"},
        {"%.2f", 2.675, "2.67"},  // just below 2.675
        {"%.1f", 0.25, "0.2"},
        {"%.1f", 0.35, "0.3"},  // just below 0.35
        {"%.0e", 2.5, "2e+00"},
        {"%.0e", 3.5, "4e+00"},
        {"%.1e", 1.25, "1.2e+00"},
        {"%.1e", 9.75, "9.8e+00"},
        {"%.0e", 9.5, "1e+01"},
        {"%.3g", 2.5625, "2.56"},
        {"%.4g", 9999.5, "1e+04"},
        {"%.5g", 9999.75, "9999.8"},
        {"%.3g", 99.96875, "100"},
        {"%.0f", 1e23, "99999999999999991611392"},
        {"%.3e", 1e23, "1.000e+23"},
        {"%.17g", 0.1, "0.10000000000000001"},
        {"%.0a", 1.5, "0x2p+0"},
        {"%.1a", 0x1.08p0, "0x1.0p+0"},
        {"%.1a", 0x1.18p0, "0x1.2p+0"},
        {"%.1a", 0x1.f8p0, "0x2.0p+0"},
    };
    for (const FloatCase &c : cases) {
        Formatted ours = formatWhole(formatOurs, c.format, c.value);
        EXPECT_EQ(ours.text, c.expected) << c.format << " " << describe(c.value);
        // The expected texts contain no NUL, so strlen gives the length that the formatter must
        // return.
        EXPECT_EQ(ours.result, (int)std::strlen(c.expected));
        EXPECT_TRUE(matchesHost(c.format, c.value));
    }
}

TEST(FormatTable, FloatsOfEveryClassMatchHost) {
    // Covers signed zeros, subnormals, both ends of the normal range, infinities and NaNs. 0.0001
    // and 0.00001 lie on either side of the point where %g changes to an exponent. The last two
    // patterns have an all-ones exponent and the quiet bit clear, so they are signalling NaNs.
    const double values[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.1,
        0.5,
        2.0 / 3.0,
        100.0,
        1e15,
        1e16,
        1e17,
        1e22,
        1e23,
        123456789.0,
        9.9999999,
        0.0001,
        0.00001,
        0.000099999,
        1e-300,
        DBL_MIN,
        -DBL_MIN,
        DBL_TRUE_MIN,
        -DBL_TRUE_MIN,
        doubleFromBits(0x000fffffffffffff),
        DBL_MAX,
        -DBL_MAX,
        DBL_EPSILON,
        4294967296.0,
        18446744073709551616.0,
        HUGE_VAL,
        -HUGE_VAL,
        doubleFromBits(0x7ff8000000000000),
        doubleFromBits(0xfff8000000000000),
        doubleFromBits(0x7ff0000000000001),
        doubleFromBits(0xfff0000000000001),
    };
    const char *formats[] = {
        "%f",       "%F",    "%e",     "%E",     "%g",    "%G",      "%a",     "%A",     "%.0f",   "%#.0f",
        "%.0e",     "%#.0e", "%#g",    "%#.0g",  "%.10g", "%.20e",   "%+.3f",  "% .3e",  "%+g",    "%012.3f",
        "%-12.3e|", "%012g", "%+015a", "%-20a|", "%#a",   "%.0a",    "%.3a",   "%.20A",  "%lf",    "%le",
        "%lg",      "%la",   "%20f",   "%-8f|",  "%08f",  "%.1100f", "%.800e", "%.800g", "%#.30g", "%.330f",
    };
    for (const char *format : formats)
        for (double value : values) EXPECT_TRUE(matchesHost(format, value)) << describe(value);
}

TEST(FormatTable, FullExpansionsStayExactAtAnyPrecision) {
    // Past ~1100 digits every digit of a double is zero; the output stays exact.
    const double values[] = {DBL_TRUE_MIN, DBL_MIN, DBL_MAX, 1.0 / 3.0, 0x1.fffffffffffffp-1022};
    const char *formats[] = {"%.1074f", "%.1075f", "%.1500f", "%.3000e", "%.5000g", "%#.1200g", "%.2000a"};
    for (const char *format : formats)
        for (double value : values) EXPECT_TRUE(matchesHost(format, value)) << describe(value);
}

TEST(FormatTable, LongDoublesMatchHost) {
    // The widest literals assume the 15-bit exponent and 64-bit significand of x87. On a host
    // whose long double is narrower they would not keep these values.
    const long double values[] = {0.0L,
                                  -0.0L,
                                  1.0L,
                                  0.1L,
                                  1.5L,
                                  2.5L,
                                  (long double)DBL_MAX,
                                  (long double)DBL_TRUE_MIN,
                                  LDBL_MAX,
                                  LDBL_MIN,
                                  -LDBL_MIN,
                                  LDBL_TRUE_MIN,
                                  1e4000L,
                                  1e-4000L,
                                  0x1.fp-16382L,
                                  0x1.fffffffffffffffep16383L,
                                  HUGE_VALL,
                                  -HUGE_VALL};
    const char *formats[] = {"%Lf",   "%Le",    "%Lg",    "%La",     "%LA",    "%.0La",
                             "%.3La", "%.30Le", "%.40Lf", "%#.25Lg", "%+020La"};
    for (const char *format : formats)
        for (long double value : values) EXPECT_TRUE(matchesHost(format, value)) << format;
    // In the x87 format this value is 2^-16445, which has 16445 decimal places, so the last 55
    // digits asked for are zeros.
    EXPECT_TRUE(matchesHost("%.16500Lf", LDBL_TRUE_MIN));
    // LDBL_MAX in that format is a whole number of 4933 digits, so 5000 places after the first
    // digit run past its end.
    EXPECT_TRUE(matchesHost("%.5000Le", LDBL_MAX));
}

TEST(FormatTable, LongDoublesEitherSideOfDoublesExponentsMatchHost) {
    // A 64-bit significand whose lowest bit is worth 2^-1074 or 2^971 (the
    // lowest and highest a double's can be) is expanded in the handheld's
    // limbs; one step further out, in the x87 host's wider ones.
    const long double values[] = {0x1.fffffffffffffffep-1011L, 0x1.fffffffffffffffep-1012L,
                                  0x1.0000000000000002p-1011L, 0x1.0000000000000002p-1012L,
                                  0x1.fffffffffffffffep+1034L, 0x1.fffffffffffffffep+1035L,
                                  0x1.0000000000000002p+1034L, 0x1.0000000000000002p+1035L};
    const char *formats[] = {"%.1200Le", "%.1100Lf", "%Lf", "%.40Lg", "%#.0Le"};
    for (const char *format : formats)
        for (long double value : values) {
            char hex[64];
            // The failure text needs the hex form, because a decimal print of moderate length
            // would not tell these neighbours apart.
            std::snprintf(hex, sizeof hex, "%La", value);
            EXPECT_TRUE(matchesHost(format, value)) << format << " of " << hex;
        }
}

TEST(FormatTable, SeveralConversionsInOneFormat) {
    // Integers, pointers and doubles alternate here, so a conversion that reads the wrong argument
    // type also disturbs those after it.
    EXPECT_TRUE(matchesHost("%s=%d (%#x) at %p, %.2f%% of %g; %c%c", "count", 42, 42u, (void *)0x1234, 99.555, 1e100,
                            'o', 'k'));
    // Narrow lengths cut their int argument: 300 prints as 44 with %hhd, and 70000 as 4464 with
    // %hd.
    EXPECT_TRUE(
        matchesHost("%lld %hhd %hd %ld %zu %jd %td", -1LL, 300, 70000, -5L, (size_t)9, (intmax_t)-9, (ptrdiff_t)-3));
    EXPECT_TRUE(matchesHost("Disabled"));
    EXPECT_TRUE(matchesHost(""));
}

// ---------------------------------------------------------------------------
// Truncation.

// Fills a guarded buffer, checks what was stored and that nothing past size changed.
template <typename... Args>
void expectTruncatedAsHost(size_t size, const char *format, Args... args) {
    constexpr size_t GUARD = 16;
    // Both buffers start with the same filler, so comparing them whole also shows a formatter that
    // touches bytes after its terminator. With size 0 the filler must survive from the first byte.
    std::vector<char> ours(size + GUARD, '\x55');
    std::vector<char> host(size + GUARD, '\x55');
    int ourResult = formatOurs(ours.data(), size, format, args...);
    int hostResult = formatHost(host.data(), size, format, args...);
    EXPECT_EQ(ourResult, hostResult) << format << " size " << size;
    EXPECT_EQ(ours, host) << format << " size " << size;
    for (size_t i = size; i < size + GUARD; i++) ASSERT_EQ(ours[i], '\x55') << format << " wrote past size " << size;
}

TEST(FormatTruncation, StoresAtMostSizeMinusOneAndANul) {
    // 14 + 5 + 5 = 24 characters: the return value is the full length even when there is nowhere
    // to store it.
    EXPECT_EQ(formatOurs(nullptr, 0, "%s and %d", "nothing stored", 12345), 24);
    // The range runs from no room at all to more than enough. "length and 12345" has 16
    // characters, so size 16 loses the last one and size 17 is the first to hold it whole.
    for (size_t size = 0; size <= 30; size++) {
        expectTruncatedAsHost(size, "%s and %d", "length", 12345);
        expectTruncatedAsHost(size, "[%-12.4f|%+08x]", -3.25, 0xabcu);
        expectTruncatedAsHost(size, "%.10e", 1.0 / 7.0);
        expectTruncatedAsHost(size, "%20s", "padded");
    }
    // Exactly the length, one short, one over, for long outputs too.
    int length = formatOurs(nullptr, 0, "%.1074f", DBL_TRUE_MIN);
    // Has to stop the test on failure: a negative length would turn into a huge size_t in the
    // sizes below.
    ASSERT_GT(length, 1000);
    // The text fits whole from length + 1 upwards, and length + 2 leaves one byte that must stay
    // untouched.
    for (size_t size : {(size_t)1, (size_t)length - 1, (size_t)length, (size_t)length + 1, (size_t)length + 2})
        expectTruncatedAsHost(size, "%.1074f", DBL_TRUE_MIN);
}

TEST(FormatTruncation, LengthsUpToIntMaxAreReportedBeyondItRefused) {
    char buffer[8];
    // The width alone is INT_MAX, so the full count is returned while seven spaces and a NUL are
    // stored.
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "%2147483647d", 1), INT_MAX);
    EXPECT_STREQ(buffer, "       ");
    // "1." takes two characters, and 2 + 2147483645 is exactly INT_MAX. One more digit, in the
    // next call but one, cannot be expressed in the int result.
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "%.2147483645f", 1.0), INT_MAX);  // 1. and the zeros
    EXPECT_STREQ(buffer, "1.00000");
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "%.2147483646f", 1.0), -1);
    // Each conversion is within range by itself. It is the running total that passes INT_MAX, so
    // the sum has to be checked and not just the single widths.
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "%2147483647d%d", 1, 2), -1);
    EXPECT_EQ(formatOurs(nullptr, 0, "%2147483647s%2147483647s", "", ""), -1);
    // Widths and precisions beyond INT_MAX, as the host library refuses them.
    const char *tooLarge[] = {"%2147483648d", "%.2147483648d", "%99999999999d", "%.99999999999f"};
    for (const char *format : tooLarge) {
        EXPECT_EQ(formatOurs(nullptr, 0, format, 1), -1) << format;
        EXPECT_EQ(formatHost(nullptr, 0, format, 1), -1) << format;
    }
    EXPECT_EQ(formatOurs(nullptr, 0, "%*d", INT_MIN, 1), -1);  // its width would be -INT_MIN
}

// ---------------------------------------------------------------------------
// Refusals.

TEST(FormatRefusal, PercentNIsRefusedAndWritesNothing) {
    // Each variable has the type its length modifier would write through, and none is zero or the
    // count so far, 3. A store of any width would therefore show in the comparisons at the end.
    int asInt = 12345;
    signed char asChar = 12;
    short asShort = 1234;
    long asLong = 12345;
    long long asLongLong = 12345;
    intmax_t asMax = 12345;
    size_t asSize = 12345;
    ptrdiff_t asPtrDiff = 12345;
    char buffer[32];
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%n", &asInt), -1);
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%hhn", &asChar), -1);
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%hn", &asShort), -1);
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%ln", &asLong), -1);
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%lln", &asLongLong), -1);
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%jn", &asMax), -1);
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%zn", &asSize), -1);
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "abc%tn", &asPtrDiff), -1);
    // Here an ordinary conversion has already used an argument before the refusal, and %n carries
    // a width.
    EXPECT_EQ(formatOurs(buffer, sizeof buffer, "%d%5n", 1, &asInt), -1);
    EXPECT_EQ(formatOurs(nullptr, 0, "%n", &asInt), -1);
    EXPECT_EQ(asInt, 12345);
    EXPECT_EQ(asChar, 12);
    EXPECT_EQ(asShort, 1234);
    EXPECT_EQ(asLong, 12345);
    EXPECT_EQ(asLongLong, 12345);
    EXPECT_EQ(asMax, 12345);
    EXPECT_EQ(asSize, 12345u);
    EXPECT_EQ(asPtrDiff, 12345);
}

TEST(FormatRefusal, UndefinedConversionsAreRefused) {
    // Unknown conversion characters, a format ending inside a conversion,
    // flags and positional arguments outside the standard, and length
    // modifiers the standard does not define for the conversion.
    const char *formats[] = {
        "%y",   "%k",   "%C",  "%S",  "%m",   "%b",  "%",    "abc%", "%5",  "%-",   "%.",
        "%.*",  "%l",   "%hh", "%'d", "%1$d", "%Id", "%Ld",  "%Lx",  "%Lc", "%Ls",  "%hf",
        "%hhe", "%llg", "%ja", "%zf", "%tf",  "%hs", "%hhc", "%lp",  "%hp", "%llc", "%lls",
    };
    char buffer[32];
    // Compared with -1 and not with the host, since C libraries accept some of these as
    // extensions, such as %m or the ' flag in glibc. The two zeros are spare arguments for the
    // formats that would read one.
    for (const char *format : formats) EXPECT_EQ(formatOurs(buffer, sizeof buffer, format, 0, 0), -1) << format;
}

TEST(FormatRefusal, ARefusedFormatStoresNothingNotEvenTheTextBeforeIt) {
    struct Case {
        const char *format;
        int value;
    };
    // Refused by its spelling, and by its argument only (a character above 0x7F).
    for (const Case &c : {Case{"abc%lle", 0}, Case{"abc%d%y", 1}, Case{"abc%n", 0}, Case{"abc%5d%lc", 0x20ac}}) {
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(formatOurs(buffer, sizeof buffer, c.format, c.value, c.value), -1) << c.format;
        // Compares all 16 bytes, so neither the leading "abc" nor a terminator may have been
        // stored.
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Z')) << c.format;
    }
}

// ---------------------------------------------------------------------------
// Generated formats.

// splitmix64: small, fast and the same on every host.
struct Random {
    // The whole sequence follows from this seed. Each sweep starts from its own constant, so a
    // failure repeats from run to run, but adding or removing a draw changes the cases after it.
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    // The bound must not be zero, as it is the divisor of the remainder.
    uint64_t below(uint64_t bound) { return next() % bound; }
    // Both ends are included: between(-40, 40) has 81 possible results. high must not be below
    // low, and their difference must fit in an int.
    int between(int low, int high) { return low + (int)below((uint64_t)(high - low + 1)); }
    bool chance(int percent) { return below(100) < (uint64_t)percent; }
    template <typename T, size_t N>
    const T &pick(const T (&items)[N]) {
        // The reference points into the caller's array. With a braced list that array is a
        // temporary, so the result has to be copied or used within the same full expression, as
        // the calls here do.
        return items[below(N)];
    }
};

// A width or precision given with *, passed before the value.
struct Stars {
    bool width = false;
    bool precision = false;
    int widthValue = 0;
    // These values count only when the flag above is set. A call passes the width first, then the
    // precision, then the value, which is the order the stars are read in.
    int precisionValue = 0;
};

struct PrecisionRange {
    int usual;  // most precisions are at most this
    int large;  // a few reach this
};

// "%" with random flags, width and precision.
std::string randomSpec(Random &random, Stars &stars, PrecisionRange range) {
    // The pieces are appended in the order the grammar demands: flags, width, precision. The
    // caller adds the length modifier and the conversion.
    std::string spec = "%";
    for (char flag : {'-', '+', ' ', '#', '0'})
        if (random.chance(22)) spec += flag;
    if (random.chance(3)) spec += random.pick({'-', '+', ' ', '#', '0'});  // repeated flags are allowed

    // Out of 100 draws about 40 give no width, 45 a width up to 30, 7 one up to 300, and 8 a star.
    // A star value may be negative, which left-justifies.
    int widthKind = (int)random.below(100);
    if (widthKind < 40) {
    } else if (widthKind < 85) {
        spec += std::to_string(random.between(0, 30));
    } else if (widthKind < 92) {
        spec += std::to_string(random.between(31, 300));
    } else {
        spec += '*';
        stars.width = true;
        stars.widthValue = random.between(-40, 40);
    }

    // About 35 in 100 have no precision and 5 have a bare point, which means zero. Then come 40 in
    // the usual range, 12 in the large one and 8 with a star.
    int precisionKind = (int)random.below(100);
    if (precisionKind < 35) {
    } else if (precisionKind < 40) {
        spec += '.';
    } else if (precisionKind < 80) {
        spec += '.' + std::to_string(random.between(0, range.usual));
    } else if (precisionKind < 92) {
        spec += '.' + std::to_string(random.between(0, range.large));
    } else {
        spec += ".*";
        stars.precision = true;
        // Nearly a third of the star precisions are negative, which must act as if no precision
        // had been given.
        stars.precisionValue = random.chance(30) ? random.between(-10, -1) : random.between(0, range.usual);
    }
    return spec;
}

template <typename T>
AssertionResult matchesHostWithStars(const std::string &format, const Stars &stars, T value) {
    // The pointer stays valid for the calls below because the caller's string outlives them.
    const char *text = format.c_str();
    if (stars.width && stars.precision) return matchesHost(text, stars.widthValue, stars.precisionValue, value);
    if (stars.width) return matchesHost(text, stars.widthValue, value);
    if (stars.precision) return matchesHost(text, stars.precisionValue, value);
    return matchesHost(text, value);
}

// Counts mismatches, reports the first few in full.
struct Sweep {
    const char *name;
    int compared = 0;
    int mismatches = 0;

    void check(const AssertionResult &result, const std::string &what) {
        compared++;
        // The counter is raised only for a failed comparison, and its old value decides on
        // printing: mismatches 0 to 9 are shown and later ones are just counted.
        if (!result && mismatches++ < 10) ADD_FAILURE() << result.message() << " with " << what;
    }
    // Runs when the sweep goes out of scope at the end of its test, so the total is reported
    // without a call. It is also where the mismatches beyond the tenth show up.
    ~Sweep() {
        EXPECT_EQ(mismatches, 0) << name;
        std::printf("[  sweep   ] %s: %d generated cases compared with the host\n", name, compared);
    }
};

// Plain random bits would nearly always be huge, so six of the eight cases aim elsewhere: small
// numbers, small negatives by unsigned wrap, powers of two and the values just below them, the
// signed limit, and varied bit lengths. Case 4 yields INT64_MAX - 1, INT64_MAX or, read as signed,
// INT64_MIN.
uint64_t randomInteger(Random &random) {
    switch (random.below(8)) {
    case 0: return random.below(20);
    case 1: return 0 - random.below(20);
    case 2: return (uint64_t)1 << random.below(64);
    case 3: return ((uint64_t)1 << random.below(64)) - 1;
    case 4: return (uint64_t)INT64_MAX + random.below(3) - 1;
    case 5: return random.next() >> random.below(64);
    default: return random.next();
    }
}

TEST(FormatSweep, IntegersMatchHost) {
    Sweep sweep{"integers"};
    Random random{1};
    const char *lengths[] = {"", "hh", "h", "l", "ll", "j", "z", "t"};
    const char conversions[] = {'d', 'i', 'u', 'o', 'x', 'X'};
    for (int i = 0; i < 120000; i++) {
        Stars stars;
        std::string format = randomSpec(random, stars, {12, 40});
        std::string length = random.pick(lengths);
        char conversion = random.pick(conversions);
        // The brackets make leading and trailing padding visible in a failure message.
        format = "[" + format + length + conversion + "]";
        uint64_t bits = randomInteger(random);
        bool isSigned = conversion == 'd' || conversion == 'i';
        AssertionResult result = AssertionSuccess();
        // hh and h arguments are passed as int, as default promotion would do anyway. The full int
        // goes in, so cutting it down is left to the formatter under test.
        if (length == "" || length == "hh" || length == "h")
            result = isSigned ? matchesHostWithStars(format, stars, (int)bits)
                              : matchesHostWithStars(format, stars, (unsigned)bits);
        else if (length == "l")
            result = isSigned ? matchesHostWithStars(format, stars, (long)bits)
                              : matchesHostWithStars(format, stars, (unsigned long)bits);
        else if (length == "ll" || length == "j")
            result = isSigned ? matchesHostWithStars(format, stars, (long long)bits)
                              : matchesHostWithStars(format, stars, (unsigned long long)bits);
        else
            result = isSigned ? matchesHostWithStars(format, stars, (ptrdiff_t)bits)
                              : matchesHostWithStars(format, stars, (size_t)bits);
        sweep.check(result, "bits " + std::to_string(bits));
    }
}

double parsed(const std::string &text) { return std::strtod(text.c_str(), nullptr); }

double randomDouble(Random &random) {
    uint64_t sign = random.chance(50) ? (uint64_t)1 << 63 : 0;
    // The low 52 bits are the fraction field. The cases below combine it with the sign in bit 63
    // and an exponent field of their own.
    uint64_t fraction = random.next() & 0x000fffffffffffff;
    switch (random.below(12)) {
    case 0: return doubleFromBits(sign);                                 // 0 and -0
    // The shift binds tighter than the OR. With the exponent field left at zero the result is
    // subnormal, and the random shift varies how many leading zeros it has.
    case 1: return doubleFromBits(sign | fraction >> random.below(52));  // subnormal
    case 2:
        // The smallest and largest subnormal, the smallest normal, the largest finite value, and
        // 2^1023.
        return doubleFromBits(sign | random.pick({1ull, 0x000fffffffffffffull, 0x0010000000000000ull,
                                                  0x7fefffffffffffffull, 0x7fe0000000000000ull}));
    // Exponent fields 0 to 2046 keep clear of 2047, which marks infinities and NaNs. Field 0 gives
    // a zero, and field 1023 gives 1.
    case 3: return doubleFromBits(sign | (uint64_t)random.below(2047) << 52);  // powers of 2
    case 4: return parsed("1e" + std::to_string(random.between(-323, 308)));   // powers of 10
    case 5:  // small multiples of a power of 2: exact ties when rounded at their last digit
        return std::ldexp((double)random.between(-5000, 5000), -random.between(0, 20));
    case 6:  // short decimals, close to rounding boundaries
        // The 5 appended after the decimals sets the value close to half a unit of the digit
        // before it: 12 and 34 make 12.345 before the exponent is applied.
        return parsed(std::to_string(random.between(0, 99999)) + "." + std::to_string(random.between(0, 9999)) + "5e" +
                      std::to_string(random.between(-30, 30)));
    case 7:  // whole numbers around 2^53 and 2^64
        // The shift leaves at most 53 bits, which a double holds exactly, and ldexp then scales
        // without rounding.
        return std::ldexp((double)(random.next() >> 11), random.between(0, 30));
    case 8:  // infinities and NaNs, quiet or signalling, any sign
        // A zero fraction makes an infinity. Otherwise OR with 1 keeps the fraction from being
        // zero, so the value is a NaN, and its top fraction bit decides whether it is quiet.
        return doubleFromBits(sign | 0x7ff0000000000000 | (random.chance(30) ? 0 : (fraction | 1)));
    default:
        // Clearing bit 62 keeps the exponent field at 1023 or less, so the magnitude is below 2.
        // In about 5 of 100 cases the bit is kept and any exponent can occur.
        return doubleFromBits(random.next() &
                              ~(random.chance(5) ? 0 : 0x4000000000000000ull));  // any bits, mostly modest exponents
    }
}

// Digits after the point (for f) or significant digits (for e and g) in
// value's exact expansion, from the host's own output.
int exactDigits(double value, char style) {
    // Some %f output is longer than this and gets cut, but only for values with about a hundred or
    // more integer digits. Those are whole numbers, so the lost digits are zeros and the count is
    // unaffected.
    char text[1200];
    std::snprintf(text, sizeof text, style == 'f' ? "%.1100f" : "%.1100e", value);
    std::string digits = text;
    if (style != 'f') digits.erase(digits.find('e'));
    size_t last = digits.find_last_not_of('0');
    size_t point = digits.find('.');
    // 0.125 prints as 0.12500...: the last nonzero digit is at index 4 and the point at 1, giving
    // 3 digits. When nothing but zeros follow the point, the result is 0.
    if (style == 'f') return last <= point ? 0 : (int)(last - point);
    // For 1.25 the first digit is at index 0 and the last at 3. The point lies between them and
    // makes up for the missing + 1, so the difference is already the 3 significant digits.
    // Searching for a nonzero digit also skips a minus sign, and zero itself counts as one digit.
    size_t first = digits.find_first_of("123456789");
    return first == std::string::npos ? 1 : (int)(last - first) + (last > point ? 0 : 1);
}

TEST(FormatSweep, DoublesMatchHost) {
    Sweep sweep{"doubles"};
    Random random{2};
    const char conversions[] = {'f', 'F', 'e', 'E', 'g', 'G', 'a', 'A'};
    const char *lengths[] = {"", "", "", "l"};
    for (int i = 0; i < 150000; i++) {
        Stars stars;
        std::string format = randomSpec(random, stars, {20, 1200});
        double value = randomDouble(random);
        char conversion = random.pick(conversions);
        // Setting bit 0x20 turns an ASCII capital into its small letter, so F and f share one
        // style.
        char style = (char)(conversion | 0x20);
        // A star precision is excluded because its argument would still be passed after the star
        // had been cut from the format. Infinities and NaNs have no digits to count.
        if (style != 'a' && random.chance(15) && !stars.precision && std::isfinite(value)) {
            // Round at the last digit (an exact tie) or just before or after it.
            int digits = exactDigits(value, style);
            // Aims one digit short of the exact expansion. 0.125 has 3 digits: f uses precision 2,
            // g counts significant digits and uses 2, and e has one digit before the point and
            // uses 1, giving 1.2e-01 from the tie 1.25e-01.
            int precision = style == 'f' ? digits - 1 : style == 'e' ? digits - 2 : digits - 1;
            precision += random.between(-1, 1);
            size_t dot = format.find('.');
            // Cuts from the point onwards, so flags and width survive, including a width star
            // whose argument is still passed. If the new precision is negative none is written,
            // and the default applies.
            if (dot != std::string::npos) format.erase(dot);
            if (precision >= 0) format += '.' + std::to_string(precision);
        }
        format = "[" + format + random.pick(lengths) + conversion + "]";
        sweep.check(matchesHostWithStars(format, stars, value), describe(value));
    }
}

long double randomLongDouble(Random &random) {
    // Widened doubles leave the low significand bits clear, a pattern the random mantissas below
    // seldom have.
    if (random.chance(30)) return (long double)randomDouble(random);
    // An x87 value: 64-bit mantissa with its integer bit, 15-bit exponent, sign.
    unsigned sign = random.chance(50) ? 0x8000 : 0;
    unsigned exponent;
    switch (random.below(10)) {
    case 0: exponent = 0; break;       // subnormal and zero
    case 1: exponent = 0x7fff; break;  // infinities and NaNs
    case 2: exponent = (unsigned)random.between(1, 0x7ffe); break;
    // 16383 is the exponent bias, so most values stay within about 2^-1200 to 2^1200, on both
    // sides of the range of a double.
    default: exponent = (unsigned)random.between(16383 - 1200, 16383 + 1200); break;
    }
    uint64_t mantissa = random.next() >> random.below(64);
    // x87 stores the leading bit explicitly: it is set for normal numbers, infinities and NaNs,
    // and clear for subnormals. Leaving it random would create encodings that are not valid
    // numbers.
    if (exponent != 0)
        mantissa |= (uint64_t)1 << 63;
    else
        mantissa &= ~((uint64_t)1 << 63);
    if (exponent == 0x7fff && random.chance(30)) mantissa = (uint64_t)1 << 63;  // infinity
    // Only ten bytes carry the value. The rest of the object is padding, which the initialiser
    // sets to zero.
    unsigned char bytes[sizeof(long double)] = {};
    // The layout is little-endian: mantissa in bytes 0 to 7, then the exponent, with the sign in
    // the top bit of byte 9. 0x8000 >> 8 gives that bit, 0x80.
    std::memcpy(bytes, &mantissa, sizeof mantissa);
    bytes[8] = (unsigned char)exponent;
    bytes[9] = (unsigned char)((exponent >> 8) | (sign >> 8));
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

TEST(FormatSweep, LongDoublesMatchHost) {
    // Comes before the Sweep is created, because the skip returns from the test and no total
    // should then be printed.
    if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "generated long doubles are built in the x87 format";
    Sweep sweep{"long doubles"};
    Random random{3};
    const char conversions[] = {'f', 'e', 'E', 'g', 'G', 'a', 'A'};
    for (int i = 0; i < 12000; i++) {
        Stars stars;
        std::string format = randomSpec(random, stars, {25, 300});
        format = "[" + format + "L" + random.pick(conversions) + "]";
        long double value = randomLongDouble(random);
        unsigned char bytes[10];
        // Takes just the ten bytes that hold the value, leaving out padding whose content is not
        // defined.
        std::memcpy(bytes, &value, sizeof bytes);
        char what[64];
        std::snprintf(what, sizeof what, "long double exponent 0x%02x%02x mantissa 0x%016llx", bytes[9], bytes[8],
                      *(unsigned long long *)(void *)bytes);
        sweep.check(matchesHostWithStars(format, stars, value), what);
    }
}

TEST(FormatSweep, CharactersStringsAndPointersMatchHost) {
    Sweep sweep{"characters, strings and pointers"};
    Random random{4};
    const char *texts[] = {"", "a", "ab", "hello", "Disabled", "1 hour 45 minutes", "tab\there", nullptr};
    const wchar_t *wideTexts[] = {L"", L"w", L"wide text", L"~!@#$%^&*()", nullptr};
    for (int i = 0; i < 30000; i++) {
        Stars stars;
        // The opening bracket and the specification are shared, and each case adds its own
        // conversion and the closing bracket.
        std::string format = "[" + randomSpec(random, stars, {10, 40});
        switch (random.below(6)) {
        case 0: sweep.check(matchesHostWithStars(format + "c]", stars, random.between(0, 300)), "char"); break;
        case 1: sweep.check(matchesHostWithStars(format + "s]", stars, random.pick(texts)), "string"); break;
        case 2: {
            // Null gets its own share of the cases, as random bits would seldom produce it and
            // hosts may print it in a special way.
            uintptr_t bits = random.chance(15) ? 0 : (uintptr_t)randomInteger(random);
            sweep.check(matchesHostWithStars(format + "p]", stars, (void *)bits), "pointer " + std::to_string(bits));
            break;
        }
        case 3:
            // Stops at 0x7f because larger characters have no byte in the "C" locale and would
            // turn the case into a refusal.
            sweep.check(matchesHostWithStars(format + "lc]", stars, (wint_t)random.between(0, 0x7f)), "wide char");
            break;
        case 4: sweep.check(matchesHostWithStars(format + "ls]", stars, random.pick(wideTexts)), "wide string"); break;
        // The 7 is meant for %d. It arrives there only if the percent conversion uses up its star
        // arguments, although it prints none of them.
        default: sweep.check(matchesHostWithStars(format + "%|%d]", stars, 7), "percent"); break;
        }
    }
}

TEST(FormatSweep, TruncatedOutputsMatchHost) {
    Random random{5};
    for (int i = 0; i < 3000; i++) {
        double value = randomDouble(random);
        long long integer = (long long)randomInteger(random);
        // Each format takes one double and then one 64-bit integer, so a single call fits them
        // all. The pointer is copied out of the temporary list, and the literals themselves live
        // on.
        const char *format = random.pick({"%.3e|%lld", "%#-20.8g|%llx", "%+.40f|%llo", "%a %lld"});
        int length = formatHost(nullptr, 0, format, value, integer);
        // Sizes run from 0 to length + 2, so the cases include an empty buffer, cuts at any point,
        // the exact fit at length + 1 and one spare byte.
        size_t size = (size_t)random.between(0, length + 2);
        expectTruncatedAsHost(size, format, value, integer);
    }
}

// ---------------------------------------------------------------------------
// String length.

TEST(StringLength, CountsBytesBeforeTheFirstNul) {
    EXPECT_EQ(runtimeStringLength(""), 0u);
    EXPECT_EQ(runtimeStringLength("a"), 1u);
    EXPECT_EQ(runtimeStringLength("Disabled"), 8u);
    // The literal holds five characters and a terminator, but counting ends at the embedded NUL.
    EXPECT_EQ(runtimeStringLength("ab\0cd"), 2u);
    // Bytes above 0x7F are negative where char is signed. They still count, because only a zero
    // byte ends the string.
    EXPECT_EQ(runtimeStringLength("\xff\x80"), 2u);
    std::string longText(5000, 'x');
    EXPECT_EQ(runtimeStringLength(longText.c_str()), 5000u);
}

}  // namespace
