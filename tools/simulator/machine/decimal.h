// Whole numbers as a user writes them in options and scenarios.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Decimal digits only (no sign, space, base prefix or exponent), at most
// `max`; nullopt otherwise.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max);

// Counts as the text log writes them for a person: "1,800,821", "-1,024".
std::string groupedDigits(const std::string &digits);
template <std::integral Number>
std::string groupedDecimal(Number value) {
    return groupedDigits(std::to_string(value));
}
// "1 standby request", "1,024 standby requests".
template <std::integral Number>
std::string countOf(Number count, std::string_view one, std::string_view many) {
    return groupedDecimal(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace sim
