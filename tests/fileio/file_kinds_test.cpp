// Every kind of path a user may give as input or output: regular files are
// replaced whole, devices and pipes are written through and never replaced,
// links stay links, and what cannot be used is refused naming it.
#include <fcntl.h>
#include <poll.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "read_file.h"
#include "tool_runner.h"
#include "write_file.h"

namespace fileiotest {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using testsupport::readText;

// Runs the fileio reader and writer in this process, then the built tools as child processes, and
// checks both the messages and what is left on disk. Each test works in a scratch directory of its
// own, where a count of the entries reveals a leftover temporary file. Fixtures that start
// programs keep the captured output in a second directory, so that it does not disturb the count.
// FifoReader empties a pipe on its own thread, which lets the writer and the test share one
// process. A file once read or noted as an input is refused as an output, so tests that do both on
// one path write first.
bool isCharacterDevice(const fs::path &path) { return fs::is_character_file(fs::symlink_status(path)); }

// A new FIFO with a reader that keeps everything written into it. The read
// end is open before the constructor returns, so a writer that needs a
// reader finds one.
class FifoReader {
  public:
    // The FIFO has to exist before it is opened. O_NONBLOCK lets the open return at once; a
    // blocking one would wait for a writer that starts only after construction.
    explicit FifoReader(fs::path fifo) : fifo_(std::move(fifo)) {
        EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        descriptor_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(descriptor_, 0);
        // The async policy forces a real thread. A deferred task would read nothing until get(),
        // and a writer could fill the pipe and stall before that. The descriptor is captured by
        // value, so the thread uses no members.
        text_ = std::async(std::launch::async, [fd = descriptor_] {
            std::string text;
            char chunk[4096];
            for (;;) {
                // Until a writer has come and gone, poll reports no hang-up.
                pollfd wanted{fd, POLLIN, 0};
                // Waits without a time limit. Reading straight away would return 0 while no writer
                // has opened the pipe, and the loop would end with empty text.
                poll(&wanted, 1, -1);
                const ssize_t got = read(fd, chunk, sizeof chunk);
                // A result of -1, such as nothing available yet, neither adds text nor ends the
                // loop; it goes back to waiting.
                if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
                // Zero means that the last write end is closed, so only one writing session is
                // collected.
                if (got == 0) return text;
            }
        });
    }
    // A future is no longer valid after get(), so this joins only a reader whose text was not
    // fetched. The join comes before the close, or the thread would still be polling a closed
    // descriptor.
    ~FifoReader() {
        if (text_.valid()) get();
        close(descriptor_);
    }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    // What was written, once the writer is done. Should the writer never
    // have opened the FIFO, opening the write end and closing it at once
    // ends the reader, so the test fails instead of hanging.
    std::string get() {
        // A wait of zero seconds only asks whether the reader has finished.
        if (text_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // If a real writer still has the pipe open, this extra open and close changes nothing,
            // since end of file comes only when the last write end is closed.
            const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        // Hands the text over and empties the future, so get() may be called once per object.
        return text_.get();
    }

  private:
    fs::path fifo_;
    int descriptor_ = -1;
    std::future<std::string> text_;
};

class Files : public ::testing::Test {
  protected:
    fs::path path(const std::string &name) const { return directory_ / name; }
    // Counts direct children only: a link, a pipe or a folder is one entry, and what lies inside a
    // folder is not counted.
    int entries() const { return static_cast<int>(std::distance(fs::directory_iterator(directory_), {})); }

    // Must stay declared before directory_, which is initialised from it; members are built in
    // declaration order.
    const testsupport::ScratchDirectory scratch_;
    const fs::path directory_ = scratch_.path();
};

// fputs stops at the first NUL, so this suits plain text only.
void writeText(const std::string &path, const std::string &text) {
    fileio::writeFileWhole(path, [&](std::FILE *file) { std::fputs(text.c_str(), file); });
}

TEST_F(Files, RegularFilesAndLinksToThemAreReplacedWhole) {
    writeText(path("new.txt").string(), "new");
    EXPECT_EQ(readText(path("new.txt")), "new");
    writeText(path("new.txt").string(), "again");
    EXPECT_EQ(readText(path("new.txt")), "again");

    // The link's text is relative and is resolved from the folder that holds the link.
    fs::create_symlink("new.txt", path("link.txt"));
    writeText(path("link.txt").string(), "through the link");
    EXPECT_TRUE(fs::is_symlink(path("link.txt"))) << "the link is not replaced by a file";
    EXPECT_EQ(readText(path("new.txt")), "through the link");
    EXPECT_EQ(entries(), 2) << "no temporary file is left";
}

TEST_F(Files, DevicesAndPipesAreWrittenThroughNeverReplaced) {
    // Were the device replaced by a renamed temporary file, the path would name a regular file
    // afterwards, and the next check would see it.
    writeText("/dev/null", "discarded");
    EXPECT_TRUE(isCharacterDevice("/dev/null"));

    // Made before the write, because a pipe without a reader is refused.
    FifoReader received(path("pipe"));
    writeText(path("pipe").string(), "through the pipe");
    EXPECT_EQ(received.get(), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
    EXPECT_EQ(entries(), 1);
}

TEST_F(Files, WhatCannotBeWrittenIsRefusedAndLeavesNothing) {
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
    // closed before the cases run.
    std::ofstream(path("earlier.txt")) << "earlier";
    struct Case {
        fs::path target;
        const char *reason;
        std::function<void(std::FILE *)> write;
    };
    const auto writesSomething = [](std::FILE *file) { std::fputs("partial", file); };
    // Writes something before throwing, so the check of earlier.txt below proves that a half-done
    // write does not reach the target.
    const auto fails = [&](std::FILE *file) {
        std::fputs("partial", file);
        throw fileio::FileError("earlier.txt", "the writer gave up");
    };
    // The cases fail at different points: the target itself, its missing parent folder, and the
    // middle of writing.
    for (const Case &c :
         {Case{directory_, "cannot write the file: it is a directory", writesSomething},
          Case{path("missing") / "x.txt", "cannot create the file: No such file or directory", writesSomething},
          Case{path("earlier.txt"), "the writer gave up", fails}}) {
        try {
            fileio::writeFileWhole(c.target.string(), c.write);
            ADD_FAILURE() << "wrote " << c.target;
        } catch (const fileio::FileError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.reason)) << c.target;
        }
    }
    EXPECT_EQ(readText(path("earlier.txt")), "earlier");
    EXPECT_EQ(entries(), 1) << "no temporary file is left";
}

TEST_F(Files, InputsAreReadWholeOrRefusedNamingTheFile) {
    std::ofstream(path("in.txt")) << "text";
    EXPECT_EQ(fileio::readWholeText(path("in.txt").string()), "text");
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread; on this one it would wait for ever.
    auto pipeWriter = std::async(std::launch::async, [&] { std::ofstream(path("pipe")) << "from a pipe"; });
    EXPECT_EQ(fileio::readWholeText(path("pipe").string()), "from a pipe");
    pipeWriter.get();
    struct Case {
        std::string path;
        const char *reason;
    };
    // /dev/zero has no end, so only the limit of 1024 bytes can stop that read.
    for (const Case &c : {Case{directory_.string(), "cannot read the file: it is a directory"},
                          Case{path("absent").string(), "cannot open the file: No such file or directory"},
                          Case{"/dev/zero", "cannot read the file: it is longer than 1024 bytes"}}) {
        try {
            fileio::readWholeFile(c.path, 1024);
            ADD_FAILURE() << "read " << c.path;
        } catch (const fileio::FileError &error) {
            EXPECT_EQ(std::string(error.what()), c.path + ": " + c.reason);
        }
    }
}

TEST_F(Files, DanglingLinksAreFollowedToTheFileTheyName) {
    fs::create_directory(path("sub"));
    // The target does not exist yet: chain.txt leads to link.txt, and that to sub/later.txt, which
    // the write has to create.
    fs::create_symlink("sub/later.txt", path("link.txt"));
    fs::create_symlink("link.txt", path("chain.txt"));
    writeText(path("chain.txt").string(), "through two links");
    EXPECT_TRUE(fs::is_symlink(path("chain.txt")));
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(readText(path("sub") / "later.txt"), "through two links");
    EXPECT_EQ(entries(), 3) << "no temporary file is left";
}

TEST_F(Files, OutputsGetTheUsualModeLessTheUmask) {
    struct Case {
        mode_t umask;
        fs::perms expected;
    };
    using fs::perms;
    // Each expected mode is 0666 without the umask's bits: 0022 gives 0644, 0077 gives 0600, 0002
    // gives 0664 and 0 gives 0666.
    for (const Case &c : {Case{0022, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
                          Case{0077, perms::owner_read | perms::owner_write},
                          Case{0002, perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
                                         perms::others_read},
                          Case{0, perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
                                      perms::others_read | perms::others_write}}) {
        // The umask belongs to the whole process, so the old one is put back right after the two
        // writes.
        const mode_t previous = umask(c.umask);
        writeText(path("new.txt").string(), "new");  // made, then replaced
        writeText(path("new.txt").string(), "again");
        umask(previous);
        EXPECT_EQ(fs::status(path("new.txt")).permissions(), c.expected) << std::oct << c.umask;
        // Without this the next case would start with a replacement instead of a new file.
        fs::remove(path("new.txt"));
    }
}

TEST_F(Files, AnInputOfTheRunIsNeverAnOutput) {
    std::ofstream(path("input.txt")) << "input";
    fs::create_symlink("input.txt", path("link.txt"));
    // Only the plain name is noted; the refusal through link.txt shows that the file counts, not
    // the spelling of its path.
    fileio::noteInput(path("input.txt").string());
    for (const fs::path &output : {path("input.txt"), path("link.txt")}) {
        try {
            writeText(output.string(), "over the input");
            ADD_FAILURE() << "wrote " << output;
        } catch (const fileio::FileError &error) {
            EXPECT_EQ(error.reason(), "cannot write the file: it is an input of this run");
        }
    }
    EXPECT_EQ(readText(path("input.txt")), "input");
    EXPECT_EQ(entries(), 2);
}

TEST_F(Files, PipesWithNobodyAtTheOtherEndAreGivenUp) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    try {
        writeText(path("pipe").string(), "nobody reads");
        ADD_FAILURE() << "wrote into a pipe nobody reads";
    } catch (const fileio::FileError &error) {
        EXPECT_EQ(error.reason(), "cannot write the file: it is a pipe that nobody reads");
    }
    // A reader that is there but takes nothing: a pipe holds 64 KiB.
    const int reader = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    try {
        fileio::OutputFile output(path("pipe").string(), 200);
        fileio::writeInto(output, [](std::FILE *file) {
            // One mebibyte is sixteen times what the pipe holds, so the write must stall with most
            // of the block left.
            const std::string block(1 << 20, 'x');
            std::fwrite(block.data(), 1, block.size(), file);
        });
        ADD_FAILURE() << "wrote a megabyte into a pipe nobody empties";
    } catch (const fileio::FileError &error) {
        EXPECT_EQ(error.reason(), "cannot write the file: nothing was taken from it for 200 ms");
    }
    // A FIFO keeps its bytes only while some end is open, so closing this one helps the read below
    // to find it empty.
    close(reader);
    // Read last: what was read is an input, which is never written.
    try {
        fileio::readWholeFile(path("pipe").string(), 1024, 200);
        ADD_FAILURE() << "read a pipe nobody writes";
    } catch (const fileio::FileError &error) {
        EXPECT_THAT(error.reason(), HasSubstr("nothing came through it for 200 ms"));
    }
    EXPECT_EQ(entries(), 1);
}

TEST_F(Files, AFileOfTheLimitIsReadAndOneByteMoreRefused) {
    struct Case {
        std::size_t size;
        bool read;
    };
    for (const Case &c : {Case{0, true}, Case{1023, true}, Case{1024, true}, Case{1025, false}, Case{65537, false}}) {
        // Opening the stream truncates the file, so sizes do not add up from case to case.
        std::ofstream(path("in.bin")) << std::string(c.size, 'x');
        try {
            // For a refused size this call throws and the handler checks the case instead. The
            // sizes straddle the limit: 1024 passes, 1025 does not.
            EXPECT_EQ(fileio::readWholeFile(path("in.bin").string(), 1024).size(), c.size);
            EXPECT_TRUE(c.read) << c.size;
        } catch (const fileio::FileError &error) {
            EXPECT_FALSE(c.read) << c.size;
            EXPECT_EQ(error.reason(), "cannot read the file: it is longer than 1024 bytes");
        }
    }
}

TEST_F(Files, MessagesShowTheNameEscaped) {
    // The name holds a newline and an escape character. Both must appear as \x0A and \x1B, since a
    // raw newline would split the message over two lines.
    const std::string name = path("a\nb\x1b[31m.txt").string();
    try {
        fileio::readWholeFile(name);
        ADD_FAILURE();
    } catch (const fileio::FileError &error) {
        EXPECT_EQ(std::string(error.what()),
                  path("a").string() + "\\x0Ab\\x1B[31m.txt: cannot open the file: No such file or directory");
    }
}


// Pipes the simulator meets as its image, its recording and a screenshot:
// none keeps it waiting for ever, none leaves a temporary file.
class SimulatorPipes : public Files {
  protected:
    testsupport::ToolResult run(const std::vector<std::string> &arguments) const {
        return testsupport::runProgram(SIMULATOR_PROGRAM, arguments, logs_.path());
    }
    const testsupport::ScratchDirectory logs_;
};

TEST_F(SimulatorPipes, APipeWithNobodyAtTheOtherEndIsRefusedOnOneLine) {
    ASSERT_EQ(mkfifo(path("pipe.gif").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("image.prx").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("shot.png").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        const char *reason;
    };
    // The first two cases are outputs without a reader. The third is an input without a writer,
    // which is given up only after ten seconds, so this test takes at least that long.
    for (const Case &c :
         {Case{{"run", PLAYLIMIT_IMAGE, "-c", "wait 2 passes", "--record", path("pipe.gif").string()},
               "pipe.gif: cannot write the file: it is a pipe that nobody reads"},
          Case{{"run", PLAYLIMIT_IMAGE, "-c", "wait 2 passes", "-c", "screenshot shot.png", "--out", directory_.string()},
               "shot.png: cannot write the file: it is a pipe that nobody reads"},
          Case{{"inspect", path("image.prx").string()}, "image.prx: cannot read the file: nothing came through it for 10 s"}}) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.reason;
        EXPECT_THAT(result.standardError, HasSubstr(c.reason));
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
    }
    EXPECT_EQ(entries(), 3) << "no temporary file is left";
}

TEST_F(SimulatorPipes, EndedBySignalItLeavesNoTemporaryFile) {
    // The recording's temporary file is made before the image is read; an
    // image that is a pipe nobody writes keeps the run there till the signal.
    ASSERT_EQ(mkfifo(path("image.prx").c_str(), 0600), 0);
    for (int signal : {SIGINT, SIGTERM}) {
        std::vector<std::string> words{SIMULATOR_PROGRAM, "run", path("image.prx").string(), "--record",
                                       path("run.gif").string()};
        // The pointers refer to the strings in words, which must stay unchanged until the spawn.
        // The null entry ends the list.
        std::vector<char *> argv;
        for (auto &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, SIMULATOR_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
        // Until the temporary file is there, the run has not reached the image.
        for (int tries = 0; tries < 500 && entries() < 2; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The two entries are the pipe and the temporary file, waited for up to 500 times 10 ms.
        EXPECT_EQ(entries(), 2) << "the recording's temporary file is made first";
        kill(child, signal);
        int status = 0;
        // Blocks until the child is gone, so the count below cannot run ahead of its clean-up.
        waitpid(child, &status, 0);
        // The child has to die of the signal itself; cleaning up and then exiting with a code
        // would not satisfy this.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(entries(), 1) << "only the pipe is left";
    }
}

// The three tools' outputs, each written to /dev/null, a pipe and a folder.
struct Tool {
    const char *name;
    const char *program;
    std::function<std::vector<std::string>(const fs::path &output)> arguments;
    std::string header;  // what the output starts with
};

// The ELF header is written as two literals because E is a hexadecimal digit and would be taken
// into the \x7f escape. P is not one, so the PNG header needs no split.
const Tool kTools[] = {
    {"imagebuilder", IMAGEBUILDER_PROGRAM,
     [](const fs::path &output) {
         return std::vector<std::string>{PLAYLIMIT_ELF, "-o", output.string()};
     },
     "\x7f"
     "ELF"},
    {"simulator", SIMULATOR_PROGRAM,
     [](const fs::path &output) {
         // The simulator takes folder and file name apart: /dev/null becomes the screenshot "null"
         // with --out /dev.
         return std::vector<std::string>{"run",   PLAYLIMIT_IMAGE,
                                         "-c",    "wait 2 passes",
                                         "-c",    "screenshot " + output.filename().string(),
                                         "--out", output.parent_path().string()};
     },
     "\x89PNG"},
    {"fontsheet", FONTSHEET_PROGRAM,
     [](const fs::path &output) {
         return std::vector<std::string>{output.string(), "--scale", "1"};
     },
     "\x89PNG"},
};

class ToolOutput : public Files, public ::testing::WithParamInterface<Tool> {
  protected:
    // What the tool printed is kept in a directory of its own.
    testsupport::ToolResult run(const fs::path &output) const {
        return testsupport::runProgram(GetParam().program, GetParam().arguments(output), logs_.path());
    }
    const testsupport::ScratchDirectory logs_;
};

TEST_P(ToolOutput, GoesThroughDevicesAndPipesAndRefusesAFolder) {
    // An empty FONTSHEET_PROGRAM skips the fontsheet instance alone; the other tools are still
    // tested.
    if (std::string(FONTSHEET_PROGRAM).empty() && std::string(GetParam().name) == "fontsheet") GTEST_SKIP();
    const auto toDevice = run("/dev/null");
    EXPECT_EQ(toDevice.exitCode, 0) << toDevice.standardError;
    EXPECT_TRUE(isCharacterDevice("/dev/null"));

    // Creates the pipe the tool is about to open and empties it while run() waits for the tool to
    // end.
    FifoReader received(path("pipe"));
    const auto toPipe = run(path("pipe"));
    EXPECT_EQ(toPipe.exitCode, 0) << toPipe.standardError;
    EXPECT_TRUE(received.get().starts_with(GetParam().header));
    EXPECT_TRUE(fs::is_fifo(path("pipe")));

    fs::create_directories(path("folder"));
    const auto toFolder = run(path("folder"));
    EXPECT_EQ(toFolder.exitCode, 2);
    const std::string &err = toFolder.standardError;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(err, HasSubstr("folder: cannot write the file: it is a directory"));
    EXPECT_TRUE(fs::is_empty(path("folder")));
}

// Each tool's name becomes the suffix of its test, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tools, ToolOutput, ::testing::ValuesIn(kTools),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace fileiotest
