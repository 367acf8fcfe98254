// What every tool of the project does with its command line: --help and
// --version answer on standard output and exit 0; a usage error is one line
// on standard error with a hint to --help (the command's own, for a mistake
// within a command), and exit status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "printable.h"

namespace tools {

inline constexpr int kExitBadInput = 2;

// Adds --version, answered with "<tool> <project version>".
inline void addVersionFlag(CLI::App &app, const std::string &tool) {
    app.set_version_flag("--version", tool + " " PLAYLIMIT_VERSION, "print the version and exit");
}

// Every option that takes a value refuses an empty one: "--load-address ''"
// is a usage error, never the default.
inline void refuseEmptyValues(CLI::App &app) {
    for (CLI::Option *option : app.get_options()) {
        if (option->get_type_size_max() == 0) continue;  // a flag
        option->check(CLI::Validator(
            [](std::string &value) { return value.empty() ? std::string("an empty value is not allowed") : std::string(); },
            ""));
    }
    for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; })) refuseEmptyValues(*command);
}

// Parses the command line. Returns the exit status when the program is to
// stop now (help, version or a usage error), nothing when it is to go on.
inline std::optional<int> parseCommandLine(CLI::App &app, const std::string &tool, int argc, char **argv) {
    refuseEmptyValues(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &answer) {
        return app.exit(answer);
    } catch (const CLI::ParseError &error) {
        // A mistake within a command points to that command's help.
        std::string help = tool;
        for (const CLI::App *command = &app; !command->get_subcommands().empty();) {
            command = command->get_subcommands().back();
            help += " " + command->get_name();
        }
        std::cerr << tool << ": " << printable(error.what()) << " (see " << help << " --help)\n";
        return kExitBadInput;
    }
    return std::nullopt;
}

}  // namespace tools
