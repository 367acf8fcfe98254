// `playlimit-sim run --record`: the animated GIF, decoded with giflib,
// against the screenshots the same scenario takes, and the status panel's
// standby mark against the standby requests of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pictures.h"
#include "status_panel.h"
#include "tool_runner.h"

namespace windowtest {
namespace {

using ::testing::HasSubstr;
using testsupport::ScratchDirectory;

// Runs the simulator; what it printed is kept in the scratch directory.
testsupport::ToolResult simulate(const ScratchDirectory &scratch, const std::vector<std::string> &arguments) {
    return testsupport::runProgram(SIMULATOR_PROGRAM, arguments, scratch.path());
}

std::string in(const ScratchDirectory &scratch, const std::string &name) { return (scratch.path() / name).string(); }

Image screenOf(const Image &frame) { return frame.crop(0, 0, sim::kScreenWidth, sim::kScreenHeight); }

bool showsStandbyMark(const Image &frame) { return panelPixelsOf(frame, sim::kStandbyMarkBack) > 100; }

// Every pass lasts just over a second, so that each counts one and the hour
// takes few passes.
const std::vector<std::string> kScenario = {
    "--pass-us", "1000001",
    "-c", "press select", "-c", "wait 5s", "-c", "screenshot a.png",
    "-c", "press select", "-c", "wait 5s", "-c", "screenshot b.png",
    "-c", "press select", "-c", "press select", "-c", "wait 5s", "-c", "screenshot c.png",
    "-c", "wait 1h", "-c", "wait 2s", "-c", "expect standby", "-c", "screenshot d.png",
    "-c", "press select", "-c", "wait 5s", "-c", "screenshot e.png"};

TEST(Recording, FramesShowTheScreenshotsInOrderAndTheStandbyMarkWhileItIsRequested) {
    ScratchDirectory scratch;
    std::vector<std::string> arguments = {"run", PLAYLIMIT_IMAGE};
    arguments.insert(arguments.end(), kScenario.begin(), kScenario.end());
    arguments.insert(arguments.end(), {"--out", scratch.path().string(), "--record", in(scratch, "run.gif")});
    const auto result = simulate(scratch, arguments);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const auto frames = readGifFrames(in(scratch, "run.gif"));
    ASSERT_GE(frames.size(), 5u);
    for (const auto &frame : frames) {
        ASSERT_EQ(frame.image.width, sim::kFrameWidth);
        ASSERT_EQ(frame.image.height, sim::kFrameHeight);
        EXPECT_GE(frame.delayCentis, 2);
    }

    // Each screenshot is the screen of a frame, in the scenario's order, with
    // the standby mark exactly on the frames from the one of `d` (the hour
    // has run out) up to the press after it.
    const std::pair<const char *, bool> shots[] = {
        {"a.png", false}, {"b.png", false}, {"c.png", false}, {"d.png", true}, {"e.png", false}};
    std::size_t at = 0, markFrom = 0, markUntil = 0;
    for (const auto &[name, standby] : shots) {
        const Image shot = readPng(in(scratch, name));
        while (at < frames.size() &&
               (screenOf(frames[at].image) != shot || showsStandbyMark(frames[at].image) != standby))
            ++at;
        ASSERT_LT(at, frames.size()) << name << (standby ? " with" : " without")
                                     << " the standby mark is not among the frames after the last screenshot";
        if (standby) markFrom = at;
        if (std::string(name) == "e.png") markUntil = at;
    }
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(showsStandbyMark(frames[i].image), i >= markFrom && i < markUntil) << "frame " << i;

    // An hour of simulated time at 600 times: about six seconds of delays,
    // plus the frames held so that a change can be seen.
    int centis = 0;
    for (const auto &frame : frames) centis += frame.delayCentis;
    EXPECT_GE(centis, 600);
    EXPECT_LE(centis, 600 + 50 * 12 + 200);
}

// A game showing two buffers in turn switches them at every vertical blank:
// the switch is no change of its own, so the hour takes no more frames than
// with one buffer, and the label the module draws into the first is seen.
TEST(Recording, AGameShowingTwoBuffersInTurnAddsNoFramesByTheSwitch) {
    ScratchDirectory scratch;
    std::vector<std::string> arguments = {"run", PLAYLIMIT_IMAGE, "--game", "double"};
    arguments.insert(arguments.end(), kScenario.begin(), kScenario.end());
    arguments.insert(arguments.end(), {"--out", scratch.path().string(), "--record", in(scratch, "run.gif")});
    const auto result = simulate(scratch, arguments);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const auto frames = readGifFrames(in(scratch, "run.gif"));
    int centis = 0;
    for (const auto &frame : frames) centis += frame.delayCentis;
    EXPECT_LE(centis, 600 + 50 * 12 + 200);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const auto &frame) { return reddish(screenOf(frame.image)) > 100; }))
        << "no frame shows the label";
}

TEST(Recording, ARunThatFaultsIsWrittenWithTheReasonOnItsLastFrame) {
    ScratchDirectory scratch;
    const auto result = simulate(scratch, {"run", FAULT_IMAGE, "--args", "w", "--record", in(scratch, "run.gif")});
    EXPECT_EQ(result.exitCode, 1);
    const auto frames = readGifFrames(in(scratch, "run.gif"));
    ASSERT_FALSE(frames.empty());
    EXPECT_GT(panelPixelsOf(frames.back().image, sim::kFaultText), 100);
    EXPECT_THAT(result.standardError, HasSubstr("fault: "));
}

TEST(Recording, AnAnimationThatCannotBeWrittenIsAOneLineErrorAndNoFile) {
    ScratchDirectory scratch;
    // A folder that cannot be made: a plain file stands where it would go.
    std::ofstream(in(scratch, "plain")).put('\n');
    const std::string target = in(scratch, "plain/run.gif");
    const auto result = simulate(scratch, {"run", PLAYLIMIT_IMAGE, "-c", "wait 10 passes", "--record", target});
    EXPECT_EQ(result.exitCode, 2);
    std::istringstream err(result.standardError);
    std::string line, rest;
    std::getline(err, line);
    EXPECT_THAT(line, HasSubstr(target));
    EXPECT_FALSE(std::getline(err, rest)) << "more than one line";
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace windowtest
