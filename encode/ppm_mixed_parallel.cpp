// MixedEncoder's automatic coding on two threads: a stretch's LZ and PPM trials at once.
// The PPM trial cannot know how it stands against the LZ trial while both run: it codes the
// whole stretch and records its progress after each slice, and once the LZ trial is done
// the race is judged on those records as the one-thread trial judges it while it runs.
// The same coding wins and both coders end in the same state, so the stream's bytes are
// those of one thread; the PPM trial spends more time on stretches that it loses.
#include <utility>

#include "encode/parallel_runs.h"
#include "encode/ppm_mixed_encoder.h"
#include "encode/ppm_mixed_race.h"

bool MixedEncoder::TryStretchAtOnce(const std::vector<Piece>& pieces,
                                    const std::vector<GroupFile>& files,
                                    std::vector<std::vector<uint8_t>>& outs) {
  const size_t count = pieces.size();
  std::vector<std::vector<uint8_t>> lzOut(count), ppmOut(count);
  std::vector<std::vector<RaceMark>> marks(count);
  size_t stretchBytes = 0;
  for (const Piece& p : pieces) stretchBytes += p.length;

  // What the PPM trial asks of LZ, taken from the state before both trials (it touches only
  // the decoder's view): the close of a solid file's block while tables are in force, and
  // the note that PPM codes the bytes. Slot 2 keeps the view that follows.
  lz_.Checkpoint(0);
  if (pieces[0].first && lz_.TablesPresent()) lz_.EncodePart(nullptr, 0, true, true, ppmOut[0]);
  lz_.CodedByPpm();
  lz_.Checkpoint(2);
  lz_.Rollback(0);
  ppm_.Keep();
  const bool freshDue = freshModelDue_;

  bool ppmCoded = false;
  size_t lzBytes = 0;
  {
    SideRun ppmTrial([&] { ppmCoded = PpmTrialAhead(pieces, files, ppmOut, marks); });
    for (size_t i = 0; i < count; i++) {
      const Piece& p = pieces[i];
      lz_.EncodePart(files[p.file].data + p.at, p.length, true, !p.last, lzOut[i]);
      lzBytes += lzOut[i].size();
    }
    ppmTrial.Join();
  }
  const bool ppm = lzBytes * 100 < stretchBytes * kHopelessPercent && ppmCoded &&
                   JudgeRace(pieces, lzOut, stretchBytes, ppmOut, marks);
  if (ppm) {
    lz_.Rollback(2);
  } else {
    ppm_.TakeBack();
    freshModelDue_ = freshDue;
  }
  std::vector<std::vector<uint8_t>>& chosen = ppm ? ppmOut : lzOut;
  for (size_t i = 0; i < count; i++)
    outs[pieces[i].file].insert(outs[pieces[i].file].end(), chosen[i].begin(), chosen[i].end());
  return true;
}

bool MixedEncoder::PpmTrialAhead(const std::vector<Piece>& pieces,
                                 const std::vector<GroupFile>& files,
                                 std::vector<std::vector<uint8_t>>& ppmOut,
                                 std::vector<std::vector<RaceMark>>& marks) {
  for (size_t i = 0; i < pieces.size(); i++) {
    const Piece& p = pieces[i];
    TrialRace race{};
    race.marks = &marks[i];
    bool lost = false;
    if (!PpmBlockBody(files[p.file].data + p.at, p.length, p.last, ppmOut[i], &race, &lost,
                      nullptr, false))
      return false;
  }
  return true;
}

bool MixedEncoder::JudgeRace(const std::vector<Piece>& pieces,
                             const std::vector<std::vector<uint8_t>>& lzOut, size_t stretch,
                             const std::vector<std::vector<uint8_t>>& ppmOut,
                             const std::vector<std::vector<RaceMark>>& marks) const {
  size_t lzBytes = 0;
  for (const std::vector<uint8_t>& o : lzOut) lzBytes += o.size();
  TrialRace race{stretch, lzBytes, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < pieces.size(); i++) {
    race.piece = pieces[i].length;
    race.lzPiece = lzOut[i].size();
    for (const RaceMark& mark : marks[i])
      if (race.Lost(mark.at, mark.out)) return false;
    race.inBefore += pieces[i].length;
    race.lzBefore += lzOut[i].size();
    race.ppmBefore += ppmOut[i].size();
  }
  return race.ppmBefore < lzBytes;
}
