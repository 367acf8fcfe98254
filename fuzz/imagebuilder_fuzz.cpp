// The image builder on any ELF file, then the loader's reading of what it
// wrote, as the program does before it keeps an image.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "tools/imagebuilder/image_error.h"
#include "tools/imagebuilder/image_file.h"
#include "tools/imagebuilder/linked_module.h"
#include "tools/simulator/machine/module_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static fuzz::MemoryFile output;
    imagebuilder::LinkedModule linked;
    std::string refusal;
    // Most inputs are refused while they are read: the reason is built as
    // the program builds it, but not thrown.
    if (!imagebuilder::readLinkedModule({data, size}, linked, refusal)) return 0;
    imagebuilder::ModuleImage built;
    try {
        built = imagebuilder::buildModuleImage(linked);
        output.replace(nullptr, 0);
        imagebuilder::writeModuleImageTo(built, output.descriptor());
    } catch (const imagebuilder::ImageError &) {
        return 0;  // refused; the program escapes the message when it prints it
    }
    // The program reads every image back with the loader's rules before it
    // keeps it, and refuses with the loader's reason: that must never crash.
    try {
        sim::readModuleImage(output.contents(), {.knownImportsOnly = false});
    } catch (const sim::ImageError &error) {
        if (!fuzz::isOnePrintableLine(error.what())) fuzz::finding(std::string("message: ") + error.what());
    }
    return 0;
}
