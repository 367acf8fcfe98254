// The run's event log: one line per event with the simulated time since the
// module was loaded, as a person reads it or as one JSON object a line for
// programs. Standby requests made on every pass are summarised instead of
// printed pass by pass. Each line is written out as soon as it is made, so a
// run that is stopped keeps its log up to that moment.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace sim {

// "0:00.002", "30:00.542", "1:30:00.000"
std::string formatSimTime(std::uint64_t micros);
// "30m", "1h30m", "2s", "1.5s", "400us"
std::string formatDuration(std::uint64_t micros);
// "62,090,397": a count with thousands separators.
std::string withThousands(std::uint64_t count);

enum class LogKind {
    Load,           // the image placed and relocated
    Start,          // module_start and the thread it starts
    Call,           // a set-up call of a system service, with its result
    Press,          // a SELECT press the module sees, with the limit it leads to
    IgnoredSelect,  // SELECT went down while another button was down: no press
    Buttons,        // the scenario's buttons: press, hold, release
    Standby,        // the first standby request of a run of passes
    StandbyRun,     // the summary of a run of requests on consecutive passes
    Suspend,        // the system suspends or resumes
    Sleep,          // the handheld falls asleep, wakes, and the module's first clock reading after it
    Game,           // which game runs beneath the module, and the frames it drew
    Setting,        // the scenario changes what a standby request does
    Fault,          // the scenario switches a fault of the system services on or off
    Screenshot,
    Expect,         // an expectation that held
    Failure,        // the run failed
    Result,         // the run's outcome in figures
};
// "press", "ignored-select", "standby-run", ...
const char *logKindName(LogKind kind);

enum class LogFormat { Text, Jsonl };

// One named value of an event: a number or truth value in its JSON form, a
// text as it is, quoted only when a JSON line is written (most runs write
// none, or text lines).
struct LogField {
    LogField(std::string key, const std::string &text) : key(std::move(key)), value(text), isText(true) {}
    LogField(std::string key, const char *text) : LogField(std::move(key), std::string(text)) {}
    LogField(std::string key, bool truth) : key(std::move(key)), value(truth ? "true" : "false") {}
    template <std::integral Number>
    LogField(std::string key, Number number) : key(std::move(key)), value(std::to_string(number)) {}
    std::string json() const;
    std::string key, value;
    bool isText = false;
};

// `text` as a JSON string, quotes included; bytes outside ASCII are taken as
// Latin-1.
std::string jsonString(const std::string &text);

struct LogOutput {
    std::ostream *stream = nullptr;  // where lines are written as they are made
    LogFormat format = LogFormat::Text;
    bool quiet = false;  // only presses, standby requests, screenshots, expectations and failures
};

class EventLog {
  public:
    EventLog() = default;
    explicit EventLog(std::ostream *echo) : output_{echo} {}
    explicit EventLog(LogOutput output) : output_(output) {}

    // The pass each event belongs to is read from here (the machine's count).
    void setPassCounter(const std::uint64_t *passes) { passes_ = passes; }
    // Called before a line is written (to clear a progress line on a terminal).
    void setBeforeWrite(std::function<void()> beforeWrite) { beforeWrite_ = std::move(beforeWrite); }

    // The fields are taken where the caller made them (a braced list makes
    // no vector of its own).
    void add(LogKind kind, std::uint64_t micros, const std::string &text, std::initializer_list<LogField> fields = {}) {
        add(kind, micros, text, std::span<const LogField>(fields.begin(), fields.size()));
    }
    void add(LogKind kind, std::uint64_t micros, const std::string &text, const std::vector<LogField> &fields) {
        add(kind, micros, text, std::span<const LogField>(fields));
    }
    void add(LogKind kind, std::uint64_t micros, const std::string &text, std::span<const LogField> fields);

    // A standby request on `pass`: true when it continues the run of requests
    // on the passes before, and is only counted; otherwise the caller starts
    // a new run with beginStandbyRun.
    bool continueStandbyRun(std::uint64_t pass, std::uint64_t micros) {
        if (!runOpen_ || pass > runLastPass_ + 1) return false;
        runLastPass_ = pass;
        ++runRequests_;
        runLastMicros_ = micros;
        return true;
    }
    void beginStandbyRun(std::uint64_t pass, std::uint64_t micros, const std::string &detail,
                         std::initializer_list<LogField> fields = {});
    // A pass ended; a run of requests ends with a pass that made none.
    void passEnded(std::uint64_t pass) {
        if (runOpen_ && pass > runLastPass_) closeRun();
    }
    // Closes an open run of requests (end of the scenario).
    void flush();

    // Every line in the text form, whatever the output shows.
    const std::vector<std::string> &lines() const { return lines_; }

  private:
    void emit(LogKind kind, std::uint64_t pass, std::uint64_t micros, const std::string &text,
              std::span<const LogField> fields);
    void closeRun();
    std::uint64_t currentPass() const { return passes_ ? *passes_ : 0; }

    LogOutput output_;
    const std::uint64_t *passes_ = nullptr;
    std::function<void()> beforeWrite_;
    std::vector<std::string> lines_;
    bool runOpen_ = false;
    std::uint64_t runFirstPass_ = 0, runLastPass_ = 0, runRequests_ = 0, runLastMicros_ = 0;
};

}  // namespace sim
