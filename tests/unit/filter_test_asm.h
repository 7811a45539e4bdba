// A small assembler for filter byte code, written from the instruction encoding: opcodes,
// byte-mode bits, the four operand forms and the variable-length numbers. Code() gives the
// program with its XOR byte in front.
#pragma once
#include <stdint.h>
#include <vector>

#include "encode/filter_record_writer.h"
#include "encode/lz_bit_writer.h"
#include "unpack/filter_machine.h"

struct Opd {
  enum Kind { Reg, Imm, Mem, MemBase, Abs, None } kind = None;
  uint32_t value = 0;
  uint32_t base = 0;
};
inline Opd R(uint32_t n) { return Opd{Opd::Reg, n, 0}; }
inline Opd I(uint32_t v) { return Opd{Opd::Imm, v, 0}; }
inline Opd M(uint32_t reg) { return Opd{Opd::Mem, reg, 0}; }
inline Opd MB(uint32_t reg, uint32_t base) { return Opd{Opd::MemBase, reg, base}; }
inline Opd A(uint32_t address) { return Opd{Opd::Abs, 0, address}; }
// A jump or call target given as an absolute instruction index.
inline Opd T(uint32_t index) { return I(index + 256); }

class FilterAsm {
 public:
  FilterAsm() : w_(body_) {}
  FilterAsm(const FilterAsm&) = delete;
  // Static data must come first, before any instruction.
  FilterAsm& Static(const std::vector<uint8_t>& data) {
    hasStatic_ = true;
    w_.Put(1, 1);
    PutFilterNumber(w_, uint32_t(data.size() - 1));
    for (uint8_t b : data) w_.Put(b, 8);
    return *this;
  }
  FilterAsm& Op(uint32_t opcode, bool byteMode = false, Opd a = Opd(), Opd b = Opd()) {
    if (!hasStatic_ && count_ == 0) w_.Put(0, 1);
    if (opcode < 8) w_.Put(opcode, 4);
    else w_.Put(opcode + 24, 6);
    if (AllowsByteMode(opcode)) w_.Put(byteMode ? 1 : 0, 1);
    if (a.kind != Opd::None) Operand(a, byteMode);
    if (b.kind != Opd::None) Operand(b, byteMode);
    count_++;
    return *this;
  }
  // Ends the program: pads to a byte and puts the XOR byte in front.
  std::vector<uint8_t> Code() {
    if (count_ == 0 && !hasStatic_) w_.Put(0, 1);
    w_.AlignToByte();
    std::vector<uint8_t> out(body_.size() + 1, 0);
    for (size_t i = 0; i < body_.size(); i++) {
      out[i + 1] = body_[i];
      out[0] ^= body_[i];
    }
    return out;
  }
  uint32_t count() const { return count_; }

  static bool AllowsByteMode(uint32_t op) {
    static const bool kByte[40] = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
    return op < 40 && kByte[op];
  }

 private:
  void Operand(const Opd& o, bool byteMode) {
    switch (o.kind) {
      case Opd::Reg: w_.Put(8 | o.value, 4); break;
      case Opd::Imm:
        w_.Put(0, 2);
        if (byteMode) w_.Put(o.value & 0xFF, 8);
        else PutFilterNumber(w_, o.value);
        break;
      case Opd::Mem: w_.Put(0x10 | o.value, 6); break;  // 01 0 rrr
      case Opd::MemBase:
        w_.Put(0x30 | o.value, 7);  // 01 1 0 rrr
        PutFilterNumber(w_, o.base);
        break;
      case Opd::Abs:
        w_.Put(0x7, 4);  // 01 11
        PutFilterNumber(w_, o.base);
        break;
      default: break;
    }
  }
  std::vector<uint8_t> body_;
  LzBitWriter w_;
  bool hasStatic_ = false;
  uint32_t count_ = 0;
};
