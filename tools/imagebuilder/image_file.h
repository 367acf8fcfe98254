// Files in and out: the linked ELF read whole, the image written beside its
// target and renamed into place, so a failure never leaves a partial image.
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
