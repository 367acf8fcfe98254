/*
 * Collects timed lines and folds consecutive standby requests into a first line and a closing
 * summary. add(), flush() and a request that does not continue the run go through closeRun()
 * before anything else is printed, so the summary stands ahead of later events. emit() stores each
 * line and echoes it if a stream was given.
 */
#include "event_log.h"

#include <cstdio>

namespace sim {

// Cuts to whole milliseconds without rounding: 2999 becomes 0:00.002.
std::string formatSimTime(std::uint64_t micros) {
    const std::uint64_t millis = micros / 1000;
    const std::uint64_t seconds = millis / 1000, minutes = seconds / 60, hours = minutes / 60;
    char text[48];
    if (hours)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", (unsigned long long)hours,
                      (unsigned long long)(minutes % 60), (unsigned long long)(seconds % 60), (unsigned long long)(millis % 1000));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", (unsigned long long)minutes, (unsigned long long)(seconds % 60),
                      (unsigned long long)(millis % 1000));
    return text;
}

// Only whole seconds are split into units: 3605 s gives 1h5s, but 90.5 s stays 90.5s. Zero gives
// 0s, through the text.empty() test.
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
    if (seconds % 60 || text.empty()) text += std::to_string(seconds % 60) + "s";
    return text;
}

void EventLog::emit(std::uint64_t micros, const std::string &text) {
    std::string time = formatSimTime(micros);
    // Eleven characters is the width of 1:30:00.000, so shorter times line up on the right.
    if (time.size() < 11) time.insert(0, 11 - time.size(), ' ');
    lines_.push_back(time + "  " + text);
    if (echo_) *echo_ << lines_.back() << '\n';
}

void EventLog::add(std::uint64_t micros, const std::string &text) {
    closeRun();
    emit(micros, text);
}

void EventLog::standbyRequest(std::uint64_t pass, std::uint64_t micros, const std::string &detail) {
    if (continuesStandbyRun(pass)) {
        runLastPass_ = pass;
        ++runRequests_;
        runLastMicros_ = micros;
        return;
    }
    closeRun();
    emit(micros, "standby requested on pass " + std::to_string(pass) + (detail.empty() ? "" : ", " + detail));
    runOpen_ = true;
    runFirstPass_ = runLastPass_ = pass;
    runRequests_ = 1;
    runLastMicros_ = micros;
}

void EventLog::flush() { closeRun(); }

// Requests on passes 5, 6 and 7 give "3 requests, passes 5-7", stamped with the last request's
// time. A single request was already printed and gets no summary.
void EventLog::closeRun() {
    if (!runOpen_) return;
    runOpen_ = false;
    if (runRequests_ > 1)
        emit(runLastMicros_, "standby requested on every pass: " + std::to_string(runRequests_) + " requests, passes " +
                                 std::to_string(runFirstPass_) + "-" + std::to_string(runLastPass_));
}

}  // namespace sim
