// Basic types, name-buffer limits and the three heap routines every owner of memory uses.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef int32_t int32;
typedef int64_t int64;

// One UTF-16 code unit. On Windows it has the layout of wchar_t; the win32 backend casts.
typedef char16_t wchar;

// Path and name buffers: 1024 bytes or 1024 UTF-16 units, terminating zero included.
constexpr size_t kNameSize = 1024;

// The process heap. MemResize keeps the contents; all three accept null where free/realloc do.
// Callers check the result and raise MemoryError() (core/error_state.h) on null.
void* MemAlloc(size_t size);
void MemFree(void* block);
void* MemResize(void* block, size_t size);
// A large block that is used all over at random (the PPM model's memory): where the system
// can, it is aligned and marked for large pages, which saves most address-translation
// misses. Freed with MemFreeLarge only.
void* MemAllocLarge(size_t size);
void MemFreeLarge(void* block);

// Growth rule of every growable buffer: old capacity + a quarter + 32, or the need if larger.
inline size_t GrownCapacity(size_t capacity, size_t needed) {
  size_t grown = capacity + capacity / 4 + 32;
  return grown > needed ? grown : needed;
}
