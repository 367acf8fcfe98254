/*
 * Plays the handheld's system on the host: each sce function appends its name, numeric arguments
 * and text, if any, to one shared list of calls, then answers with a fixed result or from values
 * held in the same state. A caller sets those values first, runs the code that makes the calls,
 * and looks through the list afterwards. Display memory lies outside that state, is mapped once at
 * fixed addresses, and is only zeroed by a reset.
 */
#include "host_system.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HostSystem &state() {
    static HostSystem system;
    return system;
}

// A null text is stored as an empty string, because a std::string must not be built from a null
// pointer.
void record(const char *name, std::vector<uint64_t> numbers, const char *text = nullptr) {
    state().calls.push_back({name, std::move(numbers), text ? text : ""});
}

uint64_t number(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Maps one memory twice, as the handheld shows display memory through a
// cached and an uncached view.
uint8_t *mapDisplayMemory() {
    int fd = memfd_create("display-memory", 0);
    if (fd < 0 || ftruncate(fd, HOST_DISPLAY_BYTES) != 0) {
        std::perror("display memory");
        std::abort();
    }
    for (uintptr_t address : {HOST_DISPLAY_MEMORY, HOST_DISPLAY_UNCACHED}) {
        // MAP_SHARED on one descriptor makes a byte written through either view readable in the
        // other. MAP_FIXED_NOREPLACE fails where something is already mapped instead of replacing
        // it.
        void *view = mmap(reinterpret_cast<void *>(address), HOST_DISPLAY_BYTES, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
        // Comparing with the wanted address catches MAP_FAILED and also a kernel that does not
        // know the flag and takes the address as a mere hint.
        if (view != reinterpret_cast<void *>(address)) {
            std::fprintf(stderr, "cannot map display memory at %#lx\n", static_cast<unsigned long>(address));
            std::abort();
        }
    }
    // The mappings keep the memory alive without the descriptor.
    close(fd);
    return reinterpret_cast<uint8_t *>(HOST_DISPLAY_MEMORY);
}

}  // namespace

// Returns copies in the order the calls were made, so the result outlasts a reset.
std::vector<HostCall> HostSystem::callsNamed(const std::string &name) const {
    std::vector<HostCall> found;
    for (const HostCall &call : calls)
        if (call.name == name) found.push_back(call);
    return found;
}

HostSystem &hostSystem() { return state(); }

uint8_t *hostDisplayMemory() {
    // The static runs the mapping once; a second attempt would find both addresses taken and
    // abort.
    static uint8_t *memory = mapDisplayMemory();
    return memory;
}

// Replacing the state also frees the allocated block, so addresses handed out for it end here.
// Clearing one view clears both, and needs the whole range writable.
void hostSystemReset() {
    state() = HostSystem{};
    std::memset(hostDisplayMemory(), 0, HOST_DISPLAY_BYTES);
}

extern "C" {

int sceRtcGetCurrentTick(Tick *tick) {
    record("sceRtcGetCurrentTick", {number(tick)});
    *tick = state().tick;
    return 0;
}

int sceCtrlPeekBufferPositive(ControllerRecord *record_, int count) {
    record("sceCtrlPeekBufferPositive", {number(record_), static_cast<uint64_t>(count)});
    // The hook runs before the buttons are read, so what it changes shows in this very sample. One
    // record is filled, whatever the count.
    if (state().beforeSample) state().beforeSample();
    std::memset(record_, 0, sizeof *record_);
    record_->buttons = state().buttons;
    return 1;
}

int scePowerRequestStandby(void) {
    record("scePowerRequestStandby", {});
    ++state().standbyRequests;
    return 0;
}

int sceDisplaySetMode(int mode, int width, int height) {
    record("sceDisplaySetMode", {uint64_t(mode), uint64_t(width), uint64_t(height)});
    return 0;
}

int sceDisplaySetFrameBuf(void *frameStart, int linePixels, int pixelFormat, int syncMode) {
    record("sceDisplaySetFrameBuf", {number(frameStart), uint64_t(linePixels), uint64_t(pixelFormat), uint64_t(syncMode)});
    return 0;
}

void *sceGeEdramGetAddr(void) {
    record("sceGeEdramGetAddr", {});
    // Called for its effect: the memory must be mapped before its address is given out.
    hostDisplayMemory();
    return reinterpret_cast<void *>(HOST_DISPLAY_MEMORY);
}

SceUID sceIoDopen(const char *path) {
    record("sceIoDopen", {}, path);
    // Any listed directory opens as descriptor 3; others fail with -1.
    return state().directories.count(path) ? 3 : -1;
}

int sceIoDclose(SceUID descriptor) {
    record("sceIoDclose", {uint64_t(descriptor)});
    return 0;
}

int sceIoChdir(const char *path) {
    record("sceIoChdir", {}, path);
    state().workingDirectory = path;
    return 0;
}

int sceKernelSelfStopUnloadModule(int exitCode, SceSize argumentLength, void *argument) {
    record("sceKernelSelfStopUnloadModule", {uint64_t(exitCode), argumentLength, number(argument)});
    return 0;
}

SceUID sceKernelStdin(void) {
    record("sceKernelStdin", {});
    return state().stdinDescriptor;
}

SceUID sceKernelStdout(void) {
    record("sceKernelStdout", {});
    return state().stdoutDescriptor;
}

SceUID sceKernelStderr(void) {
    record("sceKernelStderr", {});
    return state().stderrDescriptor;
}

SceSize sceKernelMaxFreeMemSize(void) {
    record("sceKernelMaxFreeMemSize", {});
    return 0;
}

SceUID sceKernelAllocPartitionMemory(SceUID partition, const char *name, int type, SceSize size, void *address) {
    record("sceKernelAllocPartitionMemory", {uint64_t(partition), uint64_t(type), size, number(address)}, name);
    // An identifier of 0 or below plays a failed allocation and leaves the buffer alone. There is
    // one buffer, so a further allocation overwrites the previous one with zeros.
    if (state().blockId > 0) state().block.assign(size, 0);
    return state().blockId;
}

int sceKernelFreePartitionMemory(SceUID block) {
    record("sceKernelFreePartitionMemory", {uint64_t(block)});
    return 0;
}

void *sceKernelGetBlockHeadAddr(SceUID block) {
    record("sceKernelGetBlockHeadAddr", {uint64_t(block)});
    // Null for another identifier, and also for a block of size 0.
    return block == state().blockId && !state().block.empty() ? state().block.data() : nullptr;
}

int sceKernelDelayThread(SceUInt microseconds) {
    record("sceKernelDelayThread", {microseconds});
    return 0;
}

SceUID sceKernelCreateThread(const char *name, SceThreadEntry entry, int priority, int stackSize, SceUInt attribute,
                             void *option) {
    // The entry is only recorded as a number; neither this call nor the start runs it.
    record("sceKernelCreateThread",
           {number(reinterpret_cast<void *>(entry)), uint64_t(priority), uint64_t(stackSize), attribute, number(option)},
           name);
    return state().threadId;
}

int sceKernelStartThread(SceUID thread, SceSize argumentLength, void *argument) {
    record("sceKernelStartThread", {uint64_t(thread), argumentLength, number(argument)});
    return 0;
}

int sceKernelExitThread(int status) {
    // Returns to its caller, so code placed after the exit does run here.
    record("sceKernelExitThread", {uint64_t(status)});
    return 0;
}

}  // extern "C"
