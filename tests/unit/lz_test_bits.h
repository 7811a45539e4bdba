// Hand-made LZ streams for decoder tests, written from the format rules alone (not with the
// compressor): an MSB-first bit writer and a "uniform" table set in which every main symbol
// has a 9-bit code, every distance slot a 6-bit code and every low-distance and
// repeat-length symbol a 5-bit code, so that a symbol's code is its own value.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

class TestBits {
 public:
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) {
      cur_ = uint8_t((cur_ << 1) | ((value >> i) & 1));
      if (++fill_ == 8) {
        bytes_.push_back(cur_);
        cur_ = 0;
        fill_ = 0;
      }
    }
  }
  void Align() {
    while (fill_ != 0) Put(0, 1);
  }
  std::vector<uint8_t> Bytes() {
    Align();
    return bytes_;
  }

  // Table set with explicit pre-code lengths (20 entries of 5 bits: pre-code symbol x has
  // code x) and main lengths 9 / distance 6 / low 5 / repeat length 5, non-delta.
  void UniformTables() { Tables(UniformLength); }
  // Table set, non-delta, with the 404 lengths given (0..15, through the same pre-code as
  // above) and every pre-code symbol's length preCodeLength: damaged sets for fault tests.
  void Tables(const std::function<uint32_t(int)>& length, uint32_t preCodeLength = 5) {
    Align();
    Put(0, 1);  // LZ block
    Put(0, 1);  // not a delta of the previous set
    for (int i = 0; i < 20; i++) Put(preCodeLength, 4);
    for (int i = 0; i < 404; i++) Put(length(i), 5);
  }
  // The uniform set's length of entry i.
  static uint32_t UniformLength(int i) { return i < 299 ? 9 : i < 359 ? 6 : 5; }

  void Main(uint32_t symbol) { Put(symbol, 9); }
  void Literal(uint8_t c) { Main(c); }
  void EndOfFile(bool newTablesNext) {
    Main(256);
    Put(0, 1);
    Put(newTablesNext ? 1 : 0, 1);
  }
  void NewTablesFollow() {
    Main(256);
    Put(1, 1);
  }

  // Distance slots built from the slot counts 4,2,2,...,2,14,0,12.
  static void Slot(uint32_t distance, uint32_t* slot, uint32_t* base, uint32_t* bits) {
    static const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t s = 0, b = 0;
    for (uint32_t nb = 0; nb < 19; nb++)
      for (int j = 0; j < counts[nb]; j++) {
        if (distance - 1 < b + (1u << nb)) {
          *slot = s;
          *base = b;
          *bits = nb;
          return;
        }
        b += 1u << nb;
        s++;
      }
  }
  // A new match: lengthSlot 0..27 with its extra value, then the distance. lowSymbol < 0
  // writes the low part as a plain low-distance symbol; lowSymbol >= 0 writes that symbol
  // (16 = repeat); lowSymbol == -2 writes no low symbol (repeats pending).
  void Match(uint32_t lengthSlot, uint32_t lengthExtra, uint32_t distance, int lowSymbol = -1) {
    static const int lenBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                    2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    Main(271 + lengthSlot);
    Put(lengthExtra, lenBits[lengthSlot]);
    uint32_t slot = 0, base = 0, bits = 0;
    Slot(distance, &slot, &base, &bits);
    Put(slot, 6);
    uint32_t v = distance - 1 - base;
    if (bits == 0) return;
    if (slot <= 9) {
      Put(v, int(bits));
      return;
    }
    if (bits > 4) Put(v >> 4, int(bits) - 4);
    if (lowSymbol == -2) return;
    Put(lowSymbol < 0 ? (v & 15) : uint32_t(lowSymbol), 5);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t cur_ = 0;
  int fill_ = 0;
};
