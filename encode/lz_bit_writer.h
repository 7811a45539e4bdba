// Most-significant-bit-first bit writer appending to a byte vector.
#pragma once
#include <stdint.h>
#include <vector>

class LzBitWriter {
 public:
  LzBitWriter() = default;  // writes nothing until Target names where
  explicit LzBitWriter(std::vector<uint8_t>& out) : out_(&out) {}
  // Whole bytes go to out from now on; the bits not yet a byte stay.
  void Target(std::vector<uint8_t>& out) { out_ = &out; }
  // Writes the low n bits of value (n <= 32), highest first.
  void Put(uint32_t value, int n) {
    if (n == 0) return;
    acc_ = (acc_ << n) | (value & ((uint64_t(1) << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      out_->push_back(uint8_t(acc_ >> count_));
    }
  }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    if (count_ > 0) Put(0, 8 - count_);
  }
  uint64_t BitCount() const { return uint64_t(out_->size()) * 8 + uint64_t(count_); }

 private:
  std::vector<uint8_t>* out_ = nullptr;
  uint64_t acc_ = 0;
  int count_ = 0;
};
