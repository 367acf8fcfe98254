// Files in and out: the linked ELF read whole, the image written whole or not
// at all (see fileio::OutputFile), so a failure never leaves a partial image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "module_image.h"

namespace imagebuilder {

// Throws ImageError if the file cannot be read.
std::vector<std::uint8_t> readWholeFile(const std::filesystem::path &path);

// Throws ImageError if the image cannot be written; `target` is then untouched.
void writeModuleImage(const ModuleImage &image, const std::filesystem::path &target);

}  // namespace imagebuilder
