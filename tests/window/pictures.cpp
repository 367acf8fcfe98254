/*
 * Turns xwd, PNG and GIF files into images with one pixel layout, 0xRRGGBB in row-major order, and
 * measures colours in such images. Because the readers agree on that layout, the counting
 * functions need not know which format a picture came from. The xwd dump is decoded by hand from
 * the file's bytes, while libpng and giflib decode the other two. A file that cannot be opened or
 * fails a check ends in a std::runtime_error whose message starts with the path. No state is kept
 * between calls.
 */
#include "pictures.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace windowtest {
namespace {

// The empty braces stand for the end-of-stream iterator, so an empty file gives an empty vector
// and the size checks are left to the caller.
std::vector<std::uint8_t> slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), {}};
}

// Checks no bounds: at + 3 must lie inside b. The casts come before the shifts because a byte
// promotes to a signed int, which a shift by 24 could overflow.
std::uint32_t big32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The value under `mask`, scaled to 8 bits.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // Without a set bit in the mask the loop below would never find its end.
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const std::uint32_t max = mask >> shift;
    // Mask 0x7C00 gives shift 10 and max 31, so a field of 31 becomes 255 and one of 16 becomes 16
    // * 255 / 31 = 131, rounded down.
    return ((pixel & mask) >> shift) * 255 / max;
}

}  // namespace

Image Image::crop(int x, int y, int w, int h) const {
    Image part{w, h, {}};
    part.pixels.reserve(std::size_t(w) * h);
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) part.pixels.push_back(at(column, row));
    return part;
}

// Only exact matches within the strip that starts at row kScreenHeight count; a blended or scaled
// shade of the colour does not.
std::ptrdiff_t panelPixelsOf(const Image &frame, sim::Rgb colour) {
    const Image panel = frame.crop(0, sim::kScreenHeight, sim::kFrameWidth, sim::kPanelHeight);
    return std::count(panel.pixels.begin(), panel.pixels.end(), rgb(colour));
}

int reddish(const Image &picture) {
    int count = 0;
    for (std::uint32_t p : picture.pixels) {
        const int r = int(p >> 16), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        // Both tests are strict: 0xC83C3C counts, since 200 > 2 * 60, but 0xC86464 does not, since
        // 200 is not above 2 * 100.
        count += r > 0x80 && r > 2 * g && r > 2 * b;
    }
    return count;
}

// X window dump, as xwd writes it: a big-endian header of 25 words, the
// window's name, the colour table, then the pixels (here: a true-colour
// ZPixmap of 32 bits a pixel).
Image readXwd(const std::string &path) {
    const auto bytes = slurp(path);
    auto field = [&](int index) {
        // Each word is checked as it is read: field(19) covers bytes 76 to 79 and so needs a file
        // of at least 80 bytes.
        if (bytes.size() < std::size_t(4 * index + 4)) throw std::runtime_error(path + ": too short for an xwd header");
        return big32(bytes, std::size_t(4 * index));
    };
    const std::uint32_t headerSize = field(0), version = field(1), format = field(2), width = field(4),
                        height = field(5), byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                        redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
    if (version != 7 || format != 2 || bitsPerPixel != 32)
        throw std::runtime_error(path + ": not a 32-bit ZPixmap xwd dump (version " + std::to_string(version) +
                                 ", format " + std::to_string(format) + ", " + std::to_string(bitsPerPixel) +
                                 " bits a pixel)");
    // The header size in the file already includes the window's name. The colour table is skipped
    // at 12 bytes an entry: a header of 107 bytes and 256 colours put the first pixel at 107 +
    // 3072 = 3179.
    const std::size_t start = headerSize + std::size_t(colours) * 12;
    if (bytes.size() < start + std::size_t(bytesPerLine) * height)
        throw std::runtime_error(path + ": pixels cut short");
    Image image{int(width), int(height), {}};
    image.pixels.reserve(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows advance by bytesPerLine, not by width * 4, since a line may end in padding.
            const std::size_t at = start + std::size_t(y) * bytesPerLine + std::size_t(x) * 4;
            // The header is big-endian either way, but the pixels follow byteOrder: with 0, the
            // bytes 56 34 12 00 read as 0x00123456.
            const std::uint32_t pixel = byteOrder == 0 ? std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                                             std::uint32_t(bytes[at + 2]) << 16 |
                                                             std::uint32_t(bytes[at + 3]) << 24
                                                       : big32(bytes, at);
            image.pixels.push_back(channel(pixel, redMask) << 16 | channel(pixel, greenMask) << 8 |
                                   channel(pixel, blueMask));
        }
    return image;
}

Image readPng(const std::string &path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) throw std::runtime_error(path + ": " + png.message);
    // Must be set between the two libpng calls: the first fills in the size and the file's own
    // format, and both the buffer size below and the conversion to three bytes a pixel depend on
    // this value.
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows without padding, which the loop below relies on. With no
    // background given, transparent parts are blended onto the zeroed buffer, that is, onto black.
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr))
        throw std::runtime_error(path + ": " + png.message);
    Image image{int(png.width), int(png.height), {}};
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        image.pixels.push_back(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return image;
}

std::vector<GifFrame> readGifFrames(const std::string &path) {
    int error = 0;
    // The handle is closed on every way out, including the throws below; if opening fails the
    // pointer is null and the deleter does not run.
    std::unique_ptr<GifFileType, void (*)(GifFileType *)> gif(DGifOpenFileName(path.c_str(), &error),
                                                              [](GifFileType *g) {
                                                                  int ignored;
                                                                  DGifCloseFile(g, &ignored);
                                                              });
    // Without a handle the reason is only in error; once the file is open, giflib keeps it in
    // gif->Error.
    if (!gif) throw std::runtime_error(path + ": " + GifErrorString(error));
    if (DGifSlurp(gif.get()) != GIF_OK) throw std::runtime_error(path + ": " + GifErrorString(gif->Error));
    // Starts black and is kept across the loop, because a frame may cover only part of the picture
    // and the rest then shows what earlier frames painted.
    Image canvas{gif->SWidth, gif->SHeight, std::vector<std::uint32_t>(std::size_t(gif->SWidth) * gif->SHeight, 0)};
    std::vector<GifFrame> frames;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage &saved = gif->SavedImages[i];
        const GifImageDesc &d = saved.ImageDesc;
        // A frame's own colour table takes precedence over the one for the whole file; either may
        // be absent.
        const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || d.Left + d.Width > canvas.width || d.Top + d.Height > canvas.height)
            throw std::runtime_error(path + ": frame " + std::to_string(i) +
                                     " has no colours or lies outside the picture");
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = saved.RasterBits[std::size_t(y) * d.Width + x];
                if (index >= map->ColorCount) throw std::runtime_error(path + ": colour index past the table");
                const GifColorType c = map->Colors[index];
                // Moves the frame's pixel to its place on the canvas: with a canvas 100 wide and a
                // frame at Left 10, Top 5, the pixel x 2, y 1 lands at 6 * 100 + 12 = 612.
                canvas.pixels[std::size_t(d.Top + y) * canvas.width + d.Left + x] =
                    std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
            }
        GraphicsControlBlock control{};
        // The result is ignored on purpose of the default: a frame without a control block has a
        // delay of 0. Otherwise the delay is in hundredths of a second.
        DGifSavedExtensionToGCB(gif.get(), i, &control);
        frames.push_back({canvas, control.DelayTime});
    }
    return frames;
}

}  // namespace windowtest
