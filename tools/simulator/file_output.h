// Writing output files whole or not at all: into a temporary file beside the
// target, renamed over it once complete.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace sim {

class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Calls `write` with an open FILE* for a temporary file, then renames it to
// `path`. Throws OutputError naming the path when anything fails; the
// temporary file is removed.
void writeFileAtomically(const std::string &path, const std::function<void(std::FILE *)> &write);

}  // namespace sim
