#include "start.h"

#include "arguments.h"
#include "limiter/limiter.h"
#include "runtime/startup.h"
#include "system_imports.h"

// Named, so that it is small data reached from gp rather than a literal.
constexpr char THREAD_NAME[] = "user_main";

// Runs on the loader's thread: start "user_main" and return at once. The
// results are not examined; the thread shares only the argument block.
extern "C" __attribute__((section(".text.module_start"))) int module_start(SceSize argumentLength,
                                                                           void *argument) {
    SceUID thread = sceKernelCreateThread(THREAD_NAME, shellThreadEntry, SHELL_THREAD_PRIORITY,
                                          SHELL_THREAD_STACK_BYTES, 0, nullptr);
    sceKernelStartThread(thread, argumentLength, argument);
    return 0;
}

int shellThreadEntry(SceSize argumentLength, void *argument) {
    runtimeRunConstructors();
    const char *block = static_cast<const char *>(argument);
    const char *vector[SHELL_MAX_ARGUMENTS + 1];
    int count = shellBuildArguments(argumentLength, block, vector);
    runtimeSetUp(count, vector, block + argumentLength);
    runLimiter(count, vector);
}
