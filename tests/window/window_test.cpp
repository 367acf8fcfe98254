// `playlimit-sim play` in a real window on a virtual X display: keys typed
// through the X server reach the module, the window shows its screen at the
// chosen scale, and a fault is shown, printed and ends in exit status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "pictures.h"
#include "play_keys.h"
#include "reference_font.h"
#include "scenario.h"
#include "status_panel.h"
#include "tool_runner.h"
#include "x_session.h"

namespace windowtest {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::ScratchDirectory;

// The leak checker of the test build reports memory that X and D-Bus
// libraries, loaded and unloaded by SDL itself, keep for good; the
// project's own code is checked for leaks by every other test.
const std::map<std::string, std::string> kPlayEnvironment = {{"ASAN_OPTIONS", "detect_leaks=0"}};

// The window's picture of the handheld's screen, one pixel a `scale` x
// `scale` block, when every block is of one colour.
std::optional<Image> screenAtScale(const Image &window, int scale) {
    // A window that does not yet have its size, or has another scale, gives nullopt. The check
    // also keeps the reads below in range, since Image::at checks nothing.
    if (window.width != sim::kFrameWidth * scale || window.height != sim::kFrameHeight * scale) return std::nullopt;
    Image screen{sim::kScreenWidth, sim::kScreenHeight, {}};
    for (int y = 0; y < sim::kScreenHeight; ++y)
        for (int x = 0; x < sim::kScreenWidth; ++x) {
            // The block's top left pixel stands for the whole block. At scale 3, screen pixel (2,
            // 1) is compared over window columns 6 to 8 and rows 3 to 5, and a single differing
            // pixel rejects the picture.
            const std::uint32_t colour = window.at(x * scale, y * scale);
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    if (window.at(x * scale + dx, y * scale + dy) != colour) return std::nullopt;
            screen.pixels.push_back(colour);
        }
    return screen;
}

// The screen with the label as the console draws it, as the display shows
// 0xFF0000EE: red 0xEE.
Image expectedScreen(std::string_view label) {
    // Pixels that do not have the label's colour become 0, so an empty label serves the tests as
    // the all-black screen.
    screentest::Picture picture;
    picture.print(label);
    Image screen{sim::kScreenWidth, sim::kScreenHeight, {}};
    for (int y = 0; y < sim::kScreenHeight; ++y)
        for (int x = 0; x < sim::kScreenWidth; ++x)
            screen.pixels.push_back(picture.at(x, y) == screentest::kLabelColour ? 0xEE0000 : 0);
    return screen;
}

// Fixture for the tests with a real window. SetUp starts the X server, play() starts the simulator
// on it and finds its window, and dump() and dumpUntil() photograph that window. A test calls
// play() first and checks window_ before it types keys or takes pictures.
class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body does not run, so x_ may stay empty here.
        if (const auto missing = missingXTool())
            GTEST_SKIP() << missing.value() << " is not installed (scripts/install-deps test)";
        // The server starts here and not with the fixture's construction, so that the check for
        // the tools comes first.
        x_.emplace();
    }

    // The options follow the "play" subcommand, and the program's output goes to play.out and
    // play.err in the scratch directory. The reference returned stays valid until play() is called
    // again or the fixture goes.
    Process &play(const std::vector<std::string> &options) {
        std::vector<std::string> arguments = {SIMULATOR_PROGRAM, "play"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        process_.emplace(arguments, x_->environment(kPlayEnvironment), (scratch_.path() / "play").string());
        const auto window = x_->findWindow("playlimit-sim", 30s);
        // An ASSERT needs a function returning void, so a missing window is recorded as a failure
        // here and leaves window_ empty; the tests stop on that themselves.
        EXPECT_TRUE(window) << "no window appeared; stderr: " << process_->standardError();
        window_ = window.value_or("");
        return *process_;
    }

    // Each dump goes to the same file, so only the latest picture is on disk. A file that cannot
    // be read makes readXwd throw, which ends the test.
    Image dump() {
        const std::string path = (scratch_.path() / "window.xwd").string();
        EXPECT_TRUE(x_->dumpWindow(window_, path));
        return readXwd(path);
    }

    // Dumps the window until `ready` holds for the picture, or 20 seconds
    // have passed; the last picture.
    template <typename Ready>
    Image dumpUntil(Ready ready) {
        // The limit is looked at only between dumps, so a slow dump can run past it. The picture
        // returned may still not satisfy `ready`, which is why callers test it again.
        const auto until = std::chrono::steady_clock::now() + 20s;
        Image picture = dump();
        while (!ready(picture) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200ms);
            picture = dump();
        }
        return picture;
    }

    // Members are destroyed in reverse order: the simulator is stopped first, then the X server,
    // and the directory holding their files goes last. Keep this order when adding members.
    ScratchDirectory scratch_;
    std::optional<XServer> x_;
    std::optional<Process> process_;
    // The window's id as xdotool prints it; empty when no window was found.
    std::string window_;
};

TEST_F(Window, SpaceIsSelectAndTheLabelShowsInRedAtTheWindowsScale) {
    constexpr int kScale = 3;
    // Passes of 10 ms keep the label up for 4 s, not 0.4 s, so that a loaded
    // machine's slow dumps of the window still see it.
    Process &p = play({PLAYLIMIT_IMAGE, "--game", "none", "--pass-us", "10000", "--scale", std::to_string(kScale)});
    ASSERT_FALSE(window_.empty());
    // The module has set the display up (black) before the key is typed.
    const Image black = expectedScreen("");
    // Pictures of a window that is still starting give nullopt or other pixels, neither of which
    // equals `black`, so the loop simply dumps again.
    Image picture = dumpUntil([&](const Image &w) { return screenAtScale(w, kScale) == black; });
    ASSERT_EQ(screenAtScale(picture, kScale), black)
        << "a black screen before the press; the window is " << picture.width << " x " << picture.height;

    ASSERT_TRUE(x_->typeKeys(window_, {"space"}));
    const Image label = expectedScreen("30 Minutes");
    picture = dumpUntil([&](const Image &w) { return screenAtScale(w, kScale) == label; });
    // Taken apart once more so that a wrong size or uneven blocks fail on their own, before the
    // comparison of the screen's content.
    const auto screen = screenAtScale(picture, kScale);
    ASSERT_TRUE(screen) << "the window is " << picture.width << " x " << picture.height << ", or its pixels are not "
                        << kScale << " x " << kScale << " blocks";
    EXPECT_EQ(*screen, label) << "\"30 Minutes\" in red at cell (1, 1), nothing else";

    ASSERT_TRUE(x_->typeKeys(window_, {"Escape"}));
    // Waiting for the end before reading the output means that everything the program printed is
    // in the file.
    EXPECT_EQ(p.wait(20s), 0) << p.standardError();
    EXPECT_THAT(p.standardOutput(), HasSubstr("SELECT pressed on pass"));
    EXPECT_THAT(p.standardOutput(), HasSubstr("limit 30 Minutes"));
    EXPECT_THAT(p.standardOutput(), HasSubstr("ok: "));
}

TEST_F(Window, AFaultIsShownPrintedAndEndsTheRunWithStatusOne) {
    Process &p = play({FAULT_IMAGE, "--args", "w", "--scale", "1"});
    ASSERT_FALSE(window_.empty());
    // The reason, in the fault's colour, on the panel below the screen.
    auto showsFault = [&](const Image &w) {
        if (w.width != sim::kFrameWidth || w.height != sim::kFrameHeight) return false;
        return panelPixelsOf(w, sim::kFaultText) > 100;
    };
    EXPECT_TRUE(showsFault(dumpUntil(showsFault))) << "no fault on the panel";
    // The faulted run keeps its window until Escape is typed. The same key ends a good run with
    // status 0, so the 1 below comes from the fault.
    ASSERT_TRUE(x_->typeKeys(window_, {"Escape"}));
    EXPECT_EQ(p.wait(20s), 1);
    EXPECT_THAT(p.standardError(), HasSubstr("playlimit-sim: fault: "));
    EXPECT_THAT(p.standardError(), HasSubstr("unmapped"));
}

// Counts exact matches only; reddish() is the looser test for the label.
int countOf(const Image &picture, std::uint32_t colour) {
    return int(std::count(picture.pixels.begin(), picture.pixels.end(), colour));
}

TEST_F(Window, TheGameRunsBeneathAndTheLabelShowsOverIt) {
    play({PLAYLIMIT_IMAGE, "--pass-us", "10000", "--scale", "1"});  // the label up for 4 s
    ASSERT_FALSE(window_.empty());
    // With no --game option the default game draws the screen. Fewer than 1000 black pixels tells
    // its picture from the black screen before it; the crop leaves the panel out of the count.
    auto gameShown = [&](const Image &w) {
        return w.width == sim::kFrameWidth && countOf(w.crop(0, 0, sim::kScreenWidth, sim::kScreenHeight), 0) < 1000;
    };
    ASSERT_TRUE(gameShown(dumpUntil(gameShown))) << "the game fills the screen";
    ASSERT_TRUE(x_->typeKeys(window_, {"space"}));
    // The game's pixels around the label are not known here, so the test counts red ones instead
    // of comparing with expectedScreen().
    auto labelShown = [&](const Image &w) { return reddish(w.crop(0, 0, sim::kScreenWidth, sim::kScreenHeight)) > 100; };
    EXPECT_TRUE(labelShown(dumpUntil(labelShown))) << "the red label over the game";
    ASSERT_TRUE(x_->typeKeys(window_, {"Escape"}));
    EXPECT_THAT(process_->standardOutput(), HasSubstr("game stand-in (single)"));
}

TEST_F(Window, ResizedItKeepsTheAspectAtTheLargestWholeScaleWithBlackBorders) {
    play({PLAYLIMIT_IMAGE, "--game", "none", "--scale", "1"});
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(x_->run({"xdotool", "windowsize", window_, "1200", "700"}));
    // Until the resize has taken effect the size check fails and the window is dumped again. The
    // frame must then sit centred at scale 2, with its screen black and in even 2 x 2 blocks.
    auto atScaleTwo = [&](const Image &w) {
        if (w.width != 1200 || w.height != 700) return false;
        const int left = (1200 - 2 * sim::kFrameWidth) / 2, top = (700 - 2 * sim::kFrameHeight) / 2;
        return screenAtScale(w.crop(left, top, 2 * sim::kFrameWidth, 2 * sim::kFrameHeight), 2) == expectedScreen("");
    };
    const Image picture = dumpUntil(atScaleTwo);
    ASSERT_TRUE(atScaleTwo(picture)) << "the window is " << picture.width << " x " << picture.height;
    // Two opposite corners, and one point each in the left and top borders. For a frame of 480 x
    // 306, left is 120 and top is 44, so x = 119 and y = 43 are the last border pixels before the
    // picture.
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{119, 350}, std::pair{1199, 699}, std::pair{600, 43}})
        EXPECT_EQ(picture.at(x, y), 0u) << "border at " << x << ", " << y;
    ASSERT_TRUE(x_->typeKeys(window_, {"Escape"}));
}

// A scenario brings the handheld to its limit; it sleeps, and the power
// switch with space held wakes it with a press.
TEST_F(Window, AfterAScenarioItSleepsAndWakesWithSelectHeld) {
    // A pass lasts just over a second, so 31 simulated minutes take about 1860 passes and run
    // beyond the 30 minutes that the one press has chosen.
    play({PLAYLIMIT_IMAGE, "--game", "none", "--scale", "1", "--pass-us", "1000001", "-c", "press select", "-c", "wait 31m"});
    ASSERT_FALSE(window_.empty());
    // Both signs are needed: a black screen alone would also match the time before the label is
    // drawn, and the mark alone says nothing about the screen.
    auto asleep = [&](const Image &w) {
        return w.width == sim::kFrameWidth && panelPixelsOf(w, sim::kStandbyMarkBack) > 100 &&
               w.crop(0, 0, sim::kScreenWidth, sim::kScreenHeight) == expectedScreen("");
    };
    ASSERT_TRUE(asleep(dumpUntil(asleep))) << "dark, with the ASLEEP mark";
    // One xdotool call keeps the order: space goes down, BackSpace (the wake key) is pressed while
    // it is held, and only then is space released.
    ASSERT_TRUE(x_->run({"xdotool", "windowfocus", "--sync", window_, "keydown", "space", "key", "BackSpace", "keyup", "space"}));
    const Image label = expectedScreen("40 Minutes");
    auto woken = [&](const Image &w) { return screenAtScale(w, 1) == label; };
    EXPECT_TRUE(woken(dumpUntil(woken))) << "the press on waking chose 40 Minutes";
    ASSERT_TRUE(x_->typeKeys(window_, {"Escape"}));
    EXPECT_EQ(process_->wait(20s), 0) << process_->standardError();
    // 30 minutes are 1800 seconds, or about 1800 passes of 1.000001 s. The text stops after "1,80"
    // so that the last digit may vary.
    EXPECT_THAT(process_->standardOutput(), HasSubstr("asleep: standby requested on pass 1,80"));
    EXPECT_THAT(process_->standardOutput(), HasSubstr("select held"));
}

// Walks through help on, help off, pause, a press while paused and resume, then checks that the
// recording holds both the label and an overlay.
TEST_F(Window, HelpAndPauseShowOverTheScreenAndAKeyWaitsForTheResume) {
    const std::string gif = (scratch_.path() / "window.gif").string();
    play({PLAYLIMIT_IMAGE, "--game", "none", "--scale", "1", "--record", gif});
    ASSERT_FALSE(window_.empty());
    const Image black = expectedScreen("");
    // Help and the pause notice are both recognised by their background colour, so this does not
    // tell one from the other.
    auto overlay = [&](const Image &w) { return countOf(w, rgb(sim::kOverlayBack)) > 1000; };
    auto plain = [&](const Image &w) { return screenAtScale(w, 1) == black; };
    ASSERT_TRUE(plain(dumpUntil(plain)));
    ASSERT_TRUE(x_->typeKeys(window_, {"h"}));
    EXPECT_TRUE(overlay(dumpUntil(overlay))) << "the help";
    // F1 and h are the same session key, so the second press closes what the first opened.
    ASSERT_TRUE(x_->typeKeys(window_, {"F1"}));
    EXPECT_TRUE(plain(dumpUntil(plain))) << "and gone";
    // Both keys go in one call, so the pause comes before the press.
    ASSERT_TRUE(x_->typeKeys(window_, {"p", "space"}));
    EXPECT_TRUE(overlay(dumpUntil(overlay))) << "PAUSED";
    // There is no event to poll for when nothing should happen, so the test gives a wrongly
    // applied press half a second to show.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reddish(dump()), 0) << "the press waits while paused";
    ASSERT_TRUE(x_->typeKeys(window_, {"p"}));
    const Image label = expectedScreen("30 Minutes");
    auto labelled = [&](const Image &w) { return screenAtScale(w, 1) == label; };
    EXPECT_TRUE(labelled(dumpUntil(labelled))) << "applied on resume";
    ASSERT_TRUE(x_->typeKeys(window_, {"Escape"}));
    // The GIF is read only after the program has ended, when it is no longer being written.
    EXPECT_EQ(process_->wait(20s), 0) << process_->standardError();
    const auto frames = readGifFrames(gif);
    ASSERT_GE(frames.size(), 3u) << "the recording of what the window showed";
    bool sawLabel = false, sawOverlay = false;
    for (const auto &frame : frames) {
        // The label must match a recorded screen pixel for pixel, without an overlay; the two
        // signs may come from different frames.
        sawLabel |= frame.image.crop(0, 0, sim::kScreenWidth, sim::kScreenHeight) == label;
        sawOverlay |= overlay(frame.image);
    }
    EXPECT_TRUE(sawLabel);
    EXPECT_TRUE(sawOverlay);
}

// Each key holds the button the scenarios call by the same name.
TEST(Keys, HoldTheHandheldsButtons) {
    const std::pair<SDL_Keycode, const char *> keys[] = {
        {SDLK_SPACE, "select"}, {SDLK_RETURN, "start"}, {SDLK_UP, "up"},   {SDLK_RIGHT, "right"},
        {SDLK_DOWN, "down"},    {SDLK_LEFT, "left"},    {SDLK_q, "l"},     {SDLK_w, "r"},
        {SDLK_i, "triangle"},   {SDLK_l, "circle"},     {SDLK_k, "cross"}, {SDLK_j, "square"},
    };
    // Collects the bits of the buttons checked so far, so that two keys holding the same button
    // are caught.
    std::uint32_t seen = 0;
    for (const auto &[key, name] : keys) {
        const auto sessionKey = sim::sessionKey(key);
        ASSERT_TRUE(sessionKey) << name;
        EXPECT_STREQ(sim::keyName(*sessionKey), name);
        const std::uint32_t button = sim::keyButton(*sessionKey);
        EXPECT_EQ(button, sim::parseButtons(name).value()) << name;
        EXPECT_EQ(seen & button, 0u) << name << " shares a bit";
        seen |= button;
    }
    EXPECT_EQ(sim::sessionKey(SDLK_KP_ENTER), sim::Key::Start);
    EXPECT_EQ(sim::keyButton(*sim::sessionKey(SDLK_SPACE)), sim::kButtonSelect);
    // Relies on SDL's key codes for the digits being consecutive: keys 1 to 4 give speeds 0 to 3.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sim::keySpeed(*sim::sessionKey(SDLK_1 + i)), i);
    EXPECT_EQ(sim::sessionKey(SDLK_p), sim::Key::Pause);
    EXPECT_EQ(sim::sessionKey(SDLK_ESCAPE), sim::Key::Quit);
    EXPECT_EQ(sim::sessionKey(SDLK_BACKSPACE), sim::Key::Wake);
    EXPECT_EQ(sim::sessionKey(SDLK_h), sim::Key::Help);
    EXPECT_EQ(sim::sessionKey(SDLK_F1), sim::Key::Help);
    // A key without a binding gives an empty result, not some default key.
    EXPECT_FALSE(sim::sessionKey(SDLK_a));
}

}  // namespace
}  // namespace windowtest
