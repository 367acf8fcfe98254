// `playlimit-sim play`: the machine in a window, played from the keyboard.
// The handheld's screen is drawn each frame from display memory, scaled,
// with the status panel below it. At 1x the module gets a pass per
// millisecond of wall-clock time; faster speeds run more passes between
// frames, and the window still redraws about 60 times a second. The window
// can be resized: the picture keeps its aspect at the largest whole scale
// that fits, with black borders.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

#include "machine.h"

namespace sim {

// No window could be opened (no display, or SDL failed).
class WindowError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class RecordingOutput;

struct PlayOptions {
    int scale = 0;  // the first size in multiples of the frame; 0: the largest that fits the screen
    std::string title = "playlimit-sim";
    RecordingOutput *record = nullptr;  // receives what the window shows, frame by frame
};

// The window system, set up before the machine is made, so that without a
// display the one line saying so is all that is printed. Throws WindowError.
class WindowSystem {
  public:
    WindowSystem();
    ~WindowSystem();
    WindowSystem(const WindowSystem &) = delete;
    WindowSystem &operator=(const WindowSystem &) = delete;
};

// Starts the machine and plays it until Escape or the window is closed.
// Returns false when the run stopped with a fault (its one-line reason is
// printed to `errors` and shown in the window, which stays open until it is
// closed). Throws WindowError.
bool playInWindow(const WindowSystem &windows, Machine &machine, const PlayOptions &options, std::ostream &errors);

}  // namespace sim
