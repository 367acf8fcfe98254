#include "read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fileio {
namespace {

[[noreturn]] void failWithErrno(const std::string &path, const char *what) {
    throw FileError(path, std::string(what) + ": " + std::strerror(errno));
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string &path, std::size_t maxBytes) {
    Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) failWithErrno(path, "cannot open the file");
    struct stat status {};
    if (fstat(file.fd, &status) != 0) failWithErrno(path, "cannot read the file");
    if (S_ISDIR(status.st_mode)) throw FileError(path, "cannot read the file: it is a directory");
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            failWithErrno(path, "cannot read the file");
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
            throw FileError(path, "cannot read the file: it is longer than " + std::to_string(maxBytes) + " bytes");
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::string readWholeText(const std::string &path, std::size_t maxBytes) {
    const auto bytes = readWholeFile(path, maxBytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace fileio
