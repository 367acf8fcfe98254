/*
 * Starts programs in the background, waits for them with a time limit, and builds on that a
 * private Xvfb display and the X tools run against it. Each program reads from /dev/null and
 * writes to files that share a prefix, from which its output is read back. XServer learns its
 * display number through a pipe and passes it on as DISPLAY. Finding windows, typing keys and
 * dumping pixels all go through XServer::run(), and the window id that findWindow() returns is
 * what the other two take.
 */
#include "x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tool_runner.h"

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace windowtest {
namespace {

// Tries each PATH entry in turn and skips empty ones: "/usr/bin::/bin" looks in two directories.
// An unset PATH finds nothing.
bool onPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string rest = path ? path : "";
    std::size_t at = 0;
    while (at <= rest.size()) {
        const std::size_t colon = rest.find(':', at);
        const std::string directory = rest.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!directory.empty() && access((directory + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return false;
}

// Going through a map keeps each name once, with the caller's value replacing the inherited one;
// two lines for DISPLAY would leave it open which one counts.
std::vector<std::string> environmentLines(const std::map<std::string, std::string> &environment) {
    std::map<std::string, std::string> merged;
    for (char **entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) merged[line.substr(0, equals)] = line.substr(equals + 1);
    }
    for (const auto &[name, value] : environment) merged[name] = value;
    std::vector<std::string> lines;
    for (const auto &[name, value] : merged) lines.push_back(name + "=" + value);
    return lines;
}

pid_t spawn(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &environment,
            const std::string &out, const std::string &err, int keepFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A copy made by dup2 does not carry close-on-exec, so the child keeps descriptor 3 while the
    // pipe's original ends close.
    if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    std::vector<char *> argv, envp;
    for (const auto &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so they have to live until the spawn call has returned.
    const auto lines = environmentLines(environment);
    for (const auto &l : lines) envp.push_back(const_cast<char *>(l.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so any value but 0 is a failure.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

// Polls every 20 ms, and at least once even with a timeout of zero. A status returned means the
// child has been reaped, so its pid must not be used again; nullopt stands for a timeout or a
// failed waitpid.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void stop(pid_t pid) {
    // kill() with 0 or -1 would signal a whole group of processes, and -1 is what pid_ holds when
    // there is no child to stop.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Five seconds to end in good order, then SIGKILL, which cannot be ignored, so the last
    // waitpid does return.
    if (!waitFor(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The file mkstemp creates stays in place to reserve the name; ".out" and ".err" are then added to
// it.
std::string scratchPrefix(const std::string &what) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("playlimit-" + what + "-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
}

void removeScratch(const std::string &prefix) {
    std::error_code ignored;
    for (const char *suffix : {"", ".out", ".err"}) std::filesystem::remove(prefix + suffix, ignored);
}

}  // namespace

std::optional<std::string> missingXTool() {
    for (const char *tool : {"Xvfb", "xdotool", "xwd"})
        if (!onPath(tool)) return std::string(tool);
    return std::nullopt;
}

Process::Process(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &environment,
                 const std::string &outputPrefix)
    : outputPrefix_(outputPrefix) {
    pid_ = spawn(arguments, environment, outputPrefix + ".out", outputPrefix + ".err");
}

Process::~Process() { stop(pid_); }

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto status = waitFor(pid_, timeout);
    // The child is reaped and its pid may be given to another process, so the destructor must not
    // signal it.
    if (status) pid_ = -1;
    return status;
}

std::string Process::standardOutput() const { return testsupport::readText(outputPrefix_ + ".out"); }
std::string Process::standardError() const { return testsupport::readText(outputPrefix_ + ".err"); }

XServer::XServer() {
    // Xvfb picks a free display and writes its number to descriptor 3; the
    // pipe's own descriptors are not inherited.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
    logPrefix_ = scratchPrefix("xvfb");
    const std::string &prefix = logPrefix_;
    try {
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "2560x1600x24", "-nolisten", "tcp"}, {},
                     prefix + ".out", prefix + ".err", fds[1]);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the pipe and the files are cleaned
        // up here.
        close(fds[0]), close(fds[1]);
        removeScratch(logPrefix_);
        throw;
    }
    // With this end still open here, the read below would wait forever if Xvfb ended without
    // writing a number.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // The pipe closed before any digit came. The log is read before its files are removed, so that
    // the error can quote it.
    if (number.empty()) {
        stop(pid_);
        const std::string log = testsupport::readText(prefix + ".err");
        removeScratch(logPrefix_);
        throw std::runtime_error("Xvfb did not start: " + log);
    }
    // "99" and a newline from Xvfb become ":99".
    display_ = ":" + number;
}

XServer::~XServer() {
    stop(pid_);
    removeScratch(logPrefix_);
}

std::map<std::string, std::string> XServer::environment(std::map<std::string, std::string> extra) const {
    // Set last, so it replaces a DISPLAY given in `extra`; spawn() adds the inherited variables.
    extra["DISPLAY"] = display_;
    return extra;
}

std::optional<std::string> XServer::run(const std::vector<std::string> &arguments) const {
    const std::string prefix = scratchPrefix("xtool");
    const pid_t pid = spawn(arguments, environment(), prefix + ".out", prefix + ".err");
    const auto status = waitFor(pid, std::chrono::seconds(30));
    if (!status) stop(pid);
    std::string out = testsupport::readText(prefix + ".out");
    removeScratch(prefix);
    // An empty status also compares unequal to 0, so a timeout, a signal and a failing exit all
    // give nullopt.
    if (status != 0) return std::nullopt;
    return out;
}

std::optional<std::string> XServer::findWindow(const std::string &name, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Searches at least once, whatever the timeout. A failed search counts as no window yet, and
    // of several ids, one to a line, the first is taken.
    do {
        if (auto found = run({"xdotool", "search", "--onlyvisible", "--name", name})) {
            const std::string first = found->substr(0, found->find('\n'));
            if (!first.empty()) return first;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

bool XServer::typeKeys(const std::string &window, const std::vector<std::string> &keys) const {
    // xdotool runs chained commands in order, and --sync holds the keys back until the focus has
    // changed.
    std::vector<std::string> arguments = {"xdotool", "windowfocus", "--sync", window, "key"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return run(arguments).has_value();
}

bool XServer::dumpWindow(const std::string &window, const std::string &path) const {
    return run({"xwd", "-silent", "-id", window, "-out", path}).has_value();
}

}  // namespace windowtest
