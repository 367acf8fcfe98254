// The module's start entry and the entry of its one thread, "user_main".
#pragma once

#include "system_types.h"

constexpr int SHELL_THREAD_PRIORITY = 32;
constexpr int SHELL_THREAD_STACK_BYTES = 0x40000;

extern "C" int module_start(SceSize argumentLength, void *argument);

// Brings up the run-time and enters the limiter; never returns.
int shellThreadEntry(SceSize argumentLength, void *argument);
