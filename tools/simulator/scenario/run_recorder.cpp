#include "run_recorder.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"

#include "event_log.h"

namespace sim {
namespace {

constexpr int kChangeHoldCentis = 50;
constexpr int kEndHoldCentis = 200;
constexpr std::uint64_t kMicrosPerCenti = 10'000;

bool sameDisplay(const DisplayRecord &a, const DisplayRecord &b) {
    return a.mode == b.mode && a.frameBufferSet == b.frameBufferSet && a.frameBuffer == b.frameBuffer &&
           a.linePixels == b.linePixels && a.pixelFormat == b.pixelFormat;
}

}  // namespace

bool RunRecorder::Look::operator==(const Look &other) const {
    return sameDisplay(display, other.display) && standbyNow == other.standbyNow && presses == other.presses;
}

RunRecorder::RunRecorder(RecordingOutput &output, std::uint64_t speed)
    : speed_(std::max<std::uint64_t>(speed, 1)), tickMicros_(speed_ * 100'000), output_(output) {
    // A frame at least every tenth of a second of the animation.
    tickMicros_ = std::max<std::uint64_t>(tickMicros_, kDisplayRefreshMicros);
}

RunRecorder::Look RunRecorder::look(const Machine &machine) const {
    const Services &services = machine.services();
    Look look{services.display(), readStatus(machine).standbyNow, services.presses().size()};
    // A game that shows its two buffers in turn makes no change by the
    // switch itself: what each buffer shows is compared on its own.
    const GameStandIn &game = services.game();
    if (game.kind() == GameKind::Double && look.display.frameBuffer == game.bufferAddress(1))
        look.display.frameBuffer = game.bufferAddress(0);
    return look;
}

bool RunRecorder::pixelsChanged(const Machine &machine) {
    // The frame buffer's bytes where they lie in display memory (the usual
    // place, and cheap to compare); elsewhere the decoded picture.
    std::span<const std::uint8_t> bytes;
    Screen decoded;
    const DisplayRecord &d = machine.services().display();
    // Display memory unwritten since the last comparison of the same frame
    // buffer in it, on a display as awake as then: the same pixels.
    const std::uint64_t generation = machine.memory().displayGeneration();
    const bool asleep = machine.services().asleep();
    const bool sameBuffer = comparedInDisplay_ && sameDisplay(d, comparedDisplay_) && asleep == comparedAsleep_;
    if (sameBuffer && generation == comparedGeneration_) return false;
    comparedDisplay_ = d;
    comparedGeneration_ = generation;
    comparedAsleep_ = asleep;
    const std::uint32_t pixelBytes = d.pixelFormat == 3 ? 4 : 2;
    const std::uint64_t span = (std::uint64_t(kScreenHeight - 1) * d.linePixels + kScreenWidth) * pixelBytes;
    for (const std::uint32_t base : {kDisplayMemoryBase, kDisplayMemoryUncachedBase})
        if (d.frameBufferSet && d.linePixels >= kScreenWidth && d.frameBuffer >= base &&
            d.frameBuffer - base + span <= kDisplayMemorySize)
            bytes = machine.memory().displayMemory().subspan(d.frameBuffer - base, span);
    comparedInDisplay_ = !bytes.empty();
    if (bytes.empty() || machine.services().asleep()) {
        decoded = shownScreen(machine);
        bytes = {reinterpret_cast<const std::uint8_t *>(decoded.pixels.data()), decoded.pixels.size() * sizeof(Rgb)};
    }
    // Over a game only what others drew over its last frame counts: the
    // game's own motion is no change worth a frame held half a second.
    const GameStandIn &game = machine.services().game();
    const auto gameFrame = game.lastFrame();
    if (!gameFrame.empty() && bytes.data() == machine.memory().displayMemory().data() + (game.lastFrameAddress() - kDisplayMemoryBase) &&
        bytes.size() <= gameFrame.size()) {
        overPixels_.clear();
        // Nothing written since the game's frame: nothing drawn over it. Else
        // whole blocks are compared first: what is drawn over a game is small.
        constexpr std::size_t kBlock = 256;
        const std::size_t compared = generation == game.lastFrameGeneration() ? 0 : bytes.size();
        for (std::size_t block = 0; block < compared; block += kBlock) {
            const std::size_t end = std::min(bytes.size(), block + kBlock);
            if (std::memcmp(&bytes[block], &gameFrame[block], end - block) == 0) continue;
            for (std::size_t at = block; at + 4 <= end; at += 4)
                if (std::memcmp(&bytes[at], &gameFrame[at], 4) != 0) overPixels_.insert(overPixels_.end(), {std::uint32_t(at), readLe32(bytes, at)});
        }
        OverGame &shown = overGame_[game.lastFrameAddress() == game.bufferAddress(0) ? 0 : 1];
        if (shown.seen && overPixels_ == shown.pixels) return false;
        shown.pixels.swap(overPixels_);
        shown.seen = true;
        return true;
    }
    overGame_ = {};
    if (std::equal(bytes.begin(), bytes.end(), lastPixels_.begin(), lastPixels_.end())) return false;
    lastPixels_.assign(bytes.begin(), bytes.end());
    return true;
}

void RunRecorder::open(const Machine &machine, bool changed) {
    open_ = true;
    frameStart_ = machine.clock().elapsedMicros();
    frameShowsChange_ = changed;
    frameScreen_ = shownScreen(machine);
    frameStatus_ = readStatus(machine);
}

void RunRecorder::close(std::uint64_t endMicros) {
    const std::uint64_t micros = endMicros - frameStart_;
    int delay = static_cast<int>(
        std::min<std::uint64_t>((micros + speed_ * kMicrosPerCenti / 2) / (speed_ * kMicrosPerCenti), 65535));
    delay = std::max(delay, 2);
    if (frameShowsChange_) delay = std::max(delay, kChangeHoldCentis);
    // Tenths of a second are enough to tell what a frame stands for.
    const std::uint64_t shown =
        micros >= 1'000'000 ? (micros + 50'000) / 100'000 * 100'000 : (micros + 500) / 1000 * 1000;
    frameStatus_.speed = "frame " + formatDuration(shown);
    frameStatus_.note = "recorded at " + std::to_string(speed_) + "x; changes held for at least 0.5s";
    output_.add(composeFrame(frameScreen_, frameStatus_), delay);
    open_ = false;
}

void RunRecorder::observe(const Machine &machine) {
    const std::uint64_t now = machine.clock().elapsedMicros();
    if (open_ && now < nextLook_) return;
    nextLook_ = now + kDisplayRefreshMicros;
    Look current = look(machine);
    const bool changed = pixelsChanged(machine) || !(current == lastLook_) || !open_;
    if (open_ && !changed && now - frameStart_ < tickMicros_) return;
    if (open_) close(now);
    open(machine, changed);
    lastLook_ = std::move(current);
}

void RunRecorder::finish(const Machine &machine, const std::string &stopReason) {
    if (!open_) open(machine, false);
    const std::uint64_t now = machine.clock().elapsedMicros();
    if (!stopReason.empty()) {
        // The reason gets a frame of its own, showing the screen as it was left.
        if (now > frameStart_) close(now), open(machine, true);
        frameStatus_.stopReason = stopReason;
    }
    close(now);
    output_.holdLast(kEndHoldCentis);
}

}  // namespace sim
