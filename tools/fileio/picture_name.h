// Pictures the tools write are PNG files and are named so: a mistyped
// command word ("fontsheet help") writes no file called "help". A device,
// pipe or folder that is already there is left to the writer, which writes
// through the first two and refuses the last.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

namespace fileio {

inline bool hasPngExtension(const std::string &path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.size() < 5) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

// Why `path` is no name for a picture, or nothing when it is one.
inline std::optional<std::string> pictureNameProblem(const std::string &path) {
    if (hasPngExtension(path)) return std::nullopt;
    std::error_code ignored;
    const auto status = std::filesystem::status(path, ignored);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return std::nullopt;
    return "'" + path + "' does not end in .png";
}

}  // namespace fileio
