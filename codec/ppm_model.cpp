// PpmModel: starting and restarting the model, rescaling a context, and the growth of the
// context tree after a symbol (the steps of every symbol are inline, in ppm_coding.h).
#include "codec/ppm_model.h"

namespace {
const uint16 kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// The state of `symbol` among a context's n states, or null.
inline PpmState* findState(PpmState* s, uint32 n, uint32 symbol) {
  for (uint32 i = 0; i < n; i++, s++) {
    if (s->symbol == symbol) return s;
  }
  return nullptr;
}

inline void swapStates(PpmState* a, PpmState* b) {
  PpmState t = *a;
  *a = *b;
  *b = t;
}
}  // namespace

bool PpmModel::start(uint32 order, uint32 megabytes) {
  if (!heap.start(megabytes)) return false;
  maskStamp = 1;
  orderLimit = order;
  restartModel();
  restartCount = 0;
  startTables();
  return true;
}

void PpmModel::startTables() {
  countToBinColumn[0] = 0;
  countToBinColumn[1] = 2;
  memset(countToBinColumn + 2, 4, 9);
  memset(countToBinColumn + 11, 6, 256 - 11);
  // Rows 0, 1, 2, then runs of increasing length: one 3, two 4s, three 5s ...
  uint32 i = 0;
  for (; i < 3; i++) countToSeeRow[i] = uint8(i);
  for (uint32 row = 3, run = 1, left = 1; i < 256; i++) {
    countToSeeRow[i] = uint8(row);
    if (--left == 0) {
      left = ++run;
      row++;
    }
  }
  memset(highBitTable, 0, 0x40);
  memset(highBitTable + 0x40, 8, 0x100 - 0x40);
  seeFallback.meanSum = 0;
  seeFallback.meanShift = kPpmPeriodBits;
  seeFallback.adaptCount = 0;
}

void PpmModel::restartModel() {
  restartCount++;
  clearMask();
  heap.reset();
  uint32 lowOrder = orderLimit < 12 ? orderLimit : 12;
  runStart = -int32(lowOrder) - 1;
  currentContext = deepestContext = heap.allocContext();
  PpmContext* root = context(currentContext);
  root->parent = 0;
  orderDrop = int32(orderLimit);
  root->stateCount = 256;
  root->totalWeight() = 257;
  uint32 states = heap.allocUnits(128);
  root->setStates(states);
  PpmState* s = heap.at<PpmState>(states);
  lastState = s;
  for (uint32 i = 0; i < 256; i++) {
    s[i].symbol = uint8(i);
    s[i].weight = 1;
    s[i].setChild(0);
  }
  runCount = runStart;
  lastWasHit = 0;
  for (uint32 i = 0; i < 128; i++) {
    for (uint32 k = 0; k < 8; k++) {
      uint16 w = uint16(kPpmBinScale - kInitBinEscape[k] / (i + 2));
      for (uint32 m = 0; m < 64; m += 8) binaryWeights[i][k + m] = w;
    }
  }
  for (uint32 i = 0; i < 25; i++) {
    for (uint32 k = 0; k < 16; k++) {
      seeTable[i][k].meanSum = uint16((5 * i + 10) << (kPpmPeriodBits - 4));
      seeTable[i][k].meanShift = kPpmPeriodBits - 4;
      seeTable[i][k].adaptCount = 4;
    }
  }
}

// Halves the weights of a context whose symbol grew too heavy, keeping the states sorted
// by weight and dropping those that reach 0.
void PpmModel::rescaleContext(PpmContext* c) {
  PpmState* first = statesOf(c);
  const uint32 oldCount = c->stateCount;
  for (PpmState* s = lastState; s != first; s--) swapStates(&s[0], &s[-1]);
  first->weight += 4;
  c->totalWeight() += 4;
  int32 esc = int32(c->totalWeight()) - first->weight;
  uint32 adder = orderDrop != 0 ? 1 : 0;
  first->weight = uint8((first->weight + adder) >> 1);
  uint32 total = first->weight;
  for (uint32 i = 1; i < oldCount; i++) {
    PpmState* s = first + i;
    esc -= s->weight;
    s->weight = uint8((s->weight + adder) >> 1);
    total += s->weight;
    if (s[0].weight > s[-1].weight) {
      PpmState t = *s;
      PpmState* q = s;
      do {
        q[0] = q[-1];
      } while (--q != first && t.weight > q[-1].weight);
      *q = t;
    }
  }
  c->totalWeight() = uint16(total);
  PpmState* last = first + oldCount - 1;
  if (last->weight == 0) {
    uint32 zeros = 0;
    while (last->weight == 0 && last != first) {
      zeros++;
      last--;
    }
    esc += int32(zeros);
    c->stateCount = uint16(oldCount - zeros);
    if (c->stateCount == 1) {
      PpmState t = *first;
      do {
        t.weight = uint8(t.weight - (t.weight >> 1));
        esc >>= 1;
      } while (esc > 1);
      heap.freeUnits(c->states(), (oldCount + 1) >> 1);
      c->u.single = t;
      lastState = &c->u.single;
      return;
    }
  }
  c->totalWeight() = uint16(c->totalWeight() + esc - (esc >> 1));
  uint32 n0 = (oldCount + 1) >> 1;
  uint32 n1 = (uint32(c->stateCount) + 1) >> 1;
  if (n0 != n1) c->setStates(heap.shrinkUnits(c->states(), n0, n1));
  lastState = statesOf(c);
}

// The model learns the symbol just coded (lastState in currentContext): the parent gains
// weight for it, every context from the deepest down to the current one gets a state for
// it, and the deepest context moves on. Running out of heap restarts the model; maskStamp 0
// then tells the caller to clear the masks.
void PpmModel::updateModel() {
  const PpmState f = *lastState;
  PpmState* p = nullptr;
  PpmContext* current = context(currentContext);
  if (f.weight < kPpmMaxWeight / 4 && current->parent) {
    PpmContext* q = context(current->parent);
    if (q->stateCount != 1) {
      PpmState* s = statesOf(q);
      if (s->symbol != f.symbol) {
        s = findState(s + 1, q->stateCount - 1u, f.symbol);
        if (!s) goto restart;
        if (s[0].weight >= s[-1].weight) {
          swapStates(&s[0], &s[-1]);
          s--;
        }
      }
      p = s;
      if (p->weight < kPpmMaxWeight - 9) {
        p->weight += 2;
        q->totalWeight() += 2;
      }
    } else {
      p = &q->u.single;
      if (p->weight < 32) p->weight++;
    }
  }

  if (orderDrop == 0) {
    uint32 child = createChildren(true, p);
    lastState->setChild(child);
    currentContext = deepestContext = child;
    if (!child) goto restart;
    return;
  }

  {
    heap.base()[heap.textPos++] = f.symbol;
    uint32 succ = heap.textPos;
    if (heap.textPos >= heap.fakeUnitsStart) goto restart;
    uint32 fChild = f.child();
    if (fChild) {
      if (fChild <= heap.textPos) {
        fChild = createChildren(false, p);
        if (!fChild) goto restart;
      }
      if (--orderDrop == 0) {
        succ = fChild;
        if (deepestContext != currentContext) heap.textPos--;
      }
    } else {
      lastState->setChild(succ);
      fChild = currentContext;
    }
    PpmState g = f;
    g.setChild(fChild);
    if (!addSymbolToParents(g, succ)) goto restart;
    currentContext = deepestContext = fChild;
    return;
  }

restart:
  restartModel();
  maskStamp = 0;
}

// Step 6 of the update: a state for f.symbol, leading to succ, in every context from the
// deepest one up to (not including) the current one. False when the heap is exhausted.
bool PpmModel::addSymbolToParents(const PpmState& f, uint32 succ) {
  PpmContext* current = context(currentContext);
  const uint32 ns = current->stateCount;
  // For a binary current context this reads its inline state's symbol and weight as one
  // little-endian 16-bit number, the same bytes every decoder of the format reads here.
  const uint32 s0 = uint32(current->totalWeight()) - ns - (f.weight - 1u);
  for (uint32 ref = deepestContext; ref != currentContext;) {
    PpmContext* c = context(ref);
    uint32 n = c->stateCount;
    if (n != 1) {
      if ((n & 1) == 0) {
        uint32 grown = heap.expandUnits(c->states(), n >> 1);
        if (!grown) return false;
        c->setStates(grown);
      }
      c->totalWeight() += uint16((2 * n < ns ? 1 : 0) +
                                 ((4 * n <= ns && c->totalWeight() <= 8 * n) ? 2 : 0));
    } else {
      uint32 block = heap.allocUnits(1);
      if (!block) return false;
      PpmState* s = heap.at<PpmState>(block);
      *s = c->u.single;
      c->setStates(block);
      s->weight = s->weight < kPpmMaxWeight / 4 - 1 ? uint8(s->weight * 2) : uint8(kPpmMaxWeight - 4);
      c->totalWeight() = uint16(s->weight + escapeInit + (ns > 3 ? 1 : 0));
    }
    uint32 total = c->totalWeight();
    uint32 cf = 2 * uint32(f.weight) * (total + 6);
    uint32 sf = s0 + total;
    uint32 weight;
    if (cf < 6 * sf) {
      weight = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      c->totalWeight() += 3;
    } else {
      weight = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      c->totalWeight() += uint16(weight);
    }
    PpmState* added = statesOf(c) + n;
    added->symbol = f.symbol;
    added->weight = uint8(weight);
    added->setChild(succ);
    c->stateCount = uint16(n + 1);
    ref = c->parent;
  }
  return true;
}

// New binary contexts for the symbol just coded, one for each context below the current
// one (from the one at p1 when given) whose state of the symbol still leads into the text
// area. Returns the deepest context reached, or 0 when the heap is exhausted.
uint32 PpmModel::createChildren(bool skip, PpmState* p1) {
  uint32 ref = currentContext;
  PpmContext* c = context(ref);
  const uint32 up = lastState->child();
  const uint32 symbol = lastState->symbol;
  PpmState* list[kPpmMaxOrder];
  uint32 count = 0;
  if (!skip) {
    list[count++] = lastState;
    if (!c->parent) goto build;
  }
  {
    PpmState* p = p1;
    if (p) {
      ref = c->parent;
      c = context(ref);
    }
    for (;;) {
      if (!p) {
        ref = c->parent;
        c = context(ref);
        if (c->stateCount != 1) {
          p = findState(statesOf(c), c->stateCount, symbol);
          if (!p) return 0;
        } else {
          p = &c->u.single;
        }
      }
      if (p->child() != up) {
        ref = p->child();
        c = context(ref);
        break;
      }
      if (count >= kPpmMaxOrder) return 0;
      list[count++] = p;
      p = nullptr;
      if (!c->parent) break;
    }
  }
build:
  if (count == 0) return ref;
  // The state that ended the walk leads to a context in an intact model; damaged data can
  // leave a text position there, which must not be read as a context.
  if (ref <= heap.textPos) return 0;
  PpmState u;
  u.symbol = heap.base()[up];
  u.setChild(up + 1);
  if (c->stateCount != 1) {
    PpmState* s = findState(statesOf(c), c->stateCount, u.symbol);
    if (!s) return 0;
    uint32 cf = s->weight - 1u;
    uint32 s0 = uint32(c->totalWeight()) - c->stateCount - cf;
    uint32 w;
    if (2 * cf <= s0) {
      w = 5 * cf > s0 ? 1 : 0;
    } else {
      w = s0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : 0;
    }
    u.weight = uint8(1 + w);
  } else {
    u.weight = c->u.single.weight;
  }
  do {
    uint32 child = heap.allocContext();
    if (!child) return 0;
    PpmContext* x = context(child);
    x->stateCount = 1;
    x->u.single = u;
    x->parent = ref;
    list[--count]->setChild(child);
    ref = child;
  } while (count);
  return ref;
}
