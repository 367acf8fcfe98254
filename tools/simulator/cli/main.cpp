// playlimit-sim: runs the module image on an emulated handheld.
//
//   playlimit-sim run [IMAGE] [--scenario FILE|-] [--command TEXT]... [--out DIR] [--record GIF] [--symbols ELF] ...
//   playlimit-sim play [IMAGE] [--scale N] [--game single] [--no-sleep] [--scenario FILE] [-c TEXT]... [--record GIF] ...
//   playlimit-sim inspect [IMAGE]
//   playlimit-sim bench [IMAGE] [--passes N] [--cpu interpreter|unicorn|all]
//   playlimit-sim cost [IMAGE] --symbols ELF
//
// With no IMAGE, the image installed beside the program is run
// (PREFIX/share/playlimit/playlimit.prx for PREFIX/bin/playlimit-sim), or,
// for the program where it was built, the image built with it.
//
// Exit status: 0 success, 1 the run failed (a fault or an expectation),
// 2 bad input (options, image, scenario, output files) or no window could be
// opened.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "bench.h"
#include "byte_order.h"
#include "capstone_disassembler.h"
#include "command_line.h"
#include "cost.h"
#include "cpu_cores.h"
#include "decimal.h"
#include "files.h"
#include "gif_animation.h"
#include "inspect.h"
#include "machine.h"
#include "module_image.h"
#include "picture_name.h"
#include "play_window.h"
#include "play_keys.h"
#include "progress.h"
#include "run_files.h"
#include "run_recorder.h"
#include "runner.h"
#include "scenario.h"
#include "screenshot_files.h"

namespace {

// For a run that started and went wrong; input refused beforehand ends with kExitBadInput instead.
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = tools::kExitBadInput;

// An option value that CLI11 accepted as text but the code here refuses. main() catches it with
// the other std::exceptions, prints the message and returns kExitBadInput.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "ms0:/a\0b\x01" with C-like escapes: \0 \\ \n \t \xHH.
std::vector<std::uint8_t> decodeEscapes(const std::string &text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(static_cast<std::uint8_t>(text[i]));
            continue;
        }
        // Steps onto the character after the backslash, and must check for the end before the
        // switch reads it.
        if (++i == text.size()) throw UsageError("--args: a lone backslash ends the text");
        switch (text[i]) {
            // Takes one character only and is no octal escape: \012 gives a zero byte, then the
            // characters 1 and 2.
            case '0': bytes.push_back(0); break;
            case '\\': bytes.push_back('\\'); break;
            case 'n': bytes.push_back('\n'); break;
            case 't': bytes.push_back('\t'); break;
            case 'x': {
                // i stands on the x here, so both digits must lie at i + 1 and i + 2. For the
                // three characters \x4, i is 1 and i + 2 equals the size, which is refused.
                if (i + 2 >= text.size() + 0 || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                    !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                    throw UsageError("--args: \\x needs two hexadecimal digits");
                // The digit checks above keep out what std::stoi would otherwise take or throw on,
                // such as a sign or a blank. \x4A gives 74, and i moves to the last digit because
                // the loop steps once more.
                bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                i += 2;
                break;
            }
            default: throw UsageError("--args: unknown escape \\" + sim::printableExcerpt(text.substr(i, 1)));
        }
    }
    return bytes;
}

// An address in one of two written forms: hexadecimal after "0x", or
// decimal without a leading zero. No sign, blank or octal: "010" is not 8.
std::uint32_t parseAddress(const std::string &text, const char *option) {
    // Stays empty for text in neither form, so all refusals meet in the one throw below.
    std::optional<std::uint64_t> value;
    // A bare "0x" fails this test and the decimal one too, so it is refused.
    if (text.starts_with("0x") && text.size() > 2) {
        value = 0;
        for (char c : std::string_view(text).substr(2)) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            // Tested before multiplying: 0xFFFFFFF can take one more digit and reach 0xFFFFFFFF,
            // while 0x10000000 cannot. The value is limited rather than the number of digits, so
            // leading zeros after 0x do no harm.
            if (digit < 0 || *value > 0xFFFFFFFu) {  // one more digit would pass 32 bits
                value.reset();
                break;
            }
            value = *value * 16 + static_cast<std::uint64_t>(digit);
        }
    } else if (text == "0" || (!text.empty() && text[0] != '0')) {
        value = sim::parseDecimal(text, 0xFFFFFFFFu);
    }
    if (!value)
        throw UsageError(std::string(option) + ": '" + sim::printableExcerpt(text) +
                         "' is not an address (0x and hexadecimal digits, or decimal)");
    return static_cast<std::uint32_t>(*value);
}

// A decimal option from 0 (or 1) to `max`; CLI11's own conversion would
// take "-1" as the largest value.
std::uint64_t parseNumberOption(const std::string &text, const char *option, std::uint64_t min, std::uint64_t max) {
    // One message covers both text that is no number and a number outside the range. Callers that
    // cast the result to a narrower type rely on `max` for the fit.
    const auto value = sim::parseDecimal(text, max);
    if (!value || *value < min)
        throw UsageError(std::string(option) + ": '" + sim::printableExcerpt(text) + "' is not a whole number from " +
                         std::to_string(min) + " to " + std::to_string(max));
    return *value;
}

// The image `cmake --install` puts beside the installed program, found from
// where the program is, so that the installed whole can move; the program
// run where it was built runs the image built with it.
std::string installedImage() {
#ifdef PLAYLIMIT_INSTALLED_IMAGE
    std::error_code error;
    // On Linux this link leads to the running program's own file, whatever the working directory
    // or the name it was started by. If it cannot be read, control falls through to the plain
    // message at the end.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
#ifdef PLAYLIMIT_BUILT_PROGRAM
        // Only the program at exactly the path it was built at takes this branch. It does not fall
        // back to an installed image when the built one is missing; it throws and names the place.
        if (program == std::filesystem::path(PLAYLIMIT_BUILT_PROGRAM)) {
            if (std::filesystem::is_regular_file(PLAYLIMIT_BUILT_IMAGE, error)) return PLAYLIMIT_BUILT_IMAGE;
            throw UsageError(std::string("no module image named, and none built at ") + PLAYLIMIT_BUILT_IMAGE);
        }
#endif
        // Normalising removes the ".." steps: /opt/bin joined with
        // ../share/playlimit/playlimit.prx becomes /opt/share/playlimit/playlimit.prx, which reads
        // better in the messages.
        const auto image = (program.parent_path() / PLAYLIMIT_INSTALLED_IMAGE).lexically_normal();
        if (std::filesystem::is_regular_file(image, error)) return image.string();
        throw UsageError("no module image named, and none installed at " + image.string());
    }
#endif
    throw UsageError("no module image named");
}

// What the commands share, filled by CLI11 in main(). Numbers stay text here so that
// machineOptions() can read them by this program's own strict rules; an empty text means the
// option was not given.
struct CommonOptions {
    std::string image;
    std::string symbols;
    std::string loadAddress;
    std::string arguments;
    // Needed because --args "" is a valid request for an empty block, which the text alone could
    // not tell from no option at all.
    bool argumentsGiven = false;
    std::string passMicros;
    std::string clockStart;
    std::string cpu;  // empty: the machine's default
};

// Any text other than "unicorn" gives the interpreter, including the empty one and bench's "all";
// callers that treat those differently test for them first.
sim::CpuKind cpuKind(const CommonOptions &common) {
    return common.cpu == "unicorn" ? sim::CpuKind::Unicorn : sim::CpuKind::Interpreter;
}

// Writes the path it found back into `common`, which is why it takes a reference that can change:
// the window title and the inspect report name the image from there afterwards.
sim::ModuleImage readImage(CommonOptions &common) {
    if (common.image.empty()) common.image = installedImage();
    return sim::readModuleImageFile(common.image);
}

// Turns the option texts into typed settings and throws UsageError for a bad one. What was not
// given keeps the default of sim::MachineOptions. The symbol file is left to withSymbols().
sim::MachineOptions machineOptions(const CommonOptions &common) {
    sim::MachineOptions options;
    options.disassembler = sim::capstoneDisassembler();
    if (!common.loadAddress.empty()) options.loadAddress = parseAddress(common.loadAddress, "--load-address");
    if (common.argumentsGiven) options.arguments = decodeEscapes(common.arguments);
    // The upper bound of 0xFFFFFFFF makes the cast lossless, and the lower bound of 1 refuses a
    // pass that takes no time.
    if (!common.passMicros.empty())
        options.fixedPassMicros =
            static_cast<std::uint32_t>(parseNumberOption(common.passMicros, "--pass-us", 1, 0xFFFFFFFFu));
    if (!common.clockStart.empty())
        options.clockStart = parseNumberOption(common.clockStart, "--clock-start", 0, UINT64_MAX);
    if (!common.cpu.empty()) options.cpu = sim::cpuFactory(cpuKind(common));
    return options;
}


// The options with the --symbols file read, once the image has been read:
// a bad image is reported before a bad symbol file.
sim::MachineOptions withSymbols(sim::MachineOptions options, const CommonOptions &common) {
    // Works on its own copy of the options, so runCommand() can keep its settings const.
    if (!common.symbols.empty()) options.symbols = sim::readLinkedElfFile(common.symbols);
    return options;
}


// runCommand() unpacks these fields by position, so a field added, removed or moved here must
// change there as well. Swapping two of the same type, such as `out` and `record`, would still
// compile and mix up their values.
struct RunOptions {
    std::string scenarioFile;
    std::vector<std::string> commands;
    std::string out = ".";
    std::string suspendOnStandby;
    std::string record;
    std::vector<std::string> directories;
    bool quiet = false;
    std::string logFormat = "text";
    std::string game = "none";
};

// The file of --record, opened before anything runs, so that a place the
// animation cannot go is refused at once, not after the run. Missing folders
// are made, as for screenshots in --out; one that cannot be made shows as
// the file that cannot be written.
std::optional<fileio::OutputFile> openRecording(const std::string &record) {
    if (record.empty()) return std::nullopt;
    // Checked before any folder is made, so a refused name leaves nothing behind on the disk.
    if (const auto problem = fileio::pictureNameProblem(record, ".gif")) throw UsageError("--record: " + *problem);
    std::error_code ignored;
    // For a bare name such as run.gif the parent path is empty, and whatever comes of that is
    // ignored too.
    std::filesystem::create_directories(std::filesystem::path(record).parent_path(), ignored);
    // Built in place inside the optional, so the file object need not be moved or copied.
    return std::optional<fileio::OutputFile>(std::in_place, record);
}

sim::GameKind gameOption(const std::string &name) {
    const auto kind = sim::parseGameKind(name);
    if (!kind) throw UsageError("--game: '" + sim::printableExcerpt(name) + "' is not none, single or double");
    return *kind;
}

// The scenario of --scenario and -c: the file's lines, then the commands'.
std::vector<sim::ScenarioStep> scenarioSteps(const std::string &file, const std::vector<std::string> &commands) {
    std::vector<sim::ScenarioStep> steps;
    // Reading the file may throw ScenarioError, which main() reports as bad input.
    if (!file.empty()) steps = sim::readScenarioFile(file);
    // The commands read as the lines of one more scenario: "-c:2" is the second.
    std::string commandLines;
    // Each command ends with a newline, so that -c 'press select' -c 'wait 1s' reads as two lines
    // and the line number in an error counts the commands.
    for (const auto &command : commands) commandLines += command + "\n";
    const auto more = sim::parseScenario(commandLines, "-c");
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Plays a scenario without a window. The scenario, option values and recording file are dealt with
// before the image is read and the machine is built, so a mistake in them costs no simulated time.
// A failed run returns kExitFailed; bad input leaves as an exception for main().
int runCommand(CommonOptions &common, const RunOptions &options) {
    // Bound in the order in which RunOptions declares its fields.
    const auto &[scenarioFile, commands, out, suspendOnStandby, record, directories, quiet, logFormat, game] = options;
    // Noted before any output is opened: none of them may be overwritten.
    fileio::noteInputs({common.image, common.symbols, scenarioFile});
    std::vector<sim::ScenarioStep> steps = scenarioSteps(scenarioFile, commands);
    // Applies whenever no step came out, also when a scenario file was named but held none.
    if (steps.empty()) steps = sim::parseScenario("wait 1s", "the default");

    sim::ServiceConfig services;
    if (!suspendOnStandby.empty()) {
        auto micros = sim::parseDuration(suspendOnStandby);
        // A length of zero is refused along with text that is no duration.
        if (!micros || !*micros) throw UsageError("--suspend-on-standby: '" + sim::printableExcerpt(suspendOnStandby) + "' is not a duration");
        services.suspendOnStandbyMicros = *micros;
    }
    // A given list replaces the default one as a whole; without the option the default of
    // sim::ServiceConfig stays.
    if (!directories.empty()) services.directories = directories;
    services.game = gameOption(game);
    std::optional<fileio::OutputFile> recording = openRecording(record);

    // Read before the image, so a bad --load-address or --args is reported ahead of a bad image.
    const sim::MachineOptions machineSettings = machineOptions(common);
    const sim::ModuleImage image = readImage(common);
    sim::EventLog log(sim::LogOutput{&std::cout, logFormat == "jsonl" ? sim::LogFormat::Jsonl : sim::LogFormat::Text, quiet});
    std::optional<sim::ProgressLine> progress;
    // The progress line is drawn only when standard error is a terminal, so a redirected error
    // stream does not fill up with it.
    if (isatty(STDERR_FILENO)) {
        progress.emplace(std::cerr, sim::plannedMicros(steps, machineSettings.fixedPassMicros));
        // Log lines and the progress line can share one terminal: the line is wiped before the log
        // writes. The callback uses `progress` without a check, so it is set only once that
        // exists.
        log.setBeforeWrite([&] { progress->clear(); });
    }
    sim::Machine machine(image, withSymbols(machineSettings, common), services, log);
    sim::ScreenshotFiles screenshots(out);
    sim::ScenarioRunner runner(machine, log, &screenshots);
    // Declared before the recorder, which is handed a reference to it and must not outlive it.
    sim::GifAnimation animation;
    std::optional<sim::RunRecorder> recorder;
    if (recording) recorder.emplace(animation);
    // One observer serves both uses, as the machine finishes each pass; with neither wanted, none
    // is installed.
    if (progress || recorder)
        runner.setPassObserver([&](const sim::Machine &m) {
            if (recorder) recorder->observe(m);
            if (progress) progress->passDone(m.clock().elapsedMicros());
        });
    const sim::RunResult result = runner.run(steps);
    // Wiped before the summary or the failure message, which would otherwise land on the same
    // terminal line.
    if (progress) progress->clear();
    if (recorder) {
        // finish() comes before write(), so that the recorder's last additions are in the file. A
        // run that returns a failure is recorded too, with the reason passed along, because this
        // comes before the check of result.ok. If run() throws, neither call happens.
        recorder->finish(machine, result.ok ? "" : result.failure);
        animation.write(*recording);
    }
    // The game's summary goes to the log, the reason to standard error.
    if (!result.ok) {
        sim::logGameSummary(log, machine);
        std::cerr << "playlimit-sim: " << result.failure << '\n';
        return kExitFailed;
    }
    sim::logSummary(log, machine);
    return 0;
}

// The same names as in RunOptions where the meaning is shared, but the game defaults to "single"
// here, not "none".
struct PlayCommandOptions {
    int scale = 0;  // 0: the largest that fits the screen
    std::string game = "single";
    bool noSleep = false;
    std::string scenarioFile;
    std::vector<std::string> commands;
    std::string out = ".";
    std::string record;
};

// Plays the module in a window, after an optional scenario. Both use the same machine, so the
// keyboard takes over in whatever state the scenario left; a scenario that fails ends the command
// before the window is shown.
int playCommand(CommonOptions &common, const PlayCommandOptions &options) {
    fileio::noteInputs({common.image, common.symbols, options.scenarioFile});
    const auto steps = scenarioSteps(options.scenarioFile, options.commands);
    sim::ServiceConfig services;
    services.game = gameOption(options.game);
    services.sleepOnStandby = !options.noSleep;
    std::optional<fileio::OutputFile> recording = openRecording(options.record);
    const sim::ModuleImage image = readImage(common);
    // Set up before the machine and the scenario, so that anything it throws ends the command
    // before either has run.
    const sim::WindowSystem windows;
    sim::EventLog log(&std::cout);
    sim::Machine machine(image, withSymbols(machineOptions(common), common), services, log);
    // The scenario runs first, as fast as the simulator runs; then the keyboard takes over.
    if (!steps.empty()) {
        // These helpers live only for the scenario. Its pictures do not go into the recording,
        // which is filled from the window alone.
        sim::ScreenshotFiles screenshots(options.out);
        sim::ScenarioRunner runner(machine, log, &screenshots);
        const sim::RunResult result = runner.run(steps);
        if (!result.ok) {
            std::cerr << "playlimit-sim: " << result.failure << '\n';
            return kExitFailed;
        }
    }
    sim::GifAnimation animation;
    // A null animation means that nothing is recorded. The title uses common.image, which
    // readImage() has filled in by now even when no image was named.
    const bool ok = sim::playInWindow(windows, machine, {options.scale, "playlimit-sim: " + common.image, recording ? &animation : nullptr},
                                      std::cerr);
    // Written before `ok` is looked at, so a session that failed midway keeps its recording. The
    // count is checked because write() throws when there are no frames.
    if (recording && animation.frameCount()) animation.write(*recording);
    if (!ok) return kExitFailed;
    sim::logSummary(log, machine);
    return 0;
}

// Each command's help ends with a few examples.
std::string examples(std::initializer_list<const char *> lines) {
    std::string text = "\nExamples:\n";
    for (const char *line : lines) text += std::string("  ") + line + "\n";
    return text;
}

// The first word that is no option must name a command; CLI11 alone would
// only say that a command is required.
std::optional<int> refuseUnknownCommand(const CLI::App &app, int argc, char **argv) {
    // With no word at all, or an option first, CLI11 gives its own answer. An empty word passes
    // this test and is reported as unknown below.
    if (argc < 2 || argv[1][0] == '-') return std::nullopt;
    std::string names;
    // The empty filter makes CLI11 return all the commands that were added; the call without an
    // argument would return only those already parsed, and nothing has been parsed yet.
    for (const CLI::App *command : app.get_subcommands({})) {
        if (command->get_name() == argv[1]) return std::nullopt;
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    std::cerr << "playlimit-sim: unknown command '" << sim::printableExcerpt(argv[1]) << "'; the commands are " << names
              << " (see playlimit-sim --help)\n";
    return kExitBadInput;
}

}  // namespace

// Describes all the commands and options first, then parses, then runs the one command chosen. The
// commands report trouble by throwing, and the handlers at the end turn that into the exit status.
int main(int argc, char **argv) {
    CLI::App app{"Runs the play-time limiter's module image on an emulated handheld.", "playlimit-sim"};
    app.require_subcommand(1);
    app.footer(examples({"playlimit-sim run build/playlimit.prx --scenario scenarios/default.txt --out shots",
                         "playlimit-sim play build/playlimit.prx", "playlimit-sim run --help"}));

    CommonOptions common;
    const char *imageHelp = "module image (default: the installed PREFIX/share/playlimit/playlimit.prx, or the built one)";
    // Gives a command the shared options. Each command binds them to the same `common`, which
    // works because exactly one command is accepted per call. Only the help of --symbols and the
    // choice of cores differ.
    auto addCommon = [&](CLI::App *command, const char *symbolsHelp = "linked ELF whose symbols name addresses in fault reports",
                         bool allCores = false) {
        command->add_option("image", common.image, imageHelp);
        command->add_option("--symbols", common.symbols, symbolsHelp);
        command->add_option("--load-address", common.loadAddress, "where the segment is placed (default 0x08804000)");
        command->add_option("--args", common.arguments,
                            "module_start's argument block, escapes \\0 \\xHH \\\\ (default \"ms0:/seplugins/playlimit.prx\\0\")")
            ->each([&](const std::string &) { common.argumentsGiven = true; });
        command->add_option("--clock-start", common.clockStart,
                            "the clock's first reading in microseconds (default 2024-06-01 12:00 UTC as the clock counts it)");
        command->add_option("--pass-us", common.passMicros,
                            "fixed length of every pass in microseconds (default: its delay plus its instructions at 333 MHz)");
        if (allCores)
            command->add_option("--cpu", common.cpu, "CPU core to time: interpreter (ours, the default), unicorn (the reference) or all")
                ->check(CLI::IsMember({"interpreter", "unicorn", "all"}));
        else
            command->add_option("--cpu", common.cpu, "CPU core: interpreter (ours, the default) or unicorn (the reference)")
                ->check(CLI::IsMember({"interpreter", "unicorn"}));
    };

    auto *run = app.add_subcommand("run", "run a scenario and print the event log");
    addCommon(run);
    RunOptions runOptions;
    run->add_option("--scenario", runOptions.scenarioFile,
                    "scenario file, - for standard input (with neither it nor -c: one simulated second, 'wait 1s')");
    run->add_option("-c,--command", runOptions.commands, "a scenario line, after the file's (repeatable)");
    run->add_option("--out", runOptions.out, "folder for screenshots, made when missing (default .)");
    run->add_option("--record", runOptions.record,
                    "write the run as an animated GIF, a minute of simulated time a tenth of a second; a missing "
                    "folder is made, as for --out");
    run->add_option("--suspend-on-standby", runOptions.suspendOnStandby,
                    "each standby request suspends the system this long (e.g. 10m)");
    // A comma separates entries, so --directories a,b gives two.
    run->add_option("--directories", runOptions.directories, "directories that exist (replacing the default list)")
        ->delimiter(',');
    run->add_flag("-q,--quiet", runOptions.quiet, "log only presses, standby requests, screenshots and expectations");
    run->add_option("--log-format", runOptions.logFormat, "text (default) or jsonl: one JSON object a line")
        ->check(CLI::IsMember({"text", "jsonl"}));
    run->add_option("--game", runOptions.game,
                    "the game beneath the module: none (the default), single (one frame buffer) or double (two in turn)");
    run->footer(sim::scenarioHelp() +
                examples({"playlimit-sim run build/playlimit.prx --scenario scenarios/default.txt --out shots",
                          "playlimit-sim run build/playlimit.prx -c 'press select' -c 'wait 30m' -c 'wait 1s' -c 'expect standby'",
                          "playlimit-sim run build/playlimit.prx --scenario scenarios/limits.txt --quiet --record limits.gif"}));

    auto *play = app.add_subcommand("play", "play the module in a window from the keyboard");
    addCommon(play);
    PlayCommandOptions playOptions;
    // The range starts at 1, so the 0 that stands for the largest fit can only come from leaving
    // the option out.
    play->add_option("--scale", playOptions.scale,
                     "first window size in multiples of the screen with its status line (default: the largest that fits)")
        ->check(CLI::Range(1, 8));
    play->add_option("--game", playOptions.game,
                     "the game beneath the module: single (the default, one frame buffer), double (two in turn) or none");
    play->add_flag("--no-sleep", playOptions.noSleep, "a standby request is only counted; the handheld does not go to sleep");
    play->add_option("--scenario", playOptions.scenarioFile, "a scenario to run first, as fast as it runs; then the keyboard");
    play->add_option("-c,--command", playOptions.commands, "a scenario line, after the file's (repeatable)");
    play->add_option("--out", playOptions.out, "folder for the scenario's screenshots, made when missing (default .)");
    play->add_option("--record", playOptions.record, "write what the window shows as an animated GIF; a missing folder is made, as for --out");
    play->footer(std::string(sim::kKeyHelp) +
                 examples({"playlimit-sim play build/playlimit.prx", "playlimit-sim play build/playlimit.prx --scale 3",
                           "playlimit-sim play build/playlimit.prx --scenario scenarios/default.txt   (the scenario first, then the keyboard)"}));

    auto *inspect = app.add_subcommand("inspect", "print what the loader sees in an image");
    // Takes the image alone: no machine is built here, so the other shared options would have no
    // effect.
    inspect->add_option("image", common.image, imageHelp);
    inspect->footer(examples({"playlimit-sim inspect build/playlimit.prx", "playlimit-sim inspect   (the installed image)"}));

    auto *bench = app.add_subcommand("bench", "print instructions per pass, stack depth and passes per second");
    addCommon(bench, "linked ELF whose symbols name addresses in fault reports", true);
    sim::BenchSettings benchSettings;
    // Starts as the default written out, so that it goes through the same check as a typed value.
    std::string benchPasses = std::to_string(benchSettings.timedPasses), idleTime = "2h";
    bench->add_option("--passes", benchPasses, "passes in each timed run of idle and of standby passes (default 1000000)");
    bench->add_option("--idle-time", idleTime, "simulated idle time to time in one run on each core (default 2h, 0 skips it)");
    bench->footer(examples({"playlimit-sim bench build/playlimit.prx",
                            "playlimit-sim bench build/playlimit.prx --cpu interpreter --idle-time 0",
                            "playlimit-sim bench build/playlimit.prx --passes 100000"}));

    auto *cost = app.add_subcommand("cost", "print what the module costs, each figure beside its target and its limit");
    addCommon(cost, "linked ELF of the image (required): the functions measured alone are called by their symbols");
    // Looked up by name, so it must follow addCommon(). The other commands treat symbols as an
    // extra; here CLI11 refuses to go on without them.
    cost->get_option("--symbols")->required();
    cost->footer(examples({"playlimit-sim cost build/playlimit.prx --symbols build/module/playlimit.elf",
                           "playlimit-sim cost build/playlimit.prx --symbols build/module/playlimit.elf --cpu unicorn"}));

    tools::addVersionFlag(app, "playlimit-sim");
    // Must come after the last command is added, or a valid one would be refused, and before CLI11
    // parses and gives its more general message.
    if (const auto status = refuseUnknownCommand(app, argc, argv)) return *status;
    // A status here means that the parser has settled the call; without one the chosen command
    // runs.
    if (const auto status = tools::parseCommandLine(app, "playlimit-sim", argc, argv)) return *status;

    try {
        // A subcommand converts to true when it was named on the command line.
        if (*run) return runCommand(common, runOptions);
        if (*play) return playCommand(common, playOptions);
        if (*inspect) {
            const auto image = readImage(common);
            sim::printInspection(image, common.image, std::cout);
            return 0;
        }
        if (*bench) {
            const auto image = readImage(common);
            const auto options = withSymbols(machineOptions(common), common);
            // Checked only now, so a bad image or symbol file is reported before a bad number of
            // passes.
            benchSettings.timedPasses = parseNumberOption(benchPasses, "--passes", 1, sim::kMaxPasses);
            // A bare "0" is accepted here without going through parseDuration(); it sets the idle
            // time to zero, which skips that part.
            const auto idle = idleTime == "0" ? std::optional<std::uint64_t>(0) : sim::parseDuration(idleTime);
            if (!idle) throw UsageError("--idle-time: '" + sim::printableExcerpt(idleTime) + "' is not a duration");
            benchSettings.idleMicros = *idle;
            // "all" has to be handled first, since cpuKind() would turn it into the interpreter
            // alone. Without --cpu the default list in benchSettings stays.
            if (common.cpu == "all")
                benchSettings.cores = {sim::CpuKind::Interpreter, sim::CpuKind::Unicorn};
            else if (!common.cpu.empty())
                benchSettings.cores = {cpuKind(common)};
            sim::printBench(sim::runBench(image, options, benchSettings), std::cout);
            return 0;
        }
        if (*cost) {
            const auto image = readImage(common);
            // The symbols are read after the image, as in the other commands, so a bad image is
            // the first to be reported.
            sim::printCost(sim::measureCost(image, withSymbols(machineOptions(common), common)), std::cout);
            return 0;
        }
    } catch (const sim::SimFault &e) {
        // Has its own handler ahead of the general one, so that a fault in the simulated program
        // ends with status 1, not 2.
        std::cerr << "playlimit-sim: fault: " << e.what() << '\n';
        return kExitFailed;
    } catch (const std::exception &e) {
        // Images, scenarios, options, symbol files and output files.
        std::cerr << "playlimit-sim: " << e.what() << '\n';
        return kExitBadInput;
    }
    // Reached only if no command was chosen, which require_subcommand(1) rules out.
    return kExitBadInput;
}
