// MixedEncoder: the packed stream of zop a's compressed files, in LZ blocks, PPM blocks or
// both. It keeps the decoder's view of the stream (block mode, tables in force, escape
// byte, model) across the parts of a file and the files of a solid archive, and writes the
// switches between the two codings.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <vector>

#include "encode/lz_encoder.h"
#include "encode/ppm_encoder.h"

enum class Coding { Lz, Ppm, Auto };

struct PpmSettings {
  uint32_t order = 6;       // 2..64 (above 16: 19, 22 ... 64)
  uint32_t megabytes = 16;  // model memory, 1..256
  // The order is chosen by trial, among kOrderChoices, on the first kOrderSample bytes
  // that PPM blocks code (order above is then unused).
  bool chooseOrder = false;
};

// One file of a group for EncodeGroup.
struct GroupFile {
  const uint8_t* data;
  size_t size;
};

// One part of a file: its length and coding.
struct CodedPart {
  size_t length;
  bool ppm;
};

class MixedEncoder {
 public:
  // threads above 1: automatic coding tries a stretch in LZ and in PPM at once; the packed
  // bytes are those of one thread.
  MixedEncoder(int level, Coding coding, const PpmSettings& ppm, int threads = 1);
  // Compresses one file and appends the packed bytes; solid continues the stream of the
  // previous call. False only if the PPM model could not code a byte (a fault of ours);
  // the stream is then unusable.
  bool EncodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out);
  // A file transformed by filters (encode/filter_encoder.h), with a record for each of its
  // filter blocks: in LZ, or with automatic coding in LZ and in PPM from the same state and
  // the smaller kept (programs, whose filter is x86, in LZ always).
  // Block starts are offsets into data. With last unset the file goes on in a later call
  // (a segment of a file coded in segments).
  bool EncodeFiltered(const uint8_t* data, size_t size, bool solid,
                      const std::vector<FilterBlock>& filters, std::vector<uint8_t>& out,
                      bool last = true);
  // The same with the parts chosen by the caller (lengths add up to size).
  bool EncodeParts(const uint8_t* data, size_t size, bool solid, const std::vector<CodedPart>& parts,
                   std::vector<uint8_t>& out);

  // A file too large to hold, in segments (ppm_mixed_segments.cpp): each segment in order,
  // at file offset base (0 for the first, which starts a new stream unless solid), with the
  // filter blocks of its bytes (file offsets; data transformed by ApplyFilters), the last
  // one with last set. Packed bytes are appended to out as they
  // are made. A file given as one segment is coded as EncodeFile (or EncodeFiltered) codes
  // it; in LZ the segments form one part, in PPM one block, and with automatic coding each
  // segment is coded on its own as a file of its own would be, its parts continuing the file.
  bool EncodeSegment(const uint8_t* data, size_t size, const std::vector<FilterBlock>& filters,
                     uint64_t base, bool solid, bool last, std::vector<uint8_t>& out);

  // Automatic coding (ppm_mixed_trial.cpp): the files of a group, in stretches of about
  // kStretch bytes (small files whole and together, a large file in parts), each stretch
  // coded both ways and the smaller kept; outs gets each file's packed bytes. A group of a
  // solid stream continues it; without solid the group is one file that starts a stream.
  static constexpr size_t kStretch = size_t(1) << 20;
  bool EncodeGroup(const std::vector<GroupFile>& files, bool solid,
                   std::vector<std::vector<uint8_t>>& outs);
  // One file's bytes in stretches: first, the file starts with them; last, it ends.
  bool EncodeStretches(const uint8_t* data, size_t size, bool solid, bool first, bool last,
                       std::vector<uint8_t>& out);
  // Orders tried when PpmSettings::chooseOrder is set, each on the first kOrderSample bytes
  // of the data PPM blocks code. While fewer have come (the first files of a stream may be
  // small), the choice is made again each time they have doubled; a new order starts a
  // new model.
  static constexpr uint32_t kOrderChoices[] = {5, 8, 12};
  static constexpr size_t kOrderSample = size_t(256) << 10;
  // A PPM trial is coded in slices of this size (a small file is one slice) and given up
  // after the first slice that leaves it no smaller than the LZ trial, or, once a slice's
  // worth of the stretch is coded, more than kFarBehindPercent above the LZ trial's bytes
  // for the same stretch so far (the LZ trial's bytes of the pieces before, and pro rata of
  // this one), or, from a quarter of the stretch on, more than kBehindPercent above them.
  // On the size bench the large stretches that PPM won were never more than 91% above that
  // pace, and most binaries that it lost were 3 to 27 times it after their first slice.
  static constexpr size_t kTrialSlice = size_t(64) << 10;
  static constexpr size_t kBehindPercent = 15;
  static constexpr size_t kFarBehindPercent = 200;
  // A stretch whose LZ trial keeps at least kHopelessPercent of its bytes gets no PPM trial
  // (data packed already: PPM does not beat LZ there by enough to pay for the trial).
  static constexpr size_t kHopelessPercent = 98;

 private:
  struct Piece;
  bool EncodePpmPart(const uint8_t* data, size_t size, bool firstOfFile, bool solid, bool last,
                     std::vector<uint8_t>& out);
  struct TrialRace;
  // A PPM block for bytes already in the LZ history (trials). It stops with lost set as
  // soon as the race says PPM has lost (out is then unusable).
  bool PpmBlock(const uint8_t* data, size_t size, bool firstOfFile, bool last,
                const TrialRace& race, bool& lost, std::vector<uint8_t>& out);
  // sampleOrder: the bytes join the order sample (a stretch's trial has added them before).
  bool PpmBlockBody(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out,
                    const TrialRace* race = nullptr, bool* lost = nullptr,
                    const std::vector<FilterBlock>* filters = nullptr, bool sampleOrder = true);
  // Its steps: the block header (a new model where one is due, the escape byte for data),
  // the bytes (with the records of filters), the end.
  void PpmOpen(const uint8_t* data, size_t size, bool sampleOrder, std::vector<uint8_t>& out);
  bool PpmCode(const uint8_t* data, size_t size, std::vector<uint8_t>& out, const TrialRace* race,
               bool* lost, const std::vector<FilterBlock>* filters);
  // The record of a filter block in the PPM block being coded, at byte at of the file.
  bool PpmFilterRecord(const FilterBlock& block, size_t at);
  bool TryStretch(const std::vector<Piece>& pieces, const std::vector<GroupFile>& files,
                  std::vector<std::vector<uint8_t>>& outs);
  // The stretch (stretch bytes) in PPM into ppmOut; true when it comes out smaller than
  // the LZ trial's lzOut.
  bool PpmTrial(const std::vector<Piece>& pieces, const std::vector<GroupFile>& files,
                const std::vector<std::vector<uint8_t>>& lzOut, size_t stretch,
                std::vector<std::vector<uint8_t>>& ppmOut);
  // The same two trials at once (ppm_mixed_parallel.cpp): the PPM trial on a thread of
  // its own, without the race, whose judgement is given afterwards on what it recorded;
  // the coders end as TryStretch leaves them.
  bool TryStretchAtOnce(const std::vector<Piece>& pieces, const std::vector<GroupFile>& files,
                        std::vector<std::vector<uint8_t>>& outs);
  // The winner's bytes of each piece of a stretch, appended to its file's out.
  static void KeepWinner(const std::vector<Piece>& pieces,
                         const std::vector<std::vector<uint8_t>>& winner,
                         std::vector<std::vector<uint8_t>>& outs);
  struct RaceMark;
  struct RaceAhead;
  // The PPM trial of TryStretchAtOnce, recording its progress in race; false when a block
  // could not be coded.
  bool PpmTrialAhead(const std::vector<Piece>& pieces, const std::vector<GroupFile>& files,
                     std::vector<std::vector<uint8_t>>& ppmOut, RaceAhead& race);
  // The order sample takes bytes up to kOrderSample; ChooseOrder chooses again on it when
  // that is due.
  void AddToOrderSample(const uint8_t* data, size_t size);
  void ChooseOrder();
  std::vector<uint8_t> orderSample_;
  size_t orderChosenAt_ = 0;  // sample bytes at the last choice

  LzEncoder lz_;
  PpmEncoder ppm_;
  Coding coding_;
  PpmSettings settings_;
  int threads_;
  // The model must be made anew before its next block (a new, non-solid stream).
  bool freshModelDue_ = true;
};
