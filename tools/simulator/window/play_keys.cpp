/*
 * Translates SDL key codes into play session keys and holds the help text that describes them. The
 * two are separate lists with nothing tying them together, so a changed key has to be changed in
 * both.
 */
#include "play_keys.h"

namespace sim {

// Key codes follow the keyboard layout, so Q is the key that types q, wherever it sits. A key
// without a role gives nullopt, which lets the caller ignore it.
std::optional<Key> sessionKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_SPACE: return Key::Select;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Start;
    case SDLK_UP: return Key::Up;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_q: return Key::L;
    case SDLK_w: return Key::R;
    case SDLK_i: return Key::Triangle;
    case SDLK_l: return Key::Circle;
    case SDLK_k: return Key::Cross;
    case SDLK_j: return Key::Square;
    case SDLK_1: return Key::Speed1;
    case SDLK_2: return Key::Speed2;
    case SDLK_3: return Key::Speed3;
    case SDLK_4: return Key::Speed4;
    case SDLK_p: return Key::Pause;
    case SDLK_BACKSPACE: return Key::Wake;
    case SDLK_h:
    case SDLK_F1: return Key::Help;
    case SDLK_ESCAPE: return Key::Quit;
    default: return std::nullopt;
    }
}

const std::vector<std::string> &windowHelp() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between frames.
    static const std::vector<std::string> lines = {
        "KEYS",
        "space       SELECT",
        "Enter       START",
        "arrows      direction pad",
        "Q / W       L / R",
        "I L K J     triangle circle cross square",
        "Backspace   power switch: wakes the handheld",
        "            (hold space with it: SELECT on waking)",
        "1 2 3 4     speed 1x 60x 600x max",
        "P           pause; keys wait for the resume",
        "H or F1     this help",
        "Escape      quit",
    };
    return lines;
}

}  // namespace sim
