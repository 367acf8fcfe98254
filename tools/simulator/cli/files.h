// The native front ends' and the tests' input files, read whole and handed
// to the machine and the scenario parser as bytes; errors name the path.
#pragma once

#include <string>
#include <vector>

#include "module_image.h"
#include "scenario.h"
#include "symbols.h"

namespace sim {

// Throws ImageError: "PATH: cannot read the file: ..." or "PATH: bad module image: ...".
ModuleImage readModuleImageFile(const std::string &path);
// Throws ScenarioError; the steps name the file as their origin. "-" is
// standard input, named "standard input".
std::vector<ScenarioStep> readScenarioFile(const std::string &path);
// The --symbols file; throws std::runtime_error "PATH: cannot open the symbol file".
LinkedElf readLinkedElfFile(const std::string &path);

}  // namespace sim
