// Records a run as an animation: the screen with the status panel below it,
// a frame whenever what the display shows changes (looked at as often as the
// display refreshes, in simulated time) and at least once every minute of
// simulated time, so that the clock moves. Simulated time is compressed:
// a frame's delay is its simulated time divided by the speed (600: a minute
// takes a tenth of a second), but a frame that shows a change is held at
// least half a second so that it can be read. Each frame's status line
// states the simulated time it stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "status_panel.h"

namespace sim {

inline constexpr std::uint64_t kDefaultRecordSpeed = 600;
inline constexpr std::uint64_t kDisplayRefreshMicros = 16'667;

// Where the frames go: an animated GIF on the command line.
class RecordingOutput {
  public:
    virtual ~RecordingOutput() = default;
    // A frame of kFrameWidth x kFrameHeight pixels, shown for that long.
    virtual void add(const Screen &frame, int delayCentis) = 0;
    // Shows the last frame so far for at least that long.
    virtual void holdLast(int delayCentis) = 0;
};

class RunRecorder {
  public:
    explicit RunRecorder(RecordingOutput &output, std::uint64_t speed = kDefaultRecordSpeed);

    // Looks at the machine after a pass (and once after it has started).
    void observe(const Machine &machine);
    // Closes the last frame at the machine's time; the reason the run
    // stopped, when it did not end normally, is shown on a frame of its own.
    void finish(const Machine &machine, const std::string &stopReason = "");

  private:
    // What a frame is made from, kept to tell when it changes.
    struct Look {
        DisplayRecord display;
        bool standbyNow = false;
        std::size_t presses = 0;
        bool operator==(const Look &) const;
    };
    Look look(const Machine &machine) const;
    // Whether the screen's pixels differ from the last look at them (which
    // they then replace).
    bool pixelsChanged(const Machine &machine);
    void open(const Machine &machine, bool changed);
    void close(std::uint64_t endMicros);

    std::uint64_t speed_;
    std::uint64_t tickMicros_;
    RecordingOutput &output_;
    bool open_ = false;
    std::uint64_t frameStart_ = 0, nextLook_ = 0;
    bool frameShowsChange_ = false;
    Screen frameScreen_;
    Status frameStatus_;
    Look lastLook_;
    std::vector<std::uint8_t> lastPixels_;  // the screen's bytes in display memory, or its decoded picture
    // Over a game: the pixels drawn over its last frame, as offset and value,
    // for each of the game's buffers (one unless it shows two in turn).
    struct OverGame {
        bool seen = false;
        std::vector<std::uint32_t> pixels;
    };
    std::vector<std::uint32_t> overPixels_;
    std::array<OverGame, 2> overGame_;
    // What the last comparison looked at: a frame buffer in display memory
    // (else nothing can be skipped), and display memory's generation then.
    bool comparedInDisplay_ = false;
    DisplayRecord comparedDisplay_;
    std::uint64_t comparedGeneration_ = 0;
    bool comparedAsleep_ = false;
};

}  // namespace sim
