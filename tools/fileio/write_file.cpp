/*
 * Takes output from a caller's stdio stream to its final path in two stages. The OutputFile
 * constructor settles the target and makes the temporary file; writeInto lets the callback fill
 * that file, closes the stream and calls commit. commit then ends in a rename, or in
 * copyIntoTarget when throughDescriptor_ is set, so that member selects the route. failWithErrno
 * reads errno for its message, so cleanup before it has to preserve errno.
 */
#include "write_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace fileio {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void failWithErrno(const std::string &path, const char *what) {
    throw FileError(path, std::string(what) + ": " + std::strerror(errno));
}

// As an ordinary new file would be, not mkstemp's private one.
void giveUsualMode(int descriptor) {
    // The mask can only be read by setting it, hence the second call to put it back. A mask of 022
    // gives mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}

// The path a chain of symbolic links ends at, whether or not a file is
// there: replacing that path keeps every link of the chain.
std::string followLinks(const std::string &path) {
    std::string current = path;
    // The limit ends a circle such as a -> b -> a; ELOOP is then set by hand, as no call here has
    // reported it.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        // A failing lstat ends the walk too, which is how the missing end of a dangling link is
        // returned.
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string text(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), text.data(), text.size());
        if (length < 0) failWithErrno(path, "cannot create the file");
        text.resize(static_cast<std::size_t>(length));
        // A relative link counts from the directory holding it: /a/b/out linking to ../c/x becomes
        // /a/b/../c/x.
        current = fs::path(text).is_absolute() ? text : (fs::path(current).parent_path() / text).string();
    }
    errno = ELOOP;
    failWithErrno(path, "cannot create the file");
}

// Writing into a pipe whose reader has gone gives EPIPE; SIGPIPE, which
// would end the tool without a word, is held and taken back.
class BrokenPipeHeld {
  public:
    BrokenPipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending belongs to someone else, and the destructor must leave it to
        // be delivered.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~BrokenPipeHeld() {
        if (!wasPending_) {
            const timespec now{0, 0};
            // The zero timeout makes this a poll that ends once no SIGPIPE is pending. It must
            // come before the mask is restored, or the signal would be delivered then.
            while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t pipe_, previous_;
    bool wasPending_ = false;
};

}  // namespace

OutputFile::OutputFile(const std::string &path, int pipeWaitMilliseconds)
    : path_(path), target_(path), pipeWaitMilliseconds_(pipeWaitMilliseconds) {
    struct stat status {};
    bool writeThrough = false;
    // stat follows links, so the checks below judge the file finally named, not the link.
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) throw FileError(path, "cannot write the file: it is a directory");
        if (isNotedInput(path)) throw FileError(path, "cannot write the file: it is an input of this run");
        if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
            // Not blocking: a FIFO without a reader fails with ENXIO at once.
            throughDescriptor_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (throughDescriptor_ < 0 && errno == ENXIO)
                throw FileError(path, "cannot write the file: it is a pipe that nobody reads");
            if (throughDescriptor_ < 0) failWithErrno(path, "cannot write the file");
            writeThrough = true;
        } else if (S_ISREG(status.st_mode)) {
            target_ = followLinks(path);
        } else {
            throw FileError(path, "cannot write the file: it is neither a regular file, a character device nor a FIFO");
        }
    } else if (errno == ENOENT) {
        target_ = followLinks(path);  // a new file, or the one a dangling link names
    } else {
        failWithErrno(path, "cannot create the file");
    }
    const fs::path target(target_);
    // A rename cannot cross file systems, so the temporary file sits in the target's directory:
    // out/a.png gives out/.a.png.XXXXXX.
    std::string pattern = writeThrough ? (fs::temp_directory_path() / "playlimit-output-XXXXXX").string()
                                       : (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    temporary_ = std::make_unique<TemporaryFile>(pattern);
    if (temporary_->descriptor() < 0) {
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here, with errno saved from what close may do to it.
        const int error = errno;
        if (throughDescriptor_ >= 0) close(throughDescriptor_);
        errno = error;
        failWithErrno(path, "cannot create the file");
    }
    giveUsualMode(temporary_->descriptor());
}

OutputFile::~OutputFile() {
    if (throughDescriptor_ >= 0) close(throughDescriptor_);
}

void OutputFile::copyIntoTarget() {
    const int source = temporary_->descriptor();
    // The duplicate descriptor in writeInto shares this file offset, which writing has left at the
    // end.
    if (lseek(source, 0, SEEK_SET) != 0) failWithErrno(path_, "cannot write the file");
    const BrokenPipeHeld held;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(source, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failWithErrno(path_, "cannot write the file");
        if (got == 0) break;
        // A write may take only part: if 4096 of 65536 bytes go, the next one starts at chunk +
        // 4096 with 61440 left.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(throughDescriptor_, chunk + done, static_cast<std::size_t>(got - done));
            if (put > 0) {
                done += put;
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put == 0 || errno != EAGAIN) {
                // A write returning 0 sets no errno, so one is supplied for the message.
                if (put == 0) errno = EIO;
                failWithErrno(path_, "cannot write the file");
            }
            // EAGAIN means the pipe is full. The wait starts afresh each time, so it limits one
            // stall and not the whole copy. If the reader goes away, poll returns and the next
            // write reports the error.
            pollfd room{throughDescriptor_, POLLOUT, 0};
            const int ready = poll(&room, 1, pipeWaitMilliseconds_);
            if (ready < 0 && errno != EINTR) failWithErrno(path_, "cannot write the file");
            if (ready == 0)
                throw FileError(path_, "cannot write the file: nothing was taken from it for " +
                                           describeWait(pipeWaitMilliseconds_));
        }
    }
    // Cleared first, so that the destructor does not close the same number again, even when this
    // close fails.
    const int descriptor = throughDescriptor_;
    throughDescriptor_ = -1;
    if (close(descriptor) != 0) failWithErrno(path_, "cannot write the file");
}

void OutputFile::commit() {
    if (throughDescriptor_ >= 0) {
        copyIntoTarget();
        return;
    }
    // The data is flushed to disk before the rename, so the new name does not get there ahead of
    // its contents.
    if (fsync(temporary_->descriptor()) != 0) failWithErrno(path_, "cannot write the file");
    if (rename(temporary_->path().c_str(), target_.c_str()) != 0) failWithErrno(path_, "cannot write the file");
    // Only after the rename has succeeded; until then a failure still leaves the temporary file to
    // be removed.
    temporary_->keep();
}

void writeFileWhole(const std::string &path, const std::function<void(std::FILE *)> &write) {
    OutputFile output(path);
    writeInto(output, write);
}

void writeInto(OutputFile &output, const std::function<void(std::FILE *)> &write) {
    const std::string &path = output.path();
    // fclose closes the descriptor it was given, while commit still needs the temporary file's
    // own, so the stream gets a duplicate.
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
    // ferror catches an earlier failed write that a later flush may not report. errno is saved
    // because fclose can change it.
    const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    const int error = errno;
    if (std::fclose(file) != 0 || failed) {
        errno = failed ? error : errno;
        failWithErrno(path, "cannot write the file");
    }
    // The stream is closed by now, so nothing is left in its buffer when the file is put in place.
    output.commit();
}

}  // namespace fileio
