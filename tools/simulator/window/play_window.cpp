#include "play_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "play_keys.h"
#include "status_panel.h"

namespace sim {
namespace {

using WallClock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr auto kFramePeriod = microseconds(16'667);
// Passes run for at most this long between frames, leaving time to draw.
constexpr auto kPassBudget = microseconds(13'000);
// A frame that comes late (the window was moved, the host was busy) does
// not make the simulation catch up by more than this.
constexpr auto kLongestStep = microseconds(100'000);

static_assert(sizeof(Rgb) == 3, "frames are handed to SDL as packed RGB24");

struct SdlSession {
    SdlSession() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw WindowError(std::string("cannot open a window: ") + SDL_GetError());
        // Without a display SDL falls back to drivers that show nothing; a
        // window no one can see would run until killed. Such a driver is
        // used only when SDL_VIDEODRIVER asks for it.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
            SDL_Quit();
            throw WindowError("cannot open a window: no display (is DISPLAY set?)");
        }
    }
    ~SdlSession() { SDL_Quit(); }
};
struct WindowCloser {
    void operator()(SDL_Window *w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer *r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture *t) const { SDL_DestroyTexture(t); }
};
template <typename T>
std::unique_ptr<T, WindowCloser> checked(T *made, const char *what) {
    if (!made) throw WindowError(std::string("cannot open a window: ") + what + ": " + SDL_GetError());
    return std::unique_ptr<T, WindowCloser>(made);
}

// Simulated against wall-clock time over the last half second, for the
// status line when the machine cannot keep up with the chosen speed.
class SpeedGauge {
  public:
    void add(std::uint64_t simulatedMicros, WallClock::duration wall) {
        simulated_ += simulatedMicros;
        wall_ += wall;
        if (wall_ >= std::chrono::milliseconds(500)) {
            measured_ = double(simulated_) / double(std::chrono::duration_cast<microseconds>(wall_).count());
            simulated_ = 0;
            wall_ = {};
        }
    }
    double measured() const { return measured_; }
    void reset() { simulated_ = 0, wall_ = {}, measured_ = 0; }

  private:
    std::uint64_t simulated_ = 0;
    WallClock::duration wall_{};
    double measured_ = 0;
};

class Player {
  public:
    Player(Machine &machine, std::ostream &errors) : machine_(machine), errors_(errors) {}

    // False once the user ends the run.
    bool handleEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return false;
            if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) continue;
            const KeyAction action = keyAction(event.key.keysym.sym);
            using Kind = KeyAction::Kind;
            if (event.type == SDL_KEYUP) {
                if (action.kind == Kind::Button) held_ &= ~action.button;
                continue;
            }
            if (event.key.repeat) continue;
            switch (action.kind) {
            case Kind::Button:
                held_ |= action.button;
                latched_ |= action.button;  // a tap shorter than a frame still reaches one pass
                break;
            case Kind::Speed: speed_ = action.speed, target_ = machine_.clock().elapsedMicros(), gauge_.reset(); break;
            case Kind::Pause: paused_ = !paused_, target_ = machine_.clock().elapsedMicros(), gauge_.reset(); break;
            case Kind::Quit: return false;
            case Kind::None: break;
            }
        }
        return true;
    }

    // Runs the passes that the time since the last frame is worth. Simulated
    // time follows a target that moves with the wall clock, so that a pass
    // that ends past it is made up for on the next frame.
    void advance(WallClock::duration sinceLastFrame) {
        const std::uint64_t before = machine_.clock().elapsedMicros();
        if (!fault_.empty() || paused_) {
            target_ = before;
            return;
        }
        const auto frameStart = WallClock::now();
        const PlaySpeed &speed = kPlaySpeeds[speed_];
        const auto step = std::min<WallClock::duration>(sinceLastFrame, kLongestStep);
        target_ += speed.factor * std::uint64_t(std::chrono::duration_cast<microseconds>(step).count());
        try {
            while ((speed.factor == 0 || machine_.clock().elapsedMicros() < target_) &&
                   WallClock::now() - frameStart < kPassBudget) {
                machine_.services().setButtons(held_ | latched_);
                machine_.runPass();
                latched_ = 0;
            }
        } catch (const SimFault &fault) {
            this->fault(std::string("fault: ") + fault.what());
        }
        // Behind: what could not be run in time is dropped, not caught up.
        if (machine_.clock().elapsedMicros() < target_) target_ = machine_.clock().elapsedMicros();
        gauge_.add(machine_.clock().elapsedMicros() - before, step);
    }

    Screen frame() const {
        Status status = readStatus(machine_);
        const PlaySpeed &speed = kPlaySpeeds[speed_];
        status.speed = paused_ ? "paused" : speed.name;
        const double measured = gauge_.measured();
        if (!paused_ && measured > 0 && (speed.factor == 0 || measured < 0.95 * double(speed.factor)))
            status.speed += " (at " + std::to_string(std::uint64_t(measured + 0.5)) + "x)";
        status.note = "space SELECT  1/2/3/4 speed  P pause  Esc quit";
        status.stopReason = fault_;
        return composeFrame(shownScreen(machine_), status);
    }

    bool faulted() const { return !fault_.empty(); }
    void fault(const std::string &reason) {
        fault_ = reason;
        errors_ << "playlimit-sim: " << fault_ << '\n';
    }

  private:
    Machine &machine_;
    std::ostream &errors_;
    std::uint32_t held_ = 0, latched_ = 0;
    std::uint64_t target_ = 0;  // simulated time the machine should have reached
    int speed_ = 0;
    bool paused_ = false;
    std::string fault_;
    SpeedGauge gauge_;
};

}  // namespace

bool playInWindow(Machine &machine, const PlayOptions &options, std::ostream &errors) {
    SdlSession sdl;
    const int scale = std::max(options.scale, 1);
    auto window = checked(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           kFrameWidth * scale, kFrameHeight * scale, 0),
                          "window");
    SDL_Renderer *made = SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_PRESENTVSYNC);
    if (!made) made = SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE);
    auto renderer = checked(made, "renderer");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    auto texture = checked(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                             kFrameWidth, kFrameHeight),
                           "texture");

    Player player(machine, errors);
    try {
        machine.start();
    } catch (const SimFault &fault) {
        player.fault(std::string("fault: ") + fault.what());
    }
    auto lastFrame = WallClock::now();
    while (player.handleEvents()) {
        const auto now = WallClock::now();
        player.advance(now - lastFrame);
        lastFrame = now;

        const Screen frame = player.frame();
        SDL_UpdateTexture(texture.get(), nullptr, frame.pixels.data(), frame.width * int(sizeof(Rgb)));
        SDL_RenderClear(renderer.get());
        SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
        SDL_RenderPresent(renderer.get());
        // Without vsync (a software renderer), keep to the display's rate.
        const auto spent = WallClock::now() - now;
        if (spent < kFramePeriod)
            SDL_Delay(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kFramePeriod - spent).count()));
    }
    return !player.faulted();
}

}  // namespace sim
