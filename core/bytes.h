// Bytes: fixed-size numbers in both byte orders at a byte pointer, the byte vector with its
// appenders (little-endian, as the archive stores numbers), and the one wipe for secrets.
#pragma once
#include <string.h>
#include <string>
#include <vector>

#include "core/base.h"

inline uint16 loadLe16(const uint8* p) { return uint16(p[0] | p[1] << 8); }
inline uint32 loadLe32(const uint8* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32 v;
  memcpy(&v, p, 4);
  return v;
#else
  return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
#endif
}
inline uint32 loadBe32(const uint8* p) {
  return uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | p[3];
}

inline void storeLe16(uint8* p, uint16 v) {
  p[0] = uint8(v);
  p[1] = uint8(v >> 8);
}
inline void storeLe32(uint8* p, uint32 v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(p, &v, 4);
#else
  p[0] = uint8(v);
  p[1] = uint8(v >> 8);
  p[2] = uint8(v >> 16);
  p[3] = uint8(v >> 24);
#endif
}
inline void storeBe32(uint8* p, uint32 v) {
  p[0] = uint8(v >> 24);
  p[1] = uint8(v >> 16);
  p[2] = uint8(v >> 8);
  p[3] = uint8(v);
}

// Clears memory that held a secret (a password, a key) with stores the compiler may not
// drop as dead.
void WipeSecret(void* data, size_t size);

typedef std::vector<uint8_t> Bytes;

// Appenders; numbers little-endian.
inline void PutU8(Bytes& out, uint8_t value) { out.push_back(value); }
inline void PutU16(Bytes& out, uint16_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}
inline void PutU32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}
inline void PutBytes(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void PutText(Bytes& out, const std::string& text) {  // the bytes of text, no terminator
  out.insert(out.end(), text.begin(), text.end());
}
// Numbers at an offset of a byte vector (the offset must be in range).
inline uint16_t Get16(const Bytes& b, size_t at) { return loadLe16(&b[at]); }
inline uint32_t Get32(const Bytes& b, size_t at) { return loadLe32(&b[at]); }
inline void Set16(Bytes& b, size_t at, uint16_t v) { storeLe16(&b[at], v); }
inline void Set32(Bytes& b, size_t at, uint32_t v) { storeLe32(&b[at], v); }
