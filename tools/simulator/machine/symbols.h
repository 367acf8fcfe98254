// Names for addresses in fault reports: the linked ELF's symbols when given,
// otherwise the image's section names, plus the regions the simulator itself
// hands out (stacks, heap blocks).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module_count.h"
#include "module_image.h"

namespace sim {

// The linked ELF's contents, and the name errors give it (its path).
struct LinkedElf {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // Where the loop keeps its count of seconds, from the debug information
    // (empty when the front end cannot read it or the file has none).
    std::vector<CountPlace> countPlaces;
};

class SymbolTable {
  public:
    // Sections and import stubs from the image, for a segment at `base`.
    SymbolTable(const ModuleImage &image, std::uint32_t base);

    // Adds the functions and objects of the linked ELF (linked at address 0);
    // throws std::runtime_error naming the file when it cannot be read.
    void addLinkedElf(const LinkedElf &elf);
    // The same for the bytes of the file called `path`; false, with the
    // reason naming the file in `refusal`, when it cannot be read.
    bool tryAddLinkedElf(std::string_view path, std::span<const std::uint8_t> file, std::string &refusal);
    void addRegion(std::uint32_t start, std::uint32_t size, std::string name);

    // "shellThreadEntry+0x1C", ".text+0x40", "thread stack of user_main+0x3FF00",
    // or "no symbol".
    std::string describe(std::uint32_t address) const;
    // Address of a named symbol of the linked ELF, if known.
    std::optional<std::uint32_t> find(const std::string &name) const;
    bool hasLinkedSymbols() const { return !symbols_.empty(); }

  private:
    struct Symbol {
        std::uint32_t address, size;  // absolute
        std::string name;
    };
    static std::string offsetText(const std::string &name, std::uint32_t offset);
    const ModuleImage &image_;  // outlives the table, as its machine does
    std::uint32_t base_;
    std::vector<Symbol> symbols_, regions_;
};

}  // namespace sim
