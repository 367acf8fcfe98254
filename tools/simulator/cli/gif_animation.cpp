/*
 * Screens become palette indices as they arrive and turn into GIF data only in write(), because
 * the one colour table is shared by all frames and keeps growing until the last is in. add() maps
 * pixels through indexOf(), compares the result with shown_, the indices now on display, and keeps
 * the changed rectangle. write() then sends the table, the loop extension and the stored
 * rectangles through giflib into the stream that fileio::writeInto supplies. Failures in write()
 * leave it as fileio::FileError.
 */
#include "gif_animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "write_file.h"

namespace sim {
namespace {

// Fills the low 24 bits only, so (1, 2, 3) gives 0x010203 and no colour can equal ~0u, the start
// value of the runs in add().
std::uint32_t key(Rgb c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; }

// Squared, as only the order matters; the largest value, 3 * 255 * 255 = 195075, stays below the
// INT_MAX the search starts from.
int distance(Rgb a, Rgb b) {
    const int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return r * r + g * g + bl * bl;
}

// A short count returned here is how giflib learns that a write failed.
int writeToFile(GifFileType *gif, const GifByteType *bytes, int length) {
    return static_cast<int>(
        std::fwrite(bytes, 1, static_cast<std::size_t>(length), static_cast<std::FILE *>(gif->UserData)));
}

}  // namespace

std::uint8_t GifAnimation::indexOf(Rgb colour) {
    const auto found = indexByColour_.find(key(colour));
    if (found != indexByColour_.end()) return found->second;
    std::uint8_t index = 0;
    if (palette_.size() < 256) {
        index = static_cast<std::uint8_t>(palette_.size());
        palette_.push_back(colour);
    } else {
        // The palette is full, so a byte can number no further entry. The comparison is strict: of
        // two equally near colours the lower index wins.
        int best = INT_MAX;
        for (std::size_t i = 0; i < palette_.size(); ++i)
            if (distance(palette_[i], colour) < best)
                best = distance(palette_[i], colour), index = static_cast<std::uint8_t>(i);
    }
    // Approximated colours are remembered too, so the search through 256 entries runs once for
    // each new colour.
    indexByColour_.emplace(key(colour), index);
    return index;
}

void GifAnimation::add(const Screen &frame, int delayCentis) {
    if (frames_.empty()) width_ = frame.width, height_ = frame.height;
    std::vector<std::uint8_t> indices(frame.pixels.size());
    // Neighbouring pixels mostly share a colour: look each run's up once.
    std::uint32_t runKey = ~0u;  // no colour's key
    std::uint8_t runIndex = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (key(frame.pixels[i]) != runKey) runKey = key(frame.pixels[i]), runIndex = indexOf(frame.pixels[i]);
        indices[i] = runIndex;
    }

    // The bounds start inside out; right stays -1 when no pixel differs.
    int left = width_, top = height_, right = -1, bottom = -1;
    if (frames_.empty()) {
        left = top = 0, right = width_ - 1, bottom = height_ - 1;
    } else {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (indices[std::size_t(y) * width_ + x] != shown_[std::size_t(y) * width_ + x]) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        // Nothing changed: two equal frames of 10 become one of 20, and shown_ already holds this
        // picture.
        if (right < 0) {
            frames_.back().delay += delayCentis;
            return;
        }
    }
    Frame stored{left, top, right - left + 1, bottom - top + 1, {}, delayCentis};
    stored.indices.reserve(std::size_t(stored.width) * stored.height);
    for (int y = top; y <= bottom; ++y)
        stored.indices.insert(stored.indices.end(), indices.begin() + std::ptrdiff_t(y) * width_ + left,
                              indices.begin() + std::ptrdiff_t(y) * width_ + right + 1);
    frames_.push_back(std::move(stored));
    // Moved last, since the rows above are copied out of indices.
    shown_ = std::move(indices);
}

// Takes the larger delay, not the sum: 10 held for 300 becomes 300, while 500 stays 500.
void GifAnimation::holdLast(int delayCentis) {
    if (!frames_.empty()) frames_.back().delay = std::max(frames_.back().delay, delayCentis);
}

void GifAnimation::write(fileio::OutputFile &output) const {
    const std::string &path = output.path();
    if (frames_.empty()) throw fileio::FileError(path, "the recording has no frames");
    fileio::writeInto(output, [&](std::FILE *file) {
        int error = 0;
        GifFileType *gif = EGifOpen(file, writeToFile, &error);
        if (!gif) throw fileio::FileError(path, std::string("cannot start the GIF writer: ") + GifErrorString(error));
        // The reason is copied first, because closing frees the gif that holds the error code.
        auto failed = [&]() {
            const std::string reason = GifErrorString(gif->Error);
            EGifCloseFile(gif, &error);
            throw fileio::FileError(path, "cannot write the GIF: " + reason);
        };
        // A GIF colour table has a power of two entries: 5 colours need 3 bits, a table of 8.
        int bits = 1;
        while ((1u << bits) < palette_.size()) ++bits;
        ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
        if (!map) failed();
        for (std::size_t i = 0; i < palette_.size(); ++i)
            map->Colors[i] = {palette_[i].r, palette_[i].g, palette_[i].b};
        EGifSetGifVersion(gif, true);
        const int described = EGifPutScreenDesc(gif, width_, height_, bits, 0, map);
        // Freed before the result is checked, as failed() throws; giflib keeps its own copy.
        GifFreeMapObject(map);
        if (described != GIF_OK) failed();

        // Loop forever.
        static const GifByteType application[] = "NETSCAPE2.0";
        // Sub-block number 1, then a 16-bit repeat count in which 0 means without end.
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif, 11, application) != GIF_OK || EGifPutExtensionBlock(gif, 3, loop) != GIF_OK ||
            EGifPutExtensionTrailer(gif) != GIF_OK)
            failed();

        for (const Frame &frame : frames_) {
            // Each picture must stay in place, since the next covers only what changed. The delay
            // field has 16 bits, so 70000 is written as 65535.
            GraphicsControlBlock control{DISPOSE_DO_NOT, false, std::clamp(frame.delay, 2, 65535),
                                         NO_TRANSPARENT_COLOR};
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK ||
                EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr) != GIF_OK)
                failed();
            for (int y = 0; y < frame.height; ++y)
                if (EGifPutLine(gif, const_cast<GifPixelType *>(&frame.indices[std::size_t(y) * frame.width]),
                                frame.width) != GIF_OK)
                    failed();
        }
        // Closing writes the end of the file, so its result counts too; failed() would use gif
        // again after this.
        if (EGifCloseFile(gif, &error) != GIF_OK)
            throw fileio::FileError(path, std::string("cannot write the GIF: ") + GifErrorString(error));
    });
}

}  // namespace sim
