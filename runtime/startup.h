// The run-time's start-up: constructors, working directory, descriptor
// table with the standard streams, and exit handlers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "system_types.h"

constexpr int RUNTIME_DESCRIPTORS = 1024;
constexpr int RUNTIME_PATH_BYTES = 256;  // longest working directory, NUL included
constexpr int RUNTIME_EXIT_HANDLERS = 32;

// What a descriptor-table slot refers to.
struct RuntimeStream {
    SceUID systemDescriptor;
    uint32_t flags;
};

constexpr uint32_t RUNTIME_STREAM_READ = 0x1;
constexpr uint32_t RUNTIME_STREAM_WRITE = 0x2;

struct RuntimeState {
    RuntimeStream *descriptors[RUNTIME_DESCRIPTORS];
    char workingDirectory[RUNTIME_PATH_BYTES];  // empty until one is set
    void (*exitHandlers[RUNTIME_EXIT_HANDLERS])();
    int exitHandlerCount;
};

// Module-level; zero at load.
extern RuntimeState runtimeState;

// Sets the working directory from the first argument, fills the descriptor
// table with the standard streams and registers the destructor runner.
// `blockEnd` bounds the arguments: no string is read at or past it.
void runtimeSetUp(int count, const char *const *vector, const char *blockEnd);

// The directory part of `path` (up to and including its last '/') becomes
// the working directory if it can be opened; otherwise nothing changes.
void runtimeChangeToDirectoryOf(const char *path, const char *pathEnd);

// Returns 0, or -1 when the table is full.
int runtimeAtExit(void (*handler)());

// Runs the exit handlers, the last registered first.
void runtimeRunExitHandlers();

// The static constructors and destructors (the .init and .fini code).
void runtimeRunConstructors();
void runtimeRunDestructors();
