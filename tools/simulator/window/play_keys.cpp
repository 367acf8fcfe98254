#include "play_keys.h"

#include "scenario.h"

namespace sim {
namespace {

std::uint32_t buttonMask(const char *name) { return parseButtons(name).value_or(0); }

}  // namespace

KeyAction keyAction(SDL_Keycode key) {
    using Kind = KeyAction::Kind;
    auto button = [](const char *name) { return KeyAction{Kind::Button, buttonMask(name), 0}; };
    switch (key) {
    case SDLK_SPACE: return button("select");
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return button("start");
    case SDLK_UP: return button("up");
    case SDLK_RIGHT: return button("right");
    case SDLK_DOWN: return button("down");
    case SDLK_LEFT: return button("left");
    case SDLK_q: return button("l");
    case SDLK_w: return button("r");
    case SDLK_i: return button("triangle");
    case SDLK_l: return button("circle");
    case SDLK_k: return button("cross");
    case SDLK_j: return button("square");
    case SDLK_1: return {Kind::Speed, 0, 0};
    case SDLK_2: return {Kind::Speed, 0, 1};
    case SDLK_3: return {Kind::Speed, 0, 2};
    case SDLK_4: return {Kind::Speed, 0, 3};
    case SDLK_p: return {Kind::Pause, 0, 0};
    case SDLK_ESCAPE: return {Kind::Quit, 0, 0};
    default: return {};
    }
}

}  // namespace sim
