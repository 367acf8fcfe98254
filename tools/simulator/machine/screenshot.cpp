/*
 * Turns the frame buffer in simulated memory into 8-bit colours and then into RGBA bytes. The
 * display record is checked before any pixel is read, so the decoding loop can index the bytes
 * without further tests. Each pixel is read as a little-endian value of two or four bytes and
 * split into channels, red lowest.
 */
#include "screenshot.h"

#include "byte_order.h"

namespace sim {
namespace {

std::uint8_t expand(std::uint32_t value, int bits) {
    const std::uint32_t max = (1u << bits) - 1;
    // Scaling by 255 / max maps full intensity to exactly 255, and the division rounds down: a
    // 5-bit 16 becomes 4080 / 31 = 131.
    return static_cast<std::uint8_t>((value & max) * 255 / max);
}

}  // namespace

Rgb decodePixel(std::uint32_t format, std::uint32_t value) {
    switch (format) {
        case 0: return {expand(value, 5), expand(value >> 5, 6), expand(value >> 11, 5)};
        case 1: return {expand(value, 5), expand(value >> 5, 5), expand(value >> 10, 5)};
        case 2: return {expand(value, 4), expand(value >> 4, 4), expand(value >> 8, 4)};
        default:
            return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16)};
    }
}

Screen captureScreen(const MemoryMap &memory, const DisplayRecord &display) {
    if (!display.frameBufferSet) throw ScreenError("the module has not given the display a frame buffer");
    if (display.pixelFormat > 3) throw ScreenError("the display was given pixel format " + std::to_string(display.pixelFormat));
    if (display.linePixels < kScreenWidth)
        throw ScreenError("the display was given lines of " + std::to_string(display.linePixels) + " pixels, fewer than 480");
    const std::uint32_t pixelBytes = display.pixelFormat == 3 ? 4 : 2;
    // The last line counts only up to its visible end, so padding after it need not lie in memory.
    // With 512-pixel lines of two bytes this is (271 * 512 + 480) * 2 = 278464. The sum is 64-bit
    // so that a huge line length is refused below instead of wrapping.
    const std::uint64_t span = (std::uint64_t(kScreenHeight - 1) * display.linePixels + kScreenWidth) * pixelBytes;
    if (span > 0xFFFFFFFFu || !memory.host(display.frameBuffer, static_cast<std::uint32_t>(span)))
        throw ScreenError("the frame buffer at " + hex32(display.frameBuffer) + " does not lie in memory");
    const auto bytes = memory.read(display.frameBuffer, static_cast<std::uint32_t>(span), "frame buffer");
    Screen screen;
    screen.pixels.reserve(kScreenWidth * kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            // Rows are linePixels apart, so the pixels past column 479 are skipped.
            const std::size_t at = (std::size_t(y) * display.linePixels + x) * pixelBytes;
            const std::uint32_t value = pixelBytes == 4 ? readLe32(bytes, at) : readLe16(bytes, at);
            screen.pixels.push_back(decodePixel(display.pixelFormat, value));
        }
    return screen;
}

std::vector<std::uint8_t> toRgba(const Screen &screen) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(screen.pixels.size() * 4);
    for (const Rgb &p : screen.pixels) rgba.insert(rgba.end(), {p.r, p.g, p.b, 0xFF});
    return rgba;
}

}  // namespace sim
