// The coding steps of PpmModel, one per kind of context, for both directions. Included by
// ppm_model.h; the model's updates are in ppm_model.cpp.
#pragma once

// Escape estimate for contexts that become non-binary, by the binary probability's top bits.
inline constexpr uint8 kPpmEscapeExp[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// ---- the steps every coded symbol takes (inline for speed) ---------------------------------

// Binary contexts: the probability cell of the single state.
inline uint16* PpmModel::binaryWeight(PpmContext* c) {
  const PpmState& x = c->u.single;
  highSymbolFlag = highBitTable[lastState->symbol];
  // The parent of a binary context always exists; the null unit reads as a count of 0.
  uint32 parentCount = context(c->parent)->stateCount;
  uint32 column = lastWasHit + countToBinColumn[(parentCount - 1) & 0xFF] + highSymbolFlag +
                  2 * highBitTable[x.symbol] + (runCount < 0 ? 32 : 0);
  return &binaryWeights[(x.weight - 1) & 0x7F][column];
}

inline void PpmModel::binaryHit(PpmState* s, uint16* w) {
  lastState = s;
  s->weight = uint8(s->weight + (s->weight < 128));
  *w = uint16(*w + 128 - ((*w + 32) >> kPpmPeriodBits));
  lastWasHit = 1;
  runCount = int32(uint32(runCount) + 1);  // wraps after 2^31 hits, as a 32-bit counter does
}

inline void PpmModel::binaryEscape(PpmState* s, uint16* w) {
  *w = uint16(*w - ((*w + 32) >> kPpmPeriodBits));
  escapeInit = kPpmEscapeExp[*w >> 10];
  maskedCount = 1;
  symbolMask[s->symbol] = maskStamp;
  lastWasHit = 0;
  lastState = nullptr;
}

inline void PpmModel::firstHit(PpmContext* c, PpmState* s) {
  uint32 h = s->weight;
  lastWasHit = 2 * h > c->totalWeight() ? 1 : 0;
  runCount = int32(uint32(runCount) + lastWasHit);
  lastState = s;
  s->weight = uint8(h + 4);
  c->totalWeight() += 4;
  if (h + 4 > kPpmMaxWeight) rescaleContext(c);
}

inline void PpmModel::laterHit(PpmContext* c, PpmState* s) {
  lastState = s;
  s->weight += 4;
  c->totalWeight() += 4;
  if (s[0].weight > s[-1].weight) {
    PpmState t = s[0];
    s[0] = s[-1];
    s[-1] = t;
    lastState = s - 1;
    if (s[-1].weight > kPpmMaxWeight) rescaleContext(c);
  }
}

inline void PpmModel::maskAll(PpmContext* c) {
  highSymbolFlag = highBitTable[lastState->symbol];
  PpmState* s = statesOf(c);
  for (uint32 i = 0; i < c->stateCount; i++) symbolMask[s[i].symbol] = maskStamp;
  maskedCount = c->stateCount;
  lastState = nullptr;
}

// After an escape from c: the nearest shorter context that still has unmasked states, made
// the current one; null past the root (damaged data, or a symbol no context holds).
inline PpmContext* PpmModel::unmaskedParent(PpmContext* c) {
  do {
    orderDrop++;
    currentContext = c->parent;
    if (!inside(currentContext)) return nullptr;
    c = context(currentContext);
  } while (c->stateCount == uint32(maskedCount));
  return c;
}

inline PpmSee* PpmModel::seeFor(PpmContext* c, uint32 unmasked, uint32& escape) {
  if (c->stateCount == 256) {
    escape = 1;
    return &seeFallback;
  }
  int32 d = int32(unmasked);
  int32 parentCount = context(c->parent)->stateCount;
  uint32 column = (d < parentCount - int32(c->stateCount) ? 1 : 0) +
                  (c->totalWeight() < 11 * c->stateCount ? 2 : 0) + (maskedCount > d ? 4 : 0) +
                  highSymbolFlag;
  PpmSee* see = &seeTable[countToSeeRow[(unmasked - 1) & 0xFF]][column];
  escape = see->takeMean();
  return see;
}

// All ones for a state not masked yet, else 0: computed without a branch, because in text
// the mask test has no pattern a predictor could learn.
inline uint32 PpmModel::unmasked(const PpmState* s) const {
  return uint32(symbolMask[s->symbol] == maskStamp) - 1u;
}

// The summed weight of the states not masked yet.
inline uint32 PpmModel::unmaskedWeight(PpmContext* c) const {
  const PpmState* s = statesOf(c);
  uint32 sum = 0;
  for (uint32 i = 0, n = c->stateCount; i < n; i++) sum += s[i].weight & unmasked(s + i);
  return sum;
}

// The unmasked state whose range holds `count` (below the unmasked weight), and the low end
// of its range. A masked state adds nothing to `high`, so the walk cannot stop on one.
inline PpmState* PpmModel::unmaskedAt(PpmContext* c, uint32 count, uint32& low) const {
  PpmState* s = statesOf(c);
  uint32 high = 0;
  for (;; s++) {
    high += s->weight & unmasked(s);
    if (high > count) break;
  }
  ZOP_ASSERT(unmasked(s) != 0);
  low = high - s->weight;
  return s;
}

inline void PpmModel::maskedHit(PpmContext* c, PpmSee* see, PpmState* s) {
  see->adapt();
  lastState = s;
  s->weight += 4;
  c->totalWeight() += 4;
  if (s->weight > kPpmMaxWeight) rescaleContext(c);
  maskStamp++;
  runCount = runStart;
}

inline void PpmModel::maskedEscape(PpmContext* c, PpmSee* see, uint32 total) {
  const PpmState* s = statesOf(c);
  for (uint32 i = 0, n = c->stateCount; i < n; i++) symbolMask[s[i].symbol] = maskStamp;
  see->meanSum = uint16(see->meanSum + total);
  maskedCount = c->stateCount;
}

// The next context is known here: its unit is fetched while the caller finishes the byte.
inline void PpmModel::finishSymbol() {
  uint32 child = lastState->child();
  if (orderDrop == 0 && child > heap.textPos) {
    currentContext = deepestContext = child;
    __builtin_prefetch(heap.base() + child);
    return;
  }
  // The model's update reads the symbol's text position (when it is one) after the parent:
  // both fetches go out together.
  __builtin_prefetch(heap.base() + child);
  updateModel();
  if (maskStamp == 0) {
    maskStamp = 1;
    clearMask();
  }
  __builtin_prefetch(heap.base() + currentContext);
}

template <class D>
inline int PpmModel::decodeSymbol(D& coder) {
  if (!inside(currentContext)) return kPpmModelBroken;
  PpmContext* c = context(currentContext);
  if (c->stateCount != 1) {
    if (!inside(c->states())) return kPpmModelBroken;
    PpmState* p = statesOf(c);
    // The likeliest next context (or text position) is fetched while the coder divides.
    __builtin_prefetch(heap.base() + p->child());
    uint32 total = c->totalWeight();
    uint32 count = coder.getCount(total);
    if (count >= total) return kPpmCodeOutOfRange;
    uint32 high = p->weight;
    if (count < high) {
      coder.consume(0, high);
      firstHit(c, p);
    } else {
      if (!lastState) return kPpmModelBroken;
      lastWasHit = 0;
      for (uint32 i = c->stateCount - 1;;) {
        ++p;
        high += p->weight;
        if (count < high) {
          coder.consume(high - p->weight, high);
          laterHit(c, p);
          break;
        }
        if (--i == 0) {
          coder.consume(high, total);
          maskAll(c);
          break;
        }
      }
    }
  } else {
    PpmState* x = &c->u.single;
    __builtin_prefetch(heap.base() + x->child());
    uint16* w = binaryWeight(c);
    if (coder.decodeBit(*w)) {
      binaryHit(x, w);
    } else {
      binaryEscape(x, w);
    }
  }
  while (!lastState) {
    coder.normalize();
    c = unmaskedParent(c);
    if (!c) return kPpmNoShorterContext;
    uint32 escape;
    PpmSee* see = seeFor(c, c->stateCount - maskedCount, escape);
    uint32 sum = unmaskedWeight(c);
    uint32 total = escape + sum;
    uint32 count = coder.getCount(total);
    if (count >= total) return kPpmCodeOutOfRange;
    if (count < sum) {
      uint32 low;
      PpmState* s = unmaskedAt(c, count, low);
      coder.consume(low, low + s->weight);
      maskedHit(c, see, s);
    } else {
      coder.consume(sum, total);
      maskedEscape(c, see, total);
    }
  }
  int symbol = lastState->symbol;
  finishSymbol();
  coder.normalize();
  return symbol;
}

template <class E>
bool PpmModel::encodeSymbol(E& coder, uint32 symbol) {
  PpmContext* c = context(currentContext);
  if (c->stateCount != 1) {
    uint32 total = c->totalWeight();
    PpmState* p = statesOf(c);
    uint32 high = p->weight;
    if (p->symbol == symbol) {
      coder.encode(0, high, total);
      firstHit(c, p);
    } else {
      if (!lastState) return false;
      lastWasHit = 0;
      for (uint32 i = c->stateCount - 1;;) {
        ++p;
        high += p->weight;
        if (p->symbol == symbol) {
          coder.encode(high - p->weight, high, total);
          laterHit(c, p);
          break;
        }
        if (--i == 0) {
          coder.encode(high, total, total);
          maskAll(c);
          break;
        }
      }
    }
  } else {
    PpmState* x = &c->u.single;
    uint16* w = binaryWeight(c);
    bool hit = x->symbol == symbol;
    coder.encodeBit(*w, hit);
    if (hit) {
      binaryHit(x, w);
    } else {
      binaryEscape(x, w);
    }
  }
  while (!lastState) {
    coder.normalize();
    c = unmaskedParent(c);
    if (!c) return false;
    uint32 escape;
    PpmSee* see = seeFor(c, c->stateCount - maskedCount, escape);
    uint32 sum = unmaskedWeight(c);
    uint32 total = escape + sum;
    PpmState* s = statesOf(c);
    PpmState* hit = nullptr;
    uint32 high = 0;
    for (uint32 i = 0, n = c->stateCount; i < n; i++, s++) {
      if (symbolMask[s->symbol] == maskStamp) continue;
      high += s->weight;
      if (s->symbol == symbol) {
        hit = s;
        break;
      }
    }
    if (hit) {
      coder.encode(high - hit->weight, high, total);
      maskedHit(c, see, hit);
    } else {
      coder.encode(sum, total, total);
      maskedEscape(c, see, total);
    }
  }
  finishSymbol();
  coder.normalize();
  return true;
}
