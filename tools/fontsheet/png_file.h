// Writes a picture as an 8-bit RGB PNG file.
#pragma once

#include <string>

#include "sheet.h"

// Writes to a temporary file beside path and renames it into place, so a
// failed run leaves no partial file. Returns an empty string on success,
// otherwise the reason it failed.
std::string writePng(const std::string &path, const Picture &picture);
