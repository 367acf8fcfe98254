// The 8 x 8 font the simulator writes its status line with: the module's
// font source, generated into a table of the simulator's own at build time.
#pragma once

#include <cstdint>

namespace sim {

// 256 glyphs of 8 rows; bit 0x80 >> k of a row is its column k.
extern const std::uint8_t kStatusFont[256 * 8];

}  // namespace sim
