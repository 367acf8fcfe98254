// The program itself: exit status, one-line errors, and files written whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulation.h"
#include "tool_runner.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Starts the simulator as a child process through the shell and judges it from outside, by exit
// status, the two output streams and the files it leaves. A test writes its input files into the
// fixture's scratch directory, calls simulate(), and checks the Outcome that comes back. Both
// streams are captured in the files "out" and "err" of that same directory, so a later call
// overwrites them, while an earlier Outcome keeps its own copy of the text. The tests expect 0 for
// success, 1 for a run that faulted or missed an expectation, and 2 for a request refused or an
// output file that could not be made.
struct Outcome {
    int status;
    std::string out, err;
};

// Binary mode brings PNG and module image bytes through unchanged. A file that cannot be opened
// gives an empty string, so a missing file and an empty one look the same to the caller.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLine : public ::testing::Test {
  protected:
    // Names must be relative: joining an absolute path with / would drop directory_ and point
    // outside the scratch directory.
    fs::path path(const std::string &name) const { return directory_ / name; }

    // `environment`: a prefix such as "env -u DISPLAY".
    Outcome simulate(const std::string &arguments, const std::string &environment = "") const {
        // The arguments are pasted in unquoted so that a caller can pass several words, its own
        // quotes, or a redirection such as <'file'. Paths are put in single quotes, so they may
        // hold spaces but not a single quote.
        const std::string command = environment + " '" + SIMULATOR_PROGRAM + "' " + arguments + " >'" + path("out").string() +
                                    "' 2>'" + path("err").string() + "'";
        // This blocks until the shell has ended, so both capture files are complete when they are
        // read below.
        const int status = std::system(command.c_str());
        // The value from std::system is a wait status, not the exit code: on Linux, exit code 2
        // arrives as 512 and has to be unpacked. -1 stands for a shell that did not exit normally,
        // which no test expects, so such an end fails the status check.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("out")), slurp(path("err"))};
    }

    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // following simulate() reads it. An existing file is replaced, and the folder must already
    // exist, since a failed open is not reported here.
    void write(const std::string &name, const std::string &text) const { std::ofstream(path(name), std::ios::binary) << text; }

    // Must stay above directory_: members are initialised in the order they are declared, and
    // directory_ is filled by calling path() on this one.
    testsupport::ScratchDirectory scratch_;
    const fs::path directory_ = scratch_.path();
};

// Counts line endings, not pieces of text: "a\nb" gives 1 and an empty string gives 0. A result of
// 1 for an error message therefore also shows that a line was ended.
int lines(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// With no image named, the program where it was built runs the image built
// with it; a copy of it elsewhere, with nothing installed beside it, says
// where it looked, in one line.
TEST_F(CommandLine, NoImageNamedRunsTheBuiltOneInTheBuildTreeAndNothingElsewhere) {
    const auto built = simulate("inspect");
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_THAT(built.out, HasSubstr(std::string("module image ") + PLAYLIMIT_IMAGE + ":"));

    fs::create_directories(path("bin"));
    // The copy goes into a bin folder because the program is expected to look in share beside it,
    // one level up. The folder has to be made first, as copy_file does not create it.
    fs::copy_file(SIMULATOR_PROGRAM, path("bin/playlimit-sim"));
    // simulate() starts the program at its built location, so the command for the copy is put
    // together by hand. Only standard error is captured.
    const std::string command = "'" + path("bin/playlimit-sim").string() + "' inspect 2>'" + path("err").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    const std::string err = slurp(path("err"));
    // Comparing the whole text, not a part of it, rules out a second line. lexically_normal tidies
    // the path as text without touching the disk, so it works although no such file exists.
    EXPECT_EQ(err, "playlimit-sim: no module image named, and none installed at " +
                       (directory_ / "share/playlimit/playlimit.prx").lexically_normal().string() + "\n");
}

TEST_F(CommandLine, InspectPrintsWhatTheLoaderSees) {
    const auto r = simulate(std::string("inspect '") + PLAYLIMIT_IMAGE + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("name \"VANTRELOQUISPADERIN\", attribute 0x0800, version 1.0"));
    EXPECT_THAT(r.out, HasSubstr("0x446D8DE6 sceKernelCreateThread"));
    EXPECT_THAT(r.out, HasSubstr("function 0xD632ACDB module_start"));
    EXPECT_THAT(r.out, HasSubstr("R_MIPS_HI16"));
    EXPECT_THAT(r.out, HasSubstr(".sceStub.text"));
}

// A section name is the image's own text: shown escaped, never as raw bytes.
TEST_F(CommandLine, InspectShowsNamesFromTheImageEscaped) {
    std::string image = slurp(PLAYLIMIT_IMAGE);
    // The length is given because a string made from a plain literal would stop at the NUL: 7
    // characters of name and 1 terminator make 8.
    const std::string plain(".rodata\0", 8);
    // The extra NUL in front makes the match begin right after another string's end, so a longer
    // name that merely ends in .rodata is passed over. The index found is that of the NUL, hence
    // the + 1 below.
    const std::size_t at = image.find(std::string(1, '\0') + plain);
    ASSERT_NE(at, std::string::npos);
    // The new name is also 8 bytes with its NUL, so nothing after it moves and the offsets stored
    // in the image stay right.
    image.replace(at + 1, plain.size(), std::string(".ro\x01\x1B[m\0", 8));
    write("named.prx", image);
    const auto r = simulate("inspect '" + path("named.prx").string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(".ro\\x01\\x1B[m "));
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
    // (they are above 0x7E).
    EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }))
        << r.out;
}

TEST_F(CommandLine, InspectRefusesATruncatedImageInOneLine) {
    std::string image = slurp(PLAYLIMIT_IMAGE);
    // Half the file keeps its beginning, so reading can start and then meets something placed
    // beyond the new end.
    image.resize(image.size() / 2);
    write("half.prx", image);
    const auto r = simulate("inspect '" + path("half.prx").string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("half.prx: bad module image: "));
    EXPECT_THAT(r.err, HasSubstr("past the end of the file"));
    // Nothing is printed before the refusal, so a reader of standard output does not get half a
    // report.
    EXPECT_EQ(r.out, "");
}

TEST_F(CommandLine, RunRefusesABadScenarioNamingFileAndLine) {
    write("bad.txt", "press select\nwait 3 fortnights\n");
    const auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' --scenario '" + path("bad.txt").string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("bad.txt:2: expected a duration"));
}

TEST_F(CommandLine, RunReportsAFaultInOneLineAndFails) {
    // In the shell's single quotes the backslash and the 0 reach the program as two characters,
    // and turning them into a byte is left to it.
    const auto r = simulate(std::string("run '") + FAULT_IMAGE + "' --symbols '" + FAULT_ELF + "' --args 'w\\0' -c 'wait 2 passes'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("fault: write of 4 bytes to unmapped address 0x00000010 at pc"));
    EXPECT_THAT(r.err, HasSubstr("store_unmapped"));
}

TEST_F(CommandLine, FailedExpectationFailsTheRunNamingFileAndLine) {
    // Commands given with -c are numbered in order like the lines of a file called "-c", so the
    // second one is reported as -c:2.
    auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' -c 'wait 10 passes' -c 'expect standby'");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("playlimit-sim: -c:2: 'expect standby': no standby request since the last check "
                                 "(the limit is Disabled)"));

    // A wait of exactly the limit ends before the module's count reaches
    // it: the message says how far the count is.
    write("bad.txt", "press select\n# a comment\n\nwait 30m\nexpect standby\n");
    r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' --scenario '" + path("bad.txt").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("bad.txt:5: 'expect standby': no standby request since the last check "
                                 "(limit 30 Minutes, 1,799 of 1,800 seconds counted)"));
}

TEST_F(CommandLine, QuietJsonLogHoldsOnlyTheUsersEventsOneObjectALine) {
    // The wait is two seconds longer than the limit because a wait of exactly 30 minutes ends one
    // count too early for a standby request.
    const auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE +
                            "' -c 'press select' -c 'wait 30m 2s' -c 'expect standby at 30:00' --pass-us 1000001 --quiet"
                            " --log-format jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::vector<std::string> kinds;
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(line.starts_with("{\"time_us\":") && line.ends_with("}")) << line;
        const auto at = line.find("\"kind\":\"");
        // The check has to end the test here: npos + 8 would wrap round to a small index and the
        // cut below would take unrelated text.
        ASSERT_NE(at, std::string::npos) << line;
        // 8 is the length of "kind":" with its quotes. For the kind press, the closing quote lies
        // at at + 13, and 13 - 8 leaves the 5 letters.
        kinds.push_back(line.substr(at + 8, line.find('"', at + 8) - at - 8));
    }
    // ElementsAre fixes both order and number, so a single extra line in the quiet log fails the
    // test.
    EXPECT_THAT(kinds, ::testing::ElementsAre("press", "standby", "standby-run", "expect", "result"));
    EXPECT_THAT(r.out, HasSubstr("\"kind\":\"press\",\"buttons\":\"select\",\"limit\":\"30 Minutes\",\"minutes\":30"));
}

TEST_F(CommandLine, DefaultScenarioRunsAndWritesBothScreenshots) {
    const auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' --symbols '" + PLAYLIMIT_ELF + "' --scenario '" +
                            DEFAULT_SCENARIO + "' --out '" + path("demo").string() + "' --pass-us 1000001");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("game stand-in (single): one buffer at 0x04000000"));
    EXPECT_THAT(r.out, HasSubstr("SELECT pressed on pass 3: limit 30 Minutes"));
    EXPECT_THAT(r.out, HasSubstr("game stand-in (single): 1,805 frames drawn"));
    EXPECT_THAT(r.out, HasSubstr("expect ok: standby requested 30:00"));
    EXPECT_THAT(r.out, HasSubstr("user_main: sceKernelAllocPartitionMemory(2, \"block\", 0, 65536, null)"));
    for (const char *name : {"after-press.png", "after-30m.png"}) {
        const std::string png = slurp(path("demo") / name);
        // A PNG file opens with an 8-byte signature, so a usable one is longer. The check also
        // catches a missing file, which reads as empty, before substr(1, 3) could throw on it.
        ASSERT_GT(png.size(), 8u) << name;
        // The letters start at the second byte of the signature, after 0x89.
        EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    }
}

TEST_F(CommandLine, BothCoresPrintTheSameLog) {
    // The wait of 2000 passes leaves room beyond pass 1,801, where the request is due, so the logs
    // being compared include it.
    const std::string run = std::string("run '") + PLAYLIMIT_IMAGE + "' --symbols '" + PLAYLIMIT_ELF +
                            "' -c 'press select' -c 'wait 2000 passes' -c 'expect standby at 30:00' --pass-us 1000001";
    const auto ours = simulate(run), reference = simulate(run + " --cpu unicorn");
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(reference.status, 0) << reference.err;
    EXPECT_THAT(ours.out, HasSubstr("standby requested on pass 1,801"));
    // The logs are compared byte for byte, so they must carry neither the name of the core nor any
    // time measured on the host.
    EXPECT_EQ(ours.out, reference.out);
    // Naming the interpreter must change nothing against the first run, which named no core.
    EXPECT_EQ(ours.out, simulate(run + " --cpu interpreter").out);
}

TEST_F(CommandLine, ScreenshotThatCannotBeWrittenLeavesNothingBehind) {
    // A plain file stands where the output folder should be. Nothing can be created beneath it
    // whatever rights the user running the tests has, which a read-only folder would not ensure.
    write("not-a-directory", "");
    const auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' -c 'wait 2 passes' -c 'screenshot shot.png' --out '" +
                            path("not-a-directory").string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("shot.png: cannot create the file"));
    int files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(directory_)) ++files;
    EXPECT_EQ(files, 3) << "only out, err and not-a-directory";
}

TEST_F(CommandLine, BenchPrintsItsFiguresAndTimesTheCoresAsked) {
    struct Case {
        // Appended straight after "10s", so a value that is not empty begins with a space. The
        // empty one tries the default, which times the interpreter alone.
        std::string cpu;
        bool interpreter, unicorn;  // timed
    };
    for (const Case &c : {Case{"", true, false}, Case{" --cpu interpreter", true, false}, Case{" --cpu unicorn", false, true},
                          Case{" --cpu all", true, true}}) {
        const auto r = simulate(std::string("bench '") + PLAYLIMIT_IMAGE + "' --passes 2000 --idle-time 10s" + c.cpu);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char *figure : {"idle pass:", "pass drawing the label:", "deepest stack of user_main:"})
            EXPECT_THAT(r.out, HasSubstr(figure)) << c.cpu;
        for (const auto &[core, timed] : {std::pair{"interpreter", c.interpreter}, std::pair{"unicorn", c.unicorn}}) {
            const std::string speed = std::string("requesting standby (") + core + " core";
            const std::string span = std::string("wall clock (") + core + " core";
            // Comparing "was found" with "was asked for" checks both ways: a core that was not
            // asked for must be absent from the report.
            EXPECT_EQ(r.out.find(speed) != std::string::npos, timed) << core << " in '" << c.cpu << "': " << r.out;
            EXPECT_EQ(r.out.find(span) != std::string::npos, timed) << core << " in '" << c.cpu << "'";
        }
    }
}

TEST_F(CommandLine, CostPrintsEveryFigureInLinesOf100ColumnsAndNeedsTheSymbols) {
    const auto r = simulate(std::string("cost '") + PLAYLIMIT_IMAGE + "' --symbols '" + PLAYLIMIT_ELF + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *row : {"first pass", "screen set-up and fill alone", "glyph drawing", "pass drawing",
                            "nothing to draw, Disabled", "nothing to draw, a limit set", "deepest stack", "module image"})
        EXPECT_THAT(r.out, HasSubstr(row));
    int figures = 0;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        EXPECT_LE(line.size(), 100u) << line;
        // A figure is recognised by the verdict ending its line. Both verdicts count, so this
        // checks that the rows are present, not how they came out.
        if (line.ends_with(" yes") || line.ends_with(" NO")) ++figures;
    }
    // A figure added to or taken from the report needs this number changed.
    EXPECT_EQ(figures, 17) << r.out;

    const auto without = simulate(std::string("cost '") + PLAYLIMIT_IMAGE + "'");
    EXPECT_EQ(without.status, 2);
    EXPECT_EQ(lines(without.err), 1) << without.err;
}

TEST_F(CommandLine, BadOptionsAreRefusedInOneLine) {
    for (const std::string &arguments : {std::string("run '") + PLAYLIMIT_IMAGE + "' --load-address banana",
                                        std::string("run '") + PLAYLIMIT_IMAGE + "' --load-address 0x100",
                                        std::string("run '") + PLAYLIMIT_IMAGE + "' --args 'bad\\q'",
                                        std::string("bench '") + PLAYLIMIT_IMAGE + "' --cpu z80",
                                        std::string("bench '") + PLAYLIMIT_IMAGE + "' --idle-time soon",
                                        std::string("frobnicate")}) {
        const auto r = simulate(arguments);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_EQ(lines(r.err), 1) << arguments << ": " << r.err;
    }
}

TEST_F(CommandLine, BadNumbersAndScenarioFilesAreRefusedInOneLine) {
    // Holds its own leading space and quotes, so it can follow the command word directly.
    const std::string image = std::string(" '") + PLAYLIMIT_IMAGE + "'";
    write("empty.txt", "");
    struct Case {
        std::string arguments, says;
    };
    // Several values sit just past a limit: 4294967296 is 2 to the 32nd and 18446744073709551616
    // is 2 to the 64th, each one more than an unsigned integer of that width holds. Directories
    // have their own cases because on Linux opening one for reading can succeed and the failure
    // come with the first read.
    for (const Case &c : {Case{"bench" + image + " --passes -1", "--passes: '-1' is not a whole number from 1 to"},
                          Case{"bench" + image + " --passes 0", "--passes: '0'"},
                          Case{"bench" + image + " --passes 36000000001", "--passes: '36000000001'"},
                          Case{"run" + image + " --clock-start -5", "--clock-start: '-5'"},
                          Case{"run" + image + " --clock-start 18446744073709551616", "--clock-start: '18446744073709551616'"},
                          Case{"run" + image + " --clock-start 1e6", "--clock-start: '1e6'"},
                          Case{"run" + image + " --pass-us 4294967296", "--pass-us: '4294967296'"},
                          Case{"run" + image + " -c 'wait 99999999999 passes'", "expected a positive number of passes"},
                          Case{"run" + image + " --scenario '" + directory_.string() + "'", "it is a directory"},
                          Case{"run" + image + " --scenario '" + path("missing.txt").string() + "'", "No such file"},
                          Case{"inspect '" + directory_.string() + "'", directory_.string() + ": cannot read the file"},
                          Case{"run '" + directory_.string() + "'", directory_.string() + ": cannot read the file"}}) {
        const auto r = simulate(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(lines(r.err), 1) << c.arguments << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.says)) << c.arguments;
    }
    // The counterpart to the refused clock start: 2 to the 64th less one is the largest 64-bit
    // value and must be accepted.
    const auto r = simulate("run" + image + " --scenario '" + path("empty.txt").string() + "' --clock-start 18446744073709551615");
    EXPECT_EQ(r.status, 0) << "an empty scenario runs the default; " << r.err;
}

TEST_F(CommandLine, ARecordingThatCannotBeWrittenIsRefusedBeforeTheRun) {
    struct Case {
        std::string record, says;
    };
    for (const Case &c : {Case{path("run.txt").string(), "does not end in .gif"},
                          Case{path("plain/run.gif").string(), "Not a directory"},
                          Case{directory_.string(), "it is a directory"}}) {
        // Serves the second case, where a plain file stands in the place of the recording's
        // folder.
        write("plain", "");
        const auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' -c 'wait 10 passes' --record '" + c.record + "'");
        EXPECT_EQ(r.status, 2) << c.record;
        EXPECT_EQ(lines(r.err), 1) << c.record << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.says)) << c.record;
        // The run is not quiet, so one that had started would have left its log here.
        EXPECT_EQ(r.out, "") << "the run did not start: " << c.record;
    }
    EXPECT_FALSE(fs::exists(path("run.txt")));
}

TEST_F(CommandLine, CountsReadAsAPersonReadsThemAndStayPlainNumbersInJson) {
    // Every pass a second and a bit: the count reaches 1800 on pass 1801.
    struct Case {
        std::string commands;
        std::vector<const char *> text, json;
    };
    // The passes add up with two for the press: 2 + 1799 = 1,801, just enough for one request, and
    // 2 + 1801 = 1,803, which gives requests on 1,801, 1,802 and 1,803. One pass of 1,000,001
    // microseconds shows as 0:01.000, since the text stops at milliseconds.
    const Case cases[] = {
        {"-c 'wait 1 pass'", {"ok: 1 pass, 0:01.000 simulated, 0 standby requests"}, {"\"passes\":1,"}},
        {"-c 'press select' -c 'wait 1799 passes' -c 'expect standby'",
         {"standby requested on pass 1,801, ", "1,800 seconds counted", "expect ok: 1 standby request since the last check",
          "ok: 1,801 passes, ", ", 1 standby request\n"},
         {"\"passes\":1801,", "\"standby_requests\":1,", "\"seconds_counted\":1800"}},
        {"-c 'press select' -c 'wait 1801 passes'",
         {"standby requested on every pass: 3 requests, passes 1,801-1,803", "ok: 1,803 passes, ", ", 3 standby requests\n"},
         {"\"first_pass\":1801,", "\"standby_requests\":3,"}},
    };
    for (const Case &c : cases) {
        const std::string run = std::string("run '") + PLAYLIMIT_IMAGE + "' --quiet --pass-us 1000001 " + c.commands;
        // The same scenario is run once for each format, so the texts and the JSON pieces are
        // looked for in separate outputs.
        const auto text = simulate(run), json = simulate(run + " --log-format jsonl");
        EXPECT_EQ(text.status, 0) << text.err;
        for (const char *said : c.text) EXPECT_THAT(text.out, HasSubstr(said)) << c.commands;
        for (const char *said : c.json) EXPECT_THAT(json.out, HasSubstr(said)) << c.commands;
    }
}

TEST_F(CommandLine, ScenarioDashIsReadFromStandardInput) {
    write("scenario.txt", "press select\nwait 3 passes\nfrobnicate\n");
    const auto bad = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' --scenario - <'" + path("scenario.txt").string() + "'");
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, HasSubstr("standard input:3: unknown command 'frobnicate'"));
    // Replaces the first scenario. The earlier result is unaffected, because its text was copied
    // into bad.
    write("scenario.txt", "press select\nwait 3 passes\n");
    const auto good = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' --quiet --scenario - <'" + path("scenario.txt").string() + "'");
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_THAT(good.out, HasSubstr("SELECT pressed on pass 1"));
    // The press accounts for two passes and the wait for three.
    EXPECT_THAT(good.out, HasSubstr("ok: 5 passes"));
}

// The variables are removed for the child process alone, so the result does not depend on the
// desktop the tests run on. SDL_VIDEODRIVER goes too, because it could select an SDL driver that
// needs no display.
TEST_F(CommandLine, PlayWithoutADisplayPrintsItsOneLineAndNothingElse) {
    // Also without the place a Wayland display would be found in.
    const auto r = simulate(std::string("play '") + PLAYLIMIT_IMAGE + "'",
                            "env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "playlimit-sim: cannot open a window: no display (DISPLAY is not set)\n");
    EXPECT_EQ(r.out, "") << "no log of a machine that never ran";
}

// Neither tree exists beforehand, and each is two folders deep, so making just the last folder
// would not be enough.
TEST_F(CommandLine, MissingFoldersAreMadeForScreenshotsAndRecordingsAlike) {
    const auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' -c 'wait 10 passes' -c 'screenshot a.png' --out '" +
                            path("shots/deeper").string() + "' --record '" + path("records/deeper/run.gif").string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *made : {"shots/deeper/a.png", "records/deeper/run.gif"})
        EXPECT_TRUE(fs::is_regular_file(path(made))) << made;
}

TEST_F(CommandLine, ScreenshotNamesLeavingTheOutputFolderAreRefused) {
    // The folder must exist for two reasons: "../escaped.png" then leads to a real, writable place
    // where an escape would show, and is_empty below throws on a missing path.
    fs::create_directories(path("shots"));
    for (const std::string &name : {std::string("../escaped.png"), path("absolute.png").string()}) {
        const auto r = simulate(std::string("run '") + PLAYLIMIT_IMAGE + "' -c 'screenshot " + name + "' --out '" +
                                path("shots").string() + "'");
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(lines(r.err), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(path("escaped.png")));
    EXPECT_TRUE(fs::is_empty(path("shots")));
}

}  // namespace
}  // namespace systemtest
