/*
 * Answers the system calls of a simulated module with small models of their effects, and records
 * what was asked. A service number is an index into the import catalog; catalogBindings turns it
 * into a handler, and callSetUp counts, runs and logs the set-up calls, while the loop's calls
 * take the header's inline path. A press seen in a controller sample changes the setting at once
 * but clears the expected seconds at the next clock read, and requestStandby reports against that
 * count. Blocks and thread stacks come from one range between two bounds that move towards each
 * other, so setLowPool has to run before the module allocates. Errors the module may handle are
 * returned as codes; what must end the run is thrown as SimFault.
 */
#include "services.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byte_order.h"
#include "import_catalog.h"
#include "buttons.h"
#include "decimal.h"

namespace sim {

// The order matters: each press moves settingIndex_ to the next entry and wraps at the end. Zero
// minutes means no limit, which expectedOverLimit and recordPress both test for. The length has to
// agree with the extern declaration in the header.
const LimitStep kLimitCycle[9] = {
    {0, "Disabled"},     {30, "30 Minutes"},         {40, "40 Minutes"},         {50, "50 Minutes"},
    {60, "1 Hour"},      {75, "1 Hour 15 Minutes"}, {90, "1 Hour 30 Minutes"}, {105, "1 Hour 45 Minutes"},
    {120, "2 Hours"},
};

namespace {

// The loop's handlers copy the tick and the controller words into guest memory with memcpy, so
// another byte order would hand the module swapped values.
static_assert(std::endian::native == std::endian::little, "guest words are written with host stores");

// Error codes the system returns; only their sign matters to the module.
constexpr std::uint32_t kErrorNoEntry = 0x80010002;
constexpr std::uint32_t kErrorBadDescriptor = 0x80010009;
constexpr std::uint32_t kErrorIllegalPartition = 0x800200D6;
constexpr std::uint32_t kErrorIllegalBlockType = 0x800200D8;
constexpr std::uint32_t kErrorNoMemory = 0x800200D9;
constexpr std::uint32_t kErrorUnknownBlock = 0x800200CA;
constexpr std::uint32_t kErrorUnknownThread = 0x80020198;
constexpr std::uint32_t kErrorNotDormant = 0x800201A4;
constexpr std::uint32_t kErrorNoThreadMemory = 0x800201BC;
constexpr const char kInjected[] = " [injected fault]";
// Identifiers are this value plus the record's index in threads_. Records are not erased, so no
// identifier is used twice, and the top bit is clear, so the result does not read as an error.
constexpr std::uint32_t kFirstThreadId = 0x04A10001;
// Numbered like the threads, from the index in blocks_, but in a range of its own.
constexpr std::uint32_t kFirstBlockId = 0x05B20001;
// Has to stay a power of two, because alignUp builds its mask from it.
constexpr std::uint32_t kAllocationAlignment = 256;
constexpr std::uint32_t kMaxPath = 1024;

// Rounds up by adding and masking, which works for powers of two alone: 1000 becomes 1024 and 1024
// stays. A value within 255 of 2^32 would wrap to 0 at an alignment of 256, so the handlers bound
// a guest's size before they round it.
std::uint32_t alignUp(std::uint32_t value, std::uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

std::string pointerText(std::uint32_t address) { return address ? hex32(address) : "null"; }

// A set top bit marks an error, so 0x80010002 is shown in hexadecimal with "(error)", a descriptor
// 3 as "3", and a thread identifier such as 0x04A10001 in plain hexadecimal.
std::string resultText(std::uint32_t result) {
    if (static_cast<std::int32_t>(result) < 0) return hex32(result) + " (error)";
    // Identifiers and addresses read better in hexadecimal.
    return result > 0xFFFF ? hex32(result) : std::to_string(result);
}

// Directory names compare without trailing slashes, but "ms0:/" keeps its own.
std::string normalisedDirectory(std::string path) {
    while (path.size() > 1 && path.back() == '/' && path[path.size() - 2] != ':') path.pop_back();
    // "ms0:/PSP//" ends as "ms0:/PSP", while "ms0:/" stops at the colon test and a lone "/" at the
    // length test.
    return path;
}

// Serves the log text alone: setFrameBuffer accepts any format number, so an unlisted one needs a
// label rather than a failure.
const char *pixelFormatName(std::uint32_t format) {
    switch (format) {
        case 0: return "16-bit 5-6-5";
        case 1: return "16-bit 5-5-5-1";
        case 2: return "16-bit 4-4-4-4";
        case 3: return "32-bit 8-8-8-8";
        default: return "unknown pixel format";
    }
}

}  // namespace

const char *threadName(ThreadKind kind) { return kind == ThreadKind::Loader ? "module_start" : "user_main"; }

// Each service of the catalog bound to its handler by name, once a process:
// every machine shares the one table.
const Services::Bindings &Services::catalogBindings() {
    // Built on the first call and kept until the process ends, which is why each Services can hold
    // a plain reference to it in bound_.
    static const Bindings table = [] {
        // Each entry sets either a handler or a reason, not both. The reason is what refuse quotes
        // when the module makes the call.
        struct Binding {
            const char *function;
            Handler handler;
            const char *forbidden;
        };
        static const Binding kBindings[] = {
            {"sceRtcGetCurrentTick", &Services::getCurrentTick, nullptr},
            {"sceCtrlPeekBufferPositive", &Services::peekBuffer, nullptr},
            {"scePowerRequestStandby", &Services::requestStandby, nullptr},
            {"sceDisplaySetMode", &Services::setMode, nullptr},
            {"sceDisplaySetFrameBuf", &Services::setFrameBuffer, nullptr},
            {"sceGeEdramGetAddr", &Services::edramAddress, nullptr},
            {"sceIoDopen", &Services::openDirectory, nullptr},
            {"sceIoDclose", &Services::closeDirectory, nullptr},
            {"sceIoChdir", &Services::changeDirectory, nullptr},
            {"sceKernelStdin", &Services::standardIn, nullptr},
            {"sceKernelStdout", &Services::standardOut, nullptr},
            {"sceKernelStderr", &Services::standardError, nullptr},
            {"sceKernelAllocPartitionMemory", &Services::allocatePartition, nullptr},
            {"sceKernelGetBlockHeadAddr", &Services::blockHeadAddress, nullptr},
            {"sceKernelDelayThread", &Services::delayThread, nullptr},
            {"sceKernelCreateThread", &Services::createThread, nullptr},
            {"sceKernelStartThread", &Services::startThread, nullptr},
            {"sceKernelSelfStopUnloadModule", nullptr, "the module has no way to stop or unload itself"},
            {"sceKernelMaxFreeMemSize", nullptr, "the heap's size is fixed"},
            {"sceKernelFreePartitionMemory", nullptr, "the heap block is never given back"},
            {"sceKernelExitThread", nullptr, "user_main never ends"},
        };
        // A service named here bypasses callSetUp in call(), and so gets no CallRecord and no line
        // for each call. A new entry also needs its own case in call() and in callLoop.
        static const std::pair<const char *, LoopCall> kLoopCalls[] = {
            {"sceRtcGetCurrentTick", LoopCall::Tick},
            {"sceCtrlPeekBufferPositive", LoopCall::Peek},
            {"scePowerRequestStandby", LoopCall::Standby},
            {"sceKernelDelayThread", LoopCall::Delay},
        };
        // The three vectors run parallel to the catalog, so one service number indexes all of them
        // as well as counts_.
        const auto catalog = importCatalog();
        Bindings out;
        out.handlers.assign(catalog.size(), nullptr);
        out.forbidden.assign(catalog.size(), nullptr);
        out.loopCalls.assign(catalog.size(), LoopCall::None);
        for (std::size_t i = 0; i < catalog.size(); ++i) {
            for (const auto &binding : kBindings)
                if (std::strcmp(binding.function, catalog[i].function) == 0) {
                    out.handlers[i] = binding.handler;
                    out.forbidden[i] = binding.forbidden;
                }
            for (const auto &[function, loopCall] : kLoopCalls)
                if (std::strcmp(function, catalog[i].function) == 0) out.loopCalls[i] = loopCall;
        }
        return out;
    }();
    return table;
}

// Members are initialised in the order the class declares them: config_ takes over the parameter
// first, and game_ and usualStreams_ then read config_, not the moved-from argument. usualStreams_
// keeps the configured descriptors so that a stream fault can be undone.
Services::Services(MemoryMap &memory, SimClock &clock, EventLog &log, ServiceConfig config)
    : memory_(memory), clock_(clock), log_(log), config_(std::move(config)), bound_(catalogBindings()), game_(config_.game),
      usualStreams_(config_.standardStreams) {
    counts_.assign(bound_.handlers.size(), 0);
}

// Until this is called the lower bound is 0, and a block taken from the bottom would start at
// address 0. Rounding up keeps the first block clear of the module's last bytes.
void Services::setLowPool(std::uint32_t start) { lowPool_ = alignUp(start, kAllocationAlignment); }

// Takes memory downwards and returns its lowest address; 5000 bytes cost 5120. The size test keeps
// lowPool_ at or below highPool_, on which every unsigned free-space subtraction here relies.
// Running out ends the run, so createThread tests the room itself first to give the module an
// error instead. The bytes are not filled here.
std::uint32_t Services::takeHigh(std::uint32_t size, const std::string &what) {
    size = alignUp(size, kAllocationAlignment);
    if (size > highPool_ - lowPool_) throw SimFault("user memory is exhausted: no room for " + what);
    highPool_ -= size;
    return highPool_;
}

// The limit counts as reached on the exact second: at 30 minutes, 1800 counted seconds are over
// and 1799 are not. With the setting at Disabled the answer is false whatever the count.
bool Services::expectedOverLimit() const {
    const int minutes = kLimitCycle[settingIndex_].minutes;
    return minutes != 0 && expectedSeconds_ >= minutes * 60;
}

// A name the catalog does not hold gives 0, the same as a service that was not called.
std::uint64_t Services::callCount(const std::string &function) const {
    auto service = findImportByName(function);
    return service ? counts_.at(*service) : 0;
}

// Returns null for an unknown identifier. The pointer leads into threads_, so a later createThread
// may invalidate it when the vector grows.
ThreadRecord *Services::threadById(std::uint32_t id) {
    for (auto &thread : threads_)
        if (thread.id == id) return &thread;
    return nullptr;
}

// The logging and the failure out of line: most calls are the loop's (see call).
Services::Outcome Services::callSetUp(std::size_t service, Arguments args, ThreadKind thread) {
    // refuse does not return, so the indexing and the member call below can rely on a valid number
    // and a handler.
    if (service >= bound_.handlers.size() || !bound_.handlers[service]) refuse(service, thread);
    ++counts_[service];
    // The handler writes its description here. Clearing it first keeps the previous call's text
    // out of the log if a handler writes none.
    text_.clear();
    Outcome outcome;
    try {
        // A MemoryError becomes a SimFault that names the service, and a SimFault passes straight
        // through. Either way the call has been counted but leaves no CallRecord, because logging
        // comes after a normal return.
        outcome = (this->*bound_.handlers[service])(args, thread, text_);
    } catch (const MemoryError &error) {
        memoryFault(service, error);
    }
    if (!text_.empty()) logCall(service, args, thread, outcome);
    return outcome;
}

// Adds the service's name to a bad guest access, since the memory error by itself does not know
// which call led to it.
void Services::memoryFault(std::size_t service, const MemoryError &error) {
    throw SimFault(std::string(importCatalog()[service].function) + ": " + error.what());
}

void Services::logCall(std::size_t service, Arguments args, ThreadKind thread, Outcome outcome) {
    // text_ is copied, not moved, because the log line below still needs it.
    CallRecord record{thread, service, {}, text_, outcome.result};
    std::copy(args.begin(), args.end(), record.args.begin());
    calls_.push_back(std::move(record));
    // The line made in one block of its own size: a set-up call's text is
    // long, and the pieces added one by one would grow it several times.
    const std::string_view name = threadName(thread);
    const std::string result = resultText(outcome.result);
    std::string line;
    // The 2 and the 4 are the lengths of ": " and " -> "; they have to follow any change to those
    // separators.
    line.reserve(name.size() + 2 + text_.size() + 4 + result.size());
    line += name;
    line += ": ";
    line += text_;
    line += " -> ";
    line += result;
    log_.add(LogKind::Call, now(), line,
             {{"thread", threadName(thread)}, {"call", text_}, {"result", static_cast<std::int32_t>(outcome.result)}});
}

// Tells three cases apart: a number beyond the catalog, a service the module must not call, and
// one that merely has no handler. The range test comes first because the name, the count and the
// reason are all looked up by that number.
void Services::refuse(std::size_t service, ThreadKind thread) {
    const auto catalog = importCatalog();
    if (service >= catalog.size()) throw SimFault("call through an unbound stub (service " + std::to_string(service) + ")");
    const char *function = catalog[service].function;
    // Counted before the throw, so callCount still shows the call that ended the run.
    ++counts_[service];
    if (bound_.forbidden[service])
        throw SimFault(std::string(threadName(thread)) + " called " + function + ", which the module must never call (" +
                       bound_.forbidden[service] + ")");
    throw SimFault(std::string("no stand-in for ") + function);
}

// Gives a guest string in escaped form for the log, or the bare word null for address 0. Handlers
// that need the string itself read it again, as the escaped form may differ from it.
std::string Services::quoted(std::uint32_t address, const char *what) const {
    if (!address) return "null";
    return "\"" + printable(memory_.readString(address, kMaxPath, what)) + "\"";
}

// The first entry is logged before the clock moves and the second after it, so their times bracket
// the suspension.
void Services::suspend(std::uint64_t micros, const std::string &why) {
    log_.add(LogKind::Suspend, now(), "system suspended (" + why + "); resumes after " + formatDuration(micros),
             {{"state", "suspended"}, {"reason", why}, {"duration_us", micros}});
    clock_.suspend(micros);
    log_.add(LogKind::Suspend, now(), "system resumed", {{"state", "resumed"}});
}

void Services::fallAsleep() {
    // A further request while asleep must not move asleepSince_, or wake would report too short a
    // sleep.
    if (asleep_) return;
    asleep_ = true;
    asleepSince_ = now();
    // If the module was woken but has not read the clock since, that pending report is dropped;
    // the next wake sets a new one.
    wokenReading_.reset();
    log_.add(LogKind::Sleep, now(), "asleep: standby requested on pass " + withThousands(pass_) + "; the screen is dark and no pass runs until the handheld is woken",
             {{"state", "asleep"}, {"pass", pass_}});
}

// Returns 0 without a log entry when the handheld is already awake.
std::uint64_t Services::wake(const std::string &how) {
    if (!asleep_) return 0;
    asleep_ = false;
    const std::uint64_t slept = now() - asleepSince_;
    // The reading the module held before the sleep. While it is set, the next getCurrentTick
    // reports the jump from it through logFirstReadingAwake, which clears it again.
    wokenReading_ = lastReading_;
    log_.add(LogKind::Sleep, now(), "awake after " + formatSimTime(slept) + " asleep (" + how + ")",
             {{"state", "awake"}, {"asleep_us", slept}, {"how", how}});
    return slept;
}

void Services::setGame(GameKind kind) {
    game_ = GameStandIn(kind);
    if (kind == GameKind::None)
        log_.add(LogKind::Game, now(), "no game runs beneath the module", {{"game", "none"}});
    else
        log_.add(LogKind::Game, now(), std::string("game stand-in (") + gameKindName(kind) + "): " + game_.description(),
                 {{"game", gameKindName(kind)}});
}

// Applies one change and returns the sentence for the caller to log; it writes no log entry
// itself.
std::string Services::injectFault(const FaultChange &change) {
    using Target = FaultChange::Target;
    const bool on = change.on;
    // Both readings are taken before the switch touches any state, as the clock cases need the
    // values from before the change.
    const std::uint64_t reading = clock_.now() + clockOffset_;  // the time the clock keeps
    const std::uint64_t shown = alteredReading();                // what it shows now
    std::string text;
    switch (change.target) {
        case Target::All:
            // This also sets the clock running again, but clockOffset_ is left alone, so a jump
            // made by ClockWrap stays in the readings.
            faults_ = ActiveFaults{};
            config_.standardStreams = usualStreams_;
            streamInjected_ = {};
            text = "every fault off";
            break;
        case Target::DirectoryOpen:
            faults_.directoryOpenFails = on;
            text = on ? "sceIoDopen fails for every path" : "sceIoDopen works again";
            break;
        case Target::HeapBlock:
            // An empty optional means allocatePartition works normally. A stored value, even 0 or
            // a positive one, is returned as it is and no memory is taken.
            faults_.heapBlockAnswer = on ? std::optional<std::int32_t>(static_cast<std::int32_t>(change.value)) : std::nullopt;
            text = on ? "sceKernelAllocPartitionMemory takes no block and answers " + std::to_string(change.value)
                      : "sceKernelAllocPartitionMemory works again";
            break;
        case Target::Stream: {
            static const char *const kStreams[] = {"sceKernelStdin", "sceKernelStdout", "sceKernelStderr"};
            const auto index = static_cast<std::size_t>(change.stream);
            // Switching off restores the descriptor from the configuration, not a fixed 0, 1 or 2.
            // The flag is kept apart so that an injected value is marked in the log even if it
            // equals the usual one.
            config_.standardStreams.at(index) = on ? static_cast<std::int32_t>(change.value) : usualStreams_.at(index);
            streamInjected_.at(index) = on;
            text = std::string(kStreams[index]) + " answers " + std::to_string(config_.standardStreams[index]) +
                   (on ? "" : " again");
            break;
        }
        case Target::ThreadCreation:
            faults_.threadCreationFails = on;
            text = on ? "sceKernelCreateThread fails" : "sceKernelCreateThread works again";
            break;
        case Target::Clock:
            faults_.clock = on ? change.clock : ClockMode::Running;
            // Switching this target off also ends a ClockRead fault, which is why the text says
            // that the clock both runs and writes.
            if (!on) faults_.clockWritesNothing = false;
            // Anchoring at the value shown, not at the underlying time, lets a reversed clock be
            // stopped, or a stopped one reversed, without a jump. A return to the running clock
            // does jump, to the underlying reading.
            anchorReading_ = shown;
            anchorTime_ = reading;
            text = !on ? "the clock runs and sceRtcGetCurrentTick writes again"
                   : change.clock == ClockMode::Still ? "the clock stands still at " + std::to_string(shown)
                                                      : "the clock runs backwards from " + std::to_string(shown);
            break;
        case Target::ClockWrap: {
            // Forward to 2^32 - micros in the low word; the carry reaches the high word.
            const std::uint64_t step = ((std::uint64_t{1} << 32) - change.micros - (reading & 0xFFFFFFFFu)) & 0xFFFFFFFFu;
            // The offset and both anchors move together. A stopped clock then shows the step as
            // well, and for a reversed one the time since its anchor stays the same, so it too
            // moves by exactly the step.
            clockOffset_ += step;
            anchorReading_ += step;
            anchorTime_ += step;
            text = "the clock is set forward by " + formatDuration(step) + " to " + std::to_string(reading + step) +
                   ": its low word wraps " + formatDuration(change.micros) + " later";
            break;
        }
        case Target::ClockRead:
            // getCurrentTick then goes on with lastReading_, the tick the module still holds, so
            // the expected seconds do not advance either.
            faults_.clockWritesNothing = on;
            text = on ? "sceRtcGetCurrentTick writes nothing" : "sceRtcGetCurrentTick writes again";
            break;
        case Target::ControllerRead:
            // peekBuffer then returns 0 and leaves buttonsBefore_ alone, so the next sample that
            // works is compared with the last one written.
            faults_.controllerWritesNothing = on;
            text = on ? "sceCtrlPeekBufferPositive writes nothing" : "sceCtrlPeekBufferPositive writes again";
            break;
        case Target::Standby:
            // Requests are still counted, grouped into runs and logged; only the sleep or
            // suspension is left out.
            faults_.standbyIgnored = on;
            text = on ? "standby requests have no effect" : "standby requests take effect again";
            break;
    }
    return text;
}

// Called by alteredReading for the modes other than Running, which it answers inline.
std::uint64_t Services::stoppedOrReversedReading() const {
    const std::uint64_t reading = clock_.now() + clockOffset_;
    switch (faults_.clock) {
        case ClockMode::Running: return reading;
        case ClockMode::Still: return anchorReading_;
        // Anchored at 5000000 for both values, an underlying reading of 7000000 is shown as
        // 3000000. The subtraction is unsigned, so a clock run back past zero goes on from the top
        // of the 64-bit range.
        case ClockMode::Backwards: return anchorReading_ - (reading - anchorTime_);
    }
    return reading;
}

// Loop calls (inline in services.h, but for requestStandby): not logged one by one.

// The first reading after a sleep shows the jump; the count takes one second for it at most.
void Services::logFirstReadingAwake(std::uint64_t tick, bool counted) {
    // wokenReading_ has to hold a value here, as it is dereferenced without a test; getCurrentTick
    // checks it before calling.
    log_.add(LogKind::Sleep, now(),
             "first clock reading after waking, on pass " + withThousands(pass_) + ": " +
                 formatSimTime(tick - *wokenReading_) + " after the one before the sleep; " +
                 (counted ? "1 second" : "no second") + " counted for it (" + withThousands(std::uint64_t(expectedSeconds_)) +
                 " seconds counted)",
             {{"jump_us", tick - *wokenReading_}, {"seconds_counted", expectedSeconds_}});
    // Cleared so that later readings, which show no jump from the sleep, are not reported.
    wokenReading_.reset();
}

void Services::recordPress() {
    // The step after "2 Hours" is (8 + 1) % 9 = 0, back to "Disabled".
    settingIndex_ = (settingIndex_ + 1) % std::size(kLimitCycle);
    lastPressMicros_ = now();
    // The expected count is not cleared here: getCurrentTick first counts its own second and then
    // resets to 0, the order the module follows.
    pressPending_ = true;
    // The due time below is multiplied in 64 bits, since 120 minutes make 7200000000 microseconds,
    // more than 32 bits hold. With the limit disabled no due time is logged.
    const auto &step = kLimitCycle[settingIndex_];
    presses_.push_back({pass_, lastPressMicros_, step.minutes});
    log_.add(LogKind::Press, now(),
             "SELECT pressed on pass " + groupedDecimal(pass_) + ": limit " + step.label +
                 (step.minutes ? ", standby due " + formatDuration(step.minutes * 60000000ull) + " after the press" : ""),
             {{"buttons", buttonNames(buttons_)}, {"limit", step.label}, {"minutes", step.minutes}});
}

// Called by peekBuffer when SELECT goes down while something else was held. Only the latest case
// is kept, and neither the setting nor the count changes.
void Services::recordIgnoredSelect(std::uint32_t before) {
    lastIgnoredSelect_ = IgnoredSelectRecord{pass_, now(), before};
    log_.add(LogKind::IgnoredSelect, now(),
             "SELECT down on pass " + groupedDecimal(pass_) + " is no press: " + buttonNames(before) +
                 " was down on the pass before",
             {{"buttons", buttonNames(buttons_)}, {"down_before", buttonNames(before)}});
}

// Out of line: the largest of the loop's calls.
[[gnu::noinline]] Services::Outcome Services::requestStandby(Arguments, ThreadKind, std::string &) {
    ++standbyTotal_;
    // A request extends the run if it comes on the same pass as the last one or on the next. After
    // one on pass 100, pass 101 continues the run and pass 102 opens another.
    if (!standbyRuns_.empty() && standbyRuns_.back().lastPass + 1 >= pass_) {
        standbyRuns_.back().lastPass = pass_;
        standbyRuns_.back().lastMicros = now();
        ++standbyRuns_.back().requests;
    } else {
        // The expected count and the pass that reached it are stored as they stand at the first
        // request, and later requests leave them alone. Without a press the last field stays
        // empty, since the 0 in lastPressMicros_ would look like a real time.
        standbyRuns_.push_back({pass_, pass_, 1, now(), now(), expectedSeconds_, countedPass_, countedMicros_,
                                presses_.empty() ? std::optional<std::uint64_t>() : lastPressMicros_});
    }
    // The details are put together only when the log has no run to continue, so a module that asks
    // on every pass does not fill the log. Before any press lastPressMicros_ is 0, so the time
    // given runs from the start.
    if (!log_.continueStandbyRun(pass_, now())) {
        const auto &step = kLimitCycle[settingIndex_];
        const std::uint64_t sincePress = now() - lastPressMicros_;
        log_.beginStandbyRun(pass_, now(),
                             formatSimTime(sincePress) + " after the " + (presses_.empty() ? "start" : "last press") + ", " +
                                 countOf(expectedSeconds_, "second", "seconds") + " counted (limit " + step.label +
                                 (expectedOverLimit() ? ")" : "; NOT over the limit by the clock readings)") +
                                 (faults_.standbyIgnored ? "; the request has no effect [injected fault]" : ""),
                             {{"since_press_us", sincePress},
                              {"seconds_counted", expectedSeconds_},
                              {"limit", step.label},
                              {"over_limit", expectedOverLimit()}});
    }
    // Reached after all recording, so the run and its log entry come before the sleep or
    // suspension they cause. If both are configured, sleep wins.
    if (!faults_.standbyIgnored) {
        if (config_.sleepOnStandby) fallAsleep();
        else if (config_.suspendOnStandbyMicros) suspend(*config_.suspendOnStandbyMicros, "standby requested");
    }
    return {0};
}

// Set-up calls: recorded and logged.

Services::Outcome Services::setMode(Arguments a, ThreadKind, std::string &text) {
    // The registers arrive unsigned and are stored as signed, so a negative argument shows as one.
    // No value is refused, and the record holds the latest call.
    display_.mode = {static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]), static_cast<std::int32_t>(a[2])};
    text = "sceDisplaySetMode(" + std::to_string(std::int32_t(a[0])) + ", " + std::to_string(std::int32_t(a[1])) + ", " +
           std::to_string(std::int32_t(a[2])) + ")";
    return {0};
}

Services::Outcome Services::setFrameBuffer(Arguments a, ThreadKind, std::string &text) {
    display_.frameBufferSet = true;
    display_.frameBuffer = a[0];
    display_.linePixels = a[1];
    display_.pixelFormat = a[2];
    display_.sync = a[3];
    text = "sceDisplaySetFrameBuf(" + hex32(a[0]) + " in " + MemoryMap::regionName(a[0]) + ", " + std::to_string(a[1]) +
           " pixels a line, format " + std::to_string(a[2]) + " (" + pixelFormatName(a[2]) + "), sync " + std::to_string(a[3]) + ")";
    return {0};
}

// The address is a constant, so repeated calls agree and nothing needs to be stored.
Services::Outcome Services::edramAddress(Arguments, ThreadKind, std::string &text) {
    text = "sceGeEdramGetAddr()";
    return {kDisplayMemoryBase};
}

// Both sides are normalised, so "ms0:/seplugins" matches the configured "ms0:/seplugins/".
// Otherwise the comparison is exact, letter case included, and a relative path is not resolved
// against the working directory.
bool Services::directoryExists(const std::string &path) const {
    const std::string wanted = normalisedDirectory(path);
    return std::any_of(config_.directories.begin(), config_.directories.end(),
                       [&](const std::string &d) { return normalisedDirectory(d) == wanted; });
}

Services::Outcome Services::openDirectory(Arguments a, ThreadKind, std::string &text) {
    // The text is set before any check, so that a failing open is logged too.
    text = "sceIoDopen(" + quoted(a[0], "path") + ")";
    if (faults_.directoryOpenFails) {
        text += kInjected;
        return {kErrorNoEntry};
    }
    if (!a[0]) return {kErrorNoEntry};
    const std::string path = memory_.readString(a[0], kMaxPath, "path");
    if (!directoryExists(path)) return {kErrorNoEntry};
    openDirectories_.push_back({nextDescriptor_, path});
    // Descriptors start at 3, above the default standard streams, and are not reused after a
    // close, so a stale one cannot name a newer directory.
    return {static_cast<std::uint32_t>(nextDescriptor_++)};
}

Services::Outcome Services::closeDirectory(Arguments a, ThreadKind, std::string &text) {
    text = "sceIoDclose(" + std::to_string(std::int32_t(a[0])) + ")";
    auto open = std::find_if(openDirectories_.begin(), openDirectories_.end(),
                             [&](const auto &entry) { return entry.first == std::int32_t(a[0]); });
    if (open == openDirectories_.end()) return {kErrorBadDescriptor};
    // With the entry gone, closing the same descriptor twice gives an error the second time.
    openDirectories_.erase(open);
    return {0};
}

Services::Outcome Services::changeDirectory(Arguments a, ThreadKind, std::string &text) {
    text = "sceIoChdir(" + quoted(a[0], "path") + ")";
    if (!a[0]) return {kErrorNoEntry};
    const std::string path = memory_.readString(a[0], kMaxPath, "path");
    if (!directoryExists(path)) return {kErrorNoEntry};
    // The path is kept as the module spelled it, trailing slash or not. A failed change leaves the
    // old directory in place.
    workingDirectory_ = path;
    return {0};
}

// The three stream calls read fixed slots 0, 1 and 2 of the configuration, the order injectFault
// uses too. A negative descriptor passes through the cast bit for bit and is logged as an error.
Services::Outcome Services::standardIn(Arguments, ThreadKind, std::string &text) {
    text = "sceKernelStdin()";
    if (streamInjected_[0]) text += kInjected;
    return {static_cast<std::uint32_t>(config_.standardStreams[0])};
}

Services::Outcome Services::standardOut(Arguments, ThreadKind, std::string &text) {
    text = "sceKernelStdout()";
    if (streamInjected_[1]) text += kInjected;
    return {static_cast<std::uint32_t>(config_.standardStreams[1])};
}

Services::Outcome Services::standardError(Arguments, ThreadKind, std::string &text) {
    text = "sceKernelStderr()";
    if (streamInjected_[2]) text += kInjected;
    return {static_cast<std::uint32_t>(config_.standardStreams[2])};
}

Services::Outcome Services::allocatePartition(Arguments a, ThreadKind, std::string &text) {
    // EABI: the fifth argument arrives in t0.
    const std::uint32_t partition = a[0], type = a[2], size = a[3], address = a[4];
    // A null name is allowed and recorded as empty; otherwise 31 limits how much is read.
    const std::string name = a[1] ? memory_.readString(a[1], 31, "block name") : "";
    text = "sceKernelAllocPartitionMemory(" + std::to_string(std::int32_t(partition)) + ", " + quoted(a[1], "block name") +
           ", " + std::to_string(std::int32_t(type)) + ", " + std::to_string(size) + ", " + pointerText(address) + ")";
    // Answered before the arguments are checked and before either pool bound moves, so the fault
    // costs no memory.
    if (faults_.heapBlockAnswer) {
        text += kInjected;
        return {static_cast<std::uint32_t>(*faults_.heapBlockAnswer)};
    }
    if (partition != 2 && partition != 6) return {kErrorIllegalPartition};
    if (type > 1) return {kErrorIllegalBlockType};
    // Tested before rounding as well as after it: this test keeps a huge size from wrapping to a
    // small one in alignUp, and the next one covers the up to 255 bytes that rounding adds.
    if (size == 0 || size > highPool_ - lowPool_) return {kErrorNoMemory};
    const std::uint32_t rounded = alignUp(size, kAllocationAlignment);
    if (rounded > highPool_ - lowPool_) return {kErrorNoMemory};
    std::uint32_t start;
    // Type 0 takes from the bottom and type 1 from the top, where the thread stacks also come
    // from. The address argument is recorded but does not affect the place.
    if (type == 0) {
        start = lowPool_;
        lowPool_ += rounded;
    } else {
        highPool_ -= rounded;
        start = highPool_;
    }
    // The whole rounded block is filled, so code that counts on zeroed memory shows itself.
    memory_.fill(start, rounded, kBlockFillByte);
    const std::uint32_t id = kFirstBlockId + static_cast<std::uint32_t>(blocks_.size());
    // Keeps the size asked for, not the rounded one; the id was formed from the vector's length
    // before this entry was added.
    blocks_.push_back({id, partition, name, type, size, address, start});
    text += " [block at " + hex32(start) + "]";
    return {id};
}

Services::Outcome Services::blockHeadAddress(Arguments a, ThreadKind, std::string &text) {
    text = "sceKernelGetBlockHeadAddr(" + hex32(a[0]) + ")";
    for (const auto &block : blocks_)
        if (block.id == a[0]) return {block.start};
    // The address and the error share one return value, and the module can tell them apart by the
    // sign.
    return {kErrorUnknownBlock};
}

Services::Outcome Services::createThread(Arguments a, ThreadKind, std::string &text) {
    // EABI: the fifth and sixth arguments arrive in t0 and t1.
    const std::string name = memory_.readString(a[0], 31, "thread name");
    ThreadRecord thread{};
    thread.name = name;
    thread.entry = a[1];
    thread.priority = a[2];
    thread.stackSize = a[3];
    thread.attribute = a[4];
    thread.option = a[5];
    text = "sceKernelCreateThread(\"" + printable(name) + "\", entry " + hex32(a[1]) + ", priority " + std::to_string(std::int32_t(a[2])) +
           ", stack " + hex(a[3]) + ", attribute " + hex(a[4]) + ", option " + pointerText(a[5]) + ")";
    if (faults_.threadCreationFails) {
        text += kInjected;
        return {kErrorNoThreadMemory};
    }
    // Accepts 0x200 to 0x400000 bytes, both included. The lower test is signed, so a size with the
    // top bit set is refused there.
    if (static_cast<std::int32_t>(a[3]) < 0x200 || a[3] > 0x400000) return {kErrorIllegalArgument};
    // Out of memory the system answers an error; the run goes on.
    if (alignUp(a[3], kAllocationAlignment) > highPool_ - lowPool_) return {kErrorNoThreadMemory};
    thread.stackBase = takeHigh(a[3], "the stack of " + name);
    // The fill word once, then the filled part copied onto the rest: a stack
    // of up to 4 MiB is filled in a few copies, not a store a word.
    const std::uint32_t fillBytes = alignUp(a[3], kAllocationAlignment);
    // Covers the rounded size, the amount takeHigh really took, so the bytes above the requested
    // size are filled as well.
    std::uint8_t *stack = memory_.writable(thread.stackBase, fillBytes, "thread stack");
    writeLe32({stack, 4}, 0, kStackFillWord);
    // Each copy doubles the filled part: 512 bytes take seven copies, from 4 up to 256. The
    // minimum cuts the last one short when the size is no power of two, and source and target do
    // not overlap because a copy is no longer than what is already filled.
    for (std::uint32_t filled = 4; filled < fillBytes; filled *= 2)
        std::memcpy(stack + filled, stack, std::min(filled, fillBytes - filled));
    thread.id = kFirstThreadId + static_cast<std::uint32_t>(threads_.size());
    // The record is added only after its stack exists, and with started false, so startThread
    // accepts it once.
    threads_.push_back(thread);
    return {thread.id};
}

Services::Outcome Services::startThread(Arguments a, ThreadKind, std::string &text) {
    text = "sceKernelStartThread(" + hex32(a[0]) + ", " + std::to_string(a[1]) + ", " + pointerText(a[2]) + ")";
    ThreadRecord *thread = threadById(a[0]);
    if (!thread) return {kErrorUnknownThread};
    // Comes before the search for other started threads, so starting the same thread twice is an
    // error for the module, while starting a different second one ends the run.
    if (thread->started) return {kErrorNotDormant};
    for (const auto &other : threads_)
        if (other.started)
            throw SimFault("a second thread (\"" + thread->name + "\") was started; the module runs only \"" + other.name + "\"");
    const std::uint32_t length = a[1];
    // Uses the same rounding as takeHigh, so this is the true end of the stack memory.
    const std::uint32_t top = thread->stackBase + alignUp(thread->stackSize, kAllocationAlignment);
    // At most half the stack may go to arguments. Checking first keeps the subtraction below
    // inside the stack.
    if (length > thread->stackSize / 2) throw SimFault("sceKernelStartThread: argument block of " + std::to_string(length) + " bytes does not fit the stack");
    // The argument block is copied to the top of the new thread's stack.
    const std::uint32_t copy = (top - length) & ~15u;
    // With a length of 0 the source is not read, so a null pointer is accepted there. A bad source
    // throws before the thread is marked as started.
    if (length) memory_.write(copy, memory_.read(a[2], length, "argument block"), "argument copy");
    thread->started = true;
    thread->argumentLength = length;
    thread->argumentSource = a[2];
    // Stays 0 only when both the length and the pointer are 0; a pointer with no length still gets
    // an address on the stack.
    thread->argumentCopy = (length || a[2]) ? copy : 0;
    // Leaves 64 bytes free below the argument block, so in the example above the stack pointer
    // starts at 0xFA0.
    thread->initialSp = (copy - 64) & ~15u;
    return {0};
}

}  // namespace sim
