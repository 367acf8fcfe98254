// Every kind of path a user may give as input or output: regular files are
// replaced whole, devices and pipes are written through and never replaced,
// links stay links, and what cannot be used is refused naming it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

bool isCharacterDevice(const fs::path &path) { return fs::is_character_file(fs::symlink_status(path)); }

// A new FIFO with a reader that keeps everything written into it.
class FifoReader {
  public:
    explicit FifoReader(fs::path fifo) : fifo_(std::move(fifo)) {
        EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        text_ = std::async(std::launch::async, [fifo = fifo_] { return readText(fifo); });
    }
    ~FifoReader() {
        if (text_.valid()) get();
    }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    // What was written, once the writer is done. Should the writer never
    // have opened the FIFO, the reader still waits in open(): opening the
    // write end and closing it at once lets it through to an empty pipe, so
    // the test fails instead of hanging. Until the reader is in open() or
    // done, the write end cannot be opened, so this is tried again.
    std::string get() {
        while (text_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
                break;
            }
            std::this_thread::yield();
        }
        return text_.get();
    }

  private:
    fs::path fifo_;
    std::future<std::string> text_;
};

class Files : public ::testing::Test {
  protected:
    fs::path path(const std::string &name) const { return directory_ / name; }
    int entries() const { return static_cast<int>(std::distance(fs::directory_iterator(directory_), {})); }

    const testsupport::ScratchDirectory scratch_;
    const fs::path directory_ = scratch_.path();
};

void writeText(const std::string &path, const std::string &text) {
    fileio::writeFileWhole(path, [&](std::FILE *file) { std::fputs(text.c_str(), file); });
}

TEST_F(Files, RegularFilesAndLinksToThemAreReplacedWhole) {
    writeText(path("new.txt").string(), "new");
    EXPECT_EQ(readText(path("new.txt")), "new");
    writeText(path("new.txt").string(), "again");
    EXPECT_EQ(readText(path("new.txt")), "again");

    fs::create_symlink("new.txt", path("link.txt"));
    writeText(path("link.txt").string(), "through the link");
    EXPECT_TRUE(fs::is_symlink(path("link.txt"))) << "the link is not replaced by a file";
    EXPECT_EQ(readText(path("new.txt")), "through the link");
    EXPECT_EQ(entries(), 2) << "no temporary file is left";
}

TEST_F(Files, DevicesAndPipesAreWrittenThroughNeverReplaced) {
    writeText("/dev/null", "discarded");
    EXPECT_TRUE(isCharacterDevice("/dev/null"));

    FifoReader received(path("pipe"));
    writeText(path("pipe").string(), "through the pipe");
    EXPECT_EQ(received.get(), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
    EXPECT_EQ(entries(), 1);
}

TEST_F(Files, WhatCannotBeWrittenIsRefusedAndLeavesNothing) {
    std::ofstream(path("earlier.txt")) << "earlier";
    struct Case {
        fs::path target;
        const char *reason;
        std::function<void(std::FILE *)> write;
    };
    const auto writesSomething = [](std::FILE *file) { std::fputs("partial", file); };
    const auto fails = [&](std::FILE *file) {
        std::fputs("partial", file);
        throw fileio::FileError("earlier.txt", "the writer gave up");
    };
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
    auto pipeWriter = std::async(std::launch::async, [&] { std::ofstream(path("pipe")) << "from a pipe"; });
    EXPECT_EQ(fileio::readWholeText(path("pipe").string()), "from a pipe");
    pipeWriter.get();
    struct Case {
        std::string path;
        const char *reason;
    };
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

// The three tools' outputs, each written to /dev/null, a pipe and a folder.
struct Tool {
    const char *name;
    const char *program;
    std::function<std::vector<std::string>(const fs::path &output)> arguments;
    std::string header;  // what the output starts with
};

const Tool kTools[] = {
    {"imagebuilder", IMAGEBUILDER_PROGRAM,
     [](const fs::path &output) {
         return std::vector<std::string>{PLAYLIMIT_ELF, "-o", output.string()};
     },
     "\x7f"
     "ELF"},
    {"simulator", SIMULATOR_PROGRAM,
     [](const fs::path &output) {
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
    if (std::string(FONTSHEET_PROGRAM).empty() && std::string(GetParam().name) == "fontsheet") GTEST_SKIP();
    const auto toDevice = run("/dev/null");
    EXPECT_EQ(toDevice.exitCode, 0) << toDevice.standardError;
    EXPECT_TRUE(isCharacterDevice("/dev/null"));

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

INSTANTIATE_TEST_SUITE_P(Tools, ToolOutput, ::testing::ValuesIn(kTools),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace fileiotest
