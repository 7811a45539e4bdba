// Filter records and the flush of the window through pending filters. Until filters are
// decoded, a filter record fails, which ends the decoding of the file, and the flush
// writes the unflushed data as it is.
#include "unpack/unpacker_state.h"

bool Unpacker::State::readFilterRecord() { return false; }
bool Unpacker::State::readFilterRecordPpm() { return false; }

void Unpacker::State::flushWindow() {
  decodePos &= kWindowMask;
  writeArea(flushPos, decodePos);
  flushPos = decodePos;
}

void Unpacker::State::resetFilters() {}
void Unpacker::State::freeFilters() {}
