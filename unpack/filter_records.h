// Filter definitions, pending invocations and the record body parser (addFilter). The
// Unpacker owns one FilterState, made at the first filter record.
#pragma once
#include "core/base.h"
#include "core/zop_assert.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"
#include "unpack/unpack_result.h"

struct FilterDefinition {
  FilterProgram program;
  uint32 useCount = 0;
};

struct FilterInvocation {
  uint32 blockStart = 0;
  uint32 blockLength = 0;
  uint32 useCount = 0;
  // The block starts a whole window pass ahead of the unflushed data: the next flush
  // passes over it once.
  bool skipOnce = false;
  uint32 initRegisters[7] = {};
  uint8* globalData = nullptr;  // 64 fixed bytes + the record's global data
  uint32 globalSize = 0;
  FilterDefinition* definition = nullptr;
};

// Largest record body; the parser reads at most the first kRecordParseLimit bytes of it.
constexpr uint32 kMaxRecordLength = 0xFFFF;
constexpr uint32 kRecordParseLimit = 0x8000;

// Limits on what records make the decoder hold, whatever the length of the stream: pending
// invocations, definitions, byte code of all definitions, and global data beyond the fixed
// part of all pending invocations. An encoder needs a handful of each (the standard
// programs are a few hundred bytes); a record past a limit fails with FilterLimit.
constexpr uint32 kMaxPendingFilters = 8192;
constexpr uint32 kMaxFilterDefinitions = 1024;
constexpr uint32 kMaxFilterCodeBytes = 1u << 20;
constexpr uint32 kMaxPendingGlobalBytes = 16u << 20;

struct FilterState {
  FilterMachine machine;
  MemoryBitReader body;               // reads the body of the record being parsed
  uint8 recordBytes[kMaxRecordLength];  // the body as the framing delivers it

  FilterDefinition** definitions = nullptr;
  uint32* lastBlockLengths = nullptr;  // one per definition
  uint32 definitionCount = 0;
  uint32 definitionCapacity = 0;
  uint32 lastFilterIndex = 0;

  // Why the last record failed, and the first fault of a program that ran since the
  // Unpacker last cleared it (decoding goes on after those).
  DataFault recordFault = DataFault::None;
  DataFault programFault = DataFault::None;

  // Invocations in stream order; empty slots (null) are reused.
  FilterInvocation** pending = nullptr;
  uint32 slotCount = 0;
  uint32 slotCapacity = 0;

  // What the limits count: occupied slots, byte code of the definitions, extra global data
  // of the pending invocations.
  uint32 pendingCount = 0;
  uint32 codeBytes = 0;
  uint32 pendingGlobalBytes = 0;

  FilterState() { machine.allocate(); }
  ~FilterState() { reset(); }
  FilterState(const FilterState&) = delete;
  FilterState& operator=(const FilterState&) = delete;

  // Forgets every definition and invocation.
  void reset();
  // Parses a record body (flags byte plus length bytes in recordBytes). decodePos and
  // flushPos are the window positions at the record. False, with recordFault, when the
  // record fails.
  bool addFilter(uint32 flags, uint32 length, uint32 decodePos, uint32 flushPos);
  // Runs an invocation on the machine for the block at file offset fileOffset (already in
  // machine memory); gives where the machine left its output.
  void runInvocation(FilterInvocation& invocation, uint64 fileOffset, uint32* outputAddress,
                     uint32* outputSize);
  void freeInvocation(uint32 slot);
  bool hasPending() const;

 private:
  bool fail(DataFault fault) {
    recordFault = fault;
    return false;
  }
  FilterInvocation* placeInvocation();
  void dropLastInvocation(FilterInvocation* invocation);
  void appendDefinition();
};

// The record length from its flags: codes 1-6 direct, 7 and 8 followed by a length.
// next() gives the following byte, or -1; the result is -1 when it fails.
template <typename NextByte>
int32 readRecordLength(uint32 flags, NextByte next) {
  uint32 length = (flags & 7) + 1;
  if (length == 7) {
    int32 b = next();
    return b < 0 ? -1 : b + 7;
  }
  if (length == 8) {
    int32 high = next();
    if (high < 0) return -1;
    int32 low = next();
    return low < 0 ? -1 : high * 256 + low;
  }
  return int32(length);
}

// A whole record from a byte source (the PPM coding): the flags (returned, -1 on failure),
// the length and the body into f.recordBytes.
template <typename NextByte>
int32 readFramedRecord(FilterState& f, NextByte next, uint32* length) {
  int32 flags = next();
  if (flags < 0) return -1;
  int32 n = readRecordLength(uint32(flags), next);
  if (n < 0) return -1;
  ZOP_ASSERT(uint32(n) <= kMaxRecordLength);
  for (int32 i = 0; i < n; i++) {
    int32 b = next();
    if (b < 0) return -1;
    f.recordBytes[i] = uint8(b);
  }
  *length = uint32(n);
  return flags;
}
