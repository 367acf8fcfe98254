// Stand-ins for the system services the module imports, each doing what the
// module relies on and recording what it was asked. Calls arrive with their
// argument registers already read; results go back in v0.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "event_log.h"
#include "fault_injection.h"
#include "game_stand_in.h"
#include "memory_map.h"
#include "printable.h"
#include "sim_clock.h"

namespace sim {

// The run cannot go on: the module did something the system would not
// survive or that it must never do. The message is one line.
// A fault that ends the run. Its reason often quotes the image or the
// module's memory (thread and block names, paths): it is kept escaped, so
// that the report stays one printable line wherever it was made.
class SimFault : public std::runtime_error {
  public:
    explicit SimFault(const std::string &reason) : std::runtime_error(tools::printable(reason)) {}
};

enum class ThreadKind { Loader, UserMain };
const char *threadName(ThreadKind kind);

struct ServiceConfig {
    std::vector<std::string> directories = {"ms0:/", "ms0:/seplugins/", "ms0:/PSP/", "ms0:/PSP/GAME/", "flash0:/",
                                            "flash0:/kd/", "flash0:/vsh/"};
    std::array<std::int32_t, 3> standardStreams = {0, 1, 2};  // stdin, stdout, stderr descriptors
    // When set, each standby request suspends the system for this long.
    std::optional<std::uint64_t> suspendOnStandbyMicros;
    // A standby request puts the handheld to sleep until it is woken.
    bool sleepOnStandby = false;
    GameKind game = GameKind::None;
};

// The limit cycle the module steps through on each SELECT press.
struct LimitStep {
    int minutes;
    const char *label;
};
extern const LimitStep kLimitCycle[9];

inline constexpr std::uint32_t kButtonSelect = 0x1;

// A call's argument registers a0-a3 and t0-t3 (the EABI passes up to eight
// in registers), read in place.
using Arguments = std::span<const std::uint32_t, 8>;

struct CallRecord {
    ThreadKind thread;
    std::size_t service;
    std::array<std::uint32_t, 8> args;
    std::string text;  // "sceIoDopen(\"ms0:/seplugins/\")"
    std::uint32_t result;
};

struct ThreadRecord {
    std::uint32_t id;
    std::string name;
    std::uint32_t entry, priority, stackSize, attribute, option;
    std::uint32_t stackBase;  // lowest address of the stack
    bool started = false;
    std::uint32_t argumentLength = 0, argumentSource = 0, argumentCopy = 0, initialSp = 0;
};

struct BlockRecord {
    std::uint32_t id;
    std::uint32_t partition;
    std::string name;
    std::uint32_t type, size, addressArgument;
    std::uint32_t start;
};

struct StandbyRun {
    std::uint64_t firstPass, lastPass, requests;
    std::uint64_t firstMicros, lastMicros;  // simulated time since the start of the first and last request
    // At the first request: the seconds the module should have counted by
    // its rule, and the pass (and time) on which that count was reached.
    std::int64_t countedSeconds;
    std::uint64_t countReachedPass, countReachedMicros;
    std::optional<std::uint64_t> pressMicros;  // the press the count started from (none: the start)
};

struct PressRecord {
    std::uint64_t pass, micros;
    int minutes;  // the setting the press leads to
};

struct IgnoredSelectRecord {
    std::uint64_t pass, micros;
    std::uint32_t downBefore;  // the buttons down on the pass before
};

struct DisplayRecord {
    std::optional<std::array<std::int32_t, 3>> mode;  // mode, width, height
    bool frameBufferSet = false;
    std::uint32_t frameBuffer = 0, linePixels = 0, pixelFormat = 0, sync = 0;
};

// Simulator-owned memory at the top of user memory: trap words the loader
// thread and the module's thread return to, then stacks and blocks below.
inline constexpr std::uint32_t kTrapPage = kUserMemoryEnd - kPageSize;
inline constexpr std::uint32_t kTrapModuleStartReturn = kTrapPage;
inline constexpr std::uint32_t kTrapThreadReturn = kTrapPage + 8;
inline constexpr std::uint32_t kTrapCallReturn = kTrapPage + 16;  // a function Machine::callFunction called
inline constexpr std::uint32_t kLoaderStackSize = 0x4000;
inline constexpr std::uint32_t kStackFillWord = 0x5AFE57AC;  // lets the deepest stack use be found afterwards
inline constexpr std::uint8_t kBlockFillByte = 0xCD;          // fresh blocks are not zeroed on the handheld either

class Services {
  public:
    Services(MemoryMap &memory, SimClock &clock, EventLog &log, ServiceConfig config);

    // Where the partition allocator may hand out blocks from the bottom:
    // just past the module.
    void setLowPool(std::uint32_t start);
    // Memory taken from the top of user memory for the simulator's own use
    // (stacks, the argument block); filled with `fill` words.
    std::uint32_t takeHigh(std::uint32_t size, const std::string &what);

    struct Outcome {
        std::uint32_t result = 0;
        bool endsPass = false;
    };
    // The calls of the module's loop, the most made: they log nothing.
    enum class LoopCall : std::uint8_t { None, Tick, Peek, Standby, Delay };
    LoopCall loopCall(std::size_t service) const {
        return service < bound_.loopCalls.size() ? bound_.loopCalls[service] : LoopCall::None;
    }
    // Performs one call; throws SimFault when the run must stop.
    Outcome call(std::size_t service, Arguments args, ThreadKind thread) {
        switch (loopCall(service)) {
            case LoopCall::Tick: return callLoop<LoopCall::Tick>(service, args, thread);
            case LoopCall::Peek: return callLoop<LoopCall::Peek>(service, args, thread);
            case LoopCall::Standby: return callLoop<LoopCall::Standby>(service, args, thread);
            case LoopCall::Delay: return callLoop<LoopCall::Delay>(service, args, thread);
            case LoopCall::None: break;
        }
        return callSetUp(service, args, thread);
    }
    // The same for a service whose kind of call the caller found once
    // (loopCall(service)), so that nothing is looked up on the way.
    template <LoopCall Call>
    Outcome callLoop(std::size_t service, Arguments args, ThreadKind thread) {
        if constexpr (Call == LoopCall::None) {
            return callSetUp(service, args, thread);
        } else {
            ++counts_[service];
            try {
                if constexpr (Call == LoopCall::Tick) return getCurrentTick(args, thread, text_);
                else if constexpr (Call == LoopCall::Peek) return peekBuffer(args, thread, text_);
                else if constexpr (Call == LoopCall::Standby) return requestStandby(args, thread, text_);
                else return delayThread(args, thread, text_);
            } catch (const MemoryError &error) {
                memoryFault(service, error);
            }
        }
    }

    // Pass bookkeeping, driven by the machine. A pass begins with the game's
    // frame when a vertical blank came since its last one.
    void beginPass(std::uint64_t pass) {
        pass_ = pass;
        if (game_.kind() != GameKind::None) game_.reach(now(), memory_, display_);  // most runs have no game
    }
    void endPass() { log_.passEnded(pass_); }
    std::uint64_t pass() const { return pass_; }

    // Controller state for the coming passes.
    void setButtons(std::uint32_t buttons) { buttons_ = buttons; }
    std::uint32_t buttons() const { return buttons_; }

    // From now on each standby request suspends the system for that long
    // (nullopt: requests are only recorded).
    void setSuspendOnStandby(std::optional<std::uint64_t> micros) { config_.suspendOnStandbyMicros = micros; }
    // The system suspends now and resumes `micros` later.
    void suspend(std::uint64_t micros, const std::string &why);

    // From now on each standby request puts the handheld to sleep (or not).
    void setSleepOnStandby(bool sleep) { config_.sleepOnStandby = sleep; }
    bool sleepsOnStandby() const { return config_.sleepOnStandby; }
    // Asleep: no pass may run; time goes on with passAsleep until wake().
    bool asleep() const { return asleep_; }
    void passAsleep(std::uint64_t micros) { clock_.suspend(micros); }
    // Wakes the handheld (the power switch); returns how long it slept.
    std::uint64_t wake(const std::string &how);

    // The game beneath the module: replaced from the next vertical blank on.
    void setGame(GameKind kind);
    const GameStandIn &game() const { return game_; }

    // Switches a fault on or off (see fault_injection.h); returns what now
    // holds, for the log.
    std::string injectFault(const FaultChange &change);
    const ActiveFaults &faults() const { return faults_; }
    // The clock reading the module holds: the last one written (0 before any).
    std::uint64_t lastReading() const { return lastReading_; }

    const std::vector<CallRecord> &calls() const { return calls_; }
    std::uint64_t callCount(std::size_t service) const { return counts_.at(service); }
    std::uint64_t callCount(const std::string &function) const;
    const std::vector<ThreadRecord> &threads() const { return threads_; }
    ThreadRecord *threadById(std::uint32_t id);
    const std::vector<BlockRecord> &blocks() const { return blocks_; }
    const std::vector<StandbyRun> &standbyRuns() const { return standbyRuns_; }
    std::uint64_t standbyRequests() const { return standbyTotal_; }
    const std::vector<PressRecord> &presses() const { return presses_; }
    // The last time SELECT went down while another button was down.
    const std::optional<IgnoredSelectRecord> &lastIgnoredSelect() const { return lastIgnoredSelect_; }
    const DisplayRecord &display() const { return display_; }
    const std::string &workingDirectory() const { return workingDirectory_; }
    int settingMinutes() const { return kLimitCycle[settingIndex_].minutes; }
    // The seconds the module should have counted since the last press, by
    // its rule, from the clock readings it was given: what each standby
    // request is checked against in the log.
    std::int64_t expectedSeconds() const { return expectedSeconds_; }
    bool expectedOverLimit() const;
    std::uint32_t lastDelayMicros() const { return lastDelay_; }
    // User memory handed out so far: [kUserMemoryBase, lowPool()) holds the
    // module and the blocks taken from the bottom, [highPool(), end) what was
    // taken from the top.
    std::uint32_t lowPool() const { return lowPool_; }
    std::uint32_t highPool() const { return highPool_; }

  private:
    using Handler = Outcome (Services::*)(Arguments, ThreadKind, std::string &);
    Outcome getCurrentTick(Arguments, ThreadKind, std::string &);
    Outcome peekBuffer(Arguments, ThreadKind, std::string &);
    Outcome requestStandby(Arguments, ThreadKind, std::string &);
    Outcome setMode(Arguments, ThreadKind, std::string &);
    Outcome setFrameBuffer(Arguments, ThreadKind, std::string &);
    Outcome edramAddress(Arguments, ThreadKind, std::string &);
    Outcome openDirectory(Arguments, ThreadKind, std::string &);
    Outcome closeDirectory(Arguments, ThreadKind, std::string &);
    Outcome changeDirectory(Arguments, ThreadKind, std::string &);
    Outcome standardIn(Arguments, ThreadKind, std::string &);
    Outcome standardOut(Arguments, ThreadKind, std::string &);
    Outcome standardError(Arguments, ThreadKind, std::string &);
    Outcome allocatePartition(Arguments, ThreadKind, std::string &);
    Outcome blockHeadAddress(Arguments, ThreadKind, std::string &);
    Outcome delayThread(Arguments, ThreadKind, std::string &);
    Outcome createThread(Arguments, ThreadKind, std::string &);
    Outcome startThread(Arguments, ThreadKind, std::string &);

    static constexpr std::uint32_t kErrorIllegalArgument = 0x800200D2;
    Outcome callSetUp(std::size_t service, Arguments args, ThreadKind thread);
    [[noreturn, gnu::noinline]] void memoryFault(std::size_t service, const MemoryError &error);
    [[gnu::noinline]] void logCall(std::size_t service, Arguments args, ThreadKind thread, Outcome outcome);
    [[gnu::noinline]] void logFirstReadingAwake(std::uint64_t tick, bool counted);
    void recordPress();
    void recordIgnoredSelect(std::uint32_t before);
    void fallAsleep();
    // A call of a service without a stand-in: the module must never make it,
    // or the simulator has none. Throws SimFault.
    [[noreturn]] void refuse(std::size_t service, ThreadKind thread);
    bool directoryExists(const std::string &path) const;
    std::string quoted(std::uint32_t address, const char *what) const;
    std::uint64_t now() const { return clock_.elapsedMicros(); }
    // The clock's reading with the clock fault and the offset applied; the
    // running clock, read on every pass, without a call.
    std::uint64_t alteredReading() const {
        return faults_.clock == ClockMode::Running ? clock_.now() + clockOffset_ : stoppedOrReversedReading();
    }
    std::uint64_t stoppedOrReversedReading() const;

    MemoryMap &memory_;
    SimClock &clock_;
    EventLog &log_;
    ServiceConfig config_;
    struct Bindings {
        std::vector<Handler> handlers;
        std::vector<const char *> forbidden;  // per service: why it must never be called, or null
        std::vector<LoopCall> loopCalls;
    };
    static const Bindings &catalogBindings();
    const Bindings &bound_;  // the catalog's, shared by every machine
    std::vector<std::uint64_t> counts_;
    std::string text_;  // the call being made, as logged; empty for the loop's calls
    std::vector<CallRecord> calls_;

    std::uint64_t pass_ = 0;
    std::uint32_t buttons_ = 0;
    std::uint32_t buttonsBefore_ = 0;  // the previous sample's buttons
    std::size_t settingIndex_ = 0;
    std::uint64_t lastPressMicros_ = 0;
    bool pressPending_ = false;  // seen at the sample, applied after the pass's clock reading
    std::int64_t expectedSeconds_ = 0;
    std::uint64_t lastCountedTick_ = 0;
    std::uint64_t countedPass_ = 0, countedMicros_ = 0;  // when expectedSeconds_ took its value
    std::vector<PressRecord> presses_;
    std::optional<IgnoredSelectRecord> lastIgnoredSelect_;

    std::uint64_t standbyTotal_ = 0;
    std::vector<StandbyRun> standbyRuns_;

    DisplayRecord display_;
    GameStandIn game_;
    bool asleep_ = false;
    std::uint64_t asleepSince_ = 0;
    std::optional<std::uint64_t> wokenReading_;  // the module's tick before sleep, until its next reading
    std::string workingDirectory_;
    std::vector<std::pair<std::int32_t, std::string>> openDirectories_;
    std::int32_t nextDescriptor_ = 3;

    std::uint32_t lowPool_ = 0, highPool_ = kUserMemoryEnd;
    std::vector<BlockRecord> blocks_;
    std::vector<ThreadRecord> threads_;
    std::uint32_t lastDelay_ = 0;

    ActiveFaults faults_;
    std::array<std::int32_t, 3> usualStreams_{};
    std::array<bool, 3> streamInjected_{};
    std::uint64_t clockOffset_ = 0;                // added to every reading (set by a wrap)
    std::uint64_t anchorReading_ = 0, anchorTime_ = 0;  // where a stopped or reversed clock began
    std::uint64_t lastReading_ = 0;                // the last reading written: the module's tick
};

// The loop's calls, made on every pass: inline in the machine's serving of
// them, always (clang for WebAssembly keeps them apart otherwise, each
// returning its outcome through memory).

[[gnu::always_inline]] inline Services::Outcome Services::getCurrentTick(Arguments a, ThreadKind, std::string &) {
    std::uint64_t tick;
    if (!faults_.clockWritesNothing) {
        tick = alteredReading();
        std::memcpy(memory_.writable(a[0], 8, "tick"), &tick, 8);  // little-endian, like the guest
    } else {
        tick = lastReading_;  // the module keeps the tick it had
    }
    lastReading_ = tick;
    // The module counts at most one second a pass, then handles the press.
    const bool counted = tick - lastCountedTick_ > 1000000;
    if (counted) {
        ++expectedSeconds_;
        lastCountedTick_ = tick;
        countedPass_ = pass_;
        countedMicros_ = now();
    }
    if (pressPending_) {
        expectedSeconds_ = 0;
        pressPending_ = false;
        countedPass_ = pass_;
        countedMicros_ = now();
    }
    if (wokenReading_) logFirstReadingAwake(tick, counted);
    return {0};
}

[[gnu::always_inline]] inline Services::Outcome Services::peekBuffer(Arguments a, ThreadKind, std::string &) {
    const auto count = static_cast<std::int32_t>(a[1]);
    if (count < 1 || count > 64) return {kErrorIllegalArgument};
    // Nothing written: the module keeps its previous sample, so no press can be seen.
    if (faults_.controllerWritesNothing) return {0};
    // Records of 16 bytes: time stamp, buttons, the sticks at rest, reserved.
    std::uint8_t *records = memory_.writable(a[0], 16 * static_cast<std::uint32_t>(count), "controller record");
    const std::uint32_t words[4] = {static_cast<std::uint32_t>(clock_.now()), buttons_, 0x8080, 0};
    std::memcpy(records, words, 16);  // little-endian, like the guest; the module asks for one
    for (std::int32_t i = 1; i < count; ++i) std::memcpy(records + 16 * i, words, 16);
    // The module's rule: SELECT down after a sample with no button down.
    const std::uint32_t before = buttonsBefore_;
    buttonsBefore_ = buttons_;
    if (buttons_ & kButtonSelect) {
        if (!before) recordPress();
        else if (!(before & kButtonSelect)) recordIgnoredSelect(before);
    }
    return {static_cast<std::uint32_t>(count)};
}

[[gnu::always_inline]] inline Services::Outcome Services::delayThread(Arguments a, ThreadKind thread, std::string &) {
    lastDelay_ = a[0];
    clock_.sleep(a[0]);
    return {0, thread == ThreadKind::UserMain};
}

}  // namespace sim
