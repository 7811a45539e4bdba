// CopyText: the bounded narrow copy.
#include "core/text_copy.h"

char* CopyText(char* dst, const char* src, size_t size) {
  if (size == 0) return dst;
  size_t i = 0;
  for (; i + 1 < size && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}
