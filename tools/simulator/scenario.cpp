/*
 * Turns scenario text, one command a line, into a list of ScenarioStep values, with the button
 * table and the converters this needs. readScenarioFile loads a file and hands its text to
 * parseScenario, which strips comments, splits a line into words, picks a branch by the first word
 * and fills one step. The converters report bad input as an empty optional; parseScenario turns
 * that into a ScenarioError that names the origin, line number and text, so the first bad line
 * ends the parse and no steps come back.
 */
#include "scenario.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace sim {

// Names must be lower case, since parseButtons lowers its input before comparing. An entry holds a
// single bit, because buttonNames tests for an exact match to decide whether a bit has a name.
const ButtonName kButtons[12] = {
    {"select", 0x000001}, {"start", 0x000008},    {"up", 0x000010},     {"right", 0x000020},
    {"down", 0x000040},   {"left", 0x000080},     {"l", 0x000100},      {"r", 0x000200},
    {"triangle", 0x001000}, {"circle", 0x002000}, {"cross", 0x004000},  {"square", 0x008000},
};

namespace {

std::string trim(const std::string &text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
    for (auto &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// "30:00", "1:30:00", "0:05.5" as microseconds.
std::optional<std::uint64_t> parseClockTime(const std::string &text) {
    std::uint64_t fields[3] = {0, 0, 0};
    int count = 0;
    std::size_t at = 0;
    double seconds = 0;
    while (at <= text.size()) {
        std::size_t colon = text.find(':', at);
        std::string part = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // An empty part refuses ":30" and "5:"; the count test refuses a fourth field and keeps
        // the index below inside fields.
        if (part.empty() || count == 3) return std::nullopt;
        if (colon == std::string::npos) {
            std::size_t used = 0;
            try {
                seconds = std::stod(part, &used);
            } catch (...) {
                return std::nullopt;
            }
            if (used != part.size() || seconds < 0 || seconds >= 60) return std::nullopt;
            ++count;
            break;
        }
        // Six digits keep stoull, which stands outside the try, from throwing, and the result far
        // below 64 bits: 999999 hours are about 3.6e15 microseconds.
        if (part.size() > 6) return std::nullopt;
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        fields[count++] = std::stoull(part);
        at = colon + 1;
    }
    if (count < 2) return std::nullopt;
    // Three fields start with hours: "1:30:00" gives 1 * 60 + 30 = 90 minutes. With two fields the
    // minutes may pass 59, so "90:00" is the same time.
    std::uint64_t minutes = count == 3 ? fields[0] * 60 + fields[1] : fields[0];
    if (count == 3 && fields[1] >= 60) return std::nullopt;
    return minutes * 60000000ull + static_cast<std::uint64_t>(seconds * 1e6 + 0.5);
}

}  // namespace

// Adds up pairs of number and unit: "1h30m" is 3,600,000,000 + 1,800,000,000 = 5,400,000,000
// microseconds. Spaces and tabs are dropped first, so "1h 30m" is the same. A number without a
// unit, a fraction or an empty text gives nullopt; zero is accepted here and left to the caller.
std::optional<std::uint64_t> parseDuration(const std::string &input) {
    std::string text;
    for (char c : input)
        if (c != ' ' && c != '\t') text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (text.empty()) return std::nullopt;
    std::uint64_t total = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t digits = at;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
        if (digits == at || digits - at > 12) return std::nullopt;
        const std::uint64_t number = std::stoull(text.substr(at, digits - at));
        std::size_t unitEnd = digits;
        while (unitEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[unitEnd]))) ++unitEnd;
        const std::string unit = text.substr(digits, unitEnd - digits);
        std::uint64_t scale;
        if (unit == "h") scale = 3600000000ull;
        else if (unit == "m" || unit == "min") scale = 60000000ull;
        else if (unit == "s") scale = 1000000ull;
        else if (unit == "ms") scale = 1000ull;
        else if (unit == "us") scale = 1ull;
        else return std::nullopt;
        // Ten thousand hours is more than any scenario needs.
        if (number > 36'000'000'000'000ull / scale || total + number * scale > 36'000'000'000'000ull) return std::nullopt;
        // Cannot overflow: the test above bounds the product by a division before forming it, then
        // bounds the new total.
        total += number * scale;
        at = unitEnd;
    }
    return total;
}

// Ors the masks of the names joined by '+': "Select+start" gives 0x1 | 0x8 = 0x9. One unknown name
// refuses the whole text and is stored, in lower case, in *unknown unless that is null. A returned
// mask is never 0, since at least one name has matched.
std::optional<std::uint32_t> parseButtons(const std::string &text, std::string *unknown) {
    std::uint32_t mask = 0;
    std::size_t at = 0;
    const std::string names = lower(text);
    // The <= lets a trailing '+' reach the lookup as an empty name, so "l+" is refused instead of
    // passing as "l".
    while (at <= names.size()) {
        std::size_t plus = names.find('+', at);
        const std::string name = names.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        bool found = false;
        for (const auto &button : kButtons)
            if (name == button.name) {
                mask |= button.mask;
                found = true;
            }
        if (!found) {
            if (unknown) *unknown = name;
            return std::nullopt;
        }
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    return mask;
}

// Named buttons come first, in table order, then set bits the table lacks, by bit number: 0x3
// gives "select+bit1".
std::string buttonNames(std::uint32_t mask) {
    std::string text;
    for (const auto &button : kButtons)
        if (mask & button.mask) text += (text.empty() ? "" : "+") + std::string(button.name);
    for (std::uint32_t bit = 1; bit; bit <<= 1) {
        bool known = false;
        for (const auto &button : kButtons) known |= (button.mask == bit);
        if ((mask & bit) && !known) text += (text.empty() ? "" : "+") + std::string("bit") + std::to_string(__builtin_ctz(bit));
    }
    return text.empty() ? "none" : text;
}

std::vector<ScenarioStep> parseScenario(const std::string &text, const std::string &origin) {
    std::vector<ScenarioStep> steps;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        // Cutting the comment before the trim also removes the blanks in front of '#'. There is no
        // quoting, so a file name cannot contain '#'. The trim drops a trailing '\r' as well,
        // which lets files with CR LF line ends parse.
        const std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        const auto w = words(line);
        const std::string where = origin + ":" + std::to_string(number) + ": ";
        // Never returns: the code below dereferences optionals right after calling it and relies
        // on the throw.
        auto fail = [&](const std::string &why) -> void { throw ScenarioError(where + why + " in '" + line + "'"); };
        ScenarioStep step{};
        step.line = number;
        step.text = line;
        const std::string command = lower(w[0]);
        auto rest = [&](std::size_t from) {
            std::string out;
            for (std::size_t i = from; i < w.size(); ++i) out += (i > from ? " " : "") + w[i];
            return out;
        };
        auto buttonsArgument = [&]() {
            if (w.size() != 2) fail("expected one button or buttons joined by '+'");
            std::string unknown;
            auto mask = parseButtons(w[1], &unknown);
            if (!mask) fail("unknown button '" + unknown + "' (buttons: select start up right down left l r triangle circle cross square)");
            return *mask;
        };
        // Takes the words from that index to the end, so a duration may be written with spaces.
        // Zero is refused here, not in parseDuration.
        auto durationArgument = [&](std::size_t from) {
            auto micros = parseDuration(rest(from));
            if (!micros || *micros == 0) fail("expected a duration such as 30m, 1h30m, 2s or 1500ms");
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
            // Mask 0 stands for all buttons, which is unambiguous because parseButtons never
            // returns 0.
            if (w.size() == 1 || (w.size() == 2 && lower(w[1]) == "all")) step.buttons = 0;
            else step.buttons = buttonsArgument();
        } else if (command == "wait") {
            if (w.size() < 2) fail("expected 'wait N passes' or 'wait DURATION'");
            // Another third word falls through to the duration, so "wait 30 m" is read as 30m,
            // while "wait 400" fails for want of a unit.
            const std::string unit = w.size() == 3 ? lower(w[2]) : "";
            if (unit == "pass" || unit == "passes") {
                step.kind = ScenarioStep::Kind::WaitPasses;
                try {
                    std::size_t used = 0;
                    step.count = std::stoull(w[1], &used);
                    // stoull wraps a negative number round and stops quietly at trailing letters
                    // ("12x" gives 12 with used at 2), so both are tested here. Text without
                    // digits or too large a number makes it throw a logic_error, caught below.
                    if (used != w[1].size() || step.count == 0 || w[1][0] == '-') fail("expected a positive number of passes");
                } catch (const std::logic_error &) {
                    fail("expected a positive number of passes");
                }
            } else {
                step.kind = ScenarioStep::Kind::WaitTime;
                step.micros = durationArgument(1);
            }
        } else if (command == "suspend") {
            step.kind = ScenarioStep::Kind::Suspend;
            step.micros = durationArgument(1);
        } else if (command == "on") {
            if (w.size() >= 3 && lower(w[1]) == "standby" && lower(w[2]) == "suspend") {
                step.kind = ScenarioStep::Kind::SuspendOnStandby;
                step.micros = durationArgument(3);
            } else if (w.size() == 3 && lower(w[1]) == "standby" && lower(w[2]) == "continue") {
                step.kind = ScenarioStep::Kind::ContinueOnStandby;
            } else {
                fail("expected 'on standby suspend DURATION' or 'on standby continue'");
            }
        } else if (command == "screenshot") {
            if (w.size() != 2) fail("expected one file name");
            step.kind = ScenarioStep::Kind::Screenshot;
            // Taken from w and not lowered, so the file name keeps its case.
            step.path = w[1];
        } else if (command == "expect") {
            const std::string what = lower(rest(1));
            if (what == "standby") {
                step.kind = ScenarioStep::Kind::ExpectStandby;
            } else if (what == "no standby") {
                step.kind = ScenarioStep::Kind::ExpectNoStandby;
            } else if (w.size() == 4 && lower(w[1]) == "standby" && lower(w[2]) == "at") {
                step.kind = ScenarioStep::Kind::ExpectStandbyAt;
                auto micros = parseClockTime(w[3]);
                // The two forms cannot be confused, as a clock time needs a colon and a duration
                // refuses one: "30:00" and "30m" both give 1,800,000,000.
                if (!micros) micros = parseDuration(w[3]);
                if (!micros) fail("expected a time such as 30:00 or 1:30:00");
                step.micros = *micros;
            } else {
                fail("expected 'expect standby', 'expect no standby' or 'expect standby at TIME'");
            }
        } else {
            fail("unknown command '" + w[0] + "'");
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<ScenarioStep> readScenarioFile(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw ScenarioError(path + ": cannot open the scenario");
    std::ostringstream text;
    text << in.rdbuf();
    return parseScenario(text.str(), path);
}

// Fixed text: a new command or button has to be added here by hand, and a button also to the
// message in buttonsArgument.
const char *scenarioHelp() {
    return "Scenario commands (one a line in --scenario FILE, or one per -c; # starts a comment):\n"
           "  press select            SELECT down for one pass, then up for one pass\n"
           "  press select+start      several buttons in the same sample\n"
           "  hold l / release l      keep buttons down until released; release alone lets go of all\n"
           "  wait 400 passes         run passes of the module's loop\n"
           "  wait 30m                run passes until that much simulated time has passed\n"
           "  suspend 10m             the system suspends now and resumes 10 minutes later\n"
           "  on standby suspend 10m  from now on each standby request suspends the system\n"
           "  on standby continue     standby requests are only recorded (the default)\n"
           "  screenshot shot.png     PNG of the visible screen, in --out\n"
           "  expect standby          fail unless standby was requested since the last expect\n"
           "  expect no standby       fail if it was\n"
           "  expect standby at 30:00 fail unless the first request came on the pass on which\n"
           "                          the module's count since the last press reached 1800 s\n"
           "Buttons: select start up right down left l r triangle circle cross square.\n";
}

}  // namespace sim
