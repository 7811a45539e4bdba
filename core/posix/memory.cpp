// The three heap routines on posix: the malloc family. A zero size still gives a block, so
// that a caller never takes an empty request for exhausted memory.
#include <stdlib.h>
#include <sys/mman.h>

#include "core/base.h"
#include "core/fault_point.h"

void* MemAlloc(size_t size) {
  if (FaultHere(FaultKind::Alloc)) return nullptr;
  return malloc(size != 0 ? size : 1);
}

void MemFree(void* block) { free(block); }

void* MemResize(void* block, size_t size) {
  if (FaultHere(FaultKind::Alloc)) return nullptr;
  return realloc(block, size != 0 ? size : 1);
}

void* MemAllocLarge(size_t size) {
  const size_t kLargePage = size_t(2) << 20;
  if (size < kLargePage) return MemAlloc(size);
  if (FaultHere(FaultKind::Alloc)) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, kLargePage, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(block, size / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
  return block;
}

void MemFreeLarge(void* block) { free(block); }
