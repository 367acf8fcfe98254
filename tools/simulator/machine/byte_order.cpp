#include "byte_order.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!fitsIn(offset, 2, bytes.size())) throw std::out_of_range("16-bit read past the end");
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!fitsIn(offset, 4, bytes.size())) throw std::out_of_range("32-bit read past the end");
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void writeLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    if (!fitsIn(offset, 4, bytes.size())) throw std::out_of_range("32-bit write past the end");
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string hex16(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace sim
