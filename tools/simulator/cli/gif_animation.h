// An animated GIF built frame by frame: each frame is stored as the
// rectangle in which it differs from the one before, in one palette of the
// exact colours seen (up to 256; further colours take the nearest one).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "run_recorder.h"
#include "screenshot.h"
#include "write_file.h"

namespace sim {

class GifAnimation final : public RecordingOutput {
  public:
    // Frames all have the first frame's size. A frame like the one before
    // only lengthens that one.
    void add(const Screen &frame, int delayCentis) override;
    // Shows the last frame so far for at least that long.
    void holdLast(int delayCentis) override;
    std::size_t frameCount() const { return frames_.size(); }

    // Writes the animation, looping forever, into `output` and commits it:
    // whole or not at all; throws fileio::FileError naming the path.
    void write(fileio::OutputFile &output) const;

  private:
    struct Frame {
        int left, top, width, height;
        std::vector<std::uint8_t> indices;
        int delay;
    };
    std::uint8_t indexOf(Rgb colour);

    int width_ = 0, height_ = 0;
    std::vector<Rgb> palette_;
    std::map<std::uint32_t, std::uint8_t> indexByColour_;
    std::vector<std::uint8_t> shown_;  // the picture after the last frame
    std::vector<Frame> frames_;
};

}  // namespace sim
