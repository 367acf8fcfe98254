// The built module image on a fresh simulated handheld, driven pass by pass,
// with what the screen tests read and write in display memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "event_log.h"
#include "machine.h"
#include "reference_font.h"

namespace screentest {

// The frame buffer the module is expected to give the display: the start of
// display memory in its uncached view.
inline constexpr std::uint32_t kFrameBuffer = 0x44000000;

const sim::ModuleImage &builtImage();

// A pass that lasts just over a second, so that every pass counts one.
sim::MachineOptions secondPerPass();

class Session {
  public:
    // Runs module_start; the first pass then runs the thread's start-up.
    explicit Session(sim::MachineOptions options = {});

    // One pass with `buttons` down at its sample.
    void pass(std::uint32_t buttons = 0);
    void passes(std::uint64_t count, std::uint32_t buttons = 0);
    // SELECT down for one pass, then one pass with nothing down.
    void press();

    // The surface as the module drew it (from the start of display memory).
    Picture surface() const;
    std::uint32_t pixel(int x, int y) const;
    // Overwrites the surface, or a rectangle of it, behind the module's back.
    void paint(const Picture &picture);
    void paint(const Rect &area, std::uint32_t value);
    // Every byte of display memory, the 2 MiB beyond the surface included.
    std::vector<std::uint8_t> displayMemory() const;
    void fillDisplayMemory(std::uint8_t value);

    // The calls to `function` so far, and the position of its first call
    // among all calls (-1 if none).
    std::vector<sim::CallRecord> callsTo(const std::string &function) const;
    long firstCallIndex(const std::string &function) const;
    std::uint64_t standbyRequests() const { return machine.services().standbyRequests(); }

    sim::EventLog log;
    sim::Machine machine;
};

}  // namespace screentest
