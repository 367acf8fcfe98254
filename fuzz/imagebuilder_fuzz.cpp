// The image builder on any ELF file, then the loader's reading of what it
// wrote, as the program does before it keeps an image.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/imagebuilder/image_error.h"
#include "tools/imagebuilder/image_file.h"
#include "tools/imagebuilder/linked_module.h"
#include "tools/simulator/machine/module_image.h"

namespace {

// The file each built image is written into, in memory. Between images its
// bytes are zeroed where they are rather than cut away: libelf sets the
// file's size for each image, and every byte it does not write reads as 0,
// as in a new file, without the system freeing the file's pages and handing
// them out again for every image.
class ImageFile {
  public:
    int descriptor() const { return file_.descriptor(); }

    // Zeroes what the last image left, also one whose writing failed.
    void clear() {
        const off_t size = lseek(file_.descriptor(), 0, SEEK_END);
        if (size < 0) fuzz::finding("memfd size failed");
        if (size == 0) return;
        if (zeros_.size() < static_cast<std::size_t>(size)) zeros_.resize(static_cast<std::size_t>(size));
        if (pwrite(file_.descriptor(), zeros_.data(), static_cast<std::size_t>(size), 0) != size)
            fuzz::finding("memfd write failed");
    }

    // The image just written, read into a buffer that keeps its size from
    // one image to the next; the whole image is read over it each time, and
    // what lies past its end is unreadable until the next image.
    std::span<const std::uint8_t> contents() {
        const off_t size = lseek(file_.descriptor(), 0, SEEK_END);
        if (size < 0) fuzz::finding("memfd size failed");
        fuzz::releaseSpareCapacity(bytes_);
        bytes_.resize(static_cast<std::size_t>(size));
        if (pread(file_.descriptor(), bytes_.data(), bytes_.size(), 0) != size) fuzz::finding("memfd read failed");
        fuzz::guardSpareCapacity(bytes_);
        return bytes_;
    }

  private:
    fuzz::MemoryFile file_;
    std::vector<std::uint8_t> zeros_, bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static ImageFile output;
    imagebuilder::LinkedModule linked;
    std::string refusal;
    // Most inputs are refused while they are read: the reason is built as
    // the program builds it, but not thrown.
    if (!imagebuilder::readLinkedModule({data, size}, linked, refusal)) return 0;
    imagebuilder::ModuleImage built;
    try {
        built = imagebuilder::buildModuleImage(linked);
        output.clear();
        imagebuilder::writeModuleImageTo(built, output.descriptor());
    } catch (const imagebuilder::ImageError &) {
        return 0;  // refused; the program escapes the message when it prints it
    }
    // The program reads every image back with the loader's rules before it
    // keeps it, and refuses with the loader's reason: that must never crash.
    // The same reading, with the reason returned rather than thrown.
    static std::vector<std::uint8_t> imageBytes;
    std::string reason;
    std::optional<sim::ModuleImage> image =
        sim::tryReadModuleImage(output.contents(), reason, {.knownImportsOnly = false}, std::move(imageBytes));
    if (!image) {
        if (!fuzz::isOnePrintableLine(reason)) fuzz::finding("message: " + reason);
        return 0;
    }
    imageBytes = std::move(image->file);  // its capacity, for the next image
    return 0;
}
