#include "byte_order.h"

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

namespace {

// "0x" and the value's digits in upper case, at least `digits` of them.
// Written out by hand: the formatted print of the C library costs several
// times as much, and messages name many addresses.
std::string hexText(std::uint64_t value, int digits) {
    char text[2 + 16];
    int count = 1;
    while (count < 16 && (value >> (4 * count)) != 0) ++count;
    if (count < digits) count = digits;
    text[0] = '0';
    text[1] = 'x';
    for (int i = 0; i < count; ++i) text[2 + i] = "0123456789ABCDEF"[(value >> (4 * (count - 1 - i))) & 0xF];
    return std::string(text, 2 + count);
}

}  // namespace

std::string hex32(std::uint32_t value) { return hexText(value, 8); }

std::string hex16(std::uint16_t value) { return hexText(value, 4); }

std::string hex(std::uint64_t value) { return hexText(value, 1); }

}  // namespace sim
