// The failure of ZOP_ASSERT (built into the sanitizer and fuzz builds only).
#include "core/zop_assert.h"

#include <stdio.h>
#include <stdlib.h>

void AssertionFailed(const char* condition, const char* file, int line) {
  fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  fflush(stderr);
  abort();
}
