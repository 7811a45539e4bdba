// The LZ decoder of the version 2.9 method: block headers and table sets, the LZ symbol
// loop, the window and the path of decoded bytes to the sink.
#include "unpack/unpacker.h"
#include <string.h>
#include <new>
#include "core/error_state.h"
#include "unpack/filter_records.h"
#include "unpack/unpack_io.h"
#include "unpack/unpacker_state.h"

// ---- Unpacker ---------------------------------------------------------------------------

Unpacker::Unpacker(PackedSource* source, UnpackedSink* sink) {
  distanceSlots();
  void* mem = AllocOrDie(sizeof(State));
  state_ = new (mem) State();
  state_->source = source;
  state_->sink = sink;
  state_->input.buffer = static_cast<uint8*>(AllocOrDie(kInputBufferSize + kInputMargin));
  memset(state_->input.buffer, 0, kInputBufferSize + kInputMargin);
}

Unpacker::~Unpacker() {
  if (!state_) return;
  state_->freeFilters();
  state_->freePpm();
  if (!state_->externalWindow) MemFreeLarge(state_->window);
  MemFree(state_->input.buffer);
  state_->~State();
  MemFree(state_);
}

void Unpacker::init(uint8* window) {
  State& s = *state_;
  if (window) {
    if (!s.externalWindow) MemFreeLarge(s.window);
    s.window = window;
    s.externalWindow = true;
  } else if (!s.window || s.externalWindow) {
    // In large pages where the system has them: a long stream writes the window all over.
    s.window = static_cast<uint8*>(MemAllocLarge(kWindowSize));
    s.externalWindow = false;
    if (!s.window) MemoryError();
  }
  // The window is not cleared: nothing reads a position that this stream has not written
  // (a match from before the first byte, or from a window position not yet written since a
  // non-solid start, stops decoding as damaged; filters wait for their whole block), so a
  // short stream touches only the pages it writes.
  s.resetState(false);
}

void Unpacker::setPpmMemoryLimit(uint32 megabytes) { state_->ppmMemoryLimit = megabytes; }

void Unpacker::setFilterBudget(int32 instructions) {
  state_->filterBudget = instructions;
  if (state_->filters) state_->filters->machine.budget = instructions;
}

void Unpacker::attach(PackedSource* source, UnpackedSink* sink) {
  state_->source = source;
  state_->sink = sink;
}

UnpackResult Unpacker::unpack(int version, bool solid) {
  if (version != 29 && version != 36) return UnpackResult();
  ZOP_ASSERT(state_->window != nullptr);  // init() comes first
  if (!state_->window) return UnpackResult();
  state_->targetSize = targetSize < 0 ? 0 : uint64(targetSize);
  return state_->unpackFile(solid);
}

// ---- State --------------------------------------------------------------------------------

void Unpacker::State::resetState(bool solid) {
  if (!solid) {
    tablesRead = false;
    memset(recentDistances, 0, sizeof(recentDistances));
    lastLength = 0;
    lastDistance = 0;
    memset(prevLengths, 0, sizeof(prevLengths));
    decodePos = 0;
    flushPos = 0;
    windowWrapped = false;
    ppmEscape = 2;
    blockMode = BlockMode::Lz;
    resetFilters();
    // A PPM model belongs to its stream: a later non-solid file must start its own.
    if (ppm) forgetPpmModel();
  }
  input.bytePos = 0;
  input.bitPos = 0;
  inputEnd = 0;
  inputLimit = 0;
  writtenSize = 0;
  endRecord = false;
  fault = DataFault::None;
  refusedPpmMegabytes = 0;
  sourceFailed = false;
  if (filters) filters->programFault = DataFault::None;
  memset(input.buffer, 0, kInputBufferSize + kInputMargin);
}

bool Unpacker::State::refill() {
  int32 d = inputEnd - input.bytePos;
  if (d < 0) return false;
  if (input.bytePos > kInputBufferSize / 2) {
    if (d > 0) memmove(input.buffer, input.buffer + input.bytePos, size_t(d));
    input.bytePos = 0;
    inputEnd = d;
  } else {
    d = inputEnd;
  }
  int32 want = (kInputBufferSize - d) & ~15;
  int32 n = want > 0 ? source->ReadPacked(input.buffer + d, want) : 0;
  if (n > want) n = want;
  if (n < 0) sourceFailed = true;
  if (n > 0) inputEnd += n;
  // Bytes past the valid data read as zeros.
  int32 clearEnd = inputEnd + kInputMargin;
  if (clearEnd > kInputBufferSize + kInputMargin) clearEnd = kInputBufferSize + kInputMargin;
  memset(input.buffer + inputEnd, 0, size_t(clearEnd - inputEnd));
  inputLimit = inputEnd - 30;
  return n >= 0;
}

UnpackResult Unpacker::State::unpackFile(bool solid) {
  resetState(solid);
  if (!refill()) return result(UnpackStop::InputEnded);
  if ((!solid || !tablesRead) && !readTables()) return result(UnpackStop::InputEnded);
  for (;;) {
    decodePos &= kWindowMask;
    if (input.bytePos > inputLimit && !refill()) break;
    if (flushDue()) {
      flushWindow();
      if (sink->OutputFailed()) return result(UnpackStop::OutputFailed);
      if (writtenSize > targetSize) return result(UnpackStop::TargetReached);
    }
    if (blockMode == BlockMode::Ppm) {
      if (!decodePpmStep()) break;
    } else if (!decodeLzRun()) {
      break;
    }
  }
  flushWindow();
  return result(sink->OutputFailed() ? UnpackStop::OutputFailed : UnpackStop::InputEnded);
}

UnpackResult Unpacker::State::result(UnpackStop stop) const {
  UnpackResult r;
  r.stop = stop;
  if (filters) r.fault = filters->programFault;
  if (stop != UnpackStop::InputEnded) return r;
  ZOP_ASSERT(endRecord || fault != DataFault::None || readPastInput() || sourceFailed ||
             refusedPpmMegabytes != 0);
  if (refusedPpmMegabytes != 0) {
    r.stop = UnpackStop::Refused;
    r.ppmMegabytes = refusedPpmMegabytes;
  } else if (endRecord) {
    r.stop = UnpackStop::Done;
  } else if (fault != DataFault::None && !readPastInput()) {
    r.stop = UnpackStop::Damaged;
    r.fault = fault;
  }
  return r;
}

bool Unpacker::State::decodeLzRun() {
  const DistanceSlots& slots = distanceSlots();
  uint8* const win = window;
  // The caller has made the checks for the first step; later steps repeat them here and
  // hand back to the caller when a refill, a flush or a change of block mode is due.
  ZOP_ASSERT(blockMode == BlockMode::Lz);
  for (bool first = true;; first = false) {
    decodePos &= kWindowMask;
    if (!first) {
      if (input.bytePos > inputLimit) return true;
      if (flushDue()) return true;
      if (blockMode != BlockMode::Lz) return true;
    }

    uint32 s = decodeSymbol(input, mainTable);
    if (s < kSymbolEndOfBlock) {
      win[decodePos++] = uint8(s);
      continue;
    }
    if (s >= kSymbolMatch) {
      s -= kSymbolMatch;
      uint32 length = kLengthBase[s] + 3u;
      if (kLengthBits[s] != 0) length += input.readBits(kLengthBits[s]);
      uint32 d = decodeSymbol(input, distanceTable);
      uint32 distance = slots.base[d] + 1;
      uint32 b = slots.bits[d];
      if (b > 0) {
        if (d <= 9) {
          distance += input.readBits(b);
        } else {
          if (b > 4) {
            distance += (input.peek16() >> (20 - b)) << 4;
            input.skipBits(b - 4);
          }
          if (lowOffsetRepeats > 0) {
            lowOffsetRepeats--;
            distance += prevLowOffset;
          } else {
            uint32 x = decodeSymbol(input, lowDistanceTable);
            if (x == 16) {
              lowOffsetRepeats = 15;
              distance += prevLowOffset;
            } else {
              distance += x;
              prevLowOffset = x;
            }
          }
        }
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      if (beyondData(distance, decodePos)) return damaged(DataFault::DistanceBeyondData);
      recentDistances[3] = recentDistances[2];
      recentDistances[2] = recentDistances[1];
      recentDistances[1] = recentDistances[0];
      recentDistances[0] = distance;
      lastLength = length;
      lastDistance = distance;
      copyMatch(length, distance);
      continue;
    }
    if (s == kSymbolEndOfBlock) {
      if (!readEndOfBlock()) return false;
      continue;
    }
    if (s == kSymbolFilter) {
      if (!readFilterRecord()) return false;
      continue;
    }
    if (s == kSymbolRepeatLast) {
      // The last match's distance was checked when it came.
      if (lastLength != 0) copyMatch(lastLength, lastDistance);
      continue;
    }
    if (s < kSymbolShortDistance) {
      uint32 k = s - kSymbolRepeatDistance;
      uint32 distance = recentDistances[k];
      // Checked when it came, unless still the 0 of a reset.
      if (beyondData(distance, decodePos)) return damaged(DataFault::DistanceBeyondData);
      for (uint32 i = k; i > 0; i--) recentDistances[i] = recentDistances[i - 1];
      recentDistances[0] = distance;
      uint32 n = decodeSymbol(input, repeatLengthTable);
      uint32 length = kLengthBase[n] + 2u;
      if (kLengthBits[n] != 0) length += input.readBits(kLengthBits[n]);
      lastLength = length;
      lastDistance = distance;
      copyMatch(length, distance);
      continue;
    }
    // Length 2 at a short distance.
    uint32 k = s - kSymbolShortDistance;
    uint32 distance = kShortDistanceBase[k] + 1u + input.readBits(kShortDistanceBits[k]);
    if (beyondData(distance, decodePos)) return damaged(DataFault::DistanceBeyondData);
    recentDistances[3] = recentDistances[2];
    recentDistances[2] = recentDistances[1];
    recentDistances[1] = recentDistances[0];
    recentDistances[0] = distance;
    lastLength = 2;
    lastDistance = distance;
    copyMatch(2, distance);
  }
}

void Unpacker::State::copyMatch(uint32 length, uint32 distance) {
  uint8* const win = window;
  uint32 dst = decodePos & kWindowMask;
  ZOP_ASSERT(length <= kMaxStepOutput && !beyondData(distance, dst));
  uint32 src = (dst - distance) & kWindowMask;
  decodePos = dst + length;
  if (dst + length <= kWindowSize && src + length <= kWindowSize) {
    uint8* out = win + dst;
    const uint8* in = win + src;
    // The distance as it acts in the window (a distance of the full window size is 0 here).
    const uint32 span = (dst - src) & kWindowMask;
    if (span >= length && kWindowSize - span >= length) {
      // Source and destination do not overlap: a plain copy gives the byte-wise result.
      if (length >= 8 && length <= 16) {
        uint64 a, b;
        memcpy(&a, in, 8);
        memcpy(&b, in + length - 8, 8);
        memcpy(out, &a, 8);
        memcpy(out + length - 8, &b, 8);
      } else if (length >= 4 && length < 8) {
        uint32 a, b;
        memcpy(&a, in, 4);
        memcpy(&b, in + length - 4, 4);
        memcpy(out, &a, 4);
        memcpy(out + length - 4, &b, 4);
      } else if (length < 4) {
        for (uint32 i = 0; i < length; i++) out[i] = in[i];
      } else {
        memcpy(out, in, length);
      }
      return;
    }
    if (span >= 8) {
      // Each 8-byte piece is loaded before it is stored, and with a distance of 8 or more
      // no piece reads bytes that an earlier piece of this match wrote after the read.
      while (length >= 8) {
        uint64 v;
        memcpy(&v, in, 8);
        memcpy(out, &v, 8);
        in += 8;
        out += 8;
        length -= 8;
      }
    } else if (span == 1) {
      memset(out, in[0], length);
      return;
    }
    while (length-- > 0) *out++ = *in++;
    return;
  }
  while (length-- > 0) {
    win[dst] = win[src];
    dst = (dst + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
}

bool Unpacker::State::readEndOfBlock() {
  uint32 v = input.peek16();
  bool newTables;
  bool fileEnd;
  if (v & 0x8000) {
    newTables = true;
    fileEnd = false;
    input.skipBits(1);
  } else {
    newTables = (v & 0x4000) != 0;
    fileEnd = true;
    input.skipBits(2);
  }
  tablesRead = !newTables;
  if (fileEnd) {
    endRecord = true;
    return false;
  }
  return readTables();
}

bool Unpacker::State::readTables() {
  if (input.bytePos > inputEnd - 25 && !refill()) return false;
  input.alignToByte();
  uint32 v = input.peek16();
  if (v & 0x8000) {
    blockMode = BlockMode::Ppm;
    return beginPpmBlock();
  }
  blockMode = BlockMode::Lz;
  prevLowOffset = 0;
  lowOffsetRepeats = 0;
  if (!(v & 0x4000)) memset(prevLengths, 0, sizeof(prevLengths));
  input.skipBits(2);

  uint8 preLengths[kPreCodeSymbols];
  for (uint32 i = 0; i < kPreCodeSymbols;) {
    uint32 len = input.readBits(4);
    if (len == 15) {
      uint32 zeros = input.readBits(4);
      if (zeros == 0) {
        preLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < kPreCodeSymbols; zeros--) preLengths[i++] = 0;
      }
    } else {
      preLengths[i++] = uint8(len);
    }
  }
  const bool preCodeFits = buildHuffmanTable(preLengths, kPreCodeSymbols, preCodeTable);

  uint8 lengths[kTableLengths];
  for (uint32 i = 0; i < kTableLengths;) {
    if (input.bytePos > inputEnd - 5 && !refill()) return false;
    uint32 x = decodeSymbol(input, preCodeTable);
    if (x < 16) {
      lengths[i] = uint8((x + prevLengths[i]) & 15);
      i++;
    } else if (x < 18) {
      uint32 n = x == 16 ? input.readBits(3) + 3 : input.readBits(7) + 11;
      // A repeat at the very first entry has nothing to repeat: it repeats 0.
      uint8 prev = i > 0 ? lengths[i - 1] : 0;
      for (; n > 0 && i < kTableLengths; n--) lengths[i++] = prev;
    } else {
      uint32 n = x == 18 ? input.readBits(3) + 3 : input.readBits(7) + 11;
      for (; n > 0 && i < kTableLengths; n--) lengths[i++] = 0;
    }
  }
  tablesRead = true;
  if (input.bytePos > inputEnd) return false;
  if (!buildTables(lengths) || !preCodeFits) return damaged(DataFault::BadTable);
  return true;
}

// The four tables of a set from its 404 lengths, which become the base of the next delta
// set. False when a code over-fills or the main code has no symbol: the tables are built
// all the same, but no encoder writes such a set.
bool Unpacker::State::buildTables(const uint8* lengths) {
  memcpy(prevLengths, lengths, sizeof(prevLengths));
  HuffmanTable* const tables[4] = {&mainTable, &distanceTable, &lowDistanceTable,
                                   &repeatLengthTable};
  static const uint16 counts[4] = {kMainSymbols, kDistanceSymbols, kLowDistanceSymbols,
                                   kRepeatLengthSymbols};
  bool fit = true;
  for (uint32 i = 0; i < 4; i++) {
    fit &= buildHuffmanTable(lengths, counts[i], *tables[i]);
    lengths += counts[i];
  }
  return fit && mainTable.limit[15] != 0;  // the last limit counts every code
}

void Unpacker::State::writeArea(uint32 start, uint32 end) {
  start &= kWindowMask;
  end &= kWindowMask;
  if (end < start) {
    writeData(window + start, kWindowSize - start);
    writeData(window, end);
  } else if (end > start) {
    writeData(window + start, end - start);
  }
}

void Unpacker::State::writeData(const uint8* data, uint32 size) {
  if (writtenSize < targetSize) {
    uint64 left = targetSize - writtenSize;
    size_t n = left < size ? size_t(left) : size_t(size);
    sink->WriteUnpacked(data, n);
  }
  writtenSize += size;
}
