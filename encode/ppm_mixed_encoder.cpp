// MixedEncoder: LZ and PPM parts of one packed stream, and the automatic choice.
#include "encode/ppm_mixed_encoder.h"

#include <algorithm>

#include "encode/filter_encoder.h"
#include "encode/ppm_mixed_race.h"

namespace {
// The escape byte worth switching to for this data: the rarest byte, when it is rarer
// than the present escape byte by more than the header byte it costs; else -1.
int BetterEscape(const uint8_t* p, size_t n, int current) {
  size_t counts[256] = {};
  for (size_t i = 0; i < n; i++) counts[p[i]]++;
  int best = 0;
  for (int c = 1; c < 256; c++) {
    if (counts[c] < counts[best]) best = c;
  }
  return counts[best] + 2 < counts[current] ? best : -1;
}
}  // namespace

MixedEncoder::MixedEncoder(int level, Coding coding, const PpmSettings& ppm, int threads)
    : lz_(level), coding_(coding), settings_(ppm), threads_(threads < 1 ? 1 : threads) {}

bool MixedEncoder::EncodeFile(const uint8_t* data, size_t size, bool solid,
                              std::vector<uint8_t>& out) {
  if (coding_ == Coding::Auto) {
    std::vector<std::vector<uint8_t>> outs;
    if (!EncodeGroup({GroupFile{data, size}}, solid, outs)) return false;
    out.insert(out.end(), outs[0].begin(), outs[0].end());
    return true;
  }
  std::vector<CodedPart> parts{CodedPart{size, coding_ == Coding::Ppm}};
  return EncodeParts(data, size, solid, parts, out);
}

bool MixedEncoder::EncodeFiltered(const uint8_t* data, size_t size, bool solid,
                                  const std::vector<FilterBlock>& filters,
                                  std::vector<uint8_t>& out, bool last) {
  if (!solid) {
    ppm_.ResetStream();
    freshModelDue_ = true;
  }
  bool code = false;
  for (const FilterBlock& b : filters)
    code = code || b.filter == kFilterCallTranslate || b.filter == kFilterCallJumpTranslate;
  // Programs stay in LZ: PPM does not come near it there.
  if (coding_ != Coding::Auto || code) {
    lz_.EncodeFile(data, size, solid, out, filters, !last);
    return true;
  }
  if (!solid) lz_.AddHistory(nullptr, 0, false);
  // Automatic: the file in LZ, then in PPM from the same state; the smaller stays.
  std::vector<uint8_t> lzOut, ppmOut;
  lz_.Checkpoint(0);
  lz_.EncodeFile(data, size, true, lzOut, filters, !last);
  bool ppm = false;
  if (lzOut.size() * 100 < size * kHopelessPercent) {
    lz_.Checkpoint(1);
    lz_.Rollback(0);
    ppm_.Keep();
    bool freshDue = freshModelDue_;
    TrialRace race{size, lzOut.size(), 0, 0, 0, size, lzOut.size()};
    bool lost = false;
    if (lz_.TablesPresent()) lz_.EncodePart(nullptr, 0, true, true, ppmOut);
    lz_.CodedByPpm();
    if (!PpmBlockBody(data, size, last, ppmOut, &race, &lost, &filters)) return false;
    ppm = !lost && ppmOut.size() < lzOut.size();
    if (!ppm) {
      lz_.Rollback(1);
      ppm_.TakeBack();
      freshModelDue_ = freshDue;
    }
  }
  const std::vector<uint8_t>& chosen = ppm ? ppmOut : lzOut;
  out.insert(out.end(), chosen.begin(), chosen.end());
  return true;
}

bool MixedEncoder::EncodeParts(const uint8_t* data, size_t size, bool solid,
                               const std::vector<CodedPart>& parts, std::vector<uint8_t>& out) {
  if (!solid) {
    ppm_.ResetStream();
    freshModelDue_ = true;
  }
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    bool first = i == 0;
    bool last = i + 1 == parts.size();
    size_t n = parts[i].length;
    if (n > size - at) n = size - at;
    if (parts[i].ppm) {
      if (!EncodePpmPart(data + at, n, first, solid, last, out)) return false;
    } else {
      // After a PPM part the LZ part starts with its table set; the PPM part ended with
      // "new block header follows".
      lz_.EncodePart(data + at, n, first ? solid : true, !last, out);
    }
    at += n;
  }
  return true;
}

bool MixedEncoder::EncodePpmPart(const uint8_t* data, size_t size, bool firstOfFile, bool solid,
                                 bool last, std::vector<uint8_t>& out) {
  // A solid file whose stream has LZ tables in force continues in LZ: close that block
  // first, so that the decoder reads a block header.
  if (firstOfFile && solid && lz_.TablesPresent()) lz_.EncodePart(nullptr, 0, true, true, out);
  lz_.AddHistory(data, size, firstOfFile ? solid : true);
  return PpmBlockBody(data, size, last, out);
}

bool MixedEncoder::PpmBlock(const uint8_t* data, size_t size, bool firstOfFile, bool last,
                            const TrialRace& race, bool& lost, std::vector<uint8_t>& out) {
  if (firstOfFile && lz_.TablesPresent()) lz_.EncodePart(nullptr, 0, true, true, out);
  lz_.CodedByPpm();
  // The stretch went into the order sample before its trial.
  return PpmBlockBody(data, size, last, out, &race, &lost, nullptr, false);
}

bool MixedEncoder::PpmBlockBody(const uint8_t* data, size_t size, bool last,
                                std::vector<uint8_t>& out, const TrialRace* race,
                                bool* lost, const std::vector<FilterBlock>* filters,
                                bool sampleOrder) {
  PpmOpen(data, size, sampleOrder, out);
  if (!PpmCode(data, size, out, race, lost, filters)) return false;
  if (lost && *lost) return true;
  return last ? ppm_.EndFile() : ppm_.SwitchBlock();
}

void MixedEncoder::PpmOpen(const uint8_t* data, size_t size, bool sampleOrder,
                           std::vector<uint8_t>& out) {
  // The order is chosen on the first blocks' bytes; a new choice starts a new model.
  if (settings_.chooseOrder && sampleOrder) {
    AddToOrderSample(data, size);
    ChooseOrder();
  }
  bool reset = freshModelDue_ || !ppm_.HasModel() ||
               PpmEncoder::ValidOrder(settings_.order) != ppm_.Order() ||
               settings_.megabytes != ppm_.Megabytes();
  ppm_.BeginBlock(reset, settings_.order, settings_.megabytes,
                  BetterEscape(data, size, ppm_.Escape()), out);
  freshModelDue_ = false;
}

bool MixedEncoder::PpmCode(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                           const TrialRace* race, bool* lost,
                           const std::vector<FilterBlock>* filters) {
  ppm_.Target(out);
  size_t nextFilter = 0;
  for (size_t at = 0; at < size;) {
    // A filter block's record goes out right before its first byte; no run or match of
    // the coder reaches over that point.
    size_t end = size;
    if (filters) {
      for (; nextFilter < filters->size() && (*filters)[nextFilter].start <= at; nextFilter++)
        if (!PpmFilterRecord((*filters)[nextFilter], at)) return false;
      if (nextFilter < filters->size()) end = size_t((*filters)[nextFilter].start);
    }
    if (!ppm_.Encode(data, end, at, std::min(end, at + kTrialSlice))) return false;
    if (race && race->Check(at, out.size())) {
      *lost = true;
      return true;
    }
  }
  return true;
}

bool MixedEncoder::PpmFilterRecord(const FilterBlock& block, size_t at) {
  std::vector<uint8_t> record = lz_.FilterRecord(block, uint32_t(block.start - at));
  if (!ppm_.EncodeRaw(uint32_t(ppm_.Escape())) || !ppm_.EncodeRaw(kPpmEscapeFilter)) return false;
  for (uint8_t b : record)
    if (!ppm_.EncodeRaw(b)) return false;
  return true;
}
