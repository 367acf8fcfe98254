// imagebuilder: turns the linked module ELF into the module image the
// system loader reads.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "image_error.h"
#include "image_file.h"
#include "linked_module.h"
#include "module_image.h"

namespace {

// Names in a damaged file can hold any bytes; the message stays one
// printable line.
std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

constexpr int kExitBadInput = 2;

int report(const std::filesystem::path &path, const imagebuilder::ImageError &error) {
    std::fprintf(stderr, "imagebuilder: %s: %s\n", printable(path.string()).c_str(), printable(error.what()).c_str());
    return kExitBadInput;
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &help) {
        return app.exit(help);
    } catch (const CLI::ParseError &error) {
        std::fprintf(stderr, "imagebuilder: %s\n", printable(error.what()).c_str());
        return kExitBadInput;
    }

    using namespace imagebuilder;
    ModuleImage image;
    try {
        image = buildModuleImage(readLinkedModule(readWholeFile(input)));
    } catch (const ImageError &error) {
        return report(input, error);
    }
    try {
        writeModuleImage(image, output);
    } catch (const LoaderRefusal &error) {
        return report(input, error);
    } catch (const ImageError &error) {
        return report(output, error);
    }
    return 0;
}
