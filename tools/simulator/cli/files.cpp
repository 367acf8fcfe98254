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
    try {
        return readModuleImage(std::move(bytes));
    } catch (const ImageError &error) {
        throw ImageError(path + ": bad module image: " + error.what());
    }
}

std::vector<ScenarioStep> readScenarioFile(const std::string &path) {
    std::string text;
    try {
        text = fileio::readWholeText(path);
    } catch (const fileio::FileError &error) {
        throw ScenarioError(printable(error.what()));
    }
    return parseScenario(text, path);
}

LinkedElf readLinkedElfFile(const std::string &path) {
    try {
        LinkedElf elf{printable(path), fileio::readWholeFile(path), {}};
        elf.countPlaces = countPlacesOf(elf);
        return elf;
    } catch (const fileio::FileError &) {
        throw std::runtime_error(printable(path) + ": cannot open the symbol file");
    }
}

}  // namespace sim
