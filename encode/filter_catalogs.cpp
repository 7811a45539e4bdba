// Message catalogs (gettext .mo files): their tables of 8-byte records (length and offset
// of each original and each translated string) and the hash table that follows them hold
// numbers that grow from record to record; delta over 8 bytes turns them into small,
// repeating values. The strings behind the tables stay as they are.
#include <algorithm>

#include "encode/filter_encoder.h"

namespace {

constexpr uint32_t kRecord = 8;
constexpr uint64_t kHeaderSize = 28;

uint32_t Field(const uint8_t* p, bool big) {
  return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

std::vector<FilterBlock> PlanCatalogFilters(const uint8_t* d, size_t size, uint64_t fileSize) {
  if (size < kHeaderSize) return {};
  if (fileSize < size) fileSize = size;
  bool big;
  if (Field(d, false) == 0x950412de) big = false;
  else if (Field(d, true) == 0x950412de) big = true;
  else return {};
  uint64_t count = Field(d + 8, big), originals = Field(d + 12, big);
  uint64_t translations = Field(d + 16, big), hashSize = Field(d + 20, big);
  uint64_t hashAt = Field(d + 24, big);
  if (count == 0) return {};
  uint64_t start = std::min(originals, translations);
  uint64_t end = std::max(originals, translations) + count * kRecord;
  if (hashSize > 0) {
    start = std::min(start, hashAt);
    end = std::max(end, hashAt + hashSize * 4);
  }
  if (start < kHeaderSize || end > fileSize || end > kMaxFilteredOffset || end - start < 2 * kRecord)
    return {};
  std::vector<FilterBlock> plan;
  const uint32_t step = kCopyFilterBlock / kRecord * kRecord;
  for (uint64_t at = start; at + 2 * kRecord <= end; at += step) {
    FilterBlock b;
    b.start = at;
    b.length = uint32_t(std::min<uint64_t>(step, end - at));
    b.filter = kFilterDeltaDecode;
    b.channels = kRecord;
    plan.push_back(b);
  }
  return plan;
}
