/*
 * Plays one module image for a web page, live and in separate one-off runs. Loading an image
 * builds a machine and play session together, and key, advance, screen, status and stopReason all
 * work on that pair, giving a neutral result while there is none. Scenarios and the benchmark read
 * the same image but build a machine and log of their own for each call, so they leave the live
 * session's progress alone.
 */
#include "web_session.h"

#include <algorithm>
#include <chrono>

#include "event_log.h"
#include "keys.h"
#include "machine.h"
#include "module_image.h"
#include "play_session.h"
#include "runner.h"
#include "picture_name.h"
#include "scenario.h"
#include "screenshot_output.h"
#include "screenshot.h"
#include "status_panel.h"

namespace web {
namespace {

constexpr char kPageNote[] = "space SELECT  Backspace power  1-4 speed  P pause";

// Resizes rgba to four bytes a pixel and overwrites it all, so one buffer can serve frame after
// frame; 480 x 272 pixels make 522,240 bytes.
void toRgba(const sim::Screen &screen, std::vector<std::uint8_t> &rgba) {
    rgba.resize(screen.pixels.size() * 4);
    std::size_t at = 0;
    for (const sim::Rgb &pixel : screen.pixels) {
        rgba[at++] = pixel.r;
        rgba[at++] = pixel.g;
        rgba[at++] = pixel.b;
        rgba[at++] = 0xFF;
    }
}

std::string joinedLines(const sim::EventLog &log) {
    std::string text;
    for (const auto &line : log.lines()) text += line + '\n';
    return text;
}

// Screenshots kept as pixels, named as `playlimit-sim run --out DIRECTORY`
// names its files, and refused by the same rule.
class ScreenshotCollector : public sim::ScreenshotOutput {
  public:
    ScreenshotCollector(std::string directory, std::vector<Screenshot> &kept) : directory_(std::move(directory)), kept_(kept) {}
    std::optional<std::string> nameProblem(const std::string &name) const override {
        return fileio::pictureNameProblem(path(name));
    }
    std::string keep(const std::string &name, const sim::Screen &screen) override {
        Screenshot shot{path(name), {}};
        toRgba(screen, shot.rgba);
        kept_.push_back(std::move(shot));
        return kept_.back().path;
    }

  private:
    // Directory "shots" and name "a.png" give "shots/a.png"; an empty directory leaves the name as
    // it is, without a leading slash. The name check and the kept picture both use this form.
    std::string path(const std::string &name) const { return directory_.empty() ? name : directory_ + "/" + name; }
    std::string directory_;
    std::vector<Screenshot> &kept_;
};


// As `playlimit-sim play` plays: over a game, asleep after a standby request.
sim::ServiceConfig playedServices() {
    sim::ServiceConfig services;
    services.game = sim::GameKind::Single;
    services.sleepOnStandby = true;
    return services;
}

sim::PlaySettings playSettings() {
    sim::PlaySettings settings;
    settings.wakeKeyName = "Backspace";  // as the page's script maps it
    return settings;
}

}  // namespace

// The image played live: its machine and session, made and dropped together.
struct WebSession::Played {
    explicit Played(const sim::ModuleImage &image)
        : machine(image, {}, playedServices(), log), session(machine, playSettings()) {}
    // The order of these members matters: the machine is built with the log and the session with
    // the machine, and they are destroyed in reverse.
    sim::EventLog log;
    sim::Machine machine;
    sim::PlaySession session;
};

WebSession::WebSession() { screen_.assign(kScreenBytes, 0); }
WebSession::~WebSession() = default;

std::string WebSession::loadImage(std::vector<std::uint8_t> bytes) {
    std::unique_ptr<sim::ModuleImage> image;
    // The new image is read completely before any member changes, so a refusal leaves the running
    // session as it was.
    try {
        image = std::make_unique<sim::ModuleImage>(sim::readModuleImage(std::move(bytes)));
    } catch (const std::exception &error) {
        return error.what();
    }
    played_.reset();  // before the image it plays
    image_ = std::move(image);
    played_ = std::make_unique<Played>(*image_);
    return "";
}

bool WebSession::key(std::string_view name, bool down) {
    if (!played_) return false;
    sim::PlaySession &session = played_->session;
    if (name == "release-all") {
        // Sends a key-up for each key that stands for a handheld button, whether or not it is
        // down, and passes over keys without one.
        for (int k = 0; k < sim::kKeyCount; ++k)
            if (sim::keyButton(sim::Key(k))) session.keyUp(sim::Key(k));
        return true;
    }
    const auto key = sim::keyNamed(name);
    // Quit is turned away like an unknown name, so the page cannot end the session through this
    // call; hasKey makes no such exception.
    if (!key || *key == sim::Key::Quit) return false;
    down ? session.keyDown(*key) : session.keyUp(*key);
    return true;
}

bool WebSession::hasKey(std::string_view name) { return sim::keyNamed(name).has_value(); }

void WebSession::advance(std::uint64_t wallMicros) {
    if (played_) played_->session.advance(wallMicros);
}

const std::vector<std::uint8_t> &WebSession::screen() {
    if (played_) toRgba(played_->session.screen(), screen_);
    return screen_;
}

std::string WebSession::status() const {
    if (!played_) return "";
    sim::Status status = played_->session.status();
    status.note = kPageNote;
    std::string text;
    for (const sim::PanelRow &row : sim::panelRows(status)) {
        // With markStart 3 and markLength 3, "ab XYZ" becomes "ab ", \x01, "XYZ", \x02 and an
        // empty tail. The tail's start is capped at the row's length because substr throws when it
        // starts past the end.
        if (row.markLength)
            text += row.text.substr(0, row.markStart) + '\x01' + row.text.substr(row.markStart, row.markLength) + '\x02' +
                    row.text.substr(std::min(row.text.size(), row.markStart + row.markLength));
        else
            text += row.text;
        text += '\n';
    }
    return text;
}

std::string WebSession::stopReason() const { return played_ ? played_->session.stopReason() : ""; }

ScenarioOutcome WebSession::runScenario(const std::string &text, const std::string &origin,
                                        const std::string &outputDirectory) {
    ScenarioOutcome outcome;
    if (!image_) {
        outcome.failure = "no module image runs";
        return outcome;
    }
    // Declared outside the try block so that lines logged before a failure still reach
    // outcome.log.
    sim::EventLog log;
    try {
        auto steps = sim::parseScenario(text, origin);
        // A text without commands, such as one holding only comments, runs for one simulated
        // second instead.
        if (steps.empty()) steps = sim::parseScenario("wait 1s", "the default");
        sim::Machine machine(*image_, {}, {}, log);
        // Pictures go straight into the outcome, so those taken before a step fails are still
        // returned.
        ScreenshotCollector screenshots(outputDirectory, outcome.screenshots);
        sim::ScenarioRunner runner(machine, log, &screenshots);
        const sim::RunResult result = runner.run(steps);
        outcome.ok = result.ok;
        outcome.failure = result.failure;
        result.ok ? sim::logSummary(log, machine) : sim::logGameSummary(log, machine);
    } catch (const sim::SimFault &fault) {
        // ok keeps its initial false when an exception cuts the run short, and the prefix tells a
        // fault from other errors such as a scenario that does not parse.
        outcome.failure = std::string("fault: ") + fault.what();
    } catch (const std::exception &error) {
        outcome.failure = error.what();
    }
    outcome.log = joinedLines(log);
    return outcome;
}

double WebSession::idlePassesPerSecond(std::uint64_t passes) {
    if (!image_) return 0;
    sim::EventLog log;
    sim::Machine machine(*image_, {}, {}, log);
    sim::ScenarioRunner runner(machine, log);
    machine.start();
    runner.runPasses(2000);  // start-up and a warm core
    double best = 0;
    // The fastest run counts, since other load on the host can only slow a run down: 10,000 passes
    // in 0.5 s give 20,000 a second. A run too short for the clock to measure is skipped, which
    // also avoids dividing by zero.
    for (int run = 0; run < 3; ++run) {
        const auto started = std::chrono::steady_clock::now();
        runner.runPasses(passes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (seconds > 0) best = std::max(best, double(passes) / seconds);
    }
    return best;
}

}  // namespace web
