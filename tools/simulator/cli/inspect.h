// `playlimit-sim inspect`: what the loader sees in an image.
#pragma once

#include <ostream>
#include <string>

#include "module_image.h"

namespace sim {

void printInspection(const ModuleImage &image, const std::string &path, std::ostream &out);
// The same report, appended to `out`.
void appendInspection(const ModuleImage &image, const std::string &path, std::string &out);

}  // namespace sim
