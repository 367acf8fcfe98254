// What the page runs: one module image played live in a play session, and
// on handhelds of their own, the scenarios typed into the page and the
// benchmark. Nothing here touches a file: images come in as bytes,
// screenshots go out as pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {
struct ModuleImage;
}

namespace web {

inline constexpr int kScreenBytes = 480 * 272 * 4;

struct Screenshot {
    std::string path;                // as the log names it
    std::vector<std::uint8_t> rgba;  // 480 x 272, row by row, alpha 255
};

struct ScenarioOutcome {
    bool ok = false;
    std::string log;      // what `playlimit-sim run` prints on its standard output
    std::string failure;  // one line, as it prints it after "playlimit-sim: " on its standard error
    std::vector<Screenshot> screenshots;
};

class WebSession {
  public:
    WebSession();
    ~WebSession();

    // Reads and validates an image and plays it from the start in place of
    // the one before. Returns the loader's one-line reason for refusing it,
    // empty when it runs; a refused image changes nothing.
    std::string loadImage(std::vector<std::uint8_t> bytes);

    // A key of the play session by its name ("select", "speed2", "pause";
    // "release-all" lets go of every key held); false for an unknown name.
    bool key(std::string_view name, bool down);
    // Whether the play session knows a key of that name.
    static bool hasKey(std::string_view name);
    void advance(std::uint64_t wallMicros);
    // The play session's screen as RGBA (black before an image runs).
    const std::vector<std::uint8_t> &screen();
    // The status panel's rows, one a line, the standby mark between \x01 and \x02.
    std::string status() const;
    // Why the play session stopped, empty while it runs.
    std::string stopReason() const;

    // `playlimit-sim run` of the scenario `text` (named `origin` in errors)
    // on a new handheld with the image that plays, screenshots named as in
    // `outputDirectory`.
    ScenarioOutcome runScenario(const std::string &text, const std::string &origin, const std::string &outputDirectory);

    // Idle passes per second, measured as `playlimit-sim bench` measures
    // them: the best of three runs of `passes` passes on a warm machine.
    double idlePassesPerSecond(std::uint64_t passes);

  private:
    struct Played;
    std::unique_ptr<sim::ModuleImage> image_;
    std::unique_ptr<Played> played_;
    std::vector<std::uint8_t> screen_;
};

}  // namespace web
