#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "write_file.h"

namespace {

struct PngFailure {
    std::string message;
};

void onPngError(png_structp png, png_const_charp message) {
    static_cast<PngFailure *>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Kept apart from the caller's locals: nothing with a destructor lives
// across the setjmp.
bool encode(FILE *file, const Picture &picture, const std::vector<png_bytep> &rows,
            PngFailure &failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (failure.message.empty()) failure.message = "out of memory";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string writePng(const std::string &path, const Picture &picture) {
    static_assert(sizeof(Rgb) == 3, "pixels are handed to libpng as packed RGB");
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(
            reinterpret_cast<const png_byte *>(&picture.pixels[static_cast<size_t>(y) * picture.width]));

    try {
        fileio::writeFileWhole(path, [&](FILE *file) {
            PngFailure failure;
            if (!encode(file, picture, rows, failure)) throw fileio::FileError(path, failure.message);
        });
    } catch (const fileio::FileError &error) {
        return error.reason();
    }
    return {};
}
