// `playlimit-sim run --record`: the animated GIF, decoded with giflib,
// against the screenshots the same scenario takes, and the status panel's
// standby mark against the standby requests of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pictures.h"
#include "scratch.h"
#include "status_panel.h"

namespace windowtest {
namespace {

using ::testing::HasSubstr;

std::uint32_t rgb(sim::Rgb c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; }

int simulate(const Scratch &scratch, const std::string &arguments) {
    const std::string command = std::string("'") + SIMULATOR_PROGRAM + "' " + arguments + " >'" + scratch / "out" +
                                "' 2>'" + scratch / "err" + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Image screenOf(const Image &frame) { return frame.crop(0, 0, sim::kScreenWidth, sim::kScreenHeight); }

bool showsStandbyMark(const Image &frame) {
    const Image panel = frame.crop(0, sim::kScreenHeight, sim::kFrameWidth, sim::kPanelHeight);
    return std::count(panel.pixels.begin(), panel.pixels.end(), rgb(sim::kStandbyMarkBack)) > 100;
}

// Every pass lasts just over a second, so that each counts one and the hour
// takes few passes.
constexpr const char *kScenario =
    "--pass-us 1000001"
    " -c 'press select' -c 'wait 5s' -c 'screenshot a.png'"
    " -c 'press select' -c 'wait 5s' -c 'screenshot b.png'"
    " -c 'press select' -c 'press select' -c 'wait 5s' -c 'screenshot c.png'"
    " -c 'wait 1h' -c 'wait 2s' -c 'expect standby' -c 'screenshot d.png'"
    " -c 'press select' -c 'wait 5s' -c 'screenshot e.png'";

TEST(Recording, FramesShowTheScreenshotsInOrderAndTheStandbyMarkWhileItIsRequested) {
    Scratch scratch;
    ASSERT_EQ(simulate(scratch, std::string("run '") + PLAYLIMIT_IMAGE + "' " + kScenario + " --out '" + scratch / "" +
                                    "' --record '" + scratch / "run.gif" + "'"),
              0)
        << slurp(scratch / "err");
    const auto frames = readGifFrames(scratch / "run.gif");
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
        const Image shot = readPng(scratch / name);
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

TEST(Recording, ARunThatFaultsIsWrittenWithTheReasonOnItsLastFrame) {
    Scratch scratch;
    EXPECT_EQ(
        simulate(scratch, std::string("run '") + FAULT_IMAGE + "' --args w --record '" + scratch / "run.gif" + "'"), 1);
    const auto frames = readGifFrames(scratch / "run.gif");
    ASSERT_FALSE(frames.empty());
    const Image panel = frames.back().image.crop(0, sim::kScreenHeight, sim::kFrameWidth, sim::kPanelHeight);
    EXPECT_GT(std::count(panel.pixels.begin(), panel.pixels.end(), rgb(sim::kFaultText)), 100);
    EXPECT_THAT(slurp(scratch / "err"), HasSubstr("fault: "));
}

TEST(Recording, AnAnimationThatCannotBeWrittenIsAOneLineErrorAndNoFile) {
    Scratch scratch;
    const std::string target = scratch / "missing/run.gif";
    EXPECT_EQ(
        simulate(scratch, std::string("run '") + PLAYLIMIT_IMAGE + "' -c 'wait 10 passes' --record '" + target + "'"),
        2);
    std::ifstream err(scratch / "err");
    std::string line, rest;
    std::getline(err, line);
    EXPECT_THAT(line, HasSubstr(target));
    EXPECT_FALSE(std::getline(err, rest)) << "more than one line";
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace windowtest
