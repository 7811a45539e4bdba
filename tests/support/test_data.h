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

// A message catalog (.mo) of count messages: the header, the tables of original and
// translated strings (length and offset of each), a hash table, then the strings: pieces of
// 8 to 47 bytes of pool in turn. In big- or little-endian byte order.
inline std::vector<uint8_t> Catalog(uint32_t count, bool bigEndian, const std::vector<uint8_t>& pool,
                                    uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> strings;
  size_t from = 0;
  for (uint32_t i = 0; i < 2 * count; i++) {
    size_t n = 8 + rng() % 40;
    if (from + n > pool.size()) from = 0;
    strings.emplace_back(pool.begin() + long(from), pool.begin() + long(from + n));
    from += n;
  }
  const uint32_t hashSize = count * 4 / 3 | 1;
  std::vector<uint32_t> header = {0x950412de, 0, count, 28, 28 + 8 * count, hashSize,
                                  28 + 16 * count};
  // Strings 2k are the originals, 2k + 1 their translations; originals are stored first.
  std::vector<uint32_t> tables(4 * count);
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < 2 * count; i += 2) order.push_back(i);
  for (uint32_t i = 1; i < 2 * count; i += 2) order.push_back(i);
  uint32_t at = 28 + 16 * count + 4 * hashSize;
  for (uint32_t i : order) {
    uint32_t slot = (i % 2 ? 2 * count : 0) + 2 * (i / 2);
    tables[slot] = uint32_t(strings[i].size());
    tables[slot + 1] = at;
    at += uint32_t(strings[i].size()) + 1;
  }
  std::vector<uint32_t> hash(hashSize);
  for (uint32_t& h : hash) h = rng() % 3 ? 1 + rng() % count : 0;
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(v >> (bigEndian ? 24 - 8 * k : 8 * k)));
  };
  for (uint32_t v : header) put(v);
  for (uint32_t v : tables) put(v);
  for (uint32_t v : hash) put(v);
  for (uint32_t i : order) {
    out.insert(out.end(), strings[i].begin(), strings[i].end());
    out.push_back(0);
  }
  return out;
}

}  // namespace testdata
