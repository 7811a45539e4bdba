// The three heap routines on posix: the malloc family. A zero size still gives a block, so
// that a caller never takes an empty request for exhausted memory.
#include <stdlib.h>

#include "core/base.h"

void* MemAlloc(size_t size) { return malloc(size != 0 ? size : 1); }

void MemFree(void* block) { free(block); }

void* MemResize(void* block, size_t size) { return realloc(block, size != 0 ? size : 1); }
