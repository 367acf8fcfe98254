#include "write_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fileio {
namespace {

[[noreturn]] void failWithErrno(const std::string &path, const char *what) {
    throw FileError(path, std::string(what) + ": " + std::strerror(errno));
}

// As an ordinary new file would be, not mkstemp's private one.
void giveUsualMode(int descriptor) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}

}  // namespace

OutputFile::OutputFile(const std::string &path) : path_(path), target_(path) {
    namespace fs = std::filesystem;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) throw FileError(path, "cannot write the file: it is a directory");
        if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
            writeThrough_ = true;
        } else if (S_ISREG(status.st_mode)) {
            std::error_code error;
            const fs::path real = fs::canonical(path, error);
            if (!error) target_ = real.string();
        } else {
            throw FileError(path, "cannot write the file: it is neither a regular file, a character device nor a FIFO");
        }
    } else if (errno != ENOENT) {
        failWithErrno(path, "cannot create the file");
    }
    const fs::path target(target_);
    std::string pattern = writeThrough_ ? (fs::temp_directory_path() / "playlimit-output-XXXXXX").string()
                                        : (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    descriptor_ = mkstemp(pattern.data());
    if (descriptor_ < 0) failWithErrno(path, "cannot create the file");
    temporary_ = pattern;
    giveUsualMode(descriptor_);
}

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (!temporary_.empty() && !(committed_ && !writeThrough_)) unlink(temporary_.c_str());
}

void OutputFile::copyIntoTarget() {
    if (lseek(descriptor_, 0, SEEK_SET) != 0) failWithErrno(path_, "cannot write the file");
    const int target = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (target < 0) failWithErrno(path_, "cannot write the file");
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(descriptor_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            close(target);
            errno = error;
            failWithErrno(path_, "cannot write the file");
        }
        if (got == 0) {
            if (close(target) != 0) failWithErrno(path_, "cannot write the file");
            return;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(target, chunk + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                const int error = put < 0 ? errno : EIO;
                close(target);
                errno = error;
                failWithErrno(path_, "cannot write the file");
            }
            done += put;
        }
    }
}

void OutputFile::commit() {
    if (writeThrough_) {
        copyIntoTarget();
    } else {
        if (fsync(descriptor_) != 0) failWithErrno(path_, "cannot write the file");
        if (rename(temporary_.c_str(), target_.c_str()) != 0) failWithErrno(path_, "cannot write the file");
    }
    committed_ = true;
}

void writeFileWhole(const std::string &path, const std::function<void(std::FILE *)> &write) {
    OutputFile output(path);
    writeInto(output, write);
}

void writeInto(OutputFile &output, const std::function<void(std::FILE *)> &write) {
    const std::string &path = output.path();
    const int descriptor = dup(output.descriptor());
    std::FILE *file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
    if (!file) {
        if (descriptor >= 0) close(descriptor);
        failWithErrno(path, "cannot create the file");
    }
    try {
        write(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    const int error = errno;
    if (std::fclose(file) != 0 || failed) {
        errno = failed ? error : errno;
        failWithErrno(path, "cannot write the file");
    }
    output.commit();
}

}  // namespace fileio
