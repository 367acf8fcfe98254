// Whole numbers as a user writes them in options and scenarios.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

// Decimal digits only (no sign, space, base prefix or exponent), at most
// `max`; nullopt otherwise.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max);

}  // namespace sim
