// Internal state of the Unpacker (unpacker.h): the input, the 4 MiB window, the LZ tables
// and the distance history. Shared by the decoder's source files only.
#pragma once
#include "core/base.h"
#include "unpack/unpacker.h"
#include "unpack/bit_reader.h"
#include "unpack/huffman.h"

class UnpackStream;

constexpr uint32 kWindowSize = 0x400000;
constexpr uint32 kWindowMask = kWindowSize - 1;

// Most bytes one decoding step can put into the window: a PPM match of 255 + 32 (LZ matches
// are at most 260). The loop flushes before a step once no more than this is free in front
// of the unflushed data, so that a step never reaches flushPos: reaching it would make a
// full window look empty and its 4 MiB would never be written.
constexpr uint32 kMaxStepOutput = 287;

constexpr uint32 kMainSymbols = 299;
constexpr uint32 kDistanceSymbols = 60;
constexpr uint32 kLowDistanceSymbols = 17;
constexpr uint32 kRepeatLengthSymbols = 28;
constexpr uint32 kPreCodeSymbols = 20;
constexpr uint32 kTableLengths =
    kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;  // 404

// Constant tables of the LZ code (distanceBase/distanceBits are built once per process).
extern const uint8 kLengthBase[28];
extern const uint8 kLengthBits[28];
extern const uint8 kShortDistanceBase[8];
extern const uint8 kShortDistanceBits[8];
struct DistanceSlots {
  uint32 base[kDistanceSymbols];
  uint8 bits[kDistanceSymbols];
};
const DistanceSlots& distanceSlots();

enum class BlockMode { Lz, Ppm };

struct Unpacker::State {
  UnpackStream* stream = nullptr;
  BitReader input;
  int32 inputEnd = 0;
  int32 inputLimit = 0;

  uint8* window = nullptr;
  bool externalWindow = false;
  uint32 decodePos = 0;
  uint32 flushPos = 0;

  uint32 recentDistances[4] = {};
  uint32 lastLength = 0;
  uint32 lastDistance = 0;
  uint32 prevLowOffset = 0;
  int32 lowOffsetRepeats = 0;
  uint8 prevLengths[kTableLengths] = {};
  bool tablesRead = false;
  BlockMode blockMode = BlockMode::Lz;
  int32 ppmEscape = 2;

  uint64 targetSize = 0;
  uint64 writtenSize = 0;

  HuffmanTable mainTable;
  HuffmanTable distanceTable;
  HuffmanTable lowDistanceTable;
  HuffmanTable repeatLengthTable;
  HuffmanTable preCodeTable;

  // The window is nearly full of unflushed data: flush before the next step.
  bool flushDue() const {
    return flushPos != decodePos && ((flushPos - decodePos) & kWindowMask) <= kMaxStepOutput;
  }

  void resetState(bool solid);
  bool refill();
  void unpackFile(bool solid);
  bool readTables();
  bool readEndOfBlock();
  // Decodes LZ symbols until a step fails (false) or a flush is due (true).
  bool decodeLzRun();
  void copyMatch(uint32 length, uint32 distance);
  void flushWindow();
  void writeArea(uint32 start, uint32 end);
  void writeData(const uint8* data, uint32 size);

  // Seams for the PPM decoder and filter records. Until they exist, a PPM block header, a
  // PPM step and a filter record fail, which ends the decoding of the file.
  bool beginPpmBlock();
  bool decodePpmStep();
  bool readFilterRecord();
  void resetFilters();
};
