// Pictures the tools write are PNG files (animations GIF files) and are
// named so: a mistyped command word ("fontsheet help") writes no file called
// "help". A device, pipe or folder that is already there is left to the
// writer, which writes through the first two and refuses the last.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "printable.h"

namespace fileio {

// `extension` is lower case, with its dot; the name must have more before it.
inline bool hasExtension(const std::string &path, const std::string &extension) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.size() <= extension.size()) return false;
    std::string ending = name.substr(name.size() - extension.size());
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == extension;
}

// Why `path` is no name for a picture, or nothing when it is one.
inline std::optional<std::string> pictureNameProblem(const std::string &path, const std::string &extension = ".png") {
    if (hasExtension(path, extension)) return std::nullopt;
    std::error_code ignored;
    const auto status = std::filesystem::status(path, ignored);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return std::nullopt;
    return "'" + tools::printableName(path) + "' does not end in " + extension;
}

}  // namespace fileio
