// Data helpers shared by the tests: a bitwise CRC-32 written out here (independent of the
// engine's table-driven one) and seeded noise. Header-only, so the tests built for wine use
// it too.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace testdata {

// The CRC-32 register after data (start 0xFFFFFFFF, not complemented).
inline uint32_t BitwiseCrc(uint32_t reg, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i++) {
    reg ^= p[i];
    for (int bit = 0; bit < 8; bit++) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

// The CRC-32 of data, as stored in headers and checked after extraction.
inline uint32_t BitCrc(const uint8_t* data, size_t size) {
  return ~BitwiseCrc(0xFFFFFFFF, data, size);
}
inline uint32_t BitCrc(const std::string& data) { return BitCrc((const uint8_t*)data.data(), data.size()); }

// The CRC-32 of bytes from offset from on, as stored in headers.
inline uint32_t Crc32(const std::string& bytes, size_t from = 0) {
  return from >= bytes.size() ? 0 : ~BitwiseCrc(0xFFFFFFFF, bytes.data() + from, bytes.size() - from);
}

// Incompressible bytes, the same for the same seed.
inline std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

inline std::string Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes = NoiseBytes(size, seed);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace testdata
