/*
 * Moves to the directory of the program's path, enters heap-allocated standard streams in the
 * descriptor table and keeps a bounded stack of exit handlers. runtimeSetUp registers
 * runtimeRunDestructors, so handlers added later run before it.
 */
#include "startup.h"

#include "heap.h"
#include "system_imports.h"

RuntimeState runtimeState;

namespace {

void enterStream(SceUID systemDescriptor, uint32_t flags) {
    // Descriptors index the table; anything outside it (negative ones
    // included) is left out.
    if (static_cast<uint32_t>(systemDescriptor) >= static_cast<uint32_t>(RUNTIME_DESCRIPTORS)) return;
    auto *stream = static_cast<RuntimeStream *>(runtimeAllocate(sizeof(RuntimeStream)));
    if (!stream) return;
    stream->systemDescriptor = systemDescriptor;
    stream->flags = flags;
    runtimeState.descriptors[systemDescriptor] = stream;
}

}  // namespace

// The scan stops at pathEnd or a NUL and keeps the last slash: "dir/app" gives length 4, "dir/".
void runtimeChangeToDirectoryOf(const char *path, const char *pathEnd) {
    size_t directoryLength = 0;
    for (size_t i = 0; path + i < pathEnd && path[i] != '\0'; ++i)
        if (path[i] == '/') directoryLength = i + 1;
    // No '/', or a directory that does not fit the path buffer: unchanged.
    if (directoryLength == 0 || directoryLength >= RUNTIME_PATH_BYTES) return;

    char directory[RUNTIME_PATH_BYTES];
    for (size_t i = 0; i < directoryLength; ++i) directory[i] = path[i];
    directory[directoryLength] = '\0';

    // Opening the directory only tests that it exists; on failure the working directory stays as
    // it was.
    SceUID descriptor = sceIoDopen(directory);
    if (descriptor < 0) return;
    sceIoDclose(descriptor);
    sceIoChdir(directory);
    for (size_t i = 0; i <= directoryLength; ++i) runtimeState.workingDirectory[i] = directory[i];
}

void runtimeSetUp(int count, const char *const *vector, const char *blockEnd) {
    if (count > 0) runtimeChangeToDirectoryOf(vector[0], blockEnd);

    // A slot stays null if its descriptor is out of range or its allocation fails.
    for (RuntimeStream *&slot : runtimeState.descriptors) slot = nullptr;
    enterStream(sceKernelStdin(), RUNTIME_STREAM_READ);
    enterStream(sceKernelStdout(), RUNTIME_STREAM_WRITE);
    enterStream(sceKernelStderr(), RUNTIME_STREAM_WRITE);

    runtimeAtExit(runtimeRunDestructors);
}

int runtimeAtExit(void (*handler)()) {
    if (runtimeState.exitHandlerCount >= RUNTIME_EXIT_HANDLERS) return -1;
    runtimeState.exitHandlers[runtimeState.exitHandlerCount++] = handler;
    return 0;
}

// The count drops before each call, so a running handler is already off the stack and one it
// registers runs next.
void runtimeRunExitHandlers() {
    while (runtimeState.exitHandlerCount > 0) runtimeState.exitHandlers[--runtimeState.exitHandlerCount]();
}
