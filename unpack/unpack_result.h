// What Unpacker::unpack tells its caller: why decoding stopped, and the fault it found in
// the data, if any. A fault is something no encoder writes; the kinds follow the places
// where the decoder can tell.
#pragma once
#include "core/base.h"

enum class UnpackStop : uint8 {
  Done,           // the file's end-of-data record
  TargetReached,  // the output grew past the expected size (seen at a flush)
  InputEnded,     // the packed data ran out, or could not be read, before the end record
  Damaged,        // a fault ended decoding (UnpackResult::fault)
  NotDecoded,     // an unpack version other than 29 and 36: nothing was read
  Refused,        // a new PPM model asked for more memory than the caller allows
  OutputFailed,   // the sink could not store the output (seen at a flush)
};

// In the order of their message texts (core/messages.h, MSG_FAULT_FIRST on).
enum class DataFault : uint8 {
  None,
  BadTable,             // code lengths that over-fill the code, or a main code without symbols
  DistanceBeyondData,   // a match from before the first byte of the data (or from 0 back)
  UndefinedFilter,      // a filter record names a definition that does not exist
  BadProgramSize,       // a new filter definition with a program of 0 or 65536+ bytes
  BadGlobalDataSize,    // a filter record with 65536+ bytes of global data
  FilterCheckFailed,    // a filter program whose check byte does not match (it does nothing)
  FilterRanAway,        // a filter program that did not end within its instruction budget
  PpmWithoutModel,      // a PPM block that continues a model that does not exist
  PpmModelReleased,     // a PPM block header of order 1, which releases the model
  PpmModelBroken,       // the PPM model reached outside its memory
  PpmCodeOutOfRange,    // a PPM code beyond its context's total
  PpmNoShorterContext,  // a PPM escape from the shortest context
  FilterLimit,          // more pending filters, definitions or filter bytes than the limits
  Count
};

struct UnpackResult {
  UnpackStop stop = UnpackStop::NotDecoded;
  // With Damaged: the fault that ended decoding. Otherwise a fault that decoding went on
  // after (a filter program that failed), or None.
  DataFault fault = DataFault::None;
  // With Refused: the model memory the block asked for, in MB.
  uint32 ppmMegabytes = 0;

  bool damaged() const { return fault != DataFault::None; }
};
