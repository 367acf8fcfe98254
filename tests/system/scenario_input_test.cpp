// Bad scenario text and bad numbers: refused in one printable line, never
// read past, never run without end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "decimal.h"
#include "files.h"
#include "scenario.h"
#include "tool_runner.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(ScenarioInput, EveryKindOfWhiteSpaceSeparatesAndTrims) {
    // Lines of only white space are empty lines, whichever white space it is.
    EXPECT_TRUE(sim::parseScenario("\f\n\v\n \f\t\r\n\v # comment\n", "s").empty());
    const auto steps = sim::parseScenario("\fpress\vselect\f\r\nwait\f2\vpasses\n", "s");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, sim::ScenarioStep::Kind::Press);
    EXPECT_EQ(steps[0].buttons, 0x1u);
    EXPECT_EQ(steps[1].count, 2u);
}

struct TimeCase {
    const char *text;
    std::uint64_t micros;
};

class GoodTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(GoodTime, IsReadExactly) {
    const auto steps = sim::parseScenario(std::string("expect standby at ") + GetParam().text, "s");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].micros, GetParam().micros);
}

INSTANTIATE_TEST_SUITE_P(Times, GoodTime,
                         ::testing::Values(TimeCase{"30:00", 1800'000'000}, TimeCase{"1:30:00", 5400'000'000},
                                           TimeCase{"0:05.000000", 5'000'000}, TimeCase{"0:59.0", 59'000'000},
                                           TimeCase{"600000:00", 36'000'000'000'000}, TimeCase{"2s", 2'000'000}));

struct BadLine {
    const char *line;
    const char *reason;
};

class BadInput : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadInput, IsRefused) {
    try {
        sim::parseScenario(GetParam().line, "s.txt");
        FAIL() << "accepted: " << GetParam().line;
    } catch (const sim::ScenarioError &error) {
        EXPECT_THAT(error.what(), HasSubstr(std::string("s.txt:1: ") + GetParam().reason));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, BadInput,
    ::testing::Values(
        BadLine{"wait 36000000001 passes", "expected a positive number of passes, at most 36000000000"},
        BadLine{"wait 99999999999999999999999 passes", "expected a positive number of passes"},
        BadLine{"wait +5 passes", "expected a positive number of passes"},
        BadLine{"wait 0x10 passes", "expected a positive number of passes"},
        BadLine{"wait 1e3 passes", "expected a positive number of passes"},
        BadLine{"wait 10001h", "expected a duration"}, BadLine{"wait 99999999999999999999s", "expected a duration"},
        BadLine{"expect standby at 0:nan", "expected a time"}, BadLine{"expect standby at 0:inf", "expected a time"},
        BadLine{"expect standby at 0:0x1p5", "expected a time"}, BadLine{"expect standby at 0:1e1", "expected a time"},
        BadLine{"expect standby at 0:-1", "expected a time"}, BadLine{"expect standby at 0:60", "expected a time"},
        BadLine{"expect standby at 1:60:00", "expected a time"},
        BadLine{"expect standby at 0:05.1234567", "expected a time"},
        // The module counts whole seconds.
        BadLine{"expect standby at 0:05.5", "expected a time in whole seconds"},
        BadLine{"expect standby at 0:59.999999", "expected a time in whole seconds"},
        BadLine{"expect standby at 0:05.", "expected a time"},
        BadLine{"expect standby at 600000:01", "expected a time"},
        BadLine{"expect standby at 1:2:3:4", "expected a time"}, BadLine{"expect standby at :30", "expected a time"}));

INSTANTIATE_TEST_SUITE_P(
    ScreenshotNames, BadInput,
    ::testing::Values(BadLine{"screenshot ../x.png", "a screenshot name may not leave the output folder"},
                      BadLine{"screenshot shots/../../x.png", "a screenshot name may not leave the output folder"},
                      BadLine{"screenshot shots/..", "a screenshot name may not leave the output folder"},
                      BadLine{"screenshot /tmp/x.png", "a screenshot name is relative to the output folder"},
                      BadLine{"screenshot a\x01.png", "a screenshot name holds no control characters"},
                      BadLine{"screenshot a\x7f.png", "a screenshot name holds no control characters"}));

TEST(ScenarioInput, NamesThatStayInsideTheOutputFolderAreKept) {
    for (const char *name : {"a.png", "shots/a.png", "./a.png", "..a.png", "a..png", "shots/.../a.png"}) {
        const auto steps = sim::parseScenario(std::string("screenshot ") + name, "s");
        ASSERT_EQ(steps.size(), 1u) << name;
        EXPECT_EQ(steps[0].path, name);
    }
}

std::string messageFor(const std::string &line) {
    try {
        sim::parseScenario(line, "s.txt");
    } catch (const sim::ScenarioError &error) {
        return error.what();
    }
    ADD_FAILURE() << "accepted";
    return "";
}

bool printableLine(const std::string &text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

TEST(ScenarioInput, MessagesAreOnePrintableLineWhateverTheLineHolds) {
    const std::string nul("jump\0here", 9);
    for (const std::string &line : {std::string("jump \x1b[2J\x1b[31m"), std::string("press sel\x1b]0;x\x07"), nul,
                                    std::string("jump \xff\xfe\xc3("), std::string("jump over\rwait"),
                                    std::string("jump ") + std::string(1 << 20, 'x'), std::string(1 << 20, 'x')}) {
        const std::string message = messageFor(line);
        EXPECT_TRUE(printableLine(message)) << message;
        EXPECT_LT(message.size(), 300u) << "a 1 MB line gives a short message";
        EXPECT_THAT(message, HasSubstr("s.txt:1: "));
    }
    EXPECT_THAT(messageFor(nul), HasSubstr("'jump\\x00here'")) << "a NUL no longer cuts the message off";
    EXPECT_THAT(messageFor("jump \x1b[31m"), HasSubstr("\\x1B[31m"));
}

TEST(ScenarioInput, Decimals) {
    EXPECT_EQ(sim::parseDecimal("0", 10), 0u);
    EXPECT_EQ(sim::parseDecimal("18446744073709551615", UINT64_MAX), UINT64_MAX);
    for (const char *text : {"", "-5", "+5", " 5", "5 ", "0x5", "1e1", "18446744073709551616", "11"})
        EXPECT_FALSE(sim::parseDecimal(text, 10).has_value()) << text;
}

class ScenarioFile : public ::testing::Test {
  protected:
    const testsupport::ScratchDirectory scratch_;
    const fs::path directory_ = scratch_.path();
};

TEST_F(ScenarioFile, AnEmptyFileIsNoErrorButADirectoryOrAMissingFileIs) {
    const fs::path empty = directory_ / "empty.txt";
    std::ofstream{empty};
    EXPECT_TRUE(sim::readScenarioFile(empty.string()).empty());
    struct Case {
        fs::path path;
        const char *reason;
    };
    for (const Case &c : {Case{directory_, "it is a directory"}, Case{directory_ / "missing.txt", "No such file"}}) {
        try {
            sim::readScenarioFile(c.path.string());
            ADD_FAILURE() << "read " << c.path;
        } catch (const sim::ScenarioError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.path.string() + ": cannot"));
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
}

}  // namespace
}  // namespace systemtest
