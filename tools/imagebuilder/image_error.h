// The one kind of failure the image builder reports: the input (or output)
// cannot become a valid module image, for the reason in what().
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace imagebuilder {

class ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string &reason) : std::runtime_error(reason) {}
};

// The image made from the input is one the system loader would refuse: the
// input's fault, though found while writing.
class LoaderRefusal : public ImageError {
public:
    using ImageError::ImageError;
};

// "0x0000012c": addresses in messages always in the same form.
std::string hexAddress(std::uint32_t value);

}  // namespace imagebuilder
