// imagebuilder: turns the linked module ELF into the module image the
// system loader reads.
//
// Exit status: 0 the image was written, 2 bad input (usage, the linked ELF,
// the output file).

#include <cstdio>
#include <filesystem>
#include <string>

#include "command_line.h"
#include "image_error.h"
#include "image_file.h"
#include "linked_module.h"
#include "module_image.h"

namespace {

// Error texts can quote section and symbol names taken from the ELF, so they pass through a
// printable helper just as the path does. The return value becomes main's exit status.
int report(const std::filesystem::path &path, const imagebuilder::ImageError &error) {
    std::fprintf(stderr, "imagebuilder: %s: %s\n", tools::printableName(path.string()).c_str(), tools::printableExcerpt(error.what(), tools::kNameLimit).c_str());
    return tools::kExitBadInput;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Turns a linked module ELF (linked with ld -q, one segment at address 0) into the "
                 "module image the system loader reads.",
                 "imagebuilder"};
    std::filesystem::path input;
    std::filesystem::path output;
    app.add_option("linked_elf", input, "The linked module ELF")->required();
    app.add_option("-o,--output", output, "The module image to write")->required();
    tools::addVersionFlag(app, "imagebuilder");
    // A value here means the run ends now with that status; an empty result means input and output
    // are filled in.
    if (const auto status = tools::parseCommandLine(app, "imagebuilder", argc, argv)) return *status;

    using namespace imagebuilder;
    ModuleImage image;
    try {
        // Nothing touches the output path until reading, parsing and building have all succeeded.
        image = buildModuleImage(readLinkedModule(readWholeFile(input)));
    } catch (const ImageError &error) {
        return report(input, error);
    }
    try {
        writeModuleImage(image, output);
    } catch (const LoaderRefusal &error) {
        // A refusal raised while writing is blamed on the linked ELF, whereas other write errors
        // name the output path.
        return report(input, error);
    } catch (const ImageError &error) {
        return report(output, error);
    }
    return 0;
}
