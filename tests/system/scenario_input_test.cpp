// Bad scenario text and bad numbers: refused in one printable line, never
// read past, never run without end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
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

// Reads the same text twice over: once with nothing but blanks and a comment, which must give no
// step, and once with the rarer blanks standing where a space normally would.
TEST(ScenarioInput, EveryKindOfWhiteSpaceSeparatesAndTrims) {
    // Lines of only white space are empty lines, whichever white space it is.
    EXPECT_TRUE(sim::parseScenario("\f\n\v\n \f\t\r\n\v # comment\n", "s").empty());
    // The first line ends in \f\r before its \n, so trimming has to take off more than one
    // character. \f and \v also have to part the words: "wait\f2\vpasses" must read as three of
    // them, giving a count of 2.
    const auto steps = sim::parseScenario("\fpress\vselect\f\r\nwait\f2\vpasses\n", "s");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, sim::ScenarioStep::Kind::Press);
    EXPECT_EQ(steps[0].buttons, 0x1u);
    EXPECT_EQ(steps[1].count, 2u);
}

// One accepted way of writing a time, as it stands after "expect standby at ", and the
// microseconds it must come to.
struct TimeCase {
    const char *text;
    std::uint64_t micros;
};

class GoodTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(GoodTime, IsReadExactly) {
    const auto steps = sim::parseScenario(std::string("expect standby at ") + GetParam().text, "s");
    // ASSERT rather than EXPECT, because steps[0] on an empty vector would be undefined behaviour.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].micros, GetParam().micros);
}

// Two fields are minutes and seconds, three are hours, minutes and seconds: 30:00 is 1800 s,
// 1:30:00 is 5400 s. The minutes of the short form may go past 59, so 600000:00 is 10000 hours, or
// 36,000,000 s. A fraction made of zeros changes nothing.
INSTANTIATE_TEST_SUITE_P(Times, GoodTime,
                         ::testing::Values(TimeCase{"30:00", 1800'000'000}, TimeCase{"1:30:00", 5400'000'000},
                                           TimeCase{"0:05.000000", 5'000'000}, TimeCase{"0:59.0", 59'000'000},
                                           TimeCase{"600000:00", 36'000'000'000'000}, TimeCase{"2s", 2'000'000}));

struct BadLine {
    const char *line;
    const char *reason;
};

// "wait 1 0m" as wait_1_0m_3: a test name of the line and its place.
std::string testName(const char *line, std::size_t index) {
    // GoogleTest wants names of letters, digits and underscores that are unique within an
    // instantiation. Lines that differ only in punctuation, such as "0:01" and "0 01", would both
    // become 0_01, so the index keeps them apart. The cast is needed because std::isalnum is
    // undefined for a negative char.
    std::string name;
    for (const char *c = line; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name + "_" + std::to_string(index);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadLine. Without it a failing case would be shown as the raw bytes of two pointers.
void PrintTo(const BadLine &bad, std::ostream *out) { *out << '"' << bad.line << '"'; }

// Shared by three instantiations below: Numbers, LastAcceptedFirstRefused and ScreenshotNames.
// Each needs its own prefix, since the prefix is part of the full test name.
class BadInput : public ::testing::TestWithParam<BadLine> {};

// Passes only when a ScenarioError is thrown; an exception of another type leaves the try block
// and GoogleTest reports it as a failure.
TEST_P(BadInput, IsRefused) {
    try {
        sim::parseScenario(GetParam().line, "s.txt");
        FAIL() << "accepted: " << GetParam().line;
    } catch (const sim::ScenarioError &error) {
        // The reason has to follow the file name and line number directly, but it may be just the
        // start of the message. The number is 1 because each case is a single line.
        EXPECT_THAT(error.what(), HasSubstr(std::string("s.txt:1: ") + GetParam().reason));
    }
}

// The long rows of nines do not fit 64 bits and must not wrap round to a small, acceptable number.
// 0x1p5 and 1e1 are 32 and 10 to a floating-point reader, both within 0 to 59, so they show that
// seconds are read as plain digits. 0:05.1234567 has seven decimals, one more than microseconds
// can hold.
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

// Each bound of the language, from the accepting side: the last value that is
// read, as what it means. The refusing side is in LastAcceptedFirstRefused.
struct AcceptedLine {
    const char *line;
    sim::ScenarioStep::Kind kind;
    std::uint64_t value;  // count for WaitPasses, fault.micros for a fault, else micros
};

void PrintTo(const AcceptedLine &accepted, std::ostream *out) { *out << '"' << accepted.line << '"'; }

class AcceptedBound : public ::testing::TestWithParam<AcceptedLine> {};

// Each case is one line that must give one step. The kind is checked with EXPECT, so a wrong kind
// still lets the value be compared and both show up in one run.
TEST_P(AcceptedBound, IsReadAsItsValue) {
    const auto steps = sim::parseScenario(GetParam().line, "s");
    ASSERT_EQ(steps.size(), 1u);
    const sim::ScenarioStep &step = steps[0];
    EXPECT_EQ(step.kind, GetParam().kind);
    // The number lives in a different field for each group of kinds. The choice follows the kind
    // that was parsed, not the expected one, so the field read belongs to the step at hand.
    const std::uint64_t value = step.kind == sim::ScenarioStep::Kind::WaitPasses ? step.count
                                : step.kind == sim::ScenarioStep::Kind::Fault    ? step.fault.micros
                                                                                  : step.micros;
    EXPECT_EQ(value, GetParam().value);
}

using K = sim::ScenarioStep::Kind;
// Microseconds in a second. The 64-bit type matters for the products below: 5400 * kSecond is
// 5,400,000,000, more than 32 bits hold.
constexpr std::uint64_t kSecond = 1'000'000;

// 10000h is 36,000,000 s, or 36,000,000,000,000 us. The line with five parts reaches the same sum:
// 9999h 59m 59s 999ms is 1000 us short of it, which also shows that a part may exceed what its
// next larger unit would leave over. A clock wrap ends at 4294967295, the largest 32-bit number;
// 71 m 34 s is 4294 s and still fits, while one second more would not. Leading zeros do not mean
// octal: 007 is 7.
INSTANTIATE_TEST_SUITE_P(
    Bounds, AcceptedBound,
    ::testing::Values(
        AcceptedLine{"wait 1 pass", K::WaitPasses, 1}, AcceptedLine{"wait 36000000000 passes", K::WaitPasses, sim::kMaxPasses},
        AcceptedLine{"wait 007 passes", K::WaitPasses, 7}, AcceptedLine{"wait 1us", K::WaitTime, 1},
        AcceptedLine{"wait 10000h", K::WaitTime, sim::kMaxDurationMicros},
        AcceptedLine{"wait 36000000000000us", K::WaitTime, sim::kMaxDurationMicros},
        AcceptedLine{"wait 9999h 59m 59s 999ms 1000us", K::WaitTime, sim::kMaxDurationMicros},
        // White space between a number and its unit, and between parts.
        AcceptedLine{"wait 1 h 30 m", K::WaitTime, 5400 * kSecond}, AcceptedLine{"wait 1h30m", K::WaitTime, 5400 * kSecond},
        AcceptedLine{"suspend 1us", K::Suspend, 1}, AcceptedLine{"on standby suspend 1ms", K::SuspendOnStandby, 1000},
        AcceptedLine{"expect standby for 1us", K::ExpectStandby, 1},
        AcceptedLine{"expect no standby for 10000h", K::ExpectNoStandby, sim::kMaxDurationMicros},
        // expect standby at: the clock forms and the durations, from one
        // second (the first count) to the longest time.
        AcceptedLine{"expect standby at 0:01", K::ExpectStandbyAt, kSecond},
        AcceptedLine{"expect standby at 1s", K::ExpectStandbyAt, kSecond},
        AcceptedLine{"expect standby at 0:00:01", K::ExpectStandbyAt, kSecond},
        AcceptedLine{"expect standby at 0:59", K::ExpectStandbyAt, 59 * kSecond},
        AcceptedLine{"expect standby at 1:59:59", K::ExpectStandbyAt, 7199 * kSecond},
        AcceptedLine{"expect standby at 0:05.000000", K::ExpectStandbyAt, 5 * kSecond},
        AcceptedLine{"expect standby at 30m", K::ExpectStandbyAt, 1800 * kSecond},
        AcceptedLine{"expect standby at 1h 30m", K::ExpectStandbyAt, 5400 * kSecond},
        AcceptedLine{"expect standby at 90 minutes", K::ExpectStandbyAt, 5400 * kSecond},
        AcceptedLine{"expect standby at 10000:00:00", K::ExpectStandbyAt, sim::kMaxDurationMicros},
        AcceptedLine{"expect standby at 600000:00", K::ExpectStandbyAt, sim::kMaxDurationMicros},
        AcceptedLine{"fault clock wrap in 1us", K::Fault, 1},
        AcceptedLine{"fault clock wrap in 4294967295us", K::Fault, sim::kMaxWrapMicros},
        AcceptedLine{"fault clock wrap in 71 m 34 s", K::Fault, 4294 * kSecond}),
    [](const auto &info) { return testName(info.param.line, info.index); });

// 10000h 1us adds up to 36,000,000,000,001 us, so the limit applies to the sum and not just to
// each part. 0:05.0000000 is refused for its seventh decimal although its value is whole, and 1h
// 30m 500ms because 5400.5 s is not. A zero time gets a reason of its own, and a bad clock wrap is
// answered with the form of the command.
INSTANTIATE_TEST_SUITE_P(
    LastAcceptedFirstRefused, BadInput,
    ::testing::Values(
        // One past each bound of AcceptedBound, and zero where it means nothing.
        BadLine{"wait 0 passes", "expected a positive number of passes"},
        BadLine{"wait 10000h 1us", "expected a duration"}, BadLine{"wait 36000000000001us", "expected a duration"},
        BadLine{"wait 0us", "expected a duration"}, BadLine{"wait 0h 0m", "expected a duration"},
        BadLine{"suspend 0s", "expected a duration"}, BadLine{"on standby suspend 0ms", "expected a duration"},
        BadLine{"expect standby for 0s", "expected a duration"},
        BadLine{"expect no standby for 10000h 1us", "expected a duration"},
        BadLine{"expect standby at 0:00", "expected a time above 0:00"},
        BadLine{"expect standby at 0s", "expected a time above 0:00"},
        BadLine{"expect standby at 0:00:00.000000", "expected a time above 0:00"},
        BadLine{"expect standby at 10000:00:01", "expected a time"},
        BadLine{"expect standby at 10000h 1s", "expected a time"},
        BadLine{"expect standby at 0:05.0000000", "expected a time"},
        BadLine{"expect standby at 1h 30m 500ms", "expected a time in whole seconds"},
        BadLine{"fault clock wrap in 0us", "expected 'fault clock wrap in DURATION'"},
        BadLine{"fault clock wrap in 4294967296us", "expected 'fault clock wrap in DURATION'"},
        // A number or a unit split by white space is no duration.
        BadLine{"wait 1 0m", "expected a duration"}, BadLine{"wait 30 m in", "expected a duration"},
        BadLine{"wait 1h 30", "expected a duration"}, BadLine{"wait 1.5h", "expected a duration"},
        BadLine{"wait 5", "expected a duration"}, BadLine{"fault clock wrap in 1 0s", "expected 'fault clock wrap"},
        // Trailing text after a number.
        BadLine{"wait 5 passes more", "expected nothing after 'wait N passes'"},
        BadLine{"wait 5 passes 5", "expected nothing after 'wait N passes'"},
        BadLine{"wait 5 minutes more", "expected a duration"}, BadLine{"suspend 10m now", "expected a duration"},
        BadLine{"on standby suspend 10m 5", "expected a duration"},
        BadLine{"expect standby for 5m ago", "expected a duration"},
        BadLine{"expect standby at 30:00 sharp", "expected a time"},
        BadLine{"expect standby at 30:00 5s", "expected a time"}, BadLine{"expect standby at", "expected a time"},
        BadLine{"fault heap-block -1 now", "expected 'fault heap-block ID'"},
        BadLine{"fault stdout 1 2", "expected 'fault stdout DESCRIPTOR'"}),
    [](const auto &info) { return testName(info.param.line, info.index); });

// An editor's byte-order mark at the start of the text is skipped; anywhere
// else it is text like any other.
TEST(ScenarioInput, ALeadingByteOrderMarkIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    const auto steps = sim::parseScenario(mark + "press select\nwait 2 passes\n", "s");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, sim::ScenarioStep::Kind::Press);
    // The mark neither shifts the line number nor stays in the step's text.
    EXPECT_EQ(steps[0].line, 1);
    EXPECT_EQ(steps[0].text, "press select");
    EXPECT_TRUE(sim::parseScenario(mark, "s").empty());
    EXPECT_TRUE(sim::parseScenario(mark + "# only a comment\n", "s").empty());
    for (const std::string &text : {"press select\n" + mark + "wait 2 passes\n", mark + mark + "press select\n",
                                    std::string("\xEF\xBB") + "press select\n"}) {
        try {
            sim::parseScenario(text, "s.txt");
            // ADD_FAILURE does not return from the test, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const sim::ScenarioError &error) {
            EXPECT_THAT(error.what(), HasSubstr("unknown command"));
        }
    }
}

// "shots/.." leads back to the output folder itself and no further, yet it is refused like the
// names that climb out. \x01 and \x7f stand on either side of the printable characters.
INSTANTIATE_TEST_SUITE_P(
    ScreenshotNames, BadInput,
    ::testing::Values(BadLine{"screenshot ../x.png", "a screenshot name may not leave the output folder"},
                      BadLine{"screenshot shots/../../x.png", "a screenshot name may not leave the output folder"},
                      BadLine{"screenshot shots/..", "a screenshot name may not leave the output folder"},
                      BadLine{"screenshot /tmp/x.png", "a screenshot name is relative to the output folder"},
                      BadLine{"screenshot a\x01.png", "a screenshot name holds no control characters"},
                      BadLine{"screenshot a\x7f.png", "a screenshot name holds no control characters"}));

// Two dots are special only as a whole path component: "..a.png", "a..png" and the folder "..."
// are ordinary names. The path is kept as written, so "./a.png" does not lose its "./".
TEST(ScenarioInput, NamesThatStayInsideTheOutputFolderAreKept) {
    for (const char *name : {"a.png", "shots/a.png", "./a.png", "..a.png", "a..png", "shots/.../a.png"}) {
        const auto steps = sim::parseScenario(std::string("screenshot ") + name, "s");
        ASSERT_EQ(steps.size(), 1u) << name;
        EXPECT_EQ(steps[0].path, name);
    }
}

// Returns the refusal of `line` as a copy, since the text behind what() goes away with the
// exception. If the line is accepted, the test is marked as failed and the result is empty, which
// printableLine would let through.
std::string messageFor(const std::string &line) {
    try {
        sim::parseScenario(line, "s.txt");
    } catch (const sim::ScenarioError &error) {
        return error.what();
    }
    ADD_FAILURE() << "accepted";
    return "";
}

// True for characters from 0x20 to 0x7E, so a line break fails as well. Bytes from 0x80 up fail
// whether char is signed (negative, below 0x20) or unsigned (above 0x7E). An empty text passes.
bool printableLine(const std::string &text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

TEST(ScenarioInput, MessagesAreOnePrintableLineWhateverTheLineHolds) {
    // The length is 4 + 1 + 4 and has to be given, because a string built from the bare literal
    // would end at the NUL.
    const std::string nul("jump\0here", 9);
    // Terminal escape sequences, a NUL, bytes that are not valid UTF-8, a carriage return inside
    // the line, and a word of 1,048,576 characters both after a command word and in place of it.
    for (const std::string &line : {std::string("jump \x1b[2J\x1b[31m"), std::string("press sel\x1b]0;x\x07"), nul,
                                    std::string("jump \xff\xfe\xc3("), std::string("jump over\rwait"),
                                    std::string("jump ") + std::string(1 << 20, 'x'), std::string(1 << 20, 'x')}) {
        const std::string message = messageFor(line);
        EXPECT_TRUE(printableLine(message)) << message;
        EXPECT_LT(message.size(), 300u) << "a 1 MB line gives a short message";
        EXPECT_THAT(message, HasSubstr("s.txt:1: "));
    }
    // what() is a C string, so a raw NUL in the message would end it after "jump". It has to be
    // written out as the four characters \x00.
    EXPECT_THAT(messageFor(nul), HasSubstr("'jump\\x00here'")) << "a NUL no longer cuts the message off";
    EXPECT_THAT(messageFor("jump \x1b[31m"), HasSubstr("\\x1B[31m"));
}

// The second argument is the largest value accepted, itself included. Most of the refused texts
// have a value within the limit of 10 and fail for their form alone. 18446744073709551616 is 2^64,
// which would wrap to 0 and look acceptable if overflow went unnoticed, and "11" is one above the
// limit.
TEST(ScenarioInput, Decimals) {
    EXPECT_EQ(sim::parseDecimal("0", 10), 0u);
    EXPECT_EQ(sim::parseDecimal("18446744073709551615", UINT64_MAX), UINT64_MAX);
    for (const char *text : {"", "-5", "+5", " 5", "5 ", "0x5", "1e1", "18446744073709551616", "11"})
        EXPECT_FALSE(sim::parseDecimal(text, 10).has_value()) << text;
}

// GoogleTest builds a new fixture object for each test, so each gets a ScratchDirectory object of
// its own.
class ScenarioFile : public ::testing::Test {
  protected:
    // Has to be declared before directory_: members are initialised in the order of declaration,
    // and directory_ takes its value from this one.
    const testsupport::ScratchDirectory scratch_;
    const fs::path directory_ = scratch_.path();
};

TEST_F(ScenarioFile, AnEmptyFileIsNoErrorButADirectoryOrAMissingFileIs) {
    const fs::path empty = directory_ / "empty.txt";
    // The temporary stream creates the file and closes it at the end of the statement. With
    // parentheses in place of the braces this would declare a variable called empty.
    std::ofstream{empty};
    EXPECT_TRUE(sim::readScenarioFile(empty.string()).empty());
    struct Case {
        fs::path path;
        const char *reason;
    };
    // POSIX systems let a directory be opened for reading, so a successful open does not yet prove
    // that there is a file to read. "No such file" is the start of the system's own error text.
    for (const Case &c : {Case{directory_, "it is a directory"}, Case{directory_ / "missing.txt", "No such file"}}) {
        try {
            sim::readScenarioFile(c.path.string());
            ADD_FAILURE() << "read " << c.path;
        } catch (const sim::ScenarioError &error) {
            // A file that cannot be read has no line to point at, so the path is followed directly
            // by the reason.
            EXPECT_THAT(error.what(), HasSubstr(c.path.string() + ": cannot"));
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
}

TEST_F(ScenarioFile, AFileSavedWithAByteOrderMarkIsRead) {
    const fs::path path = directory_ / "marked.txt";
    // Binary mode writes each \r\n just as given. The escape \xBF ends before the "p" because that
    // is no hex digit; a word beginning with a to f would be drawn into it. The stream closes at
    // the end of the statement, so the text is in the file before it is read back.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFpress select\r\nexpect no standby\r\n";
    const auto steps = sim::readScenarioFile(path.string());
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, sim::ScenarioStep::Kind::Press);
    EXPECT_EQ(steps[1].kind, sim::ScenarioStep::Kind::ExpectNoStandby);
}

}  // namespace
}  // namespace systemtest
