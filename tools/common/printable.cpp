/*
 * Escapes bytes for one-line messages in a single routine that the copying and excerpt forms both
 * go through, so a byte looks the same in each.
 */
#include "printable.h"

#include <algorithm>
#include <cstdio>

namespace tools {

std::string printable(std::string_view text) {
    std::string out;
    appendPrintable(out, text);
    return out;
}

void appendPrintable(std::string &out, std::string_view text) {
    // Most texts need no escape: they are copied whole.
    const auto needsEscape = [](unsigned char c) { return c < 0x20 || c >= 0x7F; };
    // The lambda takes an unsigned char, so a byte such as 0xE9 counts as 233 and is escaped even
    // where plain char is signed.
    const auto first = std::find_if(text.begin(), text.end(), needsEscape);
    out.append(text.begin(), first);
    for (auto at = first; at != text.end(); ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (!needsEscape(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
}

std::string printableExcerpt(std::string_view text, std::size_t limit) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::string next = printable(text.substr(at, 1));
        // An escape goes in whole or not at all: with limit 60 and 58 characters held, a line feed
        // (4 characters as \x0A) would make 62, so the result is those 58 plus the dots, which the
        // limit does not count.
        if (out.size() + next.size() > limit) return out + "...";
        out += next;
    }
    return out;
}

}  // namespace tools
