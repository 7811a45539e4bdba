// Filter records as the encoder writes them: the flags byte, the length field and the
// body, as one byte string. Both codings carry these bytes one by one (after main symbol
// 257 in LZ blocks, after the escape byte and 3 in PPM blocks).
#pragma once
#include <stdint.h>
#include <vector>

#include "encode/lz_bit_writer.h"

struct FilterRecordSpec {
  bool hasNumber = false;   // flags bit 7; codedNumber 0 resets, k + 1 names definition k
  uint32_t codedNumber = 0;
  bool start258 = false;    // flags bit 6
  uint32_t start = 0;       // block start, relative to the decoding position
  bool hasLength = false;   // flags bit 5
  uint32_t length = 0;
  uint8_t registerMask = 0;  // flags bit 4 when not 0
  uint32_t registers[7] = {};
  bool hasProgram = false;  // a new definition sends its code
  std::vector<uint8_t> program;
  bool hasGlobalData = false;  // flags bit 3
  std::vector<uint8_t> globalData;
};

// The variable-length number of records and byte code.
void PutFilterNumber(LzBitWriter& w, uint32_t value);

std::vector<uint8_t> BuildFilterRecord(const FilterRecordSpec& spec);
