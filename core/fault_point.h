// The fault injector of test builds: every place where a system call or an allocation can
// fail asks FaultHere first, and a test run can make the n-th of those places fail as the
// system would (the call returns its failure with the system's error value set).
// Release builds and the modules define no ZOP_FAULTS: there FaultHere is a constant false
// and every check compiles away.
//
// Environment of a test run:
//   ZOP_FAULT=N         the N-th point reached fails (1 = the first; every kind counts; on
//                       several threads the order of their points is not fixed)
//   ZOP_FAULT=KIND:N    the N-th point of that kind fails (kinds: see FaultKindName)
//   ZOP_FAULT_LOG=FILE  the failed point is appended to FILE as "hit KIND NAME" when it
//                       fails; without ZOP_FAULT, every point reached is counted and
//                       "points N" is appended at the end of the process
#pragma once
#include "core/base.h"

enum class FaultKind : uint8 {
  Open,        // opening or creating a file, listing a folder
  Read,
  Write,
  Seek,
  Close,       // closing, flushing or syncing a file
  Rename,      // renaming or removing by name
  MakeFolder,
  SetMeta,     // times, attributes, modes, truncation
  Alloc,       // the heap routines, the coders' large blocks
  Random,      // the system's random source (salts)
  Count
};

const char* FaultKindName(FaultKind kind);

#if defined(ZOP_FAULTS)
// True when this call is the one to fail; name (may be null) is the file it concerns, for
// the log. The system's error value is set to one that fits the kind.
bool FaultHere(FaultKind kind, const char* name = nullptr);
#else
inline bool FaultHere(FaultKind, const char* = nullptr) { return false; }
#endif
