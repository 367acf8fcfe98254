/*
 * Turns decimal text into a bounded number, rejecting any character that is not a digit, and puts
 * thousands separators into digit strings.
 */
#include "decimal.h"

namespace sim {

std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string groupedDigits(const std::string &digits) {
    const std::size_t first = digits.starts_with('-') ? 1 : 0;
    std::string grouped = digits.substr(0, first);
    for (std::size_t i = first; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three, but never before the first:
        // "-123456" becomes "-123,456", not "-,123,456".
        if (i > first && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace sim
