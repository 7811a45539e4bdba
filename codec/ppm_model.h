// PpmModel: the context model of PPM blocks, shared by the decoder (unpack/) and the
// encoder (encode/). It predicts each byte from the longest context seen before, escaping to
// shorter ones; only the range coder differs between the two directions, so the coding
// steps are templates over the coder (ppm_coding.h), and everything that changes the model
// lives here once.
#pragma once
#include <string.h>
#include "core/base.h"
#include "codec/ppm_heap.h"

constexpr uint32 kPpmMaxOrder = 64;
constexpr uint32 kPpmMaxWeight = 124;
constexpr uint32 kPpmBinScale = 1u << 14;  // probability scale of binary contexts
constexpr uint32 kPpmPeriodBits = 7;

// The failures of PpmModel::decodeSymbol, its negative results: the data leads the model
// outside its memory (or to a coding step it cannot take), gives a code beyond its
// context's total, or escapes from the shortest context.
constexpr int kPpmModelBroken = -1;
constexpr int kPpmCodeOutOfRange = -2;
constexpr int kPpmNoShorterContext = -3;

// One symbol of a context: 6 bytes in the heap. `child` is the context reached after the
// symbol, a position in the text area, or 0.
struct PpmState {
  uint8 symbol;
  uint8 weight;
  uint16 childLow;
  uint16 childHigh;
  uint32 child() const { return childLow | (uint32(childHigh) << 16); }
  void setChild(uint32 ref) {
    childLow = uint16(ref);
    childHigh = uint16(ref >> 16);
  }
};
static_assert(sizeof(PpmState) == 6, "a state is 6 bytes");

// One context: one heap unit. A context with one state (binary) holds it inline in place of
// totalWeight and the states reference.
struct PpmContext {
  uint16 stateCount;
  union {
    struct {
      uint16 totalWeight;
      uint16 statesLow;
      uint16 statesHigh;
    } many;
    PpmState single;
  } u;
  uint32 parent;

  uint32 states() const { return u.many.statesLow | (uint32(u.many.statesHigh) << 16); }
  void setStates(uint32 ref) {
    u.many.statesLow = uint16(ref);
    u.many.statesHigh = uint16(ref >> 16);
  }
  uint16& totalWeight() { return u.many.totalWeight; }
};
static_assert(sizeof(PpmContext) == kPpmUnitSize, "a context is one unit");

// Secondary escape estimation: an adaptive mean of escape frequencies.
struct PpmSee {
  uint16 meanSum;
  uint8 meanShift;
  uint8 adaptCount;
  // The estimate taken for one coding step (at least 1).
  uint32 takeMean() {
    uint32 r = uint32(meanSum) >> meanShift;
    meanSum = uint16(meanSum - r);
    return r + (r == 0);
  }
  void adapt() {
    if (meanShift < kPpmPeriodBits && --adaptCount == 0) {
      meanSum = uint16(meanSum * 2);
      adaptCount = uint8(3u << meanShift++);
    }
  }
};

class PpmModel {
 public:
  // A new model of `order` (2..64) in a heap of `megabytes` (1..256) MB; false when there
  // is no memory for the heap (see PpmHeap::start).
  bool start(uint32 order, uint32 megabytes);
  void release() {
    heap.release();
    forget();
  }
  // No model any more (as after release), but the heap keeps its block for the next start.
  void forget() {
    heap.forget();
    currentContext = deepestContext = 0;
    lastState = nullptr;
  }
  bool holdsMemory() const { return heap.holdsMemory(); }
  // Becomes a copy of other, heap and coding state (ppm_model_copy.cpp; the encoder's trials).
  // Every member below takes part: a new one must be added there. False when there is no
  // memory for the heap.
  bool copyFrom(const PpmModel& other);
  // The model can code its next symbol (a context exists).
  bool ready() const { return currentContext != 0; }
  uint32 order() const { return orderLimit; }

  // One symbol through a range decoder: 0..255, or one of the negative failures above when
  // the model or the data is inconsistent. D provides getCount(total), decodeBit(p),
  // consume(low, high), normalize().
  template <class D>
  [[gnu::always_inline]] inline int decodeSymbol(D& coder);

  // One symbol through a range encoder: false when the symbol cannot be coded (only a
  // damaged model could lose a symbol). E provides encode(low, high, total),
  // encodeBit(p, hit), normalize().
  template <class E>
  bool encodeSymbol(E& coder, uint32 symbol);

  PpmHeap heap;

  // Read by tests.
  uint32 restarts() const { return restartCount; }

 private:
  PpmContext* context(uint32 ref) const { return heap.at<PpmContext>(ref); }
  PpmState* statesOf(PpmContext* c) const { return heap.at<PpmState>(c->states()); }
  bool inside(uint32 ref) const { return ref > heap.textPos && ref <= heap.heapEnd; }

  void startTables();
  void restartModel();
  // Binary contexts: the probability cell of the single state.
  uint16* binaryWeight(PpmContext* c);
  void binaryHit(PpmState* s, uint16* w);
  void binaryEscape(PpmState* s, uint16* w);
  // Contexts with several states, nothing masked.
  void firstHit(PpmContext* c, PpmState* s);
  void laterHit(PpmContext* c, PpmState* s);
  void maskAll(PpmContext* c);
  // Contexts after exclusions: the next one to code in, the SEE cell and the escape weight
  // of this step.
  PpmContext* unmaskedParent(PpmContext* c);
  PpmSee* seeFor(PpmContext* c, uint32 unmasked, uint32& escape);
  uint32 unmasked(const PpmState* s) const;
  uint32 unmaskedWeight(PpmContext* c) const;
  PpmState* unmaskedAt(PpmContext* c, uint32 count, uint32& low) const;
  void maskedHit(PpmContext* c, PpmSee* see, PpmState* s);
  void maskedEscape(PpmContext* c, PpmSee* see, uint32 total);
  void rescaleContext(PpmContext* c);
  // After a coded symbol: follow its child or update the model.
  void finishSymbol();
  void updateModel();
  bool addSymbolToParents(const PpmState& f, uint32 succ);
  uint32 createChildren(bool skip, PpmState* p1);
  void clearMask() {
    memset(symbolMask, 0, sizeof(symbolMask));
  }

  PpmSee seeTable[25][16];
  PpmSee seeFallback;
  uint32 currentContext = 0;
  uint32 deepestContext = 0;
  PpmState* lastState = nullptr;
  int32 maskedCount = 0;
  int32 escapeInit = 0;
  int32 orderDrop = 0;
  uint32 orderLimit = 0;
  int32 runCount = 0;
  int32 runStart = 0;
  uint8 symbolMask[256];
  uint8 maskStamp = 0;
  uint8 lastWasHit = 0;
  uint8 highSymbolFlag = 0;
  uint8 countToSeeRow[256];
  uint8 countToBinColumn[256];
  uint8 highBitTable[256];
  uint16 binaryWeights[128][64];
  uint32 restartCount = 0;
};

#include "codec/ppm_coding.h"
