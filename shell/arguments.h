// The start arguments: a block of NUL-terminated strings handed to the
// module by the system, split into a vector of at most 19 entries.
#pragma once

#include "system_types.h"

constexpr int SHELL_MAX_ARGUMENTS = 19;

// Points vector[0..count-1] into the block and sets vector[count] to null;
// returns count. Nothing is copied and nothing outside the block is read:
// each string ends at its NUL or at the block's end, whichever comes first,
// so a last string without a NUL still counts as one entry.
int shellBuildArguments(SceSize length, const char *block, const char *vector[SHELL_MAX_ARGUMENTS + 1]);
