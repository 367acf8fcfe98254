// The console on any bytes and cursor moves, in every pixel mode: the
// cursor stays inside the 68 x 34 grid and nothing is written outside the
// surface. Display memory around the surface is read-only in both views, so
// a write outside it stops the run at the writing instruction.
//
// Each input starts from the console as configuring it leaves it, in the
// input's pixel mode. The configuring itself, which fills the whole surface
// (a fifth of the run when done per input), is done once a mode at start-up
// under the same guard, and its resulting state kept: nothing the console
// does reads pixels back, so what is left on the surface by the last input
// changes nothing an input can reach, and every input starts alike, with
// the default colours, whatever ran before it.
#include <sys/mman.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host_system.h"
#include "textscreen/textscreen.h"

namespace {

// The surface begins this far into display memory, so that writes before it
// would show too. Both surface sizes are whole pages.
constexpr std::size_t kSurfaceStart = 64 * 1024;

void checkCursor(const char *after) {
    const std::int32_t column = textScreenCursorColumn(), row = textScreenCursorRow();
    if (column < 0 || column >= 68 || row < 0 || row >= 34)
        fuzz::finding(std::string("cursor at (") + std::to_string(column) + ", " + std::to_string(row) + ") after " + after);
}

// Leaves only [kSurfaceStart, kSurfaceStart + surfaceBytes) writable, in the
// cached and the uncached view alike. The whole guard is laid once; after
// that a change of pixel size turns only the pages between the two surface
// ends over, and an unchanged size costs nothing.
void guardAround(std::size_t surfaceBytes) {
    constexpr std::size_t kSmall = std::size_t(SURFACE_PIXELS) * 2, kLarge = std::size_t(SURFACE_PIXELS) * 4;
    static std::size_t guarded = 0;
    if (surfaceBytes == guarded) return;
    for (std::uintptr_t view : {HOST_DISPLAY_MEMORY, HOST_DISPLAY_UNCACHED}) {
        auto *bytes = reinterpret_cast<std::uint8_t *>(view);
        const bool ok =
            guarded == 0
                ? mprotect(bytes, kSurfaceStart, PROT_READ) == 0 &&
                      mprotect(bytes + kSurfaceStart, surfaceBytes, PROT_READ | PROT_WRITE) == 0 &&
                      mprotect(bytes + kSurfaceStart + surfaceBytes, HOST_DISPLAY_BYTES - kSurfaceStart - surfaceBytes,
                               PROT_READ) == 0
                : mprotect(bytes + kSurfaceStart + kSmall, kLarge - kSmall,
                           surfaceBytes == kLarge ? PROT_READ | PROT_WRITE : PROT_READ) == 0;
        if (!ok) fuzz::finding("mprotect of display memory failed");
    }
    guarded = surfaceBytes;
}

constexpr PixelMode kModes = 5;  // 4 stands for "4 or more", stored as 3

std::size_t surfaceBytes(PixelMode mode) { return std::size_t(SURFACE_PIXELS) * (mode >= 3 ? 4 : 2); }

// The console's state just after textScreenConfigure, a mode each.
TextScreen configured[kModes];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::uint8_t *memory = hostDisplayMemory();  // mapped at its first use
    const TextScreen initial = textScreen;
    for (PixelMode mode = 0; mode < kModes; ++mode) {
        textScreen = initial;
        guardAround(surfaceBytes(mode));
        textScreenConfigure(memory + kSurfaceStart, mode, 0);
        configured[mode] = textScreen;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    const PixelMode mode = in.byte() % kModes;
    guardAround(surfaceBytes(mode));
    textScreen = configured[mode];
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
    return 0;
}
