// Little-endian access to byte buffers, the byte order of the module image
// and of the emulated CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "printable.h"

namespace sim {

std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t offset);
void writeLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

// True when [offset, offset + size) lies inside a buffer of `total` bytes,
// without overflowing.
constexpr bool fitsIn(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    return offset <= total && size <= total - offset;
}

// Messages escape what they quote from the image, the module's memory or a
// user's text.
using tools::appendPrintable;
using tools::printable;
using tools::printableExcerpt;

// "0x08804000"
std::string hex32(std::uint32_t value);
// "0x0800"
std::string hex16(std::uint16_t value);
// "0x1A40", no padding
std::string hex(std::uint64_t value);

}  // namespace sim
