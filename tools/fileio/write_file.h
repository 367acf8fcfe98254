// Output files written whole or not at all, and never in place of a device.
//
// A new or regular file is written as a temporary file beside it, renamed
// over it once complete, with the usual mode (0666 less the umask). A
// symbolic link is followed to the file it names, also when that file does
// not exist yet, so the link stays a link. A character device or FIFO
// (/dev/null, a pipe) is never replaced: it is opened at once (a FIFO that
// nobody reads is refused then, not waited on), the output is made in a
// temporary file elsewhere and copied into it once complete, so a failure
// writes nothing there either. A directory, block device or socket is
// refused, and so is a file the run reads (see noteInput).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "read_file.h"
#include "run_files.h"

namespace fileio {

class OutputFile {
  public:
    // Throws FileError naming `path` when it cannot be written.
    explicit OutputFile(const std::string &path, int pipeWaitMilliseconds = kPipeWaitMilliseconds);
    // Removes the temporary file unless committed.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The temporary file, open for reading and writing.
    int descriptor() const { return temporary_->descriptor(); }
    // The path as given.
    const std::string &path() const { return path_; }
    // Puts the finished output in place; throws FileError.
    void commit();

  private:
    void copyIntoTarget();

    std::string path_;     // as given, for messages
    std::string target_;   // where the rename goes, links followed
    std::unique_ptr<TemporaryFile> temporary_;
    int throughDescriptor_ = -1;  // the device or FIFO written through
    int pipeWaitMilliseconds_;
};

// Calls `write` with a stream on `output` and commits it. An exception from
// `write` leaves nothing behind and is passed on.
void writeInto(OutputFile &output, const std::function<void(std::FILE *)> &write);

// writeInto a new OutputFile for `path`.
void writeFileWhole(const std::string &path, const std::function<void(std::FILE *)> &write);

}  // namespace fileio
