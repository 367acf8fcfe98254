/*
 * Encodes packed RGB rows through libpng into a file that writeFileWhole opens and hands over. A
 * libpng error is recorded in a PngFailure and jumps back into the encoder, which frees libpng's
 * structures and returns false. Only then does the calling lambda turn the recorded reason into a
 * FileError, so no exception passes through libpng's own frames.
 */
#include "png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "write_file.h"

namespace fileio {
namespace {

struct PngFailure {
    std::string message;
};

// libpng's own handlers would print to standard error; the reason goes
// into the tool's one-line message instead.
void onPngError(png_structp png, png_const_charp message) {
    static_cast<PngFailure *>(png_get_error_ptr(png))->message = message;
    // libpng requires that an error handler does not return. The message is copied first, because
    // the jump abandons the frames that may hold its text.
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Kept apart from the caller's locals: nothing with a destructor lives
// across the setjmp.
bool encode(FILE *file, int width, int height, png_bytep *rows, PngFailure &failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call below resumes here with a nonzero setjmp result, so this one
    // branch cleans up for them all.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (failure.message.empty()) failure.message = "out of memory";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void writeRgbPng(const std::string &path, int width, int height, const std::uint8_t *rgb) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // Row y starts at byte y * width * 3: with width 100, row 2 starts at byte 600. The cast only
    // suits libpng's parameter type; the rows are read, not changed.
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * width * 3);
    writeFileWhole(path, [&](FILE *file) {
        PngFailure failure;
        if (!encode(file, width, height, rows.data(), failure)) throw FileError(path, failure.message);
    });
}

}  // namespace fileio
