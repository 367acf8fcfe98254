// A game beneath the module, the way a simple game uses the display: at
// every vertical blank (60 a simulated second) it draws a frame of its own
// into display memory and shows it with the display's frame buffer call,
// 32-bit 8-8-8-8 with lines of 512 pixels from the start of display memory,
// where the module's text screen draws as well. The picture is calm and
// plainly not the module's: a blue-green gradient with a pale disc gliding
// over it, and no red anywhere, so that the module's red label reads at once.
// With two buffers the game shows them in turn, the second right after the
// first 512 x 272 frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class MemoryMap;
struct DisplayRecord;

enum class GameKind { None, Single, Double };

// "none", "single", "double".
std::optional<GameKind> parseGameKind(std::string_view name);
const char *gameKindName(GameKind kind);

inline constexpr std::uint64_t kVerticalBlanksPerSecond = 60;
inline constexpr std::uint32_t kGameLinePixels = 512;
inline constexpr std::uint32_t kGameLines = 272;
inline constexpr std::uint32_t kGameFrameBytes = kGameLinePixels * kGameLines * 4;

class GameStandIn {
  public:
    explicit GameStandIn(GameKind kind);

    GameKind kind() const { return kind_; }
    // What runs, for the log: "one buffer at 0x04000000, ...".
    std::string description() const;

    // The system reached `micros` of simulated time: when a vertical blank
    // has come since the last frame, the frame of the latest one is drawn
    // and shown (a game that falls behind draws the newest frame, not each
    // one it missed). Returns whether a frame was drawn.
    bool reach(std::uint64_t micros, MemoryMap &memory, DisplayRecord &display);

    std::uint64_t framesDrawn() const { return framesDrawn_; }
    // The last frame as the game drew it (whole lines of 512 pixels), and
    // where: what the screen shows less what others drew over it since.
    std::span<const std::uint8_t> lastFrame() const {
        return {reinterpret_cast<const std::uint8_t *>(frame_.data()), framesDrawn_ ? kGameFrameBytes : 0};
    }
    std::uint32_t lastFrameAddress() const { return lastAddress_; }
    // Display memory's generation just after the last frame was written:
    // while it has not moved, nothing has been drawn over that frame.
    std::uint64_t lastFrameGeneration() const { return lastGeneration_; }
    // The buffer the game draws its next frame into (the one not shown, with two).
    std::uint32_t bufferAddress(std::uint64_t frame) const;

  private:
    // What a buffer holds, as far as the game knows: its last frame there,
    // with the shape's box at (shapeX, shapeY), unless `known` is false.
    struct BufferState {
        bool known = false;
        int shapeX = -1, shapeY = -1;
    };

    void paintShape(std::uint64_t blank);
    void copyBox(std::uint8_t *buffer, int x, int y) const;
    void copyChangedLines(std::uint8_t *buffer) const;

    GameKind kind_;
    std::optional<std::uint64_t> lastBlank_;
    std::uint64_t framesDrawn_ = 0;
    std::uint32_t lastAddress_ = 0;
    std::uint64_t lastGeneration_ = 0;
    std::vector<std::uint32_t> frame_;       // the gradient with the shape where it is now; empty without a game
    int shapeX_ = -1, shapeY_ = -1;          // the shape's box in frame_, -1 before the first
    BufferState buffers_[2];                 // the first buffer, and the second with two
};

}  // namespace sim
