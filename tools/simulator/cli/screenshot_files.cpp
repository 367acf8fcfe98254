/*
 * Maps screenshot names to paths in one folder and writes screens there as PNG; the name check and
 * the write build the path alike, so both see the same one.
 */
#include "screenshot_files.h"

#include <filesystem>

#include "picture_name.h"
#include "png_write.h"

namespace sim {

void writePng(const Screen &screen, const std::string &path) {
    // The cast below reads three bytes a pixel; padding would shift the colours.
    static_assert(sizeof(Rgb) == 3, "pixels are packed RGB");
    fileio::writeRgbPng(path, screen.width, screen.height, reinterpret_cast<const std::uint8_t *>(screen.pixels.data()));
}

std::string ScreenshotFiles::path(const std::string &name) const {
    return directory_.empty() ? name : directory_ + "/" + name;
}

std::optional<std::string> ScreenshotFiles::nameProblem(const std::string &name) const {
    return fileio::pictureNameProblem(path(name));
}

std::string ScreenshotFiles::keep(const std::string &name, const Screen &screen) {
    const std::string written = path(name);
    // A directory that cannot be made shows as the file that cannot be written.
    std::error_code ignored;
    // Taken from the whole path: "a/b" in "out" makes "out/a".
    std::filesystem::create_directories(std::filesystem::path(written).parent_path(), ignored);
    writePng(screen, written);
    return written;
}

}  // namespace sim
