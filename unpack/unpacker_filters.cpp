// Filter records in both codings and the flush of the window through pending filters:
// blocks whose filters are due go through the machine, everything else is written as is.
#include <new>
#include "core/error_state.h"
#include "unpack/filter_records.h"
#include "unpack/unpack_io.h"
#include "unpack/unpacker_state.h"

namespace {

FilterState& filterState(FilterState*& filters) {
  if (!filters) filters = new (AllocOrDie(sizeof(FilterState))) FilterState();
  return *filters;
}

// The record length from its flags: codes 1-6 direct, 7 and 8 followed by a length.
// next() gives the following byte (or -1).
template <typename NextByte>
int32 recordLength(uint32 flags, NextByte next) {
  uint32 length = (flags & 7) + 1;
  if (length == 7) {
    int32 b = next();
    return b < 0 ? -1 : b + 7;
  }
  if (length == 8) {
    int32 hi = next();
    if (hi < 0) return -1;
    int32 lo = next();
    return lo < 0 ? -1 : hi * 256 + lo;
  }
  return int32(length);
}

}  // namespace

bool Unpacker::State::readFilterRecord() {
  FilterState& f = filterState(filters);
  uint32 flags = input.readBits(8);
  int32 length = recordLength(flags, [&] { return int32(input.readBits(8)); });
  for (int32 i = 0; i < length; i++) {
    if (input.bytePos >= inputEnd - 1 && !refill() && i != length - 1) return false;
    f.recordBytes[i] = uint8(input.readBits(8));
  }
  return f.addFilter(flags, uint32(length), decodePos & kWindowMask, flushPos);
}

bool Unpacker::State::readFilterRecordPpm() {
  FilterState& f = filterState(filters);
  int32 flags = decodePpmByte();
  if (flags < 0) return false;
  int32 length = recordLength(uint32(flags), [&] { return decodePpmByte(); });
  if (length < 0) return false;
  for (int32 i = 0; i < length; i++) {
    int32 b = decodePpmByte();
    if (b < 0) return false;
    f.recordBytes[i] = uint8(b);
  }
  return f.addFilter(uint32(flags), uint32(length), decodePos & kWindowMask, flushPos);
}

void Unpacker::State::flushWindow() {
  decodePos &= kWindowMask;
  uint32 border = flushPos;
  if (filters && filters->slotCount > 0) {
    FilterState& f = *filters;
    uint32 avail = (decodePos - border) & kWindowMask;
    for (uint32 i = 0; i < f.slotCount; i++) {
      FilterInvocation* inv = f.pending[i];
      if (!inv) continue;
      if (inv->skipOnce) {
        inv->skipOnce = false;
        continue;
      }
      const uint32 start = inv->blockStart;
      if (((start - border) & kWindowMask) >= avail) continue;
      if (border != start) {
        writeArea(border, start);
        border = start;
        avail = (decodePos - border) & kWindowMask;
      }
      if (inv->blockLength > avail) {
        for (uint32 j = i; j < f.slotCount; j++)
          if (f.pending[j]) f.pending[j]->skipOnce = false;
        flushPos = border;
        return;
      }
      const uint32 end = (start + inv->blockLength) & kWindowMask;
      if (start < end || end == 0) {
        f.machine.setMemory(0, window + start, inv->blockLength);
      } else {
        uint32 first = kWindowSize - start;
        f.machine.setMemory(0, window + start, first);
        f.machine.setMemory(first, window, end);
      }
      uint32 outAddress, outSize;
      f.runInvocation(*inv, writtenSize, &outAddress, &outSize);
      f.freeInvocation(i);
      // Further invocations on the same block take the previous output as their input.
      while (i + 1 < f.slotCount) {
        FilterInvocation* next = f.pending[i + 1];
        if (!next || next->blockStart != start || next->blockLength != outSize || next->skipOnce)
          break;
        f.machine.setMemory(0, f.machine.memory() + outAddress, outSize);
        f.runInvocation(*next, writtenSize, &outAddress, &outSize);
        f.freeInvocation(i + 1);
        i++;
      }
      sink->WriteUnpacked(f.machine.memory() + outAddress, outSize);
      writtenSize += outSize;
      border = end;
      avail = (decodePos - border) & kWindowMask;
    }
  }
  writeArea(border, decodePos);
  flushPos = decodePos;
}

void Unpacker::State::resetFilters() {
  if (filters) filters->reset();
}

void Unpacker::State::freeFilters() {
  if (!filters) return;
  filters->~FilterState();
  MemFree(filters);
  filters = nullptr;
}
