// LzEncoder: the compressor of the version 2.9 LZ method (levels 1..5), used by zop a.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <vector>

struct FilterBlock;

class LzEncoder {
 public:
  explicit LzEncoder(int level);  // 1 (fastest) .. 5 (best)
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;
  // Compresses one file and appends the packed bytes to out. With solid set, the file
  // continues the window and state of the previous call (the entry gets FILE_SOLID).
  void EncodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out);
  // The same with filter records: data is already transformed (ApplyFilters), and a record
  // for each block goes into the stream ahead of the block's first byte.
  // Block starts count from data; switchOut as for EncodePart.
  void EncodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                  const std::vector<FilterBlock>& filters, bool switchOut = false);

  // The same in pieces, for files read as they are coded: Begin (solid as above), then
  // for each piece its filter blocks (file offsets, as ApplyFilters transformed them)
  // and its bytes, then End (switchOut as for EncodePart). Packed bytes are appended to the
  // out of each call as blocks are completed.
  void Begin(bool solid);
  void Filters(const std::vector<FilterBlock>& blocks);
  void Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  void End(bool switchOut, std::vector<uint8_t>& out);

  // Files whose parts alternate between LZ and PPM blocks. EncodePart codes one LZ part as
  // EncodeFile does (solid for every part after a file's first) and closes it with the end
  // of the file or, with switchOut, with "new tables follow" before a PPM block header.
  void EncodePart(const uint8_t* data, size_t size, bool solid, bool switchOut,
                  std::vector<uint8_t>& out);
  // Bytes of the stream that a PPM block coded: they become match history, and the next LZ
  // part starts with a table set. solid = false starts a new stream first.
  void AddHistory(const uint8_t* data, size_t size, bool solid);
  // Measuring one file more than one way on the same history (the levels below 5): Mark
  // after AddHistory keeps the coder's state; Rewind, after a file was coded, brings it
  // back as if the history had just been added again, and may be called again after the
  // next file. False when that cannot be done (the file moved the buffer, or no Mark since
  // the stream started): add the history again instead.
  void Mark();
  bool Rewind();
  // A table set is in force: the next file of a solid stream continues in LZ at once.
  bool TablesPresent() const;

  // Trials. Checkpoint keeps the decoder's view (repeat distances, tables in force, the
  // block left open) and the prices in one of three slots (0 to 2); Rollback returns to it while the
  // bytes coded since stay as history, so that a stretch tried in LZ can go to PPM instead.
  // CodedByPpm then tells that those bytes came from PPM blocks (AddHistory without
  // appending them again): the next LZ part starts with a table set.
  void Checkpoint(int slot);
  void Rollback(int slot);
  void CodedByPpm();

  // The filter record of block for a PPM block (the same bytes as in an LZ block): start is
  // the block's distance ahead of the decoding position. The stream's filter numbering is
  // shared by both codings, so LZ keeps it, with its checkpoints.
  std::vector<uint8_t> FilterRecord(const FilterBlock& block, uint32_t start);

 private:
  struct Impl;
  Impl* impl_;
};
