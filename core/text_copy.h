// CopyText: the bounded narrow copy that every floor uses for name and message buffers.
#pragma once
#include "core/base.h"

// Narrow copy of at most size-1 bytes, always terminated (size > 0).
char* CopyText(char* dst, const char* src, size_t size);
