// The run's event log as a person reads it: one line per event with the
// simulated time since the module was loaded. Standby requests made on every
// pass are summarised instead of printed pass by pass.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// "0:00.002", "30:00.542", "1:30:00.000"
std::string formatSimTime(std::uint64_t micros);
// "30m", "1h30m", "2s", "1.5s", "400us"
std::string formatDuration(std::uint64_t micros);

class EventLog {
  public:
    // Lines are also written to `echo` as they are made, when given.
    explicit EventLog(std::ostream *echo = nullptr) : echo_(echo) {}

    void add(std::uint64_t micros, const std::string &text);
    // A standby request on `pass`; `detail` tells what led to it (printed on
    // the first request of a run of consecutive passes).
    void standbyRequest(std::uint64_t pass, std::uint64_t micros, const std::string &detail);
    // Whether a request on `pass` only continues the open run (its detail
    // is then not printed).
    bool continuesStandbyRun(std::uint64_t pass) const { return runOpen_ && pass <= runLastPass_ + 1; }
    // A pass ended; a run of requests ends with a pass that made none.
    void passEnded(std::uint64_t pass) {
        if (runOpen_ && pass > runLastPass_) closeRun();
    }
    // Closes an open run of requests (end of the scenario).
    void flush();

    const std::vector<std::string> &lines() const { return lines_; }

  private:
    void emit(std::uint64_t micros, const std::string &text);
    void closeRun();
    std::ostream *echo_;
    std::vector<std::string> lines_;
    bool runOpen_ = false;
    std::uint64_t runFirstPass_ = 0, runLastPass_ = 0, runRequests_ = 0, runLastMicros_ = 0;
};

}  // namespace sim
