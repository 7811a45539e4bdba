/*
 * Builds one filter record as bytes. PutFilterNumber codes each number as a 2-bit selector
 * followed by 4, 8, 16 or 32 value bits. BuildFilterRecord writes the optional fields into a
 * bit-packed body in a fixed order, each present field setting its flags bit. It then puts the
 * flags byte and a length field in front of that body.
 */
#include "encode/filter_record_writer.h"

#include <stddef.h>

void PutFilterNumber(LzBitWriter& w, uint32_t value) {
  if (value < 16) {
    w.Put(0, 2);
    w.Put(value, 4);
  } else if (value < 256) {
    w.Put(1, 2);
    w.Put(value, 8);
  } else if (value >= 0xFFFFFF00u) {
    w.Put(1, 2);
    w.Put(0, 4);
    w.Put(value & 0xFF, 8);
  } else if (value < 0x10000) {
    w.Put(2, 2);
    w.Put(value, 16);
  } else {
    w.Put(3, 2);
    w.Put(value, 32);
  }
}

std::vector<uint8_t> BuildFilterRecord(const FilterRecordSpec& spec) {
  std::vector<uint8_t> body;
  LzBitWriter w(body);
  uint8_t flags = 0;
  if (spec.hasNumber) {
    flags |= 0x80;
    PutFilterNumber(w, spec.codedNumber);
  }
  if (spec.start258) flags |= 0x40;
  PutFilterNumber(w, spec.start);
  if (spec.hasLength) {
    flags |= 0x20;
    PutFilterNumber(w, spec.length);
  }
  if (spec.registerMask != 0) {
    flags |= 0x10;
    w.Put(spec.registerMask, 7);
    for (int i = 0; i < 7; i++)
      if (spec.registerMask & (1u << i)) PutFilterNumber(w, spec.registers[i]);
  }
  if (spec.hasProgram) {
    PutFilterNumber(w, uint32_t(spec.program.size()));
    for (uint8_t b : spec.program) w.Put(b, 8);
  }
  if (spec.hasGlobalData) {
    flags |= 0x08;
    PutFilterNumber(w, uint32_t(spec.globalData.size()));
    for (uint8_t b : spec.globalData) w.Put(b, 8);
  }
  w.AlignToByte();

  std::vector<uint8_t> record;
  size_t n = body.size();
  // The body length goes into the low three bits of the flags byte as n - 1 for 1 to 6 bytes, as 6
  // plus a byte n - 7 up to 262, and as 7 plus two bytes, high byte first, beyond that.
  if (n >= 1 && n <= 6) {
    record.push_back(uint8_t(flags | (n - 1)));
  } else if (n >= 7 && n <= 262) {
    record.push_back(uint8_t(flags | 6));
    record.push_back(uint8_t(n - 7));
  } else {
    record.push_back(uint8_t(flags | 7));
    record.push_back(uint8_t(n >> 8));
    record.push_back(uint8_t(n));
  }
  record.insert(record.end(), body.begin(), body.end());
  return record;
}
