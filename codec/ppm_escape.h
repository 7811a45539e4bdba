// The escape protocol of PPM blocks: the escape byte that a stream starts with, and the
// codes that follow an escape byte.
#pragma once
#include "core/base.h"

// The escape byte of a new stream, until a block header sets another.
constexpr int32 kPpmFirstEscape = 2;

enum PpmEscapeCode : uint32 {
  kPpmEscapeNewBlock = 0,   // a new block header follows: LZ tables or PPM
  kPpmEscapeLiteral = 1,    // the escape byte itself (the decoder takes any code not below)
  kPpmEscapeEndOfData = 2,  // end of the file's data
  kPpmEscapeFilter = 3,     // a filter record
  kPpmEscapeMatch = 4,      // 3 bytes of distance - 2, 1 byte of length - 32
  kPpmEscapeRun = 5,        // a run of the previous byte: 1 byte of length - 4
};
