// Bounded formatted output and string length for the module's run-time,
// written freestanding: integer arithmetic only, no floating-point code.
// runtime/libc.cpp gives them their standard names on the handheld.
#pragma once

#include <stdarg.h>
#include <stddef.h>

// As vsnprintf: stores at most size - 1 characters and a NUL (nothing when
// size is 0), returns the length of the whole formatted text, or -1 for a
// format it cannot process (including %n, which it refuses to honour), in
// which case nothing is stored.
int runtimeFormat(char *buffer, size_t size, const char *format, va_list arguments);

// As strlen.
size_t runtimeStringLength(const char *text);
