// PPM blocks in the Unpacker: the block header, the escape protocol of the main loop
// (new tables, end of data, filter records, the two match forms, the escaped escape
// byte), and the decoder made at the first PPM block.
#include <string.h>

#include <new>
#include "core/error_state.h"
#include "codec/ppm_model.h"
#include "unpack/ppm_range_decoder.h"
#include "unpack/unpacker_state.h"

namespace {
// The Unpacker's readByte for the range decoder: bytes straight from the input buffer while
// no refill is due, else through the Unpacker (which refills).
struct UnpackerBytes {
  BitReader* input = nullptr;
  const int32* limit = nullptr;
  void* state = nullptr;
  uint32 (*read)(void* state) = nullptr;
  uint32 readByte() {
    int32 p = input->bytePos;
    if (p <= *limit) {
      input->bytePos = p + 1;
      return input->buffer[p];
    }
    return read(state);
  }
  bool peek4(uint32& v) const {
    int32 p = input->bytePos;
    if (p > *limit) return false;
    memcpy(&v, input->buffer + p, 4);
    v = __builtin_bswap32(v);
    return true;
  }
  void skip(uint32 n) { input->bytePos += int32(n); }
};

// The fault of a failed PpmModel::decodeSymbol: the failures count down from -1 in the
// order of the faults.
static_assert(int(DataFault::PpmCodeOutOfRange) - int(DataFault::PpmModelBroken) ==
                      kPpmModelBroken - kPpmCodeOutOfRange &&
                  int(DataFault::PpmNoShorterContext) - int(DataFault::PpmModelBroken) ==
                      kPpmModelBroken - kPpmNoShorterContext,
              "PPM failures and faults in the same order");
DataFault ppmFault(int32 failure) {
  return DataFault(int(DataFault::PpmModelBroken) + kPpmModelBroken - failure);
}
}  // namespace

struct PpmDecoder {
  using Coder = PpmRangeDecoder<UnpackerBytes>;
  PpmModel model;
  Coder coder;
};

bool Unpacker::State::beginPpmBlock() {
  if (!ppm) {
    ppm = new (AllocOrDie(sizeof(PpmDecoder))) PpmDecoder();
    ppm->coder.source.input = &input;
    ppm->coder.source.limit = &inputLimit;
    ppm->coder.source.state = this;
    ppm->coder.source.read = [](void* s) { return static_cast<State*>(s)->readByte(); };
  }
  // Header byte: bit 7 PPM, bit 6 a new escape byte follows, bit 5 a new model (with its
  // memory byte), bits 0-4 the order.
  uint32 header = readByte();
  bool reset = (header & 0x20) != 0;
  uint32 megabytes = 0;
  if (reset) {
    megabytes = readByte() + 1;
    if (ppmMemoryLimit != 0 && megabytes > ppmMemoryLimit) {
      refusedPpmMegabytes = megabytes;
      return false;
    }
  } else if (!ppm->model.holdsMemory()) {
    return damaged(DataFault::PpmWithoutModel);
  }
  if (header & 0x40) ppmEscape = int32(readByte());
  ppm->coder.init();
  if (reset) {
    uint32 order = (header & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      // The model is gone; its block stays for the next new model.
      ppm->model.forget();
      return damaged(DataFault::PpmModelReleased);
    }
    if (!ppm->model.start(order, megabytes)) MemoryError();
  }
  return ppm->model.ready() || damaged(DataFault::PpmWithoutModel);
}

// The one place where the model's decoding step is inlined: symbols go to out[pos], pos
// advancing under mask, until one is the escape byte or fails (negative), or `room` of them
// are written. Gives the last symbol decoded.
int32 Unpacker::State::decodePpmRun(uint8* out, uint32 mask, uint32& pos, uint32 room,
                                    int32 escape) {
  ZOP_ASSERT(ppm != nullptr);  // PPM mode begins with a block header, which makes it
  ZOP_ASSERT(room > 0);
  PpmModel& model = ppm->model;
  uint32 p = pos;
  int32 c;
  for (;;) {
    c = model.decodeSymbol(ppm->coder);
    if (c < 0 || c == escape) break;
    out[p] = uint8(c);
    p = (p + 1) & mask;
    // Past the end of the input the run stops at once, so that the caller's check ends
    // decoding there, as after one symbol of its own.
    if (--room == 0 || input.bytePos > inputEnd) break;
  }
  pos = p;
  return c;
}

int32 Unpacker::State::decodePpmByte() {
  uint8 byte;
  uint32 pos = 0;
  const int32 c = decodePpmRun(&byte, 0, pos, 1, 256);  // no symbol is 256: no escape
  if (c < 0) damaged(ppmFault(c));
  return c;
}

// Decodes symbols until a step fails (false), or until a refill, a flush or a change of
// block mode is due (true). Plain bytes go straight to the window from a local position;
// `room` counts those that fit before the flush comes within one step's output. The range
// decoder refills the input by itself; a round of at most kPpmRound bytes ends early once
// it has read past the end of the input, which the check between rounds then finds.
bool Unpacker::State::decodePpmStep() {
  constexpr uint32 kPpmRound = 4096;
  const int32 escape = ppmEscape;
  for (bool first = true;; first = false) {
    decodePos &= kWindowMask;
    if (!first && (input.bytePos > inputLimit || flushDue() || blockMode != BlockMode::Ppm)) {
      return true;
    }
    uint32 pending = (flushPos - decodePos) & kWindowMask;
    uint32 room = pending == 0 ? kWindowMask + 1 - kMaxStepOutput
                               : pending > kMaxStepOutput ? pending - kMaxStepOutput : 1;
    if (room > kPpmRound) room = kPpmRound;
    uint32 pos = decodePos;
    const int32 c = decodePpmRun(window, kWindowMask, pos, room, escape);
    decodePos = pos;
    if (c < 0) return damaged(ppmFault(c));
    if (c == escape && !decodePpmEscape()) return false;
    if (blockMode != BlockMode::Ppm || ppmEscape != escape) return true;
  }
}

// The sequence after an escape byte. A byte that fails has noted its fault.
bool Unpacker::State::decodePpmEscape() {
  const int32 code = decodePpmByte();
  switch (code) {
    case kPpmEscapeNewBlock:  // a new block header: LZ tables or PPM
      return readTables();
    case kPpmEscapeEndOfData:  // end of the file's data
      endRecord = true;
      return false;
    case kPpmEscapeFilter:
      return readFilterRecordPpm();
    case kPpmEscapeMatch: {  // a long match: 24-bit distance - 2, length - 32
      uint32 v[4];
      for (uint32& b : v) {
        int32 x = decodePpmByte();
        if (x < 0) return false;
        b = uint32(x);
      }
      return copyPpmMatch(v[3] + 32, ((v[0] << 16) | (v[1] << 8) | v[2]) + 2);
    }
    case kPpmEscapeRun: {  // a run of the previous byte: length - 4
      int32 length = decodePpmByte();
      if (length < 0) return false;
      return copyPpmMatch(uint32(length) + 4, 1);
    }
    default:  // the escape byte itself (after any other code)
      if (code < 0) return false;
      window[decodePos++] = uint8(ppmEscape);
      return true;
  }
}

bool Unpacker::State::copyPpmMatch(uint32 length, uint32 distance) {
  if (beyondData(distance, decodePos & kWindowMask))
    return damaged(DataFault::DistanceBeyondData);
  copyMatch(length, distance);
  return true;
}

void Unpacker::State::forgetPpmModel() {
  if (ppm) ppm->model.forget();
}

void Unpacker::State::freePpm() {
  if (!ppm) return;
  ppm->~PpmDecoder();
  MemFree(ppm);
  ppm = nullptr;
}
