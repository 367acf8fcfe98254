// Input files read whole, with errors that name the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fileio {

// what() is "PATH: cannot read the file: REASON" with the path as given.
class FileError : public std::runtime_error {
  public:
    FileError(const std::string &path, const std::string &reason)
        : std::runtime_error(path + ": " + reason), reason_(reason) {}
    const std::string &reason() const { return reason_; }

  private:
    std::string reason_;
};

// No input of these tools comes near this; a device that never ends
// (/dev/zero) is refused rather than read until memory runs out.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;

// The whole file; throws FileError for a directory, a file that cannot be
// opened or read, or one longer than `maxBytes`.
std::vector<std::uint8_t> readWholeFile(const std::string &path, std::size_t maxBytes = kMaxInputBytes);
std::string readWholeText(const std::string &path, std::size_t maxBytes = kMaxInputBytes);

}  // namespace fileio
