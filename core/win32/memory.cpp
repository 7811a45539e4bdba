// The three heap routines on Windows: the process heap.
#include <windows.h>

#include "core/base.h"
#include "core/fault_point.h"

void* MemAlloc(size_t size) {
  if (FaultHere(FaultKind::Alloc)) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, size);
}

void MemFree(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void* MemResize(void* block, size_t size) {
  if (FaultHere(FaultKind::Alloc)) return nullptr;
  if (block == nullptr) return HeapAlloc(GetProcessHeap(), 0, size);
  return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

// Large pages need a privilege that programs do not hold: the process heap.
void* MemAllocLarge(size_t size) { return MemAlloc(size); }

void MemFreeLarge(void* block) { MemFree(block); }
