/*
 * Formats times, counts and JSON text, and turns events into log lines. Events reach emit through
 * add, which first closes an open run of standby requests, or through beginStandbyRun, which opens
 * one. While a run is open, later requests only move its counters, and closeRun turns those into
 * one summary line. The summary therefore stands in the log before whatever event ended the run. A
 * run still open at the end of a scenario is summarised only when flush is called.
 */
#include "event_log.h"

#include <algorithm>
#include <cstdio>

#include "decimal.h"

namespace sim {

namespace {

// `value` in at least `width` digits, zeros in front.
void appendPadded(std::string &text, std::uint64_t value, std::size_t width) {
    // A value already wider than `width` is kept whole, never cut.
    const std::string digits = std::to_string(value);
    if (digits.size() < width) text.append(width - digits.size(), '0');
    text += digits;
}

}  // namespace

// Written out by hand rather than with the C library's formatted print,
// which costs several times as much: every log line has one.
std::string formatSimTime(std::uint64_t micros) {
    // Microseconds below a whole millisecond are dropped, not rounded: 2,999 gives "0:00.002".
    const std::uint64_t millis = micros / 1000;
    const std::uint64_t seconds = millis / 1000, minutes = seconds / 60, hours = minutes / 60;
    std::string text;
    // The hour part appears only from one hour on, and only then are the minutes padded:
    // 5,400,000,000 gives "1:30:00.000", 1,800,542,000 gives "30:00.542".
    if (hours) {
        text = std::to_string(hours);
        text += ':';
        appendPadded(text, minutes % 60, 2);
    } else {
        text = std::to_string(minutes);
    }
    text += ':';
    appendPadded(text, seconds % 60, 2);
    text += '.';
    appendPadded(text, millis % 1000, 3);
    return text;
}

// Whole seconds are split into hours, minutes and seconds with zero parts left out, so 3,605
// seconds give "1h5s". Anything with a fraction of a second stays in a single unit: 90,500,000
// gives "90.5s", not minutes and seconds.
std::string formatDuration(std::uint64_t micros) {
    if (micros % 1000000) {
        char text[32];
        if (micros < 1000000 && micros % 1000 == 0)
            std::snprintf(text, sizeof text, "%llums", (unsigned long long)(micros / 1000));
        else if (micros < 1000000)
            std::snprintf(text, sizeof text, "%lluus", (unsigned long long)micros);
        else
            std::snprintf(text, sizeof text, "%.6gs", micros / 1e6);
        return text;
    }
    std::uint64_t seconds = micros / 1000000;
    std::string text;
    if (seconds >= 3600) text += std::to_string(seconds / 3600) + "h";
    if (seconds % 3600 >= 60) text += std::to_string(seconds % 3600 / 60) + "m";
    // An empty text here means zero, which still has to print as "0s".
    if (seconds % 60 || text.empty()) text += std::to_string(seconds % 60) + "s";
    return text;
}

std::string withThousands(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Commas go in from the right, so the positions still to come don't shift: 62090397 becomes
    // 62090,397 and then 62,090,397.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

const char *logKindName(LogKind kind) {
    switch (kind) {
        case LogKind::Load: return "load";
        case LogKind::Start: return "start";
        case LogKind::Call: return "call";
        case LogKind::Press: return "press";
        case LogKind::IgnoredSelect: return "ignored-select";
        case LogKind::Buttons: return "buttons";
        case LogKind::Standby: return "standby";
        case LogKind::StandbyRun: return "standby-run";
        case LogKind::Suspend: return "suspend";
        case LogKind::Sleep: return "sleep";
        case LogKind::Game: return "game";
        case LogKind::Setting: return "setting";
        case LogKind::Fault: return "fault";
        case LogKind::Screenshot: return "screenshot";
        case LogKind::Expect: return "expect";
        case LogKind::Failure: return "failure";
        case LogKind::Result: return "result";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a kind left out.
    return "event";
}

std::string jsonString(const std::string &text) {
    std::string json = "\"";
    // Read as unsigned, since a negative char would pass the `c < 0x80` test below and be escaped
    // as a control character.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            json += static_cast<char>(c);
        } else if (c < 0x80) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else {
            // Latin-1 to UTF-8.
            json += static_cast<char>(0xC0 | (c >> 6));
            // The top two bits go into the lead byte and the low six into this one: 0xE9 becomes
            // 0xC3 0xA9.
            json += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return json + "\"";
}

// Numbers and truth values were put in their JSON form by the constructors, so only text needs
// quoting.
std::string LogField::json() const { return isText ? jsonString(value) : value; }

namespace {

// A kind not listed here is dropped from quiet output, and so is a new one until it is added.
bool keptWhenQuiet(LogKind kind) {
    switch (kind) {
        case LogKind::Press:
        case LogKind::IgnoredSelect:
        case LogKind::Standby:
        case LogKind::StandbyRun:
        case LogKind::Sleep:
        case LogKind::Game:
        case LogKind::Screenshot:
        case LogKind::Expect:
        case LogKind::Failure:
        case LogKind::Result: return true;
        default: return false;
    }
}

}  // namespace

void EventLog::emit(LogKind kind, std::uint64_t pass, std::uint64_t micros, const std::string &text,
                    std::span<const LogField> fields) {
    // The time right-aligned in 11 columns, two spaces, the text: made in
    // one block of its own size.
    const std::string time = formatSimTime(micros);
    std::string line;
    line.reserve(std::max<std::size_t>(time.size(), 11) + 2 + text.size());
    // Eleven columns fit "1:30:00.000" exactly; "0:00.002" gets three spaces in front, and a
    // longer time pushes its text to the right.
    if (time.size() < 11) line.append(11 - time.size(), ' ');
    line += time;
    line += "  ";
    line += text;
    // A short run logs a few dozen lines: room for them at once, not grown
    // a line at a time from one.
    if (lines_.empty()) lines_.reserve(32);
    // Stored before the output is looked at, so lines() has the events that quiet mode or a
    // missing stream keeps from being written.
    lines_.push_back(std::move(line));
    if (!output_.stream || (output_.quiet && !keptWhenQuiet(kind))) return;
    if (beforeWrite_) beforeWrite_();
    if (output_.format == LogFormat::Text) {
        *output_.stream << lines_.back() << '\n';
    } else {
        // The fields appear only in this form; the text form shows just what the caller put in
        // `text`.
        std::string json = "{\"time_us\":" + std::to_string(micros) + ",\"pass\":" + std::to_string(pass) +
                           ",\"kind\":\"" + logKindName(kind) + "\"";
        for (const auto &field : fields) json += "," + jsonString(field.key) + ":" + field.json();
        *output_.stream << json << ",\"text\":" << jsonString(text) << "}\n";
    }
    // A line at a time, also into a pipe or a file: a run that is stopped
    // keeps what it logged.
    output_.stream->flush();
}

void EventLog::add(LogKind kind, std::uint64_t micros, const std::string &text, std::span<const LogField> fields) {
    closeRun();
    emit(kind, currentPass(), micros, text, fields);
}

void EventLog::beginStandbyRun(std::uint64_t pass, std::uint64_t micros, const std::string &detail,
                               std::initializer_list<LogField> fields) {
    // The summary of the run before must go out first, because the counters it reads are
    // overwritten below.
    closeRun();
    emit(LogKind::Standby, pass, micros, "standby requested on pass " + groupedDecimal(pass) + (detail.empty() ? "" : ", " + detail),
         std::span<const LogField>(fields.begin(), fields.size()));
    runOpen_ = true;
    runFirstPass_ = runLastPass_ = pass;
    runRequests_ = 1;
    runLastMicros_ = micros;
}

void EventLog::flush() { closeRun(); }

void EventLog::closeRun() {
    if (!runOpen_) return;
    // Closed before the summary is made, and the summary goes straight to emit, not through add,
    // which would call back here.
    runOpen_ = false;
    // A single request was already logged by beginStandbyRun. Requests on passes 5, 6 and 7 give
    // that line for pass 5 and then a summary of 3 requests, stamped with the time and pass of the
    // last.
    if (runRequests_ > 1) {
        const LogField fields[] = {{"requests", runRequests_}, {"first_pass", runFirstPass_}, {"last_pass", runLastPass_}};
        emit(LogKind::StandbyRun, runLastPass_, runLastMicros_,
             "standby requested on every pass: " + groupedDecimal(runRequests_) + " requests, passes " +
                 groupedDecimal(runFirstPass_) + "-" + groupedDecimal(runLastPass_),
             fields);
    }
}

}  // namespace sim
