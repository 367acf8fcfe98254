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

// Writes the image into an open, empty file that can be mapped (a regular
// file or a memory file, open for reading and writing); throws ImageError.
void writeModuleImageTo(const ModuleImage &image, int descriptor);

// Throws ImageError if the image cannot be written, LoaderRefusal if the
// system loader's rules refuse it; `target` is then untouched.
void writeModuleImage(const ModuleImage &image, const std::filesystem::path &target);

}  // namespace imagebuilder
