/*
 * Turns the text of a scenario into a list of steps for a runner to play. parseScenario cuts the
 * text into lines, drops comments and blanks, splits each line into words and lets the first word
 * choose how one step is filled. The helpers for numbers, durations and clock times answer nullopt
 * for text they refuse, and their callers turn that into a ScenarioError naming the origin, the
 * line and its text. Times leave here as whole microseconds, checked against their limits. Nothing
 * is kept between calls, and one bad line means that no steps are returned.
 */
#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "byte_order.h"
#include "decimal.h"

namespace sim {

namespace {

// One notion of white space for trimming a line and splitting it into words,
// so that a line of only a form feed is an empty line, not an empty command.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Moves both ends inward until they meet a character that is not blank. The second loop stops at
// `first`, so a line of blanks only gives an empty string.
std::string trim(const std::string &text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string lower(std::string text) {
    // The cast comes first because std::tolower is undefined for a negative char, which a byte
    // above 0x7F can be.
    for (auto &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits at runs of blanks and returns the words in order, in the case they were written in. No
// word is ever empty, which lets callers look at the first character of a word without a check.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isBlank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !isBlank(text[end])) ++end;
        // After trailing blanks both `at` and `end` stand at the end of the text; without this
        // test an empty word would be added there.
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// "05", "5.25", "59.999999": whole seconds below 60 with up to six decimals,
// as microseconds.
std::optional<std::uint64_t> parseSeconds(std::string_view text) {
    const std::size_t point = text.find('.');
    // Without a point, find gives npos and substr takes the whole text, so "05" and "05.25" share
    // this line.
    const auto whole = parseDecimal(text.substr(0, point), 59);
    if (!whole) return std::nullopt;
    std::uint64_t micros = *whole * 1000000;
    if (point == std::string_view::npos) return micros;
    const std::string_view fraction = text.substr(point + 1);
    const auto digits = parseDecimal(fraction, 999999);
    // The length needs its own test: "0000001" is within 999999 as a number but has seven
    // decimals, finer than a microsecond.
    if (!digits || fraction.size() > 6) return std::nullopt;
    std::uint64_t scaled = *digits;
    // Pads the fraction to six digits: in "5.25" the 25 is multiplied by 10 four times, giving
    // 250000 and a result of 5250000.
    for (std::size_t i = fraction.size(); i < 6; ++i) scaled *= 10;
    return micros + scaled;
}

// "30:00", "1:30:00", "0:05.5" as microseconds.
std::optional<std::uint64_t> parseClockTime(const std::string &text) {
    // The fields are views into `text`, which outlives them, so nothing is copied.
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    // Takes off one field at each colon and leaves the last in `rest`: "1:30:00" gives "1" and
    // "30" here and "00" after the loop.
    for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos; rest = rest.substr(colon + 1))
        fields.push_back(rest.substr(0, colon));
    fields.push_back(rest);
    // Text without a colon, such as "30m", leaves here as nullopt, and the caller then tries it as
    // a duration.
    if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
    const auto seconds = parseSeconds(fields.back());
    // The first field is hours when there are three fields and minutes when there are two. The
    // limit is the longest duration in minutes, which is loose for hours but keeps the product by
    // 60 small; the total is checked below.
    const auto leading = parseDecimal(fields[0], kMaxDurationMicros / 60000000);
    // With two fields the minutes may pass 59: "90:00" is ninety minutes, 5400000000 microseconds.
    // With three they may not, so "1:75:00" is refused.
    const auto minutes = fields.size() == 3 ? parseDecimal(fields[1], 59) : leading;
    if (!seconds || !leading || !minutes) return std::nullopt;
    const std::uint64_t totalMinutes = fields.size() == 3 ? *leading * 60 + *minutes : *minutes;
    // Checked before the minutes are scaled to microseconds. The check on the total is still
    // needed, since the seconds can carry a time at the last allowed minute past the limit.
    if (totalMinutes > kMaxDurationMicros / 60000000) return std::nullopt;
    const std::uint64_t total = totalMinutes * 60000000 + *seconds;
    if (total > kMaxDurationMicros) return std::nullopt;
    return total;
}

// Why a screenshot name cannot be used, or nullopt when it can: names stay
// inside the output folder and hold no control bytes (a NUL would cut the
// name short where the system reads it).
std::optional<std::string> screenshotNameProblem(const std::string &name) {
    // front() needs a name that is not empty; the names checked here come from words(), which
    // yields no empty word.
    if (name.front() == '/') return "a screenshot name is relative to the output folder, not absolute";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return "a screenshot name holds no control characters";
    std::size_t at = 0;
    // Goes through the name one path component at a time. A last component ends at the size of the
    // name, so `at` becomes one more than the size and the loop ends.
    while (at <= name.size()) {
        const std::size_t slash = std::min(name.find('/', at), name.size());
        // Compares the whole component, so "a/../b" is refused at its second part while "..a" and
        // "a..b" pass.
        if (name.compare(at, slash - at, "..") == 0) return "a screenshot name may not leave the output folder with '..'";
        at = slash + 1;
    }
    return std::nullopt;
}

// "-1", "0", "1024": a signed 32-bit number.
std::optional<std::int64_t> parseSigned(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    // The negative side reaches one further than the positive: "-2147483648" is accepted and
    // "2147483648" is not.
    const auto magnitude = parseDecimal(negative ? text.substr(1) : text, negative ? 0x80000000u : 0x7FFFFFFFu);
    if (!magnitude) return std::nullopt;
    // Negated as a 64-bit number, because 2147483648 does not fit in a signed 32-bit one.
    return negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
}

// A unit of time as written after a number, in microseconds.
std::optional<std::uint64_t> unitMicros(const std::string &unit) {
    // Units with fewer than five spellings leave null pointers at the end of their row, which the
    // search has to skip. The names are in lower case, so the caller lowers its text first. An
    // empty unit matches no name, so a bare number is no duration.
    static const struct {
        const char *names[5];
        std::uint64_t micros;
    } kUnits[] = {
        {{"h", "hr", "hrs", "hour", "hours"}, 3600000000ull},
        {{"m", "min", "mins", "minute", "minutes"}, 60000000ull},
        {{"s", "sec", "secs", "second", "seconds"}, 1000000ull},
        {{"ms", "millisecond", "milliseconds"}, 1000ull},
        {{"us", "microsecond", "microseconds"}, 1ull},
    };
    for (const auto &entry : kUnits)
        for (const char *name : entry.names)
            if (name && unit == name) return entry.micros;
    return std::nullopt;
}

// What a `fault` line asks for; `fail` throws.
template <typename Fail>
FaultChange faultArgument(const std::vector<std::string> &w, Fail fail) {
    using Target = FaultChange::Target;
    // The code below relies on `fail` not returning: it reads the parsed optionals right after the
    // checks. `on` is written only for "off"; otherwise it keeps its initial value.
    FaultChange change;
    // A missing word becomes an empty string, which matches no fault name, so "fault" alone ends
    // in the last message.
    const std::string what = w.size() > 1 ? lower(w[1]) : "";
    const std::string setting = w.size() > 2 ? lower(w[2]) : "";
    // "fault NAME" or "fault NAME off", for the faults that are only on or off.
    auto onOff = [&](Target target, const char *onWord) {
        // An empty `onWord` means that the bare name switches the fault on, as in "fault dopen".
        // Otherwise the word is required, as in "fault controller silent". The target is set for
        // "off" as well, so that the step tells which fault ends.
        change.target = target;
        if (w.size() == 2 && !*onWord) return;
        if (w.size() == 3 && setting == "off") change.on = false;
        else if (!(w.size() == 3 && *onWord && setting == onWord))
            fail(std::string("expected 'fault ") + what + (*onWord ? std::string(" ") + onWord : "") + "' or 'fault " + what +
                 " off'");
    };
    // Only the two words alone mean every fault; "fault off" with more after it matches no branch
    // and is refused.
    if (what == "off" && w.size() == 2) {
        change.target = Target::All;
    } else if (what == "dopen") {
        onOff(Target::DirectoryOpen, "");
    } else if (what == "create-thread") {
        onOff(Target::ThreadCreation, "");
    } else if (what == "controller") {
        onOff(Target::ControllerRead, "silent");
    } else if (what == "standby") {
        onOff(Target::Standby, "ignored");
    } else if (what == "heap-block") {
        change.target = Target::HeapBlock;
        if (w.size() == 3 && setting == "off") {
            change.on = false;
        } else {
            // A missing or surplus word gives nullopt, so it ends in the same message as a bad
            // number.
            const auto id = w.size() == 3 ? parseSigned(w[2]) : std::nullopt;
            if (!id || *id > 0) fail("expected 'fault heap-block ID' with an identifier of 0 or below, or 'fault heap-block off'");
            change.value = *id;
        }
    } else if (what == "stdin" || what == "stdout" || what == "stderr") {
        change.target = Target::Stream;
        change.stream = what == "stdin" ? 0 : what == "stdout" ? 1 : 2;
        if (w.size() == 3 && setting == "off") {
            change.on = false;
        } else {
            const auto descriptor = w.size() == 3 ? parseSigned(w[2]) : std::nullopt;
            if (!descriptor) fail("expected 'fault " + what + " DESCRIPTOR' (a signed 32-bit number) or 'fault " + what + " off'");
            change.value = *descriptor;
        }
    } else if (what == "clock") {
        change.target = Target::Clock;
        if (w.size() == 3 && setting == "still") {
            change.clock = ClockMode::Still;
        } else if (w.size() == 3 && setting == "backwards") {
            change.clock = ClockMode::Backwards;
        } else if (w.size() == 3 && setting == "silent") {
            // A silent clock and a clock wrap have targets of their own, apart from still and
            // backwards, which are modes of Target::Clock. "fault clock off" names only
            // Target::Clock.
            change.target = Target::ClockRead;
        } else if (w.size() == 3 && setting == "off") {
            change.on = false;
        } else if (w.size() >= 5 && setting == "wrap" && lower(w[3]) == "in") {
            change.target = Target::ClockWrap;
            std::string duration;
            // The line was split at blanks, so a duration of several words is joined again: "wrap
            // in 1m 30s" gives "1m 30s", which parses to 90000000.
            for (std::size_t i = 4; i < w.size(); ++i) duration += (i > 4 ? " " : "") + w[i];
            const auto micros = parseDuration(duration);
            // parseDuration knows only the general limit and lets 0 through, so both ends of the
            // narrower range are checked here.
            if (!micros || *micros == 0 || *micros > kMaxWrapMicros)
                fail("expected 'fault clock wrap in DURATION' with a duration above 0 and below 2^32 us (about 71m35s)");
            change.micros = *micros;
        } else {
            fail("expected 'fault clock still', 'fault clock backwards', 'fault clock silent', 'fault clock wrap in DURATION' "
                 "or 'fault clock off'");
        }
    } else {
        fail("expected 'fault' and one of off, dopen, heap-block, stdin, stdout, stderr, create-thread, clock, controller, "
             "standby");
    }
    return change;
}

}  // namespace

// Adds up the parts from left to right: "1h 30m" is 3600000000 + 1800000000 = 5400000000. Units
// may come in any order and may repeat. Numbers are whole, so "1.5h" is refused at the point,
// where a unit is due. A duration of zero, such as "0s", is returned as 0; callers that need a
// positive time have to refuse it themselves.
std::optional<std::uint64_t> parseDuration(const std::string &input) {
    // Parts of a number and a unit, with white space allowed between a
    // number and its unit and between parts, never inside a number or a unit:
    // "1 0m" and "30 m in" are no durations.
    const std::string text = lower(input);
    auto skipBlanks = [&](std::size_t at) {
        while (at < text.size() && isBlank(text[at])) ++at;
        return at;
    };
    std::uint64_t total = 0;
    std::size_t at = skipBlanks(0);
    // Empty or blank text is no duration rather than one of zero.
    if (at == text.size()) return std::nullopt;
    while (at < text.size()) {
        std::size_t digits = at;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
        const auto number = parseDecimal(std::string_view(text).substr(at, digits - at), kMaxDurationMicros);
        if (!number) return std::nullopt;
        const std::size_t unitStart = skipBlanks(digits);
        std::size_t unitEnd = unitStart;
        while (unitEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[unitEnd]))) ++unitEnd;
        // The unit is the run of letters, which a digit ends, so "1h30m" needs no blank. In "1 0m"
        // the unit after the 1 would start at a digit and is empty, which is refused.
        const auto scale = unitMicros(text.substr(unitStart, unitEnd - unitStart));
        if (!scale) return std::nullopt;
        // The order matters: the division shows that the product fits within the limit before the
        // second test multiplies, so the product cannot overflow.
        if (*number > kMaxDurationMicros / *scale || total + *number * *scale > kMaxDurationMicros) return std::nullopt;
        total += *number * *scale;
        // Blanks after a unit are passed here, so trailing ones end the loop instead of starting a
        // part without a number.
        at = skipBlanks(unitEnd);
    }
    return total;
}

// Returns one step for each line that holds a command, in the order of the text. The first bad
// line throws ScenarioError. `origin` is not opened or read; it only names the source in messages
// and steps.
std::vector<ScenarioStep> parseScenario(const std::string &text, const std::string &origin) {
    std::vector<ScenarioStep> steps;
    // Some editors begin a UTF-8 file with a byte-order mark; it is no command.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first word and make the first command an
    // unknown one.
    const std::size_t first = std::string_view(text).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    int number = 0;
    // Line by line without a string stream, whose locale machinery would
    // double the size of the web page's simulator.
    for (std::size_t start = first; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline; `start` then lands past the end of the text, which
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(start, end - start);
        start = end + 1;
        // Counted before empty lines and comments are skipped, so that the number matches the line
        // in the user's file.
        ++number;
        // A '#' starts a comment wherever it stands, even inside a word, so a screenshot name
        // cannot hold one. Without a '#', find gives npos and the whole line stays. Trimming also
        // removes the carriage return of a CRLF line.
        const std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        // The trimmed line is not empty here, so there is at least one word and w[0] exists.
        const auto w = words(line);
        const std::string where = printable(origin) + ":" + std::to_string(number) + ": ";
        // The line is the user's text: escaped and cut short in the message.
        auto fail = [&](const std::string &why) -> void {
            // Every path through `fail` throws. The branches below count on it and read an
            // optional straight after their check.
            throw ScenarioError(where + why + " in '" + printableExcerpt(line) + "'");
        };
        ScenarioStep step{};
        step.origin = printable(origin);
        step.line = number;
        step.text = line;
        // Only this copy is lowered; `w` keeps its case, which a screenshot's file name needs.
        const std::string command = lower(w[0]);
        auto rest = [&](std::size_t from) {
            // Joins the words from `from` on with single blanks. Past the last word the result is
            // empty, which parseDuration refuses, so a command without its duration gets the
            // ordinary duration message.
            std::string out;
            for (std::size_t i = from; i < w.size(); ++i) out += (i > from ? " " : "") + w[i];
            return out;
        };
        auto buttonsArgument = [&]() {
            // The buttons have to be one word: "select+start" is, while "select + start" is three
            // and is refused.
            if (w.size() != 2) fail("expected one button or buttons joined by '+'");
            std::string unknown;
            auto mask = parseButtons(w[1], &unknown);
            if (!mask)
                fail("unknown button '" + printableExcerpt(unknown, 20) +
                     "' (buttons: select start up right down left l r triangle circle cross square)");
            return *mask;
        };
        auto durationArgument = [&](std::size_t from) {
            // Zero is refused along with malformed text, so a step filled from here has a time
            // above 0.
            auto micros = parseDuration(rest(from));
            if (!micros || *micros == 0) fail("expected a duration such as 30m, 1h 30m, 59 minutes, 90s or 1500ms");
            return *micros;
        };
        if (command == "press") {
            step.kind = ScenarioStep::Kind::Press;
            step.buttons = buttonsArgument();
        } else if (command == "hold") {
            step.kind = ScenarioStep::Kind::Hold;
            step.buttons = buttonsArgument();
        } else if (command == "release") {
            step.kind = ScenarioStep::Kind::Release;
            // A mask of 0 stands for every button here, for both "release" and "release all".
            if (w.size() == 1 || (w.size() == 2 && lower(w[1]) == "all")) step.buttons = 0;
            else step.buttons = buttonsArgument();
        } else if (command == "wait") {
            if (w.size() < 2) fail("expected 'wait N passes' or 'wait DURATION'");
            // The third word tells passes from time. "wait 400 passes" counts passes, "wait 1
            // hour" goes on as a duration, and "wait 30m" has no third word and does too.
            const std::string unit = w.size() >= 3 ? lower(w[2]) : "";
            if (unit == "pass" || unit == "passes") {
                if (w.size() > 3) fail("expected nothing after 'wait N passes'");
                step.kind = ScenarioStep::Kind::WaitPasses;
                const auto count = parseDecimal(w[1], kMaxPasses);
                if (!count || *count == 0)
                    fail("expected a positive number of passes, at most " + std::to_string(kMaxPasses));
                step.count = *count;
            } else {
                step.kind = ScenarioStep::Kind::WaitTime;
                step.micros = durationArgument(1);
            }
        } else if (command == "suspend") {
            step.kind = ScenarioStep::Kind::Suspend;
            step.micros = durationArgument(1);
        } else if (command == "on") {
            // At least three words, not exactly, since the duration may be several words, as in
            // "1h 30m". When it is missing, durationArgument reports it.
            if (w.size() >= 3 && lower(w[1]) == "standby" && lower(w[2]) == "suspend") {
                step.kind = ScenarioStep::Kind::SuspendOnStandby;
                step.micros = durationArgument(3);
            } else if (w.size() == 3 && lower(w[1]) == "standby" && lower(w[2]) == "continue") {
                step.kind = ScenarioStep::Kind::ContinueOnStandby;
            } else if (w.size() == 3 && lower(w[1]) == "standby" && lower(w[2]) == "sleep") {
                step.kind = ScenarioStep::Kind::SleepOnStandby;
            } else {
                fail("expected 'on standby suspend DURATION', 'on standby sleep' or 'on standby continue'");
            }
        } else if (command == "wake") {
            if (w.size() != 1) fail("expected 'wake' alone");
            step.kind = ScenarioStep::Kind::Wake;
        } else if (command == "game") {
            const auto game = w.size() == 2 ? parseGameKind(lower(w[1])) : std::nullopt;
            if (!game) fail("expected 'game none', 'game single' or 'game double'");
            step.kind = ScenarioStep::Kind::Game;
            step.game = *game;
        } else if (command == "screenshot") {
            if (w.size() != 2) fail("expected one file name");
            // Checked while parsing, so a bad name is reported with its line before a step exists
            // for it.
            if (const auto problem = screenshotNameProblem(w[1])) fail(*problem);
            step.kind = ScenarioStep::Kind::Screenshot;
            step.path = w[1];
        } else if (command == "expect") {
            // expect [no] standby [for DURATION] | expect standby at TIME
            const bool no = w.size() >= 2 && lower(w[1]) == "no";
            // The index of the word "standby", from which the rest is counted: in "expect no
            // standby for 5m" it is 2, the option is word 3 and the duration starts at word 4.
            const std::size_t standby = no ? 2 : 1;
            if (w.size() <= standby || lower(w[standby]) != "standby")
                fail("expected 'expect standby', 'expect no standby' or 'expect standby at TIME'");
            const std::string option = w.size() > standby + 1 ? lower(w[standby + 1]) : "";
            step.kind = no ? ScenarioStep::Kind::ExpectNoStandby : ScenarioStep::Kind::ExpectStandby;
            if (option == "for") {
                step.micros = durationArgument(standby + 2);
            } else if (option == "at" && !no) {
                // A clock time (30:00, 1:30:00) or a duration (30m, 1h 30m).
                step.kind = ScenarioStep::Kind::ExpectStandbyAt;
                // A clock time is one word, so only a line of four words can hold one. "30m" has
                // no colon and "1h 30m" makes five words; both are left to parseDuration on the
                // next line.
                auto micros = w.size() == 4 ? parseClockTime(w[3]) : std::nullopt;
                if (!micros) micros = parseDuration(rest(3));
                // parseClockTime accepts fractions, so they are refused here: "0:05.5" is 5500000,
                // which leaves 500000.
                if (!micros || *micros % 1000000)
                    fail("expected a time in whole seconds such as 30:00 or 1:30:00 (the module counts whole seconds)");
                // The module's count starts at zero, so it never reaches it.
                if (*micros == 0) fail("expected a time above 0:00 (the module's count starts there)");
                step.micros = *micros;
            } else if (!option.empty()) {
                // Catches any other word after "standby", and also "expect no standby at TIME",
                // because the branch for "at" takes only the form without "no".
                fail(no ? "expected 'expect no standby' or 'expect no standby for DURATION'"
                        : "expected 'expect standby', 'expect standby for DURATION' or 'expect standby at TIME'");
            }
        } else if (command == "fault") {
            step.kind = ScenarioStep::Kind::Fault;
            step.fault = faultArgument(w, fail);
        } else {
            // The word is cut short here because `fail` adds an excerpt of the line as well.
            fail("unknown command '" + printableExcerpt(w[0], 20) + "'");
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// Returns one string literal, joined from its pieces, which lives as long as the program and is
// not to be freed. Nothing ties it to the parser: a change to a command, a fault, a unit or a
// limit above has to be made here by hand too, and the list of buttons also stands in the message
// of buttonsArgument.
const char *scenarioHelp() {
    return "Scenario commands (one a line in --scenario FILE, or one per -c; # starts a comment):\n"
           "  press select              SELECT down for one pass, then up for one pass\n"
           "  press select+start        several buttons in the same sample\n"
           "  hold l / release l        keep buttons down until released; release alone lets go of all\n"
           "                            (hold l then press select at once is a press: the module looks\n"
           "                            at the sample before, in which nothing was down; put\n"
           "                            'wait 1 passes' between them to make it no press)\n"
           "  wait 400 passes           run passes of the module's loop\n"
           "  wait 30m                  run passes until that much simulated time has passed\n"
           "                            (also 1h 30m, 59 minutes, 1 hour, 90s, 1500ms)\n"
           "  suspend 10m               the system suspends now and resumes 10 minutes later\n"
           "  on standby suspend 10m    from now on each standby request suspends the system\n"
           "  on standby continue       standby requests are only recorded (the default)\n"
           "  on standby sleep          from now on a standby request puts the handheld to sleep: the\n"
           "                            screen is dark, no pass runs, waits only move time on ...\n"
           "  wake                      ... until the power switch wakes it (buttons held stay held)\n"
           "  game single               the game beneath the module from now on: none, single (one\n"
           "                            frame buffer at the start of display memory) or double (two\n"
           "                            shown in turn); --game chooses the first\n"
           "  screenshot shot.png       PNG of the visible screen, in --out\n"
           "  expect standby            fail unless standby was requested since the last expect\n"
           "  expect no standby         fail if it was\n"
           "  expect standby for 5m     fail unless standby was requested in the last 5 minutes\n"
           "  expect no standby for 5m  fail if it was\n"
           "  expect standby at 30:00   fail unless the first request since the last expect came on\n"
           "                            the pass on which the module's count of seconds since the\n"
           "                            last press reached 1800, by the clock readings it was given\n"
           "                            (also 1:30:00, 30m, 1h 30m: whole seconds, above zero)\n"
           "Faults of the system services, each from its line on (lines before any other: from module_start on):\n"
           "  fault dopen               sceIoDopen fails for every path\n"
           "  fault heap-block 0        sceKernelAllocPartitionMemory takes no block and answers that\n"
           "                            identifier (0 or below, such as -1)\n"
           "  fault stdout 1024         sceKernelStdout answers that descriptor (also stdin, stderr;\n"
           "                            any signed 32-bit number)\n"
           "  fault create-thread       sceKernelCreateThread fails (module_start runs on; no thread runs)\n"
           "  fault clock still         every clock reading is the time at which the clock stopped\n"
           "  fault clock backwards     the clock runs backwards from where it stands\n"
           "  fault clock wrap in 2s    the clock is set forward (by less than 71m35s) to where its low\n"
           "                            word wraps 2s later; the carry reaches the high word\n"
           "  fault clock silent        sceRtcGetCurrentTick writes nothing\n"
           "  fault controller silent   sceCtrlPeekBufferPositive writes nothing\n"
           "  fault standby ignored     a standby request has no effect, even with on standby suspend\n"
           "  fault NAME off            that fault off (fault clock off: the clock runs and writes again\n"
           "                            from the time it keeps); fault off: every fault off\n"
           "Buttons: select start up right down left l r triangle circle cross square.\n";
}

}  // namespace sim
