// Small helpers shared by the fuzz targets.
#pragma once

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Stops the run with a message: libFuzzer keeps the input that led here.
[[noreturn]] inline void finding(const std::string &what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

// One printable line: what every tool message must be.
inline bool isOnePrintableLine(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// Takes values from the front of the input; past its end everything is 0.
class Input {
  public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T value() {
        T out{};
        auto *bytes = reinterpret_cast<std::uint8_t *>(&out);
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = byte();
        return out;
    }
    // Up to `count` bytes, fewer where the input ends.
    std::string bytes(std::size_t count) {
        const std::size_t taken = empty() ? 0 : std::min(count, size_ - at_);
        std::string out(reinterpret_cast<const char *>(data_ + at_), taken);
        at_ += taken;
        return out;
    }

  private:
    const std::uint8_t *data_;
    std::size_t size_, at_ = 0;
};

// A buffer kept from one input to the next keeps its capacity. Its bytes
// past what this input put there are made unreadable while the input is
// run, as a buffer's end is when it is made afresh, so that a read past them
// is still caught; they are made readable again before the buffer is
// written once more.
inline void guardSpareCapacity(const std::vector<std::uint8_t> &buffer) {
    ASAN_POISON_MEMORY_REGION(buffer.data() + buffer.size(), buffer.capacity() - buffer.size());
}
inline void releaseSpareCapacity(const std::vector<std::uint8_t> &buffer) {
    ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.capacity());
}

// A file in memory with a path the tools can open: /proc/self/fd/N.
class MemoryFile {
  public:
    MemoryFile() : fd_(memfd_create("fuzz-input", 0)) {
        if (fd_ < 0) finding("memfd_create failed");
    }
    ~MemoryFile() { close(fd_); }
    int descriptor() const { return fd_; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    void replace(const std::uint8_t *data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) finding("memfd write failed");
        lseek(fd_, 0, SEEK_SET);
    }
    std::vector<std::uint8_t> contents() const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)));
        if (pread(fd_, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) finding("memfd read failed");
        return out;
    }

  private:
    int fd_;
};

}  // namespace fuzz
