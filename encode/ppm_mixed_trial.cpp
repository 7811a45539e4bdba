// MixedEncoder's automatic coding: every stretch is coded in LZ and, unless the LZ trial
// leaves it nearly as large as it is, in PPM from the same state, and the smaller result
// stays. The PPM trial stops as soon as it is no smaller than the LZ trial, or far behind
// it (encode/ppm_mixed_race.h). The LZ trial's
// bytes remain match history either way (the decoder's window holds every byte, whichever
// block coded it); the state each coder would have without its trial comes back from a
// checkpoint (LZ: repeat distances, tables, prices) or a copy of the model (PPM).
#include "encode/ppm_mixed_encoder.h"

#include <algorithm>

#include "encode/ppm_mixed_race.h"

bool MixedEncoder::EncodeGroup(const std::vector<GroupFile>& files, bool solid,
                               std::vector<std::vector<uint8_t>>& outs) {
  outs.assign(files.size(), {});
  if (files.size() == 1) return EncodeStretches(files[0].data, files[0].size, solid, true, true, outs[0]);
  if (!solid) {
    lz_.AddHistory(nullptr, 0, false);
    ppm_.ResetStream();
    freshModelDue_ = true;
  }
  std::vector<Piece> pieces;
  for (size_t i = 0; i < files.size(); i++) pieces.push_back(Piece{i, 0, files[i].size, true, true});
  return TryStretch(pieces, files, outs);
}

bool MixedEncoder::EncodeStretches(const uint8_t* data, size_t size, bool solid, bool first,
                                   bool last, std::vector<uint8_t>& out) {
  if (first && !solid) {
    lz_.AddHistory(nullptr, 0, false);
    ppm_.ResetStream();
    freshModelDue_ = true;
  }
  const std::vector<GroupFile> files{GroupFile{data, size}};
  std::vector<std::vector<uint8_t>> outs(1);
  // Bytes of two stretches or more go in parts of about kStretch bytes.
  size_t count = size >= 2 * kStretch ? size / kStretch : 1;
  for (size_t i = 0; i < count; i++) {
    size_t at = size * i / count;
    size_t end = size * (i + 1) / count;
    const std::vector<Piece> pieces{Piece{0, at, end - at, first && i == 0, last && i + 1 == count}};
    if (!TryStretch(pieces, files, outs)) return false;
    out.insert(out.end(), outs[0].begin(), outs[0].end());
    outs[0].clear();
  }
  return true;
}

bool MixedEncoder::TryStretch(const std::vector<Piece>& pieces, const std::vector<GroupFile>& files,
                              std::vector<std::vector<uint8_t>>& outs) {
  // While the order is being chosen its sample takes the stretches that get a PPM trial,
  // which only the LZ trial tells: one trial after the other then.
  if (threads_ > 1 && !settings_.chooseOrder) return TryStretchAtOnce(pieces, files, outs);
  std::vector<std::vector<uint8_t>> lzOut(pieces.size()), ppmOut(pieces.size());
  size_t lzBytes = 0, stretchBytes = 0;
  lz_.Checkpoint(0);
  for (size_t i = 0; i < pieces.size(); i++) {
    const Piece& p = pieces[i];
    lz_.EncodePart(files[p.file].data + p.at, p.length, true, !p.last, lzOut[i]);
    lzBytes += lzOut[i].size();
    stretchBytes += p.length;
  }
  bool ppm = false;
  if (lzBytes * 100 < stretchBytes * kHopelessPercent) {
    if (settings_.chooseOrder) {  // on the stretch as a whole, before its blocks start
      for (const Piece& p : pieces) AddToOrderSample(files[p.file].data + p.at, p.length);
      ChooseOrder();
    }
    lz_.Checkpoint(1);
    lz_.Rollback(0);
    ppm_.Keep();
    bool freshDue = freshModelDue_;
    ppm = PpmTrial(pieces, files, lzOut, stretchBytes, ppmOut);
    if (!ppm) {
      lz_.Rollback(1);
      ppm_.TakeBack();
      freshModelDue_ = freshDue;
    }
  }
  KeepWinner(pieces, ppm ? ppmOut : lzOut, outs);
  return true;
}

void MixedEncoder::KeepWinner(const std::vector<Piece>& pieces,
                              const std::vector<std::vector<uint8_t>>& winner,
                              std::vector<std::vector<uint8_t>>& outs) {
  for (size_t i = 0; i < pieces.size(); i++)
    outs[pieces[i].file].insert(outs[pieces[i].file].end(), winner[i].begin(), winner[i].end());
}

bool MixedEncoder::PpmTrial(const std::vector<Piece>& pieces, const std::vector<GroupFile>& files,
                            const std::vector<std::vector<uint8_t>>& lzOut, size_t stretch,
                            std::vector<std::vector<uint8_t>>& ppmOut) {
  size_t lzBytes = 0;
  for (const std::vector<uint8_t>& o : lzOut) lzBytes += o.size();
  TrialRace race{stretch, lzBytes, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < pieces.size(); i++) {
    const Piece& p = pieces[i];
    race.piece = p.length;
    race.lzPiece = lzOut[i].size();
    bool lost = false;
    if (!PpmBlock(files[p.file].data + p.at, p.length, p.first, p.last, race, lost, ppmOut[i]) ||
        lost)
      return false;
    race.inBefore += p.length;
    race.lzBefore += lzOut[i].size();
    race.ppmBefore += ppmOut[i].size();
  }
  return race.ppmBefore < lzBytes;
}

void MixedEncoder::AddToOrderSample(const uint8_t* data, size_t size) {
  size_t n = std::min(size, kOrderSample - orderSample_.size());
  orderSample_.insert(orderSample_.end(), data, data + n);
}

void MixedEncoder::ChooseOrder() {
  const size_t have = orderSample_.size();
  if (orderChosenAt_ > 0 && have < 2 * orderChosenAt_ && have < kOrderSample) return;
  orderChosenAt_ = have;
  // One trial after the other even with threads to spare: side by side they would hold a
  // model of the cap's size each at once, and they code a small sample.
  size_t best = SIZE_MAX;
  for (uint32_t order : kOrderChoices) {
    PpmEncoder trial;
    std::vector<uint8_t> out;
    trial.BeginBlock(true, order, settings_.megabytes, -1, out);
    if (!trial.Encode(orderSample_.data(), have) || !trial.EndFile()) continue;
    if (out.size() < best) {
      best = out.size();
      settings_.order = order;
    }
  }
  if (have >= kOrderSample) {
    settings_.chooseOrder = false;
    std::vector<uint8_t>().swap(orderSample_);
  }
}
