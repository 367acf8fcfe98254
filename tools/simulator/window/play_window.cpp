#include "play_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "play_keys.h"
#include "play_session.h"
#include "run_recorder.h"

namespace sim {
namespace {

using WallClock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr auto kFramePeriod = microseconds(16'667);

static_assert(sizeof(Rgb) == 3, "frames are handed to SDL as packed RGB24");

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

// Hands SDL's key events to the session; false once the user ends the run.
bool handleEvents(PlaySession &session) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) return false;
        if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) continue;
        const auto key = sessionKey(event.key.keysym.sym);
        if (!key) continue;
        if (event.type == SDL_KEYUP) {
            session.keyUp(*key);
        } else if (!event.key.repeat) {
            session.keyDown(*key);
        }
    }
    return !session.quitRequested();
}

constexpr char kNote[] = "space SELECT  Backspace power  1-4 speed  P pause  H help  Esc quit";

// The first size: as asked, or the largest whole scale that fits the
// usable part of the screen the window opens on.
int firstScale(int asked) {
    if (asked > 0) return asked;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
    return std::max(1, std::min((usable.w - 16) / kFrameWidth, (usable.h - 64) / kFrameHeight));
}

// Where the frame goes in a window of that size: centred at the largest
// whole scale that fits, at least 1.
SDL_Rect placement(int width, int height) {
    const int scale = std::max(1, std::min(width / kFrameWidth, height / kFrameHeight));
    return {(width - kFrameWidth * scale) / 2, (height - kFrameHeight * scale) / 2, kFrameWidth * scale,
            kFrameHeight * scale};
}

// Hands each frame to a recording with its wall-clock time, in whole
// hundredths carried over from frame to frame.
class WindowRecording {
  public:
    explicit WindowRecording(RecordingOutput *output) : output_(output) {}
    void add(const Screen &frame, std::uint64_t wallMicros) {
        if (!output_) return;
        if (pending_) {
            owed_ += wallMicros;
            const int centis = int(owed_ / 10'000);
            if (centis > 0) {
                output_->add(*pending_, centis);
                owed_ -= std::uint64_t(centis) * 10'000;
            }
        }
        pending_ = frame;
    }
    void finish() {
        if (output_ && pending_) output_->add(*pending_, std::max(2, int(owed_ / 10'000)));
    }

  private:
    RecordingOutput *output_;
    std::optional<Screen> pending_;
    std::uint64_t owed_ = 0;
};

}  // namespace

WindowSystem::WindowSystem() {
    const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driverChosen && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("WAYLAND_SOCKET") &&
        !std::getenv("XDG_RUNTIME_DIR")) {
        // No Wayland display can be reached, and trying one only prints the
        // Wayland library's own complaint: X alone, if there is one.
        if (!std::getenv("DISPLAY")) throw WindowError("cannot open a window: no display (DISPLAY is not set)");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw WindowError(std::string("cannot open a window: ") + SDL_GetError());
    // Without a display SDL falls back to drivers that show nothing; a
    // window no one can see would run until killed. Such a driver is used
    // only when SDL_VIDEODRIVER asks for it.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !driverChosen) {
        SDL_Quit();
        throw WindowError("cannot open a window: no display (is DISPLAY set?)");
    }
}

WindowSystem::~WindowSystem() { SDL_Quit(); }

bool playInWindow(const WindowSystem &, Machine &machine, const PlayOptions &options, std::ostream &errors) {
    const int scale = firstScale(options.scale);
    auto window = checked(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           kFrameWidth * scale, kFrameHeight * scale, SDL_WINDOW_RESIZABLE),
                          "window");
    SDL_SetWindowMinimumSize(window.get(), kFrameWidth, kFrameHeight);
    SDL_Renderer *made = SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_PRESENTVSYNC);
    if (!made) made = SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE);
    auto renderer = checked(made, "renderer");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    auto texture = checked(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                             kFrameWidth, kFrameHeight),
                           "texture");

    PlaySettings settings;
    settings.wakeKeyName = "Backspace";
    PlaySession session(machine, settings);
    WindowRecording recording(options.record);
    bool reported = false;
    auto report = [&] {
        if (session.stopped() && !reported) errors << "playlimit-sim: " << session.stopReason() << '\n', reported = true;
    };
    report();
    auto lastFrame = WallClock::now();
    while (handleEvents(session)) {
        const auto now = WallClock::now();
        const auto since = std::uint64_t(std::chrono::duration_cast<microseconds>(now - lastFrame).count());
        session.advance(since);
        lastFrame = now;
        report();

        const Screen frame = session.frame(kNote, windowHelp());
        recording.add(frame, since);
        SDL_UpdateTexture(texture.get(), nullptr, frame.pixels.data(), frame.width * int(sizeof(Rgb)));
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(renderer.get(), &width, &height);
        const SDL_Rect where = placement(width, height);
        SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer.get());
        SDL_RenderCopy(renderer.get(), texture.get(), nullptr, &where);
        SDL_RenderPresent(renderer.get());
        // Without vsync (a software renderer), keep to the display's rate.
        const auto spent = WallClock::now() - now;
        if (spent < kFramePeriod)
            SDL_Delay(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kFramePeriod - spent).count()));
    }
    recording.finish();
    return !session.stopped();
}

}  // namespace sim
