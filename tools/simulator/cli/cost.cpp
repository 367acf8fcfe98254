#include "cost.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "decimal.h"

namespace sim {

namespace {

constexpr std::uint32_t kSurfacePixels = 512 * 272;
constexpr std::uint32_t kGlyphPixels = 64;
constexpr std::uint32_t kLabelColour = 0xFF0000EE;
constexpr std::uint32_t kPixelModes = 4;
constexpr int kWindowPasses = 400;
constexpr int kIdlePasses = 1000;
constexpr std::uint64_t kCallBudget = 10'000'000;

// The longest label, "1 Hour 45 Minutes", is the eighth setting: seven
// presses from Disabled. Drawn at text cell (1, 1), cells 7 x 8 pixels.
constexpr const char kLongestLabel[] = "1 Hour 45 Minutes";
constexpr int kPressesToLongestLabel = 7;
constexpr std::uint32_t kLabelGlyphs = sizeof kLongestLabel - 1;
constexpr std::uint32_t kLabelX = 7, kLabelY = 8, kCellWidth = 7;

// The module's functions, by their symbols in the linked ELF.
class ModuleFunctions {
  public:
    explicit ModuleFunctions(Machine &machine) : machine_(machine) {}

    std::uint64_t call(const std::string &name, std::array<std::uint32_t, 4> args = {}) {
        const auto address = machine_.symbols().find(name);
        if (!address) throw std::runtime_error("the symbol file has no function " + name);
        return machine_.callFunction(*address, args, kCallBudget).instructions;
    }
    // Through the text screen's own setter, as a caller of the module would.
    void setPixelMode(std::uint32_t mode) { call("textScreenSetPixelMode", {mode}); }

  private:
    Machine &machine_;
};

struct PassFigures {
    double mean = 0;
    std::uint64_t low = 0, high = 0;
};

PassFigures runPasses(Machine &machine, int count) {
    PassFigures figures;
    std::uint64_t total = 0;
    figures.low = ~0ull;
    for (int i = 0; i < count; ++i) {
        machine.runPass();
        const std::uint64_t used = machine.lastPassInstructions();
        total += used;
        figures.low = std::min(figures.low, used);
        figures.high = std::max(figures.high, used);
    }
    figures.mean = double(total) / count;
    return figures;
}

std::string number(double value) {
    if (value == double(std::uint64_t(value))) return groupedDecimal(std::uint64_t(value));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string instructions(std::uint64_t count) { return countOf(count, "instruction", "instructions"); }

std::string passRange(const PassFigures &figures) {
    return "mean of " + countOf(kIdlePasses, "pass", "passes") + ", " + groupedDecimal(figures.low) + " to " +
           groupedDecimal(figures.high);
}

// The words of `text` in lines of at most `width` columns, each after `indent`.
void printWrapped(std::ostream &out, const std::string &text, const std::string &indent, std::size_t width) {
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out << indent << line << '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty()) out << indent << line << '\n';
}

// One session as the system runs it, with the label drawn in `mode`:
// start-up, passes before any press, seven presses, the window's other
// passes drawing the longest label, then passes with a limit set.
struct Session {
    std::uint64_t firstPass = 0;
    PassFigures disabled, label, limitSet;
    std::uint32_t deepestStack = 0;
};

Session runSession(const ModuleImage &image, const MachineOptions &options, std::uint32_t mode) {
    EventLog log;
    Machine machine(image, options, ServiceConfig{}, log);
    ModuleFunctions module(machine);
    machine.start();
    machine.runPass();
    Session session;
    session.firstPass = machine.lastPassInstructions();
    if (mode != 3) module.setPixelMode(mode);
    session.disabled = runPasses(machine, kIdlePasses);

    int windowPasses = 0;
    for (int press = 0; press < kPressesToLongestLabel; ++press, windowPasses += 2) {
        machine.services().setButtons(kButtonSelect);
        machine.runPass();
        machine.services().setButtons(0);
        machine.runPass();
    }
    // The window's last pass draws too; a few passes short of it keep clear of it.
    const int labelPasses = kWindowPasses - windowPasses - 5;
    session.label = runPasses(machine, labelPasses);
    runPasses(machine, kWindowPasses - windowPasses - labelPasses + 5);
    session.limitSet = runPasses(machine, kIdlePasses);
    session.deepestStack = machine.deepestStackUse();
    return session;
}

// A started machine whose screen is set up, for calling functions alone.
struct CallSession {
    CallSession(const ModuleImage &image, const MachineOptions &options)
        : machine(image, options, ServiceConfig{}, log), module(machine) {
        machine.start();
        machine.runPass();
    }
    EventLog log;
    Machine machine;
    ModuleFunctions module;
};

}  // namespace

std::vector<CostRow> measureCost(const ModuleImage &image, const MachineOptions &options) {
    if (!options.symbols) throw std::runtime_error("cost needs --symbols, the linked ELF of the image");
    std::vector<CostRow> rows;
    const std::string perPixel = "a pixel";

    std::vector<Session> sessions;
    for (std::uint32_t mode = 0; mode < kPixelModes; ++mode) sessions.push_back(runSession(image, options, mode));
    const Session &system = sessions[3];

    rows.push_back({"first pass: start-up, fill of the 512 x 272 surface", 3,
                    double(system.firstPass) / kSurfacePixels, instructions(system.firstPass), 1.1, perPixel,
                    "one store a pixel"});

    CallSession calls(image, options);
    for (std::uint32_t mode = 0; mode < kPixelModes; ++mode) {
        // The set-up a start makes, in this mode: display memory, the display told, the fill.
        const std::uint64_t used = calls.module.call("textScreenConfigure", {0, mode, 1});
        rows.push_back({"screen set-up and fill alone (textScreenConfigure)", mode, double(used) / kSurfacePixels,
                        instructions(used), 1.1, perPixel, "one store a pixel"});
    }
    for (std::uint32_t mode = 0; mode < kPixelModes; ++mode) {
        // The label's glyphs one after the other, as the console draws them
        // on every pass of the label's window: the first round in a mode
        // builds the glyph table for the colours, the second finds it built.
        calls.module.setPixelMode(mode);
        calls.module.call("textScreenSetBackColour", {0});
        std::uint64_t rounds[2] = {0, 0};
        for (std::uint64_t &used : rounds)
            for (std::uint32_t i = 0; i < kLabelGlyphs; ++i)
                used += calls.module.call("textScreenDrawGlyph", {kLabelX + i * kCellWidth, kLabelY, kLabelColour,
                                                                  static_cast<std::uint8_t>(kLongestLabel[i])});
        const double pixels = kLabelGlyphs * kGlyphPixels;
        rows.push_back({"glyph drawing (textScreenDrawGlyph), a glyph pixel", mode, double(rounds[1]) / pixels,
                        instructions(rounds[1]) + " for the " + std::to_string(kLabelGlyphs) +
                            " glyphs of the label; " + number(double(rounds[0]) / pixels) +
                            " a pixel the first time in these colours",
                        3.5, perPixel, "a bit test and a store"});
    }
    for (std::uint32_t mode = 0; mode < kPixelModes; ++mode) {
        const PassFigures &label = sessions[mode].label;
        rows.push_back({std::string("pass drawing \"") + kLongestLabel + "\", a glyph pixel", mode,
                        label.mean / (kLabelGlyphs * kGlyphPixels),
                        "all its work: " + number(label.mean) + " instructions a pass (" + groupedDecimal(label.low) +
                            " to " + groupedDecimal(label.high) + "), " + groupedDecimal(kLabelGlyphs * kGlyphPixels) +
                            " glyph pixels",
                        4.0, perPixel, "the glyph limit plus the console's few calls"});
    }
    rows.push_back({"pass with nothing to draw, Disabled", std::nullopt, system.disabled.mean,
                    passRange(system.disabled), 40, "instructions",
                    "the four system calls and the pass's own comparisons"});
    rows.push_back({"pass with nothing to draw, a limit set", std::nullopt, system.limitSet.mean,
                    passRange(system.limitSet), 40, "instructions",
                    "the four system calls and the pass's own comparisons"});
    std::uint32_t deepest = 0;
    for (const Session &session : sessions) deepest = std::max(deepest, session.deepestStack);
    rows.push_back({"deepest stack of user_main", std::nullopt, double(deepest), "over the sessions above", 4096,
                    "bytes", "the 2,048-byte format buffer"});
    rows.push_back({"module image", std::nullopt, double(image.file.size()), "the file's size", 16384, "bytes",
                    "font 2 KiB plus the code the module needs"});
    return rows;
}

void printCost(const std::vector<CostRow> &rows, std::ostream &out) {
    // A row a figure, and below it what the figure is measured against and
    // made from, so that every line fits 100 columns.
    constexpr std::size_t kWidth = 100;
    char line[200];
    std::snprintf(line, sizeof line, "%-52s %4s  %9s %-12s %-9s %s", "figure", "mode", "measured", "", "target", "ok");
    out << line << '\n';
    for (const CostRow &row : rows) {
        const std::string mode = row.pixelMode ? std::to_string(*row.pixelMode) : "-";
        const std::string target = "<= " + number(row.target);
        std::snprintf(line, sizeof line, "%-52s %4s  %9s %-12s %-9s %s", row.figure.c_str(), mode.c_str(),
                      number(row.measured).c_str(), row.unit.c_str(), target.c_str(), row.withinTarget() ? "yes" : "NO");
        out << line << '\n';
        printWrapped(out, "limit: " + row.limit + "; " + row.detail, "    ", kWidth);
    }
    printWrapped(out,
                 "(instructions are those executed by module code, exact in the simulator; mode is the pixel mode, 3 "
                 "the system's own)",
                 "", kWidth);
}

}  // namespace sim
