// The --symbols ELF reader on any file: it reads the symbols or refuses
// with an error naming the file; looking names and addresses up is safe.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "module_image.h"
#include "printable.h"
#include "symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const sim::ModuleImage image{};
    sim::SymbolTable table(image, 0x08804000);
    // Read straight from the input, and refused without a throw: the
    // program reads the file's bytes the same way, then throws the reason.
    std::string refusal;
    if (!table.tryAddLinkedElf("fuzz.elf", {data, size}, refusal)) {
        if (!fuzz::isOnePrintableLine(refusal)) fuzz::finding("message: " + refusal);
        return 0;
    }
    for (std::uint32_t address : {0u, 0x08804000u, 0x08804100u, 0x08810000u, 0xFFFFFFFFu})
        if (const std::string name = table.describe(address); !fuzz::isOnePrintableLine(name))
            fuzz::finding("symbol name not escaped: " + tools::printable(name));
    table.find("module_start");
    table.find("");
    return 0;
}
