#include "run_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace fileio {
namespace {

std::mutex inputsLock;
// Paths, looked at again at each check: a file removed since it was read
// no longer counts, and its inode number may be given to a new file.
std::vector<std::string> inputs;

// Fixed storage the signal handler can walk without allocating: a slot is
// in use once its path is complete, and freed before it is reused.
constexpr int kSlots = 32;
char temporaryPaths[kSlots][PATH_MAX];
volatile sig_atomic_t slotInUse[kSlots];
std::once_flag handlersInstalled;
std::mutex slotsLock;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM};

void removeTemporariesAndDie(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slotInUse[slot]) unlink(temporaryPaths[slot]);
    }
    // SA_RESETHAND has put the default action back: end as the signal would.
    raise(signal);
}

void installHandlers() {
    for (int signal : kCleanedSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanedSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

// Keeps SIGINT and SIGTERM from arriving while a slot changes hands.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kCleanedSignals) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

}  // namespace

void noteInput(const std::string &path) {
    const std::lock_guard lock(inputsLock);
    for (const std::string &noted : inputs) {
        if (noted == path) return;
    }
    inputs.push_back(path);
}

void noteInputs(const std::vector<std::string> &paths) {
    for (const std::string &path : paths) noteInput(path);
}

bool isNotedInput(const std::string &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    const std::lock_guard lock(inputsLock);
    for (const std::string &input : inputs) {
        struct stat noted {};
        if (stat(input.c_str(), &noted) == 0 && noted.st_dev == status.st_dev && noted.st_ino == status.st_ino)
            return true;
    }
    return false;
}

std::string describeWait(int milliseconds) {
    return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                    : std::to_string(milliseconds) + " ms";
}

TemporaryFile::TemporaryFile(std::string pattern) {
    std::call_once(handlersInstalled, installHandlers);
    const SignalsHeld held;
    const std::lock_guard lock(slotsLock);
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) return;
    path_ = std::move(pattern);
    if (path_.size() >= PATH_MAX) return;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slotInUse[slot]) continue;
        std::memcpy(temporaryPaths[slot], path_.c_str(), path_.size() + 1);
        slotInUse[slot] = 1;
        slot_ = slot;
        return;
    }
}

TemporaryFile::~TemporaryFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (slot_ >= 0 || !path_.empty()) {
        const SignalsHeld held;
        if (!path_.empty()) unlink(path_.c_str());
        forget();
    }
}

void TemporaryFile::keep() {
    const SignalsHeld held;
    path_.clear();
    forget();
}

void TemporaryFile::forget() {
    if (slot_ < 0) return;
    const std::lock_guard lock(slotsLock);
    slotInUse[slot_] = 0;
    slot_ = -1;
}

}  // namespace fileio
