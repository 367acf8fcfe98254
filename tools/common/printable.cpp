#include "printable.h"

#include <cstdio>

namespace tools {

std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

std::string printableExcerpt(std::string_view text, std::size_t limit) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::string next = printable(text.substr(at, 1));
        if (out.size() + next.size() > limit) return out + "...";
        out += next;
    }
    return out;
}

}  // namespace tools
