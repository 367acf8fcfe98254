// Text from a file, an argument or the module's memory, fit for a one-line
// message: control and non-ASCII bytes become \xHH.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tools {

std::string printable(std::string_view text);
// The same, appended to `out`: no text of its own is made.
void appendPrintable(std::string &out, std::string_view text);

// The same, cut with "..." once the escaped text would pass `limit`
// characters, so that a long bad line still gives a short message.
std::string printableExcerpt(std::string_view text, std::size_t limit = 60);

// A file name as messages show it: escaped, and cut only when far longer
// than any name typed by hand, so that ordinary paths appear whole.
inline constexpr std::size_t kNameLimit = 400;
inline std::string printableName(std::string_view path) { return printableExcerpt(path, kNameLimit); }

}  // namespace tools
