// Writes 8-bit RGB pictures as PNG files, for the tools that make pictures.
#pragma once

#include <cstdint>
#include <string>

namespace fileio {

// `rgb` holds width * height packed RGB triples, row by row. The file is
// written whole or not at all (see OutputFile); throws FileError naming
// `path` and libpng's reason.
void writeRgbPng(const std::string &path, int width, int height, const std::uint8_t *rgb);

}  // namespace fileio
