// Where a scenario's screenshots go. The runner needs no file system: the
// command line writes PNG files into its --out folder (cli/screenshot_files.h),
// a web page keeps the pictures to show them.
#pragma once

#include <optional>
#include <string>

#include "screenshot.h"

namespace sim {

class ScreenshotOutput {
  public:
    virtual ~ScreenshotOutput() = default;
    // Why the scenario's name cannot name a screenshot, asked of every
    // screenshot step before anything runs; nothing when it can.
    virtual std::optional<std::string> nameProblem(const std::string &name) const = 0;
    // Keeps the screen under that name and returns what the log calls it
    // ("shots/a.png"). An output error propagates as an exception whose
    // message is one line naming it.
    virtual std::string keep(const std::string &name, const Screen &screen) = 0;
};

}  // namespace sim
