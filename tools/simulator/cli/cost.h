// `playlimit-sim cost`: what the module costs on the handheld, figure by
// figure, each beside its target and the limit it is measured against. The
// passes are run as the system runs them; a function alone is called by its
// symbol from the linked ELF the image was made from, in each pixel mode
// where the figure depends on it. Printed, not checked: the figures follow
// the module's code.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine.h"

namespace sim {

struct CostRow {
    std::string figure;
    std::optional<std::uint32_t> pixelMode;  // for figures that depend on it
    double measured = 0;
    std::string detail;  // what the figure was made from, e.g. "152201 instructions"
    double target = 0;   // at most this
    std::string unit;    // "a pixel", "instructions", "bytes"
    std::string limit;   // what the figure is measured against
    bool withinTarget() const { return measured <= target; }
};

// `options.symbols` must be the linked ELF of `image`.
std::vector<CostRow> measureCost(const ModuleImage &image, const MachineOptions &options);
void printCost(const std::vector<CostRow> &rows, std::ostream &out);

}  // namespace sim
