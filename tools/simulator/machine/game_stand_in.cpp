#include "game_stand_in.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "byte_order.h"
#include "memory_map.h"
#include "services.h"

namespace sim {
namespace {

constexpr int kShapeRadius = 22;
constexpr int kShapeBox = 2 * kShapeRadius + 1;
constexpr int kVisibleWidth = 480;

constexpr std::uint32_t pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r | g << 8 | b << 16 | 0xFFu << 24;  // 8-8-8-8: red in the low byte
}

// Green and blue above red everywhere: nothing here can pass for the label.
constexpr std::uint32_t kShapeFill = pixel(200, 236, 246);
constexpr std::uint32_t kShapeEdge = pixel(110, 168, 190);

// A value gliding between `low` and `high` and back, `step` sixteenths of a
// pixel a frame.
int bounce(std::uint64_t blank, int low, int high, int step) {
    const std::uint64_t span = std::uint64_t(high - low) * 16;
    const std::uint64_t at = blank * std::uint64_t(step) % (2 * span);
    return low + int((at < span ? at : 2 * span - at) / 16);
}

// The shape in its box, drawn once: each line of the box holds the disc from
// column `first` to the mirror column, the gradient on either side.
struct Disc {
    int first[kShapeBox];
    std::uint32_t pixels[kShapeBox * kShapeBox];
};

const Disc &theDisc() {
    static const Disc disc = [] {
        Disc d{};
        for (int dy = -kShapeRadius; dy <= kShapeRadius; ++dy) {
            int &first = d.first[dy + kShapeRadius];
            first = kShapeBox;
            for (int dx = -kShapeRadius; dx <= kShapeRadius; ++dx) {
                const int distance = dx * dx + dy * dy;
                if (distance > kShapeRadius * kShapeRadius) continue;
                first = std::min(first, dx + kShapeRadius);
                const bool edge = distance > (kShapeRadius - 3) * (kShapeRadius - 3);
                d.pixels[(dy + kShapeRadius) * kShapeBox + dx + kShapeRadius] = edge ? kShapeEdge : kShapeFill;
            }
        }
        return d;
    }();
    return disc;
}

// The gradient the shape glides over, whole lines of 512 pixels; the same
// for every game, so computed once.
const std::vector<std::uint32_t> &theGradient() {
    static const std::vector<std::uint32_t> gradient = [] {
        std::vector<std::uint32_t> pixels(std::size_t(kGameLinePixels) * kGameLines);
        for (std::uint32_t y = 0; y < kGameLines; ++y)
            for (std::uint32_t x = 0; x < kGameLinePixels; ++x)
                pixels[y * kGameLinePixels + x] =
                    pixel(16 + y / 12, 48 + y * 100 / kGameLines + std::min<std::uint32_t>(x, kVisibleWidth) * 24 / kVisibleWidth,
                          96 + y * 90 / kGameLines);
        return pixels;
    }();
    return gradient;
}

}  // namespace

std::optional<GameKind> parseGameKind(std::string_view name) {
    if (name == "none") return GameKind::None;
    if (name == "single") return GameKind::Single;
    if (name == "double") return GameKind::Double;
    return std::nullopt;
}

const char *gameKindName(GameKind kind) {
    switch (kind) {
        case GameKind::None: return "none";
        case GameKind::Single: return "single";
        case GameKind::Double: return "double";
    }
    return "none";
}

GameStandIn::GameStandIn(GameKind kind) : kind_(kind) {
    // A machine without a game never draws: most runs pay nothing for one.
    if (kind_ != GameKind::None) frame_ = theGradient();
}

std::string GameStandIn::description() const {
    const std::string first = hex32(kDisplayMemoryBase);
    const std::string format = ", 512 pixels a line, 32-bit 8-8-8-8, a frame at every vertical blank (60 a second)";
    if (kind_ == GameKind::Double)
        return "two buffers shown in turn, at " + first + " and " + hex32(kDisplayMemoryBase + kGameFrameBytes) + format;
    return "one buffer at " + first + format;
}

std::uint32_t GameStandIn::bufferAddress(std::uint64_t frame) const {
    return kDisplayMemoryBase + (kind_ == GameKind::Double && frame % 2 ? kGameFrameBytes : 0);
}

void GameStandIn::paintShape(std::uint64_t blank) {
    // Back to the gradient where the shape was, then the shape where it is now.
    const std::vector<std::uint32_t> &gradient = theGradient();
    if (shapeX_ >= 0)
        for (int y = shapeY_; y < shapeY_ + kShapeBox; ++y)
            std::copy_n(&gradient[std::size_t(y) * kGameLinePixels + shapeX_], kShapeBox,
                        &frame_[std::size_t(y) * kGameLinePixels + shapeX_]);
    shapeX_ = bounce(blank, 8, kVisibleWidth - kShapeBox - 8, 24);
    shapeY_ = bounce(blank, 40, int(kGameLines) - kShapeBox - 8, 13);
    const Disc &disc = theDisc();
    for (int line = 0; line < kShapeBox; ++line) {
        const int first = disc.first[line], count = kShapeBox - 2 * first;
        std::copy_n(&disc.pixels[std::size_t(line) * kShapeBox + first], count,
                    &frame_[std::size_t(shapeY_ + line) * kGameLinePixels + shapeX_ + first]);
    }
}

void GameStandIn::copyBox(std::uint8_t *buffer, int x, int y) const {
    for (int line = y; line < y + kShapeBox; ++line) {
        const std::size_t at = std::size_t(line) * kGameLinePixels + x;
        std::memcpy(buffer + at * 4, &frame_[at], kShapeBox * 4);
    }
}

void GameStandIn::copyChangedLines(std::uint8_t *buffer) const {
    constexpr std::size_t kLineBytes = kGameLinePixels * 4;
    for (std::size_t line = 0; line < kGameLines; ++line) {
        const auto *from = reinterpret_cast<const std::uint8_t *>(&frame_[line * kGameLinePixels]);
        if (std::memcmp(buffer + line * kLineBytes, from, kLineBytes) != 0)
            std::memcpy(buffer + line * kLineBytes, from, kLineBytes);
    }
}

bool GameStandIn::reach(std::uint64_t micros, MemoryMap &memory, DisplayRecord &display) {
    if (kind_ == GameKind::None) return false;
    const std::uint64_t blank = micros * kVerticalBlanksPerSecond / 1'000'000;
    if (lastBlank_ && blank <= *lastBlank_) return false;
    lastBlank_ = blank;
    // Display memory written by anyone else since the game's last frame: no
    // buffer is known to hold what the game left there.
    if (memory.displayGeneration() != lastGeneration_)
        for (BufferState &state : buffers_) state.known = false;
    paintShape(blank);
    const std::uint32_t address = bufferAddress(framesDrawn_);
    BufferState &state = buffers_[address == kDisplayMemoryBase ? 0 : 1];
    // Through the services' own checks, as any other write of the system;
    // the frame differs from what the buffer holds only where the shape was
    // and is, or, when others wrote, on the lines they changed.
    std::uint8_t *buffer = memory.writable(address, kGameFrameBytes, "game frame");
    if (state.known) {
        copyBox(buffer, state.shapeX, state.shapeY);
        copyBox(buffer, shapeX_, shapeY_);
    } else {
        copyChangedLines(buffer);
    }
    state = {true, shapeX_, shapeY_};
    lastGeneration_ = memory.displayGeneration();
    display.frameBufferSet = true;
    display.frameBuffer = address;
    display.linePixels = kGameLinePixels;
    display.pixelFormat = 3;
    display.sync = 1;
    lastAddress_ = address;
    ++framesDrawn_;
    return true;
}

}  // namespace sim
