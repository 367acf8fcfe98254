/*
 * Reads a file, pipe or device to its end into memory, bounding both the size and each wait for
 * data. The descriptor is opened non-blocking, so for anything but a regular file each read is
 * preceded by a poll with a time limit. Failures leave as FileError, and the descriptor's
 * destructor closes it while the exception unwinds.
 */
#include "read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run_files.h"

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

// Waits until a pipe or device has bytes or has ended.
void awaitBytes(int descriptor, const std::string &path, int milliseconds) {
    for (;;) {
        pollfd wanted{descriptor, POLLIN, 0};
        const int ready = poll(&wanted, 1, milliseconds);
        // Ready also covers a hang-up or an error without data; the read that follows then reports
        // the end or the reason.
        if (ready > 0) return;
        // A signal starts the wait again at its full length.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) failWithErrno(path, "cannot read the file");
        throw FileError(path, "cannot read the file: nothing came through it for " + describeWait(milliseconds) +
                                  " (a pipe nobody writes into?)");
    }
}

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string &path, std::size_t maxBytes, int pipeWaitMilliseconds) {
    // Not blocking, so that opening a FIFO without a writer returns at once;
    // reads then wait in poll(), with a bound.
    Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) failWithErrno(path, "cannot open the file");
    struct stat status {};
    if (fstat(file.fd, &status) != 0) failWithErrno(path, "cannot read the file");
    if (S_ISDIR(status.st_mode)) throw FileError(path, "cannot read the file: it is a directory");
    const bool waits = !S_ISREG(status.st_mode);
    noteInput(path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        // Without this wait, a FIFO that no writer has opened would read as zero bytes and pass
        // for an empty file.
        if (waits) awaitBytes(file.fd, path, pipeWaitMilliseconds);
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got < 0) {
            // EAGAIN means the bytes were gone by the time of the read; the next round polls
            // again.
            if (errno == EINTR || errno == EAGAIN) continue;
            failWithErrno(path, "cannot read the file");
        }
        if (got == 0) break;
        // Tested before the chunk is added, so the vector never holds more than maxBytes. With a
        // limit of 100000, reads of 65536 and 34464 bytes are accepted, and one further byte
        // throws.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
            throw FileError(path, "cannot read the file: it is longer than " + std::to_string(maxBytes) + " bytes");
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::string readWholeText(const std::string &path, std::size_t maxBytes, int pipeWaitMilliseconds) {
    const auto bytes = readWholeFile(path, maxBytes, pipeWaitMilliseconds);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace fileio
