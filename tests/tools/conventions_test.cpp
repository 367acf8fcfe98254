// What every tool answers on its command line: the project's version, and a
// usage error as one line with a hint to --help and exit status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace tooltest {
namespace {

using testsupport::runProgram;
using testsupport::ScratchDirectory;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Tool {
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
    ScratchDirectory scratch;
};

TEST_P(EveryTool, AnswersVersionWithTheProjectsVersion) {
    const auto result = runProgram(GetParam().program, {"--version"}, scratch.path());
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, std::string(GetParam().name) + " " PROJECT_VERSION "\n");
    EXPECT_THAT(result.standardError, IsEmpty());
}

TEST_P(EveryTool, UsageErrorsExitTwoWithAHintToHelp) {
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{}, {"--no-such-option", "x.png"}}) {
        const auto result = runProgram(GetParam().program, arguments, scratch.path());
        EXPECT_EQ(result.exitCode, 2) << arguments.size();
        EXPECT_THAT(result.standardError, EndsWith("(see " + std::string(GetParam().name) + " --help)\n"));
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
    }
}

TEST_P(EveryTool, HelpGoesToStandardOutput) {
    const auto result = runProgram(GetParam().program, {"--help"}, scratch.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.standardOutput, HasSubstr("--version"));
}

INSTANTIATE_TEST_SUITE_P(Tools, EveryTool, ::testing::ValuesIn(kTools), [](const auto &info) {
    std::string name = info.param.name;
    std::erase(name, '-');
    return name;
});

TEST(FontSheet, WritesOnlyPicturesNamedPng) {
    ScratchDirectory scratch;
    const auto logs = scratch.path() / "logs";
    std::filesystem::create_directory(logs);
    for (const std::string name : {"help", "sheet.png.txt", ".png"}) {
        const auto result = runProgram(FONTSHEET_PROGRAM, {(scratch.path() / name).string()}, logs);
        EXPECT_EQ(result.exitCode, 2) << name;
        EXPECT_THAT(result.standardError, HasSubstr("does not end in .png")) << name;
    }
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"logs"}) << "nothing written";

    const auto result = runProgram(FONTSHEET_PROGRAM, {(scratch.path() / "sheet.PNG").string(), "--scale", "1"}, logs);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(testsupport::readText(scratch.path() / "sheet.PNG").substr(1, 3), "PNG");
}

TEST(Simulator, TakesScreenshotsOnlyUnderNamesEndingInPng) {
    ScratchDirectory scratch;
    const auto result = runProgram(SIMULATOR_PROGRAM,
                                   {"run", PLAYLIMIT_IMAGE, "-c", "wait 2 passes", "-c", "screenshot help", "--out",
                                    scratch.path().string()},
                                   scratch.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.standardError, HasSubstr("-c:2: '" + (scratch.path() / "help").string() + "' does not end in .png"));
    EXPECT_EQ(scratch.entries().size(), 2u) << "only the two logs";
}

TEST(Simulator, RunHelpListsTheScenarioCommands) {
    ScratchDirectory scratch;
    const auto result = runProgram(SIMULATOR_PROGRAM, {"run", "--help"}, scratch.path());
    EXPECT_EQ(result.exitCode, 0);
    for (const char *command : {"press select", "hold", "release", "wait 400 passes", "suspend", "on standby suspend",
                                "screenshot", "expect standby", "expect no standby", "expect standby at"})
        EXPECT_THAT(result.standardOutput, HasSubstr(command));
}


// scripts/fuzz answers on its command line before it builds or runs
// anything: the build folder it is given is never made.
class FuzzScript : public ::testing::Test {
  protected:
    ScratchDirectory scratch;
    std::filesystem::path build = scratch.path() / "build-fuzz";

    testsupport::ToolResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"FUZZ_BUILD_DIR=" + build.string(), FUZZ_SCRIPT});
        return runProgram("/usr/bin/env", arguments, scratch.path());
    }
};

TEST_F(FuzzScript, HelpListsTheTargetsAndDoesNothingElse) {
    for (const char *option : {"-h", "--help"}) {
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
