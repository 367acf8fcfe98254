// The standard library's names for what the run-time provides, and the
// helpers the compiler calls on a 32-bit core. Only in the module build:
// on the host these come from the system's own libraries.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "divide64.h"
#include "format.h"
#include "heap.h"
#include "shift64.h"
#include "startup.h"

extern "C" {

int vsnprintf(char *buffer, size_t size, const char *format, va_list arguments) {
    return runtimeFormat(buffer, size, format, arguments);
}

int snprintf(char *buffer, size_t size, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = runtimeFormat(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

size_t strlen(const char *text) { return runtimeStringLength(text); }

// The compiler may emit calls to these four for copies and clears.
void *memset(void *destination, int value, size_t count) {
    auto *to = static_cast<unsigned char *>(destination);
    while (count--) *to++ = static_cast<unsigned char>(value);
    return destination;
}

void *memcpy(void *destination, const void *source, size_t count) {
    auto *to = static_cast<unsigned char *>(destination);
    auto *from = static_cast<const unsigned char *>(source);
    while (count--) *to++ = *from++;
    return destination;
}

void *memmove(void *destination, const void *source, size_t count) {
    auto *to = static_cast<unsigned char *>(destination);
    auto *from = static_cast<const unsigned char *>(source);
    if (to < from) {
        while (count--) *to++ = *from++;
    } else {
        while (count--) to[count] = from[count];
    }
    return destination;
}

int memcmp(const void *left, const void *right, size_t count) {
    auto *a = static_cast<const unsigned char *>(left);
    auto *b = static_cast<const unsigned char *>(right);
    for (; count; --count, ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

void *malloc(size_t size) { return runtimeAllocate(size); }
void free(void *memory) { runtimeRelease(memory); }
int atexit(void (*handler)()) { return runtimeAtExit(handler); }

uint64_t __udivdi3(uint64_t a, uint64_t b) { return runtimeDivideUnsigned64(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t remainder;
    runtimeDivideUnsigned64(a, b, &remainder);
    return remainder;
}

int64_t __divdi3(int64_t a, int64_t b) { return runtimeDivideSigned64(a, b, nullptr); }

int64_t __moddi3(int64_t a, int64_t b) {
    int64_t remainder;
    runtimeDivideSigned64(a, b, &remainder);
    return remainder;
}

// Code compiled for size may call these for 64-bit shifts by a variable
// count; nothing in the module does today, so the link leaves them out, but
// a change that needs one links without libgcc.
uint64_t __ashldi3(uint64_t value, int count) { return runtimeShiftLeft64(value, count); }
uint64_t __lshrdi3(uint64_t value, int count) { return runtimeShiftRightUnsigned64(value, count); }
int64_t __ashrdi3(int64_t value, int count) { return runtimeShiftRightSigned64(value, count); }

}  // extern "C"
