/*
 * Hands a picture's pixels to writeRgbPng as plain bytes and turns a FileError into returned text;
 * other exceptions pass through.
 */
#include "png_file.h"

#include "png_write.h"
#include "write_file.h"

std::string writePng(const std::string &path, const Picture &picture) {
    // Padding in Rgb would shift the colours read through the cast below.
    static_assert(sizeof(Rgb) == 3, "pixels are packed RGB");
    try {
        fileio::writeRgbPng(path, picture.width, picture.height,
                            reinterpret_cast<const std::uint8_t *>(picture.pixels.data()));
    } catch (const fileio::FileError &error) {
        return error.reason();
    }
    return {};
}
