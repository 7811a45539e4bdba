// MixedEncoder's automatic coding on two threads: a stretch's LZ and PPM trials at once.
// The PPM trial cannot know how it stands against the LZ trial while both run: it records
// its progress after each slice, and once the LZ trial is done the race is judged on those
// records as the one-thread trial judges it while it runs (ppm_mixed_race.h). The same
// coding wins and both coders end in the same state, so the stream's bytes are those of
// one thread; the PPM trial codes on past the point where it has lost until the LZ trial
// is done.
#include <utility>

#include "encode/parallel_runs.h"
#include "encode/ppm_mixed_encoder.h"
#include "encode/ppm_mixed_race.h"

bool MixedEncoder::TryStretchAtOnce(const std::vector<Piece>& pieces,
                                    const std::vector<GroupFile>& files,
                                    std::vector<std::vector<uint8_t>>& outs) {
  const size_t count = pieces.size();
  std::vector<std::vector<uint8_t>> lzOut(count), ppmOut(count);
  size_t stretchBytes = 0;
  for (const Piece& p : pieces) stretchBytes += p.length;
  RaceAhead race(pieces, ppmOut, stretchBytes);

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
    SideRun ppmTrial([&] { ppmCoded = PpmTrialAhead(pieces, files, ppmOut, race); });
    for (size_t i = 0; i < count; i++) {
      const Piece& p = pieces[i];
      lz_.EncodePart(files[p.file].data + p.at, p.length, true, !p.last, lzOut[i]);
      lzBytes += lzOut[i].size();
    }
    race.abandon.store(lzBytes * 100 >= stretchBytes * kHopelessPercent, std::memory_order_release);
    race.lz.store(&lzOut, std::memory_order_release);
    ppmTrial.Join();
  }
  size_t ppmBytes = 0;
  for (const std::vector<uint8_t>& o : ppmOut) ppmBytes += o.size();
  const bool ppm = !race.abandon && ppmCoded && !race.Lost(lzOut) && ppmBytes < lzBytes;
  if (ppm) {
    lz_.Rollback(2);
  } else {
    ppm_.TakeBack();
    freshModelDue_ = freshDue;
  }
  KeepWinner(pieces, ppm ? ppmOut : lzOut, outs);
  return true;
}

bool MixedEncoder::PpmTrialAhead(const std::vector<Piece>& pieces,
                                 const std::vector<GroupFile>& files,
                                 std::vector<std::vector<uint8_t>>& ppmOut, RaceAhead& race) {
  for (size_t i = 0; i < pieces.size(); i++) {
    const Piece& p = pieces[i];
    TrialRace check{};
    check.ahead = &race;
    check.index = i;
    bool lost = false;
    if (!PpmBlockBody(files[p.file].data + p.at, p.length, p.last, ppmOut[i], &check, &lost,
                      nullptr, false))
      return false;
    if (lost) return true;  // judged lost (or no trial due): its bytes are not used
  }
  return true;
}
