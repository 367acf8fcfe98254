// What one run of a tool keeps about its files: the inputs it was given, so
// that no output replaces one of them, and the temporary files it has open,
// removed should the run be ended by SIGINT or SIGTERM.
#pragma once

#include <string>
#include <vector>

namespace fileio {

// Notes files the run reads; readWholeFile notes its own.
void noteInput(const std::string &path);
void noteInputs(const std::vector<std::string> &paths);

// Whether `path` (links followed) is one of the noted inputs.
bool isNotedInput(const std::string &path);

// "10 s", "250 ms": a wait for a pipe, as messages give it.
std::string describeWait(int milliseconds);

// A file made by mkstemp from `pattern` (ending in XXXXXX), removed by the
// destructor unless kept, and removed also when the run is ended by SIGINT
// or SIGTERM. The first one installs handlers for those two unless the tool
// ignores or handles them itself; the handler removes every temporary file
// still there and ends the process by the same signal.
class TemporaryFile {
  public:
    // Returns with descriptor() < 0 and errno set when mkstemp fails.
    explicit TemporaryFile(std::string pattern);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int descriptor() const { return descriptor_; }
    const std::string &path() const { return path_; }
    // The file was renamed into place: no longer to be removed.
    void keep();

  private:
    void forget();

    std::string path_;
    int descriptor_ = -1;
    int slot_ = -1;
};

}  // namespace fileio
