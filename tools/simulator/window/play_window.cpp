#include "play_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "play_keys.h"
#include "play_session.h"

namespace sim {
namespace {

using WallClock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr auto kFramePeriod = microseconds(16'667);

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

constexpr char kNote[] = "space SELECT  1/2/3/4 speed  P pause  Esc quit";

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

    PlaySession session(machine);
    bool reported = false;
    auto report = [&] {
        if (session.stopped() && !reported) errors << "playlimit-sim: " << session.stopReason() << '\n', reported = true;
    };
    report();
    auto lastFrame = WallClock::now();
    while (handleEvents(session)) {
        const auto now = WallClock::now();
        session.advance(std::uint64_t(std::chrono::duration_cast<microseconds>(now - lastFrame).count()));
        lastFrame = now;
        report();

        const Screen frame = session.frame(kNote);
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
    return !session.stopped();
}

}  // namespace sim
