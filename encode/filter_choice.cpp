// Filters by measurement: a planned filter stays only where the LZ coder packs the file
// smaller with it than without.
#include <algorithm>

#include "encode/filter_encoder.h"
#include "encode/lz_encoder.h"
#include "encode/parallel_runs.h"

namespace {
constexpr size_t kMeasured = size_t(1) << 20;  // the file's first bytes that are measured
constexpr int kMeasureLevel = 1;
// The history hashed before each trial: at most kHistoryPerByte times the measured bytes,
// and at least kMinHistory (a small file would otherwise cost the hashing of all of it).
// Twice the measured bytes chose as eight times did on every part of the size bench (the
// catalogs a little better), at a quarter of the hashing.
constexpr size_t kHistoryPerByte = 2;
constexpr size_t kMinHistory = size_t(64) << 10;
}  // namespace

std::vector<FilterBlock> ChooseFilters(const uint8_t* data, size_t size, const uint8_t* history,
                                       size_t historySize, uint64_t base, uint64_t fileSize,
                                       int threads) {
  // The trials end where the file codes alike either way (a message catalog's tables come
  // before its strings: on the size bench's catalogs the same choices but one, that one
  // smaller, and the catalogs pack about 10% faster than with trials over the strings).
  size_t alikeFrom = size;
  std::vector<FilterBlock> plan = PlanFilters(data, size, &alikeFrom, base, fileSize);
  if (plan.empty()) return plan;
  size_t n = std::min({size, kMeasured, alikeFrom});
  std::vector<FilterBlock> sample;
  for (const FilterBlock& b : plan)
    if (b.start + b.length <= base + n) sample.push_back(b);
  std::vector<uint8_t> filtered = ApplyFilters(sample, data, n, base);
  if (sample.empty()) return {};
  for (FilterBlock& b : sample) b.start -= base;  // the coder counts from the data's start
  // Both trials continue the same history: in a solid stream unfiltered code also matches
  // the code of the files before it, which the filter's absolute addresses would not.
  // Each trial starts a new stream with the history.
  size_t keep = std::min(historySize, std::max(kMinHistory, kHistoryPerByte * n));
  history += historySize - keep;
  historySize = keep;
  std::vector<uint8_t> with, without;
  if (threads > 1) {
    // A coder for each trial, each after the same history: the sizes are those of one
    // coder that goes back to the history for its second trial.
    static LzEncoder withCoder(kMeasureLevel), withoutCoder(kMeasureLevel);
    SideRun withTrial([&] {
      withCoder.AddHistory(history, historySize, false);
      withCoder.EncodeFile(filtered.data(), n, true, with, sample);
    });
    withoutCoder.AddHistory(history, historySize, false);
    withoutCoder.EncodeFile(data, n, true, without);
    withTrial.Join();
  } else {
    // One coder for every measurement of the process: making its window and tables anew for
    // each file cost more than the measuring did on folders of small files.
    static LzEncoder coder(kMeasureLevel);
    coder.AddHistory(history, historySize, false);
    coder.Mark();
    coder.EncodeFile(filtered.data(), n, true, with, sample);
    if (!coder.Rewind()) coder.AddHistory(history, historySize, false);
    coder.EncodeFile(data, n, true, without);
  }
  if (with.size() >= without.size()) plan.clear();
  return plan;
}
