// Hand-built archive bytes for the reader's tests: block headers with their checksum
// computed here (CRC-32 written out in the test, not taken from the engine).
#pragma once
#include <stdint.h>

#include <string>

#include "tests/support/test_data.h"

namespace testbytes {

using testdata::Crc32;

inline std::string U8(unsigned v) { return std::string(1, char(v & 0xFF)); }
inline std::string U16(unsigned v) { return U8(v) + U8(v >> 8); }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

const std::string kSignature("Zop!\x1a\x07\x00", 7);

// A block: HeaderCrc, type, flags, HeaderSize = 7 + body, then the body. crcOver limits the
// bytes the checksum covers (for FILE_CRC_PARSED_ONLY); breakCrc stores a wrong checksum.
inline std::string Block(unsigned type, unsigned flags, const std::string& body,
                         bool breakCrc = false, size_t crcOver = std::string::npos) {
  std::string h = U16(0) + U8(type) + U16(flags) + U16(7 + body.size()) + body;
  std::string covered = crcOver == std::string::npos ? h : h.substr(0, crcOver);
  uint32_t crc = Crc32(covered, 2) & 0xFFFF;
  if (breakCrc) crc ^= 0x5A5A;
  h[0] = char(crc & 0xFF);
  h[1] = char(crc >> 8);
  return h;
}

inline std::string MainHeader(unsigned flags = 0, bool breakCrc = false) {
  std::string body = U16(0) + U32(0);
  if (flags & 0x0200) body += U8(29);
  return Block(0x73, flags, body, breakCrc);
}

inline std::string EndBlock(unsigned flags = 0) { return Block(0x7b, flags, ""); }

// DOS time 2021-06-15 10:20:30.
constexpr uint32_t kDosTime = (41u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 15u;

struct Entry {
  uint32_t packed = 0;
  uint32_t unpacked = 0;
  unsigned host = 2;
  uint32_t crc = 0;
  uint32_t time = kDosTime;
  unsigned version = 29;
  unsigned method = 0x30;
  std::string name;
  uint32_t attributes = 0x20;
  std::string afterName;  // SubData, salt, extended times, as the flags say
};

inline std::string EntryBody(const Entry& e) {
  return U32(e.packed) + U32(e.unpacked) + U8(e.host) + U32(e.crc) + U32(e.time) +
         U8(e.version) + U8(e.method) + U16(e.name.size()) + U32(e.attributes) + e.name +
         e.afterName;
}

// A file header (0x74) followed by its stored data.
inline std::string StoredFile(const std::string& name, const std::string& data,
                              unsigned flags = 0, bool breakCrc = false) {
  Entry e;
  e.packed = e.unpacked = uint32_t(data.size());
  e.crc = Crc32(data);
  e.name = name;
  return Block(0x74, flags, EntryBody(e), breakCrc) + data;
}

// A sub-block (0x7a) named name with stored data.
inline std::string StoredSubBlock(const std::string& name, const std::string& data,
                                  uint32_t subFlags = 0, bool breakCrc = false) {
  Entry e;
  e.packed = e.unpacked = uint32_t(data.size());
  e.crc = Crc32(data);
  e.name = name;
  e.attributes = subFlags;
  e.host = 0;
  return Block(0x7a, 0, EntryBody(e), breakCrc) + data;
}

}  // namespace testbytes
