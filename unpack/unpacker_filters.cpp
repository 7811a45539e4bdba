// Filter records in both codings and the flush of the window through pending filters:
// blocks whose filters are due go through the machine, everything else is written as is.
#include <new>
#include "core/error_state.h"
#include "unpack/filter_records.h"
#include "unpack/unpack_io.h"
#include "unpack/unpacker_state.h"

namespace {

// Makes the filter state at the first record and sets the machine's instruction budget only then,
// so a budget changed later does not reach a state that already exists.
FilterState& filterState(FilterState*& filters, int32 budget) {
  if (!filters) {
    filters = new (AllocOrDie(sizeof(FilterState))) FilterState();
    filters->machine.budget = budget;
  }
  return *filters;
}

}  // namespace

bool Unpacker::State::readFilterRecord() {
  FilterState& f = filterState(filters, filterBudget);
  uint32 flags = input.readBits(8);
  int32 length = readRecordLength(flags, [&] { return int32(input.readBits(8)); });
  ZOP_ASSERT(length >= 0 && uint32(length) <= kMaxRecordLength);
  for (int32 i = 0; i < length; i++) {
    // The input is refilled once the reader is within a byte of its end. If the refill fails, the
    // record stops short unless only its last byte is left, which is then still read.
    if (input.bytePos >= inputEnd - 1 && !refill() && i != length - 1) return false;
    f.recordBytes[i] = uint8(input.readBits(8));
  }
  return addFilterRecord(flags, uint32(length));
}

bool Unpacker::State::readFilterRecordPpm() {
  FilterState& f = filterState(filters, filterBudget);
  uint32 length = 0;
  // A byte that fails has noted its PPM fault.
  int32 flags = readFramedRecord(f, [&] { return decodePpmByte(); }, &length);
  if (flags < 0) return false;
  return addFilterRecord(uint32(flags), length);
}

bool Unpacker::State::addFilterRecord(uint32 flags, uint32 length) {
  // The record is tied to the current decode position, taken modulo the window, and to the flush
  // position. A rejected record leaves its fault in recordFault.
  if (filters->addFilter(flags, length, decodePos & kWindowMask, flushPos)) return true;
  return damaged(filters->recordFault);
}

void Unpacker::State::flushWindow() {
  const uint32 before = flushPos;
  flushThroughFilters();
  // A lower flushPos means this flush crossed the window end; for example, flushPos was near 4 MiB
  // and decodePos had wrapped to a small value.
  if (flushPos < before) windowWrapped = true;
}

void Unpacker::State::flushThroughFilters() {
  decodePos &= kWindowMask;
  uint32 border = flushPos;
  if (filters && filters->slotCount > 0) {
    FilterState& f = *filters;
    // The number of decoded but unwritten bytes, counted modulo the window size.
    uint32 avail = (decodePos - border) & kWindowMask;
    for (uint32 i = 0; i < f.slotCount; i++) {
      FilterInvocation* inv = f.pending[i];
      if (!inv) continue;
      // A skipped invocation is passed over in this flush only, because clearing the flag lets the
      // next flush consider it.
      if (inv->skipOnce) {
        inv->skipOnce = false;
        continue;
      }
      const uint32 start = inv->blockStart;
      // Blocks that start outside the unwritten data wait for a later flush.
      if (((start - border) & kWindowMask) >= avail) continue;
      if (border != start) {
        writeArea(border, start);
        border = start;
        avail = (decodePos - border) & kWindowMask;
      }
      // If the block is not fully decoded yet, the flush stops at its start. flushPos stays there,
      // so a later flush runs the block.
      if (inv->blockLength > avail) {
        for (uint32 j = i; j < f.slotCount; j++)
          if (f.pending[j]) f.pending[j]->skipOnce = false;
        flushPos = border;
        return;
      }
      const uint32 end = (start + inv->blockLength) & kWindowMask;
      // An end of 0 means the block ends exactly at the window end. Otherwise it wraps; for
      // example, a start 100 bytes below the end with length 300 gives 100 bytes, then 200 from
      // the window start.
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
      ZOP_ASSERT(outAddress + outSize <= kFilterMemorySize);  // the machine's promise
      sink->WriteUnpacked(f.machine.memory() + outAddress, outSize);
      writtenSize += outSize;
      border = end;
      avail = (decodePos - border) & kWindowMask;
    }
  }
  // Whatever was not handed to a filter is written as is, up to decodePos.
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
