// TrialRace: where a PPM trial of automatic coding stands against the LZ trial of the same
// stretch, piece by piece, and whether it has lost (MixedEncoder::kTrialSlice).
#pragma once
#include <stdint.h>
#include <stddef.h>

#include <vector>

#include "encode/ppm_mixed_encoder.h"

// A piece of a stretch: bytes of one file of a group.
struct MixedEncoder::Piece {
  size_t file;
  size_t at;
  size_t length;
  bool first;  // the file's first piece
  bool last;   // the file's last piece
};

// A point of a PPM trial's progress: at bytes of a piece coded, out bytes of PPM for it.
struct MixedEncoder::RaceMark {
  size_t at;
  size_t out;
};

struct MixedEncoder::TrialRace {
  size_t stretch;    // bytes of the stretch
  size_t lzBytes;    // the LZ trial's packed bytes for the stretch
  size_t inBefore;   // bytes of the pieces before this one
  size_t lzBefore;   // the LZ trial's packed bytes for them
  size_t ppmBefore;  // the PPM trial's packed bytes for them
  size_t piece;      // bytes of this piece
  size_t lzPiece;    // the LZ trial's packed bytes for it
  // A trial run beside the LZ trial records its progress here, to be judged afterwards.
  std::vector<RaceMark>* marks = nullptr;

  // After each slice of the trial: true stops it (it has lost), or the point is recorded.
  bool Check(size_t at, size_t out) const {
    if (marks == nullptr) return Lost(at, out);
    marks->push_back(RaceMark{at, out});
    return false;
  }

  // After at bytes of this piece, with out bytes of PPM for it so far. Exact when the PPM
  // trial is no smaller than the whole LZ trial already (its bytes only grow); an estimate
  // when it is behind the LZ trial's pace: far behind once a slice's worth of the stretch
  // is coded (before, the block's header and a model that has seen little weigh too much),
  // more than kBehindPercent from a quarter of the stretch on.
  bool Lost(size_t at, size_t out) const {
    uint64_t ppm = uint64_t(ppmBefore) + out;
    if (ppm >= lzBytes) return true;
    uint64_t lz = uint64_t(lzBefore) + (piece ? uint64_t(lzPiece) * at / piece : 0);
    const uint64_t done = uint64_t(inBefore) + at;
    if (done >= kTrialSlice && ppm * 100 > lz * (100 + kFarBehindPercent)) return true;
    if (done * 4 < stretch) return false;
    return ppm * 100 > lz * (100 + kBehindPercent);
  }
};
