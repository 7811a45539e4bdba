// The coding steps of PpmModel, one per kind of context, for both directions. Included by
// ppm_model.h; the model's updates are in ppm_model.cpp.
#pragma once

// Decodes one symbol, first in the current context (a weighted state list, or a binary context
// when it has one state) and then, while lastState stays unset after an escape, in ever shorter
// parent contexts over the symbols not yet masked. It returns -1 as soon as a context lies outside
// the model's memory or the coder reports a count that no encoder could produce.
template <class D>
int PpmModel::decodeSymbol(D& coder) {
  if (!inside(currentContext)) return -1;
  PpmContext* c = context(currentContext);
  if (c->stateCount != 1) {
    if (!inside(c->states())) return -1;
    uint32 total = c->totalWeight();
    uint32 count = coder.getCount(total);
    if (count >= total) return -1;
    PpmState* p = statesOf(c);
    uint32 high = p->weight;
    if (count < high) {
      coder.consume(0, high);
      firstHit(c, p);
    } else {
      if (!lastState) return -1;
      lastWasHit = 0;
      for (uint32 i = c->stateCount - 1;;) {
        ++p;
        high += p->weight;
        if (count < high) {
          coder.consume(high - p->weight, high);
          laterHit(c, p);
          break;
        }
        // i counts the states left after the first, so this branch is reached after the last
        // state: the rest of the total is the escape, and every symbol of this context becomes
        // masked.
        if (--i == 0) {
          coder.consume(high, total);
          maskAll(c);
          break;
        }
      }
    }
  } else {
    PpmState* x = &c->u.single;
    uint16* w = binaryWeight(c);
    if (coder.decodeBit(*w)) {
      binaryHit(x, w);
    } else {
      binaryEscape(x, w);
    }
  }
  // Each pass climbs to the parent, skipping parents whose states are all masked already
  // (stateCount equals maskedCount), since they offer nothing new to code.
  while (!lastState) {
    coder.normalize();
    do {
      orderDrop++;
      currentContext = c->parent;
      if (!inside(currentContext)) return -1;
      c = context(currentContext);
    } while (c->stateCount == uint32(maskedCount));
    uint32 escape;
    PpmSee* see = seeFor(c, c->stateCount - maskedCount, escape);
    PpmState* list[256];
    uint32 sum;
    uint32 n = collectUnmasked(c, list, sum);
    uint32 total = escape + sum;
    uint32 count = coder.getCount(total);
    if (count >= total) return -1;
    if (count < sum) {
      uint32 high = 0;
      PpmState** q = list;
      while ((high += (*q)->weight) <= count) q++;
      coder.consume(high - (*q)->weight, high);
      maskedHit(c, see, *q);
    } else {
      coder.consume(sum, total);
      maskedEscape(c, see, list, n, total);
    }
  }
  int symbol = lastState->symbol;
  finishSymbol();
  coder.normalize();
  return symbol;
}

// Mirrors decodeSymbol step for step, so both directions code the same intervals and update the
// model alike; false when the symbol would escape past the context without a parent.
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
          // After the loop, high is the sum of every state's weight, so the escape gets the
          // interval [high, total), the one the decoder consumes.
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
    do {
      if (!c->parent) return false;
      orderDrop++;
      currentContext = c->parent;
      c = context(currentContext);
    } while (c->stateCount == uint32(maskedCount));
    uint32 escape;
    PpmSee* see = seeFor(c, c->stateCount - maskedCount, escape);
    PpmState* list[256];
    uint32 sum;
    uint32 n = collectUnmasked(c, list, sum);
    uint32 total = escape + sum;
    uint32 high = 0;
    uint32 i = 0;
    // On a break, high already includes list[i]'s weight, so its interval starts at high minus
    // that weight.
    for (; i < n; i++) {
      high += list[i]->weight;
      if (list[i]->symbol == symbol) break;
    }
    if (i < n) {
      coder.encode(high - list[i]->weight, high, total);
      maskedHit(c, see, list[i]);
    } else {
      coder.encode(sum, total, total);
      maskedEscape(c, see, list, n, total);
    }
  }
  finishSymbol();
  coder.normalize();
  return true;
}
