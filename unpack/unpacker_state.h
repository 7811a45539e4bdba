// Internal state of the Unpacker (unpacker.h): the input, the 4 MiB window, the LZ tables
// and the distance history, and the filter and PPM parts, each made when first used.
// Shared by the decoder's source files only.
#pragma once
#include "core/base.h"
#include "codec/lz_alphabet.h"
#include "codec/ppm_escape.h"
#include "core/zop_assert.h"
#include "unpack/unpacker.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"
#include "unpack/huffman.h"

class PackedSource;
class UnpackedSink;
// The filter definitions and pending invocations with their machine (made at the first
// filter record), and the PPM model with its range decoder (made at the first PPM block).
// Each is defined by its own decoder's files.
struct FilterState;
struct PpmDecoder;

constexpr uint32 kWindowMask = kWindowSize - 1;

// Most bytes one decoding step can put into the window: a PPM match of 255 + 32 (LZ matches
// are at most 260). The loop flushes before a step once no more than this is free in front
// of the unflushed data, so that a step never reaches flushPos: reaching it would make a
// full window look empty and its 4 MiB would never be written.
constexpr uint32 kMaxStepOutput = 287;

enum class BlockMode { Lz, Ppm };

struct Unpacker::State {
  PackedSource* source = nullptr;
  UnpackedSink* sink = nullptr;
  BitReader input;
  int32 inputEnd = 0;
  int32 inputLimit = 0;

  uint8* window = nullptr;
  bool externalWindow = false;
  uint32 decodePos = 0;
  uint32 flushPos = 0;
  // A flush has passed the window end since the stream began: every window position holds
  // decoded data. Before that, only the positions below decodePos do (and, once decodePos
  // has come round to below flushPos, all of them).
  bool windowWrapped = false;

  uint32 recentDistances[4] = {};
  uint32 lastLength = 0;
  uint32 lastDistance = 0;
  uint32 prevLowOffset = 0;
  int32 lowOffsetRepeats = 0;
  uint8 prevLengths[kTableLengths] = {};
  bool tablesRead = false;
  BlockMode blockMode = BlockMode::Lz;
  int32 ppmEscape = kPpmFirstEscape;

  uint64 targetSize = 0;
  uint64 writtenSize = 0;

  // Why the step that failed last stopped: the end-of-data record, or a fault in the data.
  // A step that fails with neither ran out of input: the reader went past its end, or the
  // source failed.
  bool endRecord = false;
  DataFault fault = DataFault::None;
  // The PPM memory limit (MB, 0: none) and what a refused block asked for (0: none).
  uint32 ppmMemoryLimit = 0;
  uint32 refusedPpmMegabytes = 0;
  bool sourceFailed = false;

  HuffmanTable mainTable;
  HuffmanTable distanceTable;
  HuffmanTable lowDistanceTable;
  HuffmanTable repeatLengthTable;
  HuffmanTable preCodeTable;

  FilterState* filters = nullptr;
  PpmDecoder* ppm = nullptr;
  int32 filterBudget = kFilterBudget;  // instructions a filter run may execute

  // The window is nearly full of unflushed data: flush before the next step.
  bool flushDue() const {
    return flushPos != decodePos && ((flushPos - decodePos) & kWindowMask) <= kMaxStepOutput;
  }

  void resetState(bool solid);
  bool refill();
  // Notes a fault in the data; false, for the step that fails with it.
  bool damaged(DataFault kind) {
    fault = kind;
    return false;
  }
  // The reader has gone past the valid input bytes (the input ran out before the step).
  bool readPastInput() const {
    return input.bytePos > inputEnd || (input.bytePos == inputEnd && input.bitPos > 0);
  }
  // The result once decoding stops for `stop`; a fault found past the input's end is the
  // input's end.
  UnpackResult result(UnpackStop stop) const;
  // The next whole input byte for the PPM range decoder; bitPos is left as it is. Refills
  // once fewer than 30 read bytes are left, so a refill can happen in the middle of a step.
  // Beyond the end of the data it reads zeros, and it never reads outside the buffer.
  inline uint32 readByte() {
    if (input.bytePos > inputLimit) refill();
    int32 p = input.bytePos;
    if (p >= input.posCap) return 0;
    input.bytePos = p + 1;
    return input.buffer[p];
  }
  UnpackResult unpackFile(bool solid);
  bool readTables();
  bool buildTables(const uint8* lengths);
  bool readEndOfBlock();
  // Decodes LZ symbols until a step fails (false) or a flush is due (true).
  bool decodeLzRun();
  // A match at `distance` from window position dst would copy from before the stream's
  // first byte, from more than a window back, or from 0 back: only damaged data asks for
  // that. Below dst the source lies in this pass of the window.
  bool beyondData(uint32 distance, uint32 dst) const {
    const uint32 back = distance - 1;
    return back >= dst && (back >= kWindowSize || (!windowWrapped && dst >= flushPos));
  }
  // The caller has checked the distance (beyondData).
  void copyMatch(uint32 length, uint32 distance);
  // The write: the unflushed bytes from start to end (wrapping at the window end), then
  // the count of writeData. How far a flush may write is flushWindow's decision.
  void writeArea(uint32 start, uint32 end);
  void writeData(const uint8* data, uint32 size);

  // Filters (unpack/unpacker_filters.cpp): records in both codings (a record that fails
  // notes its fault), the flush that runs the filters whose blocks are complete and writes
  // the rest (and notes when it passes the window end), and the reset.
  bool readFilterRecord();
  bool readFilterRecordPpm();
  bool addFilterRecord(uint32 flags, uint32 length);
  void flushWindow();
  void flushThroughFilters();
  void resetFilters();
  void freeFilters();

  // PPM (unpack/unpacker_ppm.cpp): the block header (its first byte, flag bit 7 set, not
  // yet read), the run of symbols that every decoded byte goes through, steps of the main
  // loop with the escape protocol (like decodeLzRun: until a step fails, false, or a refill,
  // flush or mode change is due, true), the sequence after an escape with its checked
  // matches, one decoded byte (negative, with the fault noted, on failure) for the escape
  // sequences and the PPM-coded filter record, and the release of the model.
  bool beginPpmBlock();
  int32 decodePpmRun(uint8* out, uint32 mask, uint32& pos, uint32 room, int32 escape);
  bool decodePpmStep();
  bool decodePpmEscape();
  bool copyPpmMatch(uint32 length, uint32 distance);
  int32 decodePpmByte();
  void forgetPpmModel();
  void freePpm();
};
