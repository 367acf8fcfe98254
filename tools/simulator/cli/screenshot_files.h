// Screenshots as PNG files in a folder (the --out of `run`), and PNG
// writing for a screen.
#pragma once

#include <optional>
#include <string>

#include "screenshot_output.h"

namespace sim {

// Writes an RGB PNG, whole or not at all; throws fileio::FileError.
void writePng(const Screen &screen, const std::string &path);

class ScreenshotFiles final : public ScreenshotOutput {
  public:
    // Screenshots go into `directory` (created when missing); empty: the
    // current folder, the name alone.
    explicit ScreenshotFiles(std::string directory) : directory_(std::move(directory)) {}

    std::optional<std::string> nameProblem(const std::string &name) const override;
    // Returns the path written; throws fileio::FileError.
    std::string keep(const std::string &name, const Screen &screen) override;

  private:
    std::string path(const std::string &name) const;
    std::string directory_;
};

}  // namespace sim
