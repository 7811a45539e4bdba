// FileCoder: filters per segment, groups of small files, and the stream's history.
#include "encode/file_coder.h"

#include <algorithm>

namespace {
constexpr uint32_t kDefaultPpmOrder = 6;  // below the best level, unless given
constexpr uint32_t kDefaultPpmMegabytes = 16;
constexpr size_t kRecentBytes = size_t(2) << 20;  // history for measuring filters
}  // namespace

FileCoder::FileCoder(const FileCoderOptions& options) : options_(options) {}
FileCoder::~FileCoder() = default;

void FileCoder::MakeEncoder() {
  if (encoder_) return;
  PpmSettings ppm;
  ppm.order = options_.ppmOrder;
  ppm.megabytes = options_.ppmMegabytes;
  // At the best level the model is chosen for size: the memory cap, and the order by trial.
  if (options_.level >= 5 && options_.coding != Coding::Lz) {
    if (ppm.order == 0) ppm.chooseOrder = true;
    if (ppm.megabytes == 0) ppm.megabytes = options_.ppmMemoryCap;
  }
  if (ppm.order == 0) ppm.order = kDefaultPpmOrder;
  if (ppm.megabytes == 0) ppm.megabytes = std::min(kDefaultPpmMegabytes, options_.ppmMemoryCap);
  encoder_.reset(new MixedEncoder(options_.level, options_.coding, ppm, options_.threads));
}

void FileCoder::BeginFile(uint64_t size, bool solid) {
  MakeEncoder();
  fileSize_ = size;
  at_ = 0;
  solid_ = solid;
  pending_.clear();
  if (!solid) recent_.clear();
}

// Kept to its last kRecentBytes only once it holds twice that: trimming after each small
// file would move 2 MB per file.
void FileCoder::Remember(const uint8_t* data, size_t size) {
  if (size >= 2 * kRecentBytes) {
    recent_.assign(data + size - kRecentBytes, data + size);
    return;
  }
  recent_.insert(recent_.end(), data, data + size);
  if (recent_.size() > 2 * kRecentBytes) recent_.erase(recent_.begin(), recent_.end() - kRecentBytes);
}

// The blocks of this segment: those left of a plan made in the first segment, else a plan
// of the segment's own where the measurement says it pays. Blocks reaching past the
// segment's end are not sent.
std::vector<FilterBlock> FileCoder::SegmentFilters(const uint8_t* data, size_t size) {
  std::vector<FilterBlock> plan;
  if (!options_.filters || options_.coding == Coding::Ppm) return plan;
  if (!pending_.empty()) {
    plan.swap(pending_);
  } else {
    size_t history = std::min(recent_.size(), kRecentBytes);
    plan = ChooseFilters(data, size, recent_.data() + recent_.size() - history, history, at_,
                         std::max(fileSize_, at_ + size), options_.threads);
  }
  std::vector<FilterBlock> here;
  for (const FilterBlock& b : plan) {
    if (b.start + b.length <= at_ + size) here.push_back(b);
    else if (b.start >= at_ + size) pending_.push_back(b);
  }
  return here;
}

bool FileCoder::Segment(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out,
                        FollowerSource* more) {
  const uint64_t base = at_;
  const bool whole = base == 0 && last;
  if (whole && size == 0) return true;
  std::vector<FilterBlock> filters = SegmentFilters(data, size);
  // Measured after the bytes before it; the followers of a group come after it.
  Remember(data, size);
  at_ += size;
  if (last) pending_.clear();
  if (!filters.empty()) {
    std::vector<uint8_t> filtered = ApplyFilters(filters, data, size, base);
    return encoder_->EncodeSegment(filtered.data(), size, filters, base, solid_, last, out);
  }
  if (whole && more && options_.solid && options_.coding == Coding::Auto)
    return Group(data, size, out, *more);
  return encoder_->EncodeSegment(data, size, filters, base, solid_, last, out);
}

// Automatic coding in a solid archive: a small file is packed together with the files that
// follow it, up to about one stretch of the encoder (MixedEncoder::kStretch), so that each
// stretch is measured in both codings as one. A follower that cannot be taken as it is
// (gone, changed, empty, too large, or one for the filters) ends the group and is packed at
// its own turn, so the stream keeps the order of the files.
bool FileCoder::Group(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                      FollowerSource& more) {
  const size_t stretch = MixedEncoder::kStretch;
  std::vector<std::vector<uint8_t>> followers;
  size_t total = size;
  while (total < stretch) {
    std::vector<uint8_t> next;
    if (!more.Take(2 * stretch - total, next)) break;
    if (options_.filters && !PlanFilters(next.data(), next.size()).empty()) {
      more.GiveBack();
      break;
    }
    total += next.size();
    followers.push_back(std::move(next));
  }
  std::vector<GroupFile> group{GroupFile{data, size}};
  for (const std::vector<uint8_t>& f : followers) group.push_back(GroupFile{f.data(), f.size()});
  std::vector<std::vector<uint8_t>> outs;
  if (!encoder_->EncodeGroup(group, solid_, outs)) return false;
  out.insert(out.end(), outs[0].begin(), outs[0].end());
  for (size_t i = 0; i < followers.size(); i++) {
    more.Packed(std::move(outs[i + 1]));
    Remember(followers[i].data(), followers[i].size());
  }
  return true;
}
