// TrialRace: where a PPM trial of automatic coding stands against the LZ trial of the same
// stretch, piece by piece, and whether it has lost (MixedEncoder::kTrialSlice).
#pragma once
#include <stdint.h>
#include <stddef.h>

#include <atomic>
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
  // A trial run beside the LZ trial: where it records its progress, and the piece's index.
  RaceAhead* ahead = nullptr;
  size_t index = 0;

  // After each slice of the trial: true stops it (it has lost).
  bool Check(size_t at, size_t out) const;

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

// A PPM trial run beside the LZ trial of the same stretch: it cannot be judged while the
// LZ trial runs, so it records its progress after each slice; once the LZ trial is done
// (lz set) every point recorded is judged as the one-thread race judges it while it runs,
// and the trial stops at the first lost one. The same points lose either way.
struct MixedEncoder::RaceAhead {
  const std::vector<Piece>& pieces;
  const std::vector<std::vector<uint8_t>>& ppmOut;  // the trial's bytes, piece by piece
  size_t stretch;
  std::vector<std::vector<RaceMark>> marks;  // the trial's progress, piece by piece
  // The LZ trial's bytes per piece, once it is done; abandon: no PPM trial is due.
  std::atomic<const std::vector<std::vector<uint8_t>>*> lz{nullptr};
  std::atomic<bool> abandon{false};

  RaceAhead(const std::vector<Piece>& p, const std::vector<std::vector<uint8_t>>& out, size_t s)
      : pieces(p), ppmOut(out), stretch(s), marks(p.size()) {}

  // Whether a point recorded so far has lost against the LZ trial's bytes lzOut.
  bool Lost(const std::vector<std::vector<uint8_t>>& lzOut) const {
    size_t lzBytes = 0;
    for (const std::vector<uint8_t>& o : lzOut) lzBytes += o.size();
    TrialRace race{stretch, lzBytes, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < pieces.size(); i++) {
      race.piece = pieces[i].length;
      race.lzPiece = lzOut[i].size();
      for (const RaceMark& mark : marks[i])
        if (race.Lost(mark.at, mark.out)) return true;
      race.inBefore += pieces[i].length;
      race.lzBefore += lzOut[i].size();
      race.ppmBefore += ppmOut[i].size();
    }
    return false;
  }
};

inline bool MixedEncoder::TrialRace::Check(size_t at, size_t out) const {
  if (ahead == nullptr) return Lost(at, out);
  ahead->marks[index].push_back(RaceMark{at, out});
  if (ahead->abandon.load(std::memory_order_acquire)) return true;
  const std::vector<std::vector<uint8_t>>* lz = ahead->lz.load(std::memory_order_acquire);
  return lz != nullptr && ahead->Lost(*lz);
}
