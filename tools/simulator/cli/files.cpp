/*
 * Loads the simulator's inputs from disk: module image, scenario and linked ELF. Each reader
 * fetches the whole file, passes it to its parser and turns read failures into an error whose text
 * suits a one-line message.
 */
#include "files.h"

#include "count_places.h"

#include <stdexcept>

#include "byte_order.h"
#include "read_file.h"

namespace sim {

ModuleImage readModuleImageFile(const std::string &path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = fileio::readWholeFile(path);
    } catch (const fileio::FileError &error) {
        throw ImageError(printable(error.what()));
    }
    // Kept apart from the reading above, so that only a parse failure is reported as a bad image.
    try {
        return readModuleImage(std::move(bytes));
    } catch (const ImageError &error) {
        throw ImageError(tools::printableName(path) + ": bad module image: " + error.what());
    }
}

std::vector<ScenarioStep> readScenarioFile(const std::string &path) {
    // "-" is standard input, named so in the errors.
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    std::string text;
    try {
        text = fileio::readWholeText(standardInput ? "/dev/stdin" : path);
    } catch (const fileio::FileError &error) {
        // The reason alone is used for standard input, so the message does not name /dev/stdin.
        throw ScenarioError(printable(standardInput ? name + ": " + error.reason() : std::string(error.what())));
    }
    return parseScenario(text, name);
}

LinkedElf readLinkedElfFile(const std::string &path) {
    try {
        LinkedElf elf{tools::printableName(path), fileio::readWholeFile(path), {}};
        // Needs the bytes already in place, so it follows the construction.
        elf.countPlaces = countPlacesOf(elf);
        return elf;
    } catch (const fileio::FileError &error) {
        throw std::runtime_error(tools::printableName(path) + ": cannot read the symbol file: " + error.reason());
    }
}

}  // namespace sim
