// The module run-time's <string.h>.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
size_t strlen(const char *text);
void *memset(void *destination, int value, size_t count);
// Copies upward from the first byte, so overlapping ranges need memmove, which picks its direction
// by comparing the two addresses.
void *memcpy(void *destination, const void *source, size_t count);
void *memmove(void *destination, const void *source, size_t count);
int memcmp(const void *left, const void *right, size_t count);
#ifdef __cplusplus
}
#endif
