// Input files read whole, with errors that name the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "printable.h"

namespace fileio {

// what() is "PATH: REASON" with the path escaped for a one-line message.
class FileError : public std::runtime_error {
  public:
    FileError(const std::string &path, const std::string &reason)
        : std::runtime_error(tools::printableName(path) + ": " + reason), reason_(reason) {}
    const std::string &reason() const { return reason_; }

  private:
    std::string reason_;
};

// No input of these tools comes near this; a device that never ends
// (/dev/zero) is refused rather than read until memory runs out.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;

// How long a pipe or device may keep a tool waiting for its next bytes (or,
// written, for room) before it is given up: a FIFO nobody opens at the
// other end would otherwise hold the tool for ever.
inline constexpr int kPipeWaitMilliseconds = 10000;

// The whole file, noted as an input of the run (see noteInput); throws
// FileError for a directory, a file that cannot be opened or read, one
// longer than `maxBytes`, or a pipe or device that gives nothing for
// `pipeWaitMilliseconds`.
std::vector<std::uint8_t> readWholeFile(const std::string &path, std::size_t maxBytes = kMaxInputBytes,
                                        int pipeWaitMilliseconds = kPipeWaitMilliseconds);
std::string readWholeText(const std::string &path, std::size_t maxBytes = kMaxInputBytes,
                          int pipeWaitMilliseconds = kPipeWaitMilliseconds);

}  // namespace fileio
