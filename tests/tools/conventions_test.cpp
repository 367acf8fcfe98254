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

TEST_P(EveryTool, HelpNamesTheProgramByItsShortName) {
    // Run by its full path, as a build or an install leaves it.
    const auto result = runProgram(GetParam().program, {"--help"}, scratch.path());
    EXPECT_THAT(result.standardOutput, HasSubstr("Usage: " + std::string(GetParam().name) + " "));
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

TEST(Simulator, EveryCommandsHelpEndsWithTwoOrThreeExamples) {
    ScratchDirectory scratch;
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--help"}, {"run", "--help"}, {"play", "--help"}, {"inspect", "--help"}, {"bench", "--help"},
          {"cost", "--help"}}) {
        const auto result = runProgram(SIMULATOR_PROGRAM, arguments, scratch.path());
        EXPECT_EQ(result.exitCode, 0) << arguments[0];
        const std::string &help = result.standardOutput;
        const auto examples = help.rfind("\nExamples:\n");
        ASSERT_NE(examples, std::string::npos) << arguments[0];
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
    for (const char *said : {"one simulated second", "- for standard input", "hold l then press select at once is a press",
                             "'wait 1 passes' between them", "a missing folder is made"})
        EXPECT_THAT(result.standardOutput, HasSubstr(said));
}

TEST(Simulator, AMistakeNamesWhatWentWrongAndTheHelpToRead) {
    struct Case {
        std::vector<std::string> arguments;
        const char *says;
    };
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
