// What every tool of the project does with its command line: --help and
// --version answer on standard output and exit 0; a usage error is one line
// on standard error with a hint to --help, and exit status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <string>

namespace tools {

inline constexpr int kExitBadInput = 2;

// Adds --version, answered with "<tool> <project version>".
inline void addVersionFlag(CLI::App &app, const std::string &tool) {
    app.set_version_flag("--version", tool + " " PLAYLIMIT_VERSION, "print the version and exit");
}

// Parses the command line. Returns the exit status when the program is to
// stop now (help, version or a usage error), nothing when it is to go on.
inline std::optional<int> parseCommandLine(CLI::App &app, const std::string &tool, int argc, char **argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &answer) {
        return app.exit(answer);
    } catch (const CLI::ParseError &error) {
        std::cerr << tool << ": " << error.what() << " (see " << tool << " --help)\n";
        return kExitBadInput;
    }
    return std::nullopt;
}

// Output pictures are PNG files and are named so: "help" is no picture.
inline bool hasPngExtension(const std::string &path) {
    if (path.size() < 5 || path[path.size() - 5] == '/') return false;
    std::string extension = path.substr(path.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

}  // namespace tools
