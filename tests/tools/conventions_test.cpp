// What every tool answers on its command line: the project's version, and a
// usage error as one line with a hint to --help and exit status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tool_runner.h"

namespace tooltest {
namespace {

using testsupport::runProgram;
using testsupport::ScratchDirectory;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Tool {
    // The name the tool must use for itself in its version, hints and help, whatever path it was
    // started by.
    const char *name;
    const char *program;
};

const Tool kTools[] = {
    {"playlimit-sim", SIMULATOR_PROGRAM},
    {"imagebuilder", IMAGEBUILDER_PROGRAM},
    {"fontsheet", FONTSHEET_PROGRAM},
};

class EveryTool : public ::testing::TestWithParam<Tool> {
  protected:
    // Google Test makes a new fixture object for each test, so no test sees files left by another.
    ScratchDirectory scratch;
};

TEST_P(EveryTool, AnswersVersionWithTheProjectsVersion) {
    const auto result = runProgram(GetParam().program, {"--version"}, scratch.path());
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // The adjacent literals join into one, so the whole output must be the name, a space, the
    // version and a line end.
    EXPECT_EQ(result.standardOutput, std::string(GetParam().name) + " " PROJECT_VERSION "\n");
    EXPECT_THAT(result.standardError, IsEmpty());
}

// The wording before the hint is left open. What is fixed is one line, the hint at its end and
// status 2, both for no arguments and for an unknown option.
TEST_P(EveryTool, UsageErrorsExitTwoWithAHintToHelp) {
    // The first list names its type because the loop takes the element type from it; a bare braced
    // list gives the compiler nothing to deduce.
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{}, {"--no-such-option", "x.png"}}) {
        const auto result = runProgram(GetParam().program, arguments, scratch.path());
        EXPECT_EQ(result.exitCode, 2) << arguments.size();
        EXPECT_THAT(result.standardError, EndsWith("(see " + std::string(GetParam().name) + " --help)\n"));
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
    }
}

TEST_P(EveryTool, HelpGoesToStandardOutput) {
    const auto result = runProgram(GetParam().program, {"--help"}, scratch.path());
    // Help that was asked for is an answer and not an error, so it exits with 0 and prints where a
    // pipe can read it.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.standardOutput, HasSubstr("--version"));
}

TEST_P(EveryTool, HelpNamesTheProgramByItsShortName) {
    // Run by its full path, as a build or an install leaves it.
    const auto result = runProgram(GetParam().program, {"--help"}, scratch.path());
    EXPECT_THAT(result.standardOutput, HasSubstr("Usage: " + std::string(GetParam().name) + " "));
}

INSTANTIATE_TEST_SUITE_P(Tools, EveryTool, ::testing::ValuesIn(kTools), [](const auto &info) {
    // Google Test takes only letters, digits and underscores in a parameter's name, so
    // playlimit-sim becomes playlimitsim. The names must still differ from one another once the
    // hyphens are gone.
    std::string name = info.param.name;
    std::erase(name, '-');
    return name;
});

TEST(FontSheet, WritesOnlyPicturesNamedPng) {
    ScratchDirectory scratch;
    // The logs of the runs go into a folder of their own, so the scratch directory itself lists
    // only what the tool wrote there.
    const auto logs = scratch.path() / "logs";
    std::filesystem::create_directory(logs);
    // Three ways to miss: no extension, the right one but not at the end, and a name that is
    // nothing but the extension.
    for (const std::string name : {"help", "sheet.png.txt", ".png"}) {
        const auto result = runProgram(FONTSHEET_PROGRAM, {(scratch.path() / name).string()}, logs);
        EXPECT_EQ(result.exitCode, 2) << name;
        EXPECT_THAT(result.standardError, HasSubstr("does not end in .png")) << name;
    }
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"logs"}) << "nothing written";

    // The capital letters show that the extension is matched without regard to case.
    const auto result = runProgram(FONTSHEET_PROGRAM, {(scratch.path() / "sheet.PNG").string(), "--scale", "1"}, logs);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence three characters
    // from position 1.
    EXPECT_EQ(testsupport::readText(scratch.path() / "sheet.PNG").substr(1, 3), "PNG");
}

TEST(Simulator, TakesScreenshotsOnlyUnderNamesEndingInPng) {
    ScratchDirectory scratch;
    const auto result = runProgram(SIMULATOR_PROGRAM,
                                   {"run", PLAYLIMIT_IMAGE, "-c", "wait 2 passes", "-c", "screenshot help", "--out",
                                    scratch.path().string()},
                                   scratch.path());
    EXPECT_EQ(result.exitCode, 2);
    // The 2 in -c:2 is the place of the command among the -c options, counted from 1: the wait is
    // the first and the screenshot the second. The name is shown with the --out folder already in
    // front of it.
    EXPECT_THAT(result.standardError, HasSubstr("-c:2: '" + (scratch.path() / "help").string() + "' does not end in .png"));
    EXPECT_EQ(scratch.entries().size(), 2u) << "only the two logs";
}

TEST(Simulator, RunHelpListsTheScenarioCommands) {
    ScratchDirectory scratch;
    const auto result = runProgram(SIMULATOR_PROGRAM, {"run", "--help"}, scratch.path());
    EXPECT_EQ(result.exitCode, 0);
    // Only presence is checked, not order or the wording around it. A command added to the
    // scenario language has to be added here by hand to be covered.
    for (const char *command : {"press select", "hold", "release", "wait 400 passes", "suspend", "on standby suspend",
                                "screenshot", "expect standby", "expect no standby", "expect standby at"})
        EXPECT_THAT(result.standardOutput, HasSubstr(command));
}

TEST(Simulator, EveryCommandsHelpEndsWithTwoOrThreeExamples) {
    ScratchDirectory scratch;
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--help"}, {"run", "--help"}, {"play", "--help"}, {"inspect", "--help"}, {"bench", "--help"},
          {"cost", "--help"}}) {
        const auto result = runProgram(SIMULATOR_PROGRAM, arguments, scratch.path());
        EXPECT_EQ(result.exitCode, 0) << arguments[0];
        const std::string &help = result.standardOutput;
        // The search runs from the end, so the last heading of that name counts.
        const auto examples = help.rfind("\nExamples:\n");
        // Without this stop, npos + 11 would wrap round to 10 and the loop would read the help
        // from its eleventh character.
        ASSERT_NE(examples, std::string::npos) << arguments[0];
        // 11 is the length of the heading with its two line ends. What follows must be examples or
        // empty lines, which is how the test knows that the help ends with them.
        std::istringstream lines(help.substr(examples + 11));
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            EXPECT_THAT(line, ::testing::StartsWith("  playlimit-sim ")) << arguments[0];
            ++count;
        }
        EXPECT_GE(count, 2) << arguments[0];
        EXPECT_LE(count, 3) << arguments[0];
    }
}

TEST(Simulator, RunHelpSaysWhatRunsWithoutAScenarioAndWhenHoldThenPressIsAPress) {
    ScratchDirectory scratch;
    const auto result = runProgram(SIMULATOR_PROGRAM, {"run", "--help"}, scratch.path());
    // The phrases are matched literally, so a line break that the layout of the help put inside
    // one would fail the test just as a change of wording would.
    for (const char *said : {"one simulated second", "- for standard input", "hold l then press select at once is a press",
                             "'wait 1 passes' between them", "a missing folder is made"})
        EXPECT_THAT(result.standardOutput, HasSubstr(said));
}

TEST(Simulator, AMistakeNamesWhatWentWrongAndTheHelpToRead) {
    struct Case {
        std::vector<std::string> arguments;
        const char *says;
    };
    // The hint follows how far the command line was understood: an unknown command leads to the
    // general help, while a known one with a bad or missing option leads to the help of that
    // command.
    const Case cases[] = {
        {{"runn", "x"}, "unknown command 'runn'; the commands are run, play, inspect, bench, cost (see playlimit-sim --help)"},
        {{"run", PLAYLIMIT_IMAGE, "--no-such-option"}, "(see playlimit-sim run --help)"},
        {{"bench", PLAYLIMIT_IMAGE, "--cpu", "z80"}, "(see playlimit-sim bench --help)"},
        {{"cost", PLAYLIMIT_IMAGE}, "--symbols is required (see playlimit-sim cost --help)"},
    };
    ScratchDirectory scratch;
    for (const Case &c : cases) {
        const auto result = runProgram(SIMULATOR_PROGRAM, c.arguments, scratch.path());
        EXPECT_EQ(result.exitCode, 2) << c.arguments[0];
        EXPECT_THAT(result.standardError, HasSubstr(c.says));
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
        EXPECT_THAT(result.standardOutput, IsEmpty());
    }
}

}  // namespace
}  // namespace tooltest

namespace tooltest {
namespace {

// Each option's written forms at the edges of what it takes: the last value
// accepted and the first refused, an empty value (never the default), and
// the forms a number does not take (blanks, signs, octal).
struct OptionForm {
    const char *program;
    std::vector<std::string> arguments;
    const char *refusal;  // in the one-line message; nullptr: accepted
};

// Google Test finds this through the argument's namespace when it prints a case. The quotes make
// empty values and blanks visible, as in '--pass-us' ' 5'.
void PrintTo(const OptionForm &form, std::ostream *out) {
    for (const auto &argument : form.arguments) *out << "'" << argument << "' ";
}

std::vector<std::string> simRun(std::initializer_list<std::string> more) {
    // A short, quiet run that succeeds by itself, so the option added behind it decides the
    // result.
    std::vector<std::string> arguments{"run", PLAYLIMIT_IMAGE, "-c", "wait 2 passes", "--quiet"};
    arguments.insert(arguments.end(), more);
    return arguments;
}

const char kNotAnAddress[] = "is not an address (0x and hexadecimal digits, or decimal)";
const char kEmpty[] = "an empty value is not allowed";

// Many rows stand in pairs around a limit: --pass-us takes 4294967295, which is 2^32 - 1, and
// refuses 4294967296. The three accepted load addresses are one number, 0x08804000 = 142622720.
// The font sheet takes /dev/null although it does not end in .png, so the accepted scales leave no
// picture behind.
const OptionForm kOptionForms[] = {
    // --load-address: 0x and hex digits, or decimal without a leading zero.
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0x08804000"}), nullptr},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0x8804000"}), nullptr},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "142622720"}), nullptr},
    {SIMULATOR_PROGRAM, simRun({"--load-address", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--load-address", " 0x08804000"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0x08804000 "}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "+142622720"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "-1"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0142622720"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0X08804000"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0x"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0x0880400g"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0x100000000"}), kNotAnAddress},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "4294967296"}), kNotAnAddress},
    // The largest written addresses are read (the machine then refuses them).
    // Options with a list or range of their own refuse an empty value by it.
    {SIMULATOR_PROGRAM, simRun({"--load-address", "0xFFFFFFFF"}), "load address 0xFFFFFFFF is not aligned"},
    {SIMULATOR_PROGRAM, simRun({"--load-address", "4294967295"}), "load address 0xFFFFFFFF is not aligned"},
    // --pass-us: 1 to 2^32 - 1 microseconds; 0 is no pass length.
    {SIMULATOR_PROGRAM, simRun({"--pass-us", "1"}), nullptr},
    {SIMULATOR_PROGRAM, simRun({"--pass-us", "4294967295"}), nullptr},
    {SIMULATOR_PROGRAM, simRun({"--pass-us", "0"}), "--pass-us: '0' is not a whole number from 1 to 4294967295"},
    {SIMULATOR_PROGRAM, simRun({"--pass-us", "4294967296"}), "is not a whole number from 1 to 4294967295"},
    {SIMULATOR_PROGRAM, simRun({"--pass-us", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--pass-us", "+5"}), "is not a whole number"},
    {SIMULATOR_PROGRAM, simRun({"--pass-us", " 5"}), "is not a whole number"},
    // --clock-start: 0 to 2^64 - 1.
    {SIMULATOR_PROGRAM, simRun({"--clock-start", "0"}), nullptr},
    {SIMULATOR_PROGRAM, simRun({"--clock-start", "18446744073709551615"}), nullptr},
    {SIMULATOR_PROGRAM, simRun({"--clock-start", "18446744073709551616"}), "is not a whole number from 0"},
    {SIMULATOR_PROGRAM, simRun({"--clock-start", ""}), kEmpty},
    // Every other option that takes a value refuses an empty one.
    {SIMULATOR_PROGRAM, simRun({"--record", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--scenario", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--out", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--symbols", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--args", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--suspend-on-standby", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--directories", ""}), kEmpty},
    {SIMULATOR_PROGRAM, simRun({"--cpu", ""}), "--cpu:  not in {interpreter,unicorn}"},
    {SIMULATOR_PROGRAM, simRun({"--log-format", ""}), "--log-format:  not in {text,jsonl}"},
    {SIMULATOR_PROGRAM, simRun({"-c", ""}), kEmpty},
    {SIMULATOR_PROGRAM, {"run", ""}, kEmpty},
    {SIMULATOR_PROGRAM, {"inspect", ""}, kEmpty},
    {SIMULATOR_PROGRAM, {"bench", PLAYLIMIT_IMAGE, "--passes", ""}, kEmpty},
    {SIMULATOR_PROGRAM, {"bench", PLAYLIMIT_IMAGE, "--idle-time", ""}, kEmpty},
    {SIMULATOR_PROGRAM, {"bench", PLAYLIMIT_IMAGE, "--passes", "0"}, "--passes: '0' is not a whole number from 1"},
    {SIMULATOR_PROGRAM, {"play", PLAYLIMIT_IMAGE, "--scale", "9"}, "--scale"},
    {SIMULATOR_PROGRAM, {"play", PLAYLIMIT_IMAGE, "--scale", "0"}, "--scale"},
    {SIMULATOR_PROGRAM, {"play", PLAYLIMIT_IMAGE, "--scale", ""}, "--scale: Value  not in range 1 to 8"},
    {IMAGEBUILDER_PROGRAM, {"", "-o", "x.prx"}, kEmpty},
    {IMAGEBUILDER_PROGRAM, {PLAYLIMIT_IMAGE, "-o", ""}, kEmpty},
    {FONTSHEET_PROGRAM, {"/dev/null", "--scale", "17"}, "--scale"},
    {FONTSHEET_PROGRAM, {"/dev/null", "--scale", "0"}, "--scale"},
    {FONTSHEET_PROGRAM, {"/dev/null", "--scale", "16"}, nullptr},
    {FONTSHEET_PROGRAM, {"/dev/null", "--scale", "1"}, nullptr},
    {FONTSHEET_PROGRAM, {"/dev/null", "--scale", ""}, "--scale: Value  not in range 1 to 16"},
    {FONTSHEET_PROGRAM, {""}, "out.png: '' does not end in .png"},
};

class OptionForms : public ::testing::TestWithParam<OptionForm> {};

TEST_P(OptionForms, TakeTheLastValueAndRefuseTheFirstBeyondOnOneLine) {
    ScratchDirectory scratch;
    const auto result = runProgram(GetParam().program, GetParam().arguments, scratch.path());
    // No refusal text means the form is accepted, and then the whole run must succeed: a value
    // that is read well but breaks the run later fails here too.
    if (!GetParam().refusal) {
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return;
    }
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.standardError, HasSubstr(GetParam().refusal));
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
}

// Without a naming function the cases are numbered by their place in the table, so a row put in
// the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Tools, OptionForms, ::testing::ValuesIn(kOptionForms));

TEST(Messages, ShowWhatTheUserGaveEscapedOnOneLine) {
    ScratchDirectory scratch;
    // A line end and a terminal colour sequence inside a file name. The test creates no such file,
    // so the tools have to fail on it, and their message may quote the name.
    const std::string name = (scratch.path() / "a\nb\x1b[31m.prx").string();
    struct Case {
        const char *program;
        std::vector<std::string> arguments;
    };
    for (const Case &c : {Case{SIMULATOR_PROGRAM, {"inspect", name}},
                          Case{SIMULATOR_PROGRAM, {"run", name}},
                          Case{SIMULATOR_PROGRAM, {"run", PLAYLIMIT_IMAGE, "--pass-us", "1\x1b[2J"}},
                          Case{SIMULATOR_PROGRAM, {"run", PLAYLIMIT_IMAGE, "--load-address", "\n0x1"}},
                          Case{IMAGEBUILDER_PROGRAM, {name, "-o", "x.prx"}},
                          Case{FONTSHEET_PROGRAM, {name}}}) {
        const auto result = runProgram(c.program, c.arguments, scratch.path());
        EXPECT_EQ(result.exitCode, 2) << c.arguments.back();
        // A raw line end taken over from an argument would raise this count to 2, and the next
        // check finds a raw escape byte, which a terminal would obey instead of showing.
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
        EXPECT_EQ(result.standardError.find('\x1b'), std::string::npos) << result.standardError;
    }
}

// scripts/fuzz answers on its command line before it builds or runs
// anything: the build folder it is given is never made.
class FuzzScript : public ::testing::Test {
  protected:
    ScratchDirectory scratch;
    // Members are initialised in the order they are declared, so scratch has to stay above build,
    // which takes its path from it.
    std::filesystem::path build = scratch.path() / "build-fuzz";

    testsupport::ToolResult run(std::vector<std::string> arguments) {
        // env reads leading NAME=value arguments as settings for the child and runs the first
        // other argument as the program. So the setting stands before the script, and the script
        // before its own arguments.
        arguments.insert(arguments.begin(), {"FUZZ_BUILD_DIR=" + build.string(), FUZZ_SCRIPT});
        return runProgram("/usr/bin/env", arguments, scratch.path());
    }
};

TEST_F(FuzzScript, HelpListsTheTargetsAndDoesNothingElse) {
    for (const char *option : {"-h", "--help"}) {
        // The target and the time behind the option would be valid without it, so a script that
        // did not answer the help option first would start to build.
        const auto result = run({option, "all", "1"});
        EXPECT_EQ(result.exitCode, 0) << option;
        EXPECT_THAT(result.standardOutput, HasSubstr("usage: scripts/fuzz [-j JOBS] [--inputs N] TARGET|all [SECONDS]\n"));
        EXPECT_THAT(result.standardOutput,
                    HasSubstr("\nTargets: format imagebuilder scenario simulator_image symbols textscreen\n"));
        EXPECT_THAT(result.standardError, IsEmpty());
    }
    EXPECT_FALSE(std::filesystem::exists(build));
}

TEST_F(FuzzScript, UsageErrorsExitTwoWithOneLineBeforeBuilding) {
    struct Case {
        std::vector<std::string> arguments;
        const char *says;
    };
    // Numbers have to be plain and above 0: 0 itself, a leading zero as in 01, a unit as in 1s and
    // an empty value are refused, each quoted in the message as it was given. The lone -j is an
    // option whose number is missing, which has a message of its own.
    const Case cases[] = {
        {{"--no-such-option", "all"}, "scripts/fuzz: unknown option '--no-such-option' (see scripts/fuzz --help)\n"},
        {{}, "(see scripts/fuzz --help)\n"},
        {{"format", "1", "2"}, "(see scripts/fuzz --help)\n"},
        {{"no_such_target"}, "scripts/fuzz: no fuzz target 'no_such_target' (targets: format imagebuilder"},
        {{"all", "0"}, "SECONDS is a whole number above 0, not '0'\n"},
        {{"all", "01"}, "not '01'\n"},
        {{"all", "1s"}, "not '1s'\n"},
        {{"-j", "0", "all"}, "-j takes a whole number above 0, not '0'\n"},
        {{"-j", "", "all"}, "-j takes a whole number above 0, not ''\n"},
        {{"--inputs", "", "all"}, "--inputs takes a whole number above 0, not ''\n"},
        {{"-j"}, "-j needs a number (see scripts/fuzz --help)\n"},
    };
    for (const Case &c : cases) {
        const auto result = run(c.arguments);
        // An empty argument list has no element 0 to show.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_THAT(result.standardError, HasSubstr(c.says)) << shown;
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
        EXPECT_THAT(result.standardOutput, IsEmpty()) << shown;
    }
    EXPECT_FALSE(std::filesystem::exists(build));
}

}  // namespace
}  // namespace tooltest
