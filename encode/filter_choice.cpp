// Filters by measurement: a planned filter stays only where the LZ coder packs the file
// smaller with it than without.
#include <algorithm>

#include "encode/filter_encoder.h"
#include "encode/lz_encoder.h"

namespace {
constexpr size_t kMeasured = size_t(4) << 20;  // the file's first bytes that are measured
constexpr int kMeasureLevel = 3;
}  // namespace

std::vector<FilterBlock> ChooseFilters(const uint8_t* data, size_t size) {
  std::vector<FilterBlock> plan = PlanFilters(data, size);
  if (plan.empty()) return plan;
  size_t n = std::min(size, kMeasured);
  std::vector<FilterBlock> sample;
  for (const FilterBlock& b : plan)
    if (b.start + b.length <= n) sample.push_back(b);
  std::vector<uint8_t> filtered = ApplyFilters(sample, data, n);
  if (sample.empty()) return {};
  std::vector<uint8_t> with, without;
  LzEncoder(kMeasureLevel).EncodeFile(filtered.data(), n, false, with, sample);
  LzEncoder(kMeasureLevel).EncodeFile(data, n, false, without);
  if (with.size() >= without.size()) plan.clear();
  return plan;
}
