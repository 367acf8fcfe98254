// The console on any bytes and cursor moves, in every pixel mode: the
// cursor stays inside the 68 x 34 grid and nothing is written outside the
// surface. Display memory around the surface holds a pattern that must
// survive.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "host_system.h"
#include "textscreen/textscreen.h"

namespace {

constexpr std::uint8_t kPattern = 0xA5;
// The surface begins this far into display memory, so that writes before it
// would show too.
constexpr std::size_t kSurfaceStart = 64 * 1024;

void checkCursor(const char *after) {
    const std::int32_t column = textScreenCursorColumn(), row = textScreenCursorRow();
    if (column < 0 || column >= 68 || row < 0 || row >= 34)
        fuzz::finding(std::string("cursor at (") + std::to_string(column) + ", " + std::to_string(row) + ") after " + after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::uint8_t *memory = hostDisplayMemory();
    std::memset(memory, kPattern, HOST_DISPLAY_BYTES);
    fuzz::Input in(data, size);
    const PixelMode mode = in.byte() % 5;  // 4 stands for "4 or more", stored as 3
    textScreenConfigure(memory + kSurfaceStart, mode, 0);
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 3) {
            case 0: {
                const auto column = in.value<std::int32_t>(), row = in.value<std::int32_t>();
                // Mostly near the grid, where the edges are.
                const bool near = in.byte() & 1;
                textScreenSetCursor(near ? column % 80 : column, near ? row % 40 : row);
                checkCursor("setting the cursor");
                break;
            }
            case 1: {
                const std::string text = in.bytes(in.byte());
                const std::int32_t length = in.byte() & 1 ? static_cast<std::int32_t>(text.size()) : -in.byte();
                const std::int32_t written = textScreenWrite(text.data(), length);
                if (written != (length > 0 ? length : 0)) fuzz::finding("textScreenWrite returned " + std::to_string(written));
                checkCursor("writing");
                break;
            }
            case 2:
                textScreenSetTextColour(in.value<std::uint32_t>());
                textScreenSetBackColour(in.value<std::uint32_t>());
                break;
        }
    }
    const std::size_t surfaceBytes = std::size_t(SURFACE_PIXELS) * (textScreen.pixelMode == 3 ? 4 : 2);
    // Compared in bulk (the library's memcmp, not instrumented code); only a
    // difference is looked at byte by byte.
    static const std::string pattern(HOST_DISPLAY_BYTES, static_cast<char>(kPattern));
    const std::size_t after = kSurfaceStart + surfaceBytes;
    if (std::memcmp(memory, pattern.data(), kSurfaceStart) != 0 ||
        std::memcmp(memory + after, pattern.data(), HOST_DISPLAY_BYTES - after) != 0) {
        for (std::size_t at = 0; at < HOST_DISPLAY_BYTES; ++at) {
            if (at == kSurfaceStart) at = after;
            if (at < HOST_DISPLAY_BYTES && memory[at] != kPattern)
                fuzz::finding("display memory at offset " + std::to_string(at) + " written, outside the surface");
        }
    }
    return 0;
}
