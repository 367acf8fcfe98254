// A virtual X display of the test's own (Xvfb), programs started on it, and
// the X tools that drive and photograph windows (xdotool, xwd).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace windowtest {

// The X programs the window tests need, or the first one missing.
std::optional<std::string> missingXTool();

// A program started in the background, with its output kept in files; it
// is killed when the object goes while it still runs.
class Process {
  public:
    Process(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &environment,
            const std::string &outputPrefix);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // The exit status once the program has ended, or nullopt when it is
    // still running after `timeout` (or was killed by a signal: -1).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    std::string standardOutput() const;
    std::string standardError() const;

  private:
    pid_t pid_ = -1;
    std::string outputPrefix_;
};

class XServer {
  public:
    // Starts Xvfb on a free display; throws std::runtime_error.
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    const std::string &display() const { return display_; }
    // The program's environment on this display, with `extra`.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const;

    // Runs an X tool to its end on this display; its standard output, or
    // nullopt when it failed.
    std::optional<std::string> run(const std::vector<std::string> &arguments) const;
    // The first window whose name contains `name`, waiting up to `timeout`.
    std::optional<std::string> findWindow(const std::string &name, std::chrono::milliseconds timeout) const;
    // Focuses the window and types the keys (X key names) through the X
    // server's test extension, as a keyboard would.
    bool typeKeys(const std::string &window, const std::vector<std::string> &keys) const;
    // Dumps the window's pixels to `path` (xwd format).
    bool dumpWindow(const std::string &window, const std::string &path) const;

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string logPrefix_;  // Xvfb's output files
};

}  // namespace windowtest
