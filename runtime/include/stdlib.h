// The module run-time's <stdlib.h>: the heap and exit handlers.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
void *malloc(size_t size);
void free(void *memory);
int atexit(void (*handler)());
#ifdef __cplusplus
}
#endif
