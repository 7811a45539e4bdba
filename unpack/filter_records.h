// Filter definitions, pending invocations and the record body parser (addFilter). The
// Unpacker owns one FilterState, made at the first filter record.
#pragma once
#include "core/base.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"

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

struct FilterState {
  FilterMachine machine;
  MemoryBitReader body;               // reads the body of the record being parsed
  uint8 recordBytes[kMaxRecordLength];  // the body as the framing delivers it

  FilterDefinition** definitions = nullptr;
  uint32* lastBlockLengths = nullptr;  // one per definition
  uint32 definitionCount = 0;
  uint32 definitionCapacity = 0;
  uint32 lastFilterIndex = 0;

  // Invocations in stream order; empty slots (null) are reused.
  FilterInvocation** pending = nullptr;
  uint32 slotCount = 0;
  uint32 slotCapacity = 0;

  FilterState() { machine.allocate(); }
  ~FilterState() { reset(); }
  FilterState(const FilterState&) = delete;
  FilterState& operator=(const FilterState&) = delete;

  // Forgets every definition and invocation.
  void reset();
  // Parses a record body (flags byte plus length bytes in recordBytes). decodePos and
  // flushPos are the window positions at the record.
  bool addFilter(uint32 flags, uint32 length, uint32 decodePos, uint32 flushPos);
  // Runs an invocation on the machine for the block at file offset fileOffset (already in
  // machine memory); gives where the machine left its output.
  void runInvocation(FilterInvocation& invocation, uint64 fileOffset, uint32* outputAddress,
                     uint32* outputSize);
  void freeInvocation(uint32 slot);
  bool hasPending() const;

 private:
  FilterInvocation* placeInvocation();
  void dropLastInvocation(FilterInvocation* invocation);
  void appendDefinition();
};
