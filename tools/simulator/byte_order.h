// Little-endian access to byte buffers, the byte order of the module image
// and of the emulated CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sim {

std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t offset);
void writeLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

// True when [offset, offset + size) lies inside a buffer of `total` bytes,
// without overflowing.
constexpr bool fitsIn(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    return offset <= total && size <= total - offset;
}

// Text from the image or the module's memory, fit for a one-line message:
// control and non-ASCII bytes become \xHH.
std::string printable(std::string_view text);
// The same for text a user wrote, cut with "..." once the escaped text
// would pass `limit` characters, so that a long bad line still gives a
// short message.
std::string printableExcerpt(std::string_view text, std::size_t limit = 60);

// "0x08804000"
std::string hex32(std::uint32_t value);
// "0x0800"
std::string hex16(std::uint16_t value);
// "0x1A40", no padding
std::string hex(std::uint64_t value);

}  // namespace sim
