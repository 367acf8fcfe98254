// Writes a picture as an 8-bit RGB PNG file.
#pragma once

#include <string>

#include "sheet.h"

// Written whole or not at all, and never in place of a device (see
// fileio::OutputFile). Returns an empty string on success,
// otherwise the reason it failed.
std::string writePng(const std::string &path, const Picture &picture);
