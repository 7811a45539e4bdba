// MixedEncoder's files in segments: a file too large to hold is coded as its segments come.
#include <algorithm>

#include "encode/filter_encoder.h"
#include "encode/ppm_mixed_encoder.h"

bool MixedEncoder::EncodeSegment(const uint8_t* data, size_t size,
                                 const std::vector<FilterBlock>& filters, uint64_t base,
                                 bool fileSolid, bool last, std::vector<uint8_t>& out) {
  const bool first = base == 0;
  const bool solid = first ? fileSolid : true;
  if (first && !fileSolid) {
    ppm_.ResetStream();
    freshModelDue_ = true;
  }
  if (coding_ == Coding::Lz) {
    // One LZ part over the whole file: its records count from the file's start.
    if (first) lz_.Begin(fileSolid);
    lz_.Filters(filters);
    lz_.Feed(data, size, out);
    if (last) lz_.End(false, out);
    return true;
  }
  if (coding_ == Coding::Ppm) {
    // One PPM block over the whole file.
    if (first && fileSolid && lz_.TablesPresent()) lz_.EncodePart(nullptr, 0, true, true, out);
    lz_.AddHistory(data, size, solid);
    if (first) PpmOpen(data, size, true, out);
    if (!PpmCode(data, size, out, nullptr, nullptr, nullptr)) return false;
    return !last || ppm_.EndFile();
  }
  // Automatic: the segment as a file of its own, its parts continuing the file; the
  // coders count its filter blocks from the segment's start.
  if (filters.empty()) return EncodeStretches(data, size, solid, first, last, out);
  std::vector<FilterBlock> local(filters);
  for (FilterBlock& b : local) b.start -= base;
  return EncodeFiltered(data, size, solid, local, out, last);
}
