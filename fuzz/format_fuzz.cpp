// The run-time's formatted output against the host C library. Each input
// is a series of single conversions, drawn with their flags, width,
// precision, length and argument from the input bytes. Where the standard
// defines the conversion, the two must agree on the result and the text;
// where it does not, the run-time refuses with -1 and writes nothing.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "fuzz_support.h"
#include "runtime/format.h"

namespace {

constexpr std::size_t kBuffer = 512;

int runtimePrint(char *buffer, std::size_t size, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = runtimeFormat(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

// The bytes of the arguments, for the report of a finding.
template <typename... Argument>
std::string bytesOf(const Argument &...argument) {
    std::string out;
    auto add = [&](const auto &value) {
        char hex[4];
        for (std::size_t i = 0; i < sizeof value; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", reinterpret_cast<const unsigned char *>(&value)[i]);
            out += hex;
        }
        out += ' ';
    };
    (add(argument), ...);
    return out;
}

// Both formatters with one argument; compares when `defined`.
template <typename... Argument>
void compare(const std::string &format, bool defined, std::size_t size, Argument... argument) {
    char mine[kBuffer], theirs[kBuffer];
    std::memset(mine, 0x5A, sizeof mine);
    std::memset(theirs, 0x5A, sizeof theirs);
    const int result = runtimePrint(mine, size, format.c_str(), argument...);
    if (!defined) {
        if (result != -1) fuzz::finding("accepted the undefined format \"" + format + "\"");
    } else {
        // The C library's whole text, cut to `size` as snprintf cuts it (the
        // first size - 1 bytes and a NUL): its own cut writes every byte past
        // the buffer through a 64-byte spare one, a call each, which cost a
        // third of the run. Longer texts than the whole buffer holds are cut
        // by the library itself.
        static char whole[1 << 15];
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
        int expected = std::snprintf(whole, sizeof whole, format.c_str(), argument...);
        if (expected >= 0 && static_cast<std::size_t>(expected) < sizeof whole) {
            if (size > 0) {
                const std::size_t kept = std::min(static_cast<std::size_t>(expected), size - 1);
                std::memcpy(theirs, whole, kept);
                theirs[kept] = '\0';
            }
        } else {
            expected = std::snprintf(theirs, size, format.c_str(), argument...);
        }
#pragma clang diagnostic pop
        if (result != expected)
            fuzz::finding("\"" + format + "\": result " + std::to_string(result) + ", C library " + std::to_string(expected));
        if (result >= 0 && std::memcmp(mine, theirs, sizeof mine) != 0)
            fuzz::finding("\"" + format + "\" of " + bytesOf(argument...) + ": text \"" +
                          std::string(mine, strnlen(mine, size)) + "\", C library \"" +
                          std::string(theirs, strnlen(theirs, size)) + "\"");
    }
    if (result < 0)
        for (unsigned char c : mine)
            if (c != 0x5A) fuzz::finding("\"" + format + "\" was refused but wrote into the buffer");
}

const char *const kLengths[] = {"", "hh", "h", "l", "ll", "j", "z", "t", "L"};
const char kConversions[] = "diouxXcspfFeEgGaA%n";

bool lengthDefinedFor(const std::string &length, char conversion) {
    if (std::strchr("diouxX", conversion)) return length != "L";
    if (conversion == 'c' || conversion == 's') return length.empty() || length == "l";
    if (conversion == 'p') return length.empty();
    if (std::strchr("fFeEgGaA", conversion)) return length.empty() || length == "l" || length == "L";
    return false;
}

void oneConversion(fuzz::Input &in) {
    const std::uint8_t flags = in.byte(), shape = in.byte();
    std::string spec = "%";
    for (int bit = 0; bit < 5; ++bit)
        if (flags & (1 << bit)) spec += "-+ #0"[bit];
    // Width and precision: none, a number below 1000, or taken from the arguments.
    const int widthKind = shape & 3, precisionKind = (shape >> 2) & 3;
    const int width = in.value<std::uint16_t>() % 1000, precision = in.value<std::uint16_t>() % 1000;
    const int starWidth = in.value<std::int16_t>(), starPrecision = in.value<std::int16_t>() % 1000;
    if (widthKind == 1) spec += std::to_string(width);
    if (widthKind == 2) spec += "*";
    if (precisionKind == 1) spec += "." + std::to_string(precision);
    if (precisionKind == 2) spec += ".*";
    if (precisionKind == 3) spec += ".";
    const std::string length = kLengths[in.byte() % std::size(kLengths)];
    const char conversion = kConversions[in.byte() % (sizeof kConversions - 1)];
    spec += length;
    spec += conversion;
    const std::string format = in.bytes(in.byte() % 4) + spec + in.bytes(in.byte() % 4);
    // Text around the conversion holds no further conversion.
    if (std::count(format.begin(), format.end(), '%') != (conversion == '%' ? 2 : 1)) return;
    if (format.find('\0') != std::string::npos) return;
    const std::size_t size = in.byte() % 2 ? kBuffer : in.byte() % 16;
    bool defined = lengthDefinedFor(length, conversion);
    if (conversion == '%') defined = spec == "%%";
    if (conversion == 'n') defined = false;
    if (conversion == '%' && !defined) return;  // "%5%" is left to each library

    // Fixed stars keep the argument list in one shape: width, precision, value.
    auto call = [&](auto value) {
        if (widthKind == 2 && precisionKind == 2) compare(format, defined, size, starWidth, starPrecision, value);
        else if (widthKind == 2) compare(format, defined, size, starWidth, value);
        else if (precisionKind == 2) compare(format, defined, size, starPrecision, value);
        else compare(format, defined, size, value);
    };
    if (!defined) {
        call(0);
        return;
    }
    const std::uint64_t bits = in.value<std::uint64_t>();
    switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (length == "l" || length == "ll" || length == "j" || length == "z" || length == "t")
                call(static_cast<long long>(bits));
            else call(static_cast<int>(bits));
            break;
        case 'c':
            if (length == "l") call(static_cast<wint_t>(bits & 0xFF));
            else call(static_cast<int>(bits));
            break;
        case 's': {
            const std::string text = in.bytes(in.byte() % 40);
            if (length == "l") {
                std::wstring wide(text.begin(), text.end());
                for (auto &c : wide) c &= 0xFF;
                call(bits & 1 ? wide.c_str() : static_cast<const wchar_t *>(nullptr));
            } else {
                call(bits & 1 ? text.c_str() : static_cast<const char *>(nullptr));
            }
            break;
        }
        case 'p': call(reinterpret_cast<void *>(bits)); break;
        case '%': compare(format, true, size); break;
        default:
            if (length == "L") {
                // Only the encodings the x87 format defines: the integer bit
                // set exactly when the exponent is not 0. Unnormals, pseudo-
                // infinities and pseudo-denormals are no values of the C
                // language, and the libraries print them each their own way.
                //
                // The expansion of a value beyond double's range takes time
                // with the square of its exponent (up to 2^16383 and down to
                // 2^-16445), but its loops run alike for every exponent past
                // double's. So one draw in 128 takes any exponent, and the
                // others one within 2^1280 of 2^0 (double reaches 2^1023 and
                // 2^-1074): both ways of the wide expansion, at a seventieth of
                // the mean cost of the whole range. The byte past the input's
                // end, 0, draws near.
                std::uint16_t top = in.value<std::uint16_t>();
                if (in.byte() % 128 != 127) top = static_cast<std::uint16_t>((top & 0x8000) | (0x3FFF - 0x500 + top % 0xA00));
                std::uint64_t mantissa = bits & ~(1ull << 63);
                if (top & 0x7FFF) mantissa |= 1ull << 63;
                long double value;
                std::memset(&value, 0, sizeof value);
                std::memcpy(&value, &mantissa, 8);
                std::memcpy(reinterpret_cast<char *>(&value) + 8, &top, 2);
                call(value);
            } else {
                // Likewise within double's range, where the expansion's cost
                // grows with the square of the exponent too: one draw in 32
                // takes any exponent field (subnormals, infinities and NaNs
                // among them), the others a value within 2^128 of 1, where
                // both the fraction's and the integer's expansion run, at
                // about a twentieth of the mean cost of the whole range.
                std::uint64_t word = bits;
                if (in.byte() % 32 != 31) {
                    const std::uint64_t field = (word >> 52) & 0x7FF;
                    word = (word & ~(0x7FFull << 52)) | (1023 - 128 + field % 256) << 52;
                }
                double value;
                std::memcpy(&value, &word, 8);
                call(value);
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    for (int i = 0; i < 8 && !in.empty(); ++i) oneConversion(in);
    return 0;
}
