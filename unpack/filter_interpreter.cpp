// FilterMachine::execute: sets up a run, interprets the instruction list under its budget
// and takes the output from the global area.
//
// Operands are resolved to byte pointers: a register's bytes (the machine is little-endian,
// as are the processors this runs on, so a register's first byte is its low byte), a memory
// address reduced into the memory, or an immediate's own value field. 32-bit accesses at the
// last three addresses reach into the memory's extra bytes.
#include <string.h>
#include "unpack/filter_machine.h"
#include "codec/standard_filters.h"

namespace {

// Flag bits: carry is bit 0 and zero is bit 1. Sign is bit 31, the result's own sign bit, so r &
// kSign stores it without a shift.
constexpr uint32 kCarry = 1;
constexpr uint32 kZero = 2;
constexpr uint32 kSign = 0x80000000u;

// Used by the logic, shift, inc and dec cases: the flags become zero or sign only, which clears
// any earlier carry.
inline uint32 zeroOrSign(uint32 r) { return r == 0 ? kZero : (r & kSign); }


}  // namespace

bool FilterMachine::execute(FilterProgram& program, const FilterRunInput& input,
                            uint32* outputAddress, uint32* outputSize) {
  // Registers 0 to 6 come from the caller, and register 7 is the stack pointer. It starts at the
  // memory size, so the first push stores just below the end of the memory.
  for (int i = 0; i < 7; i++) registers_[i] = input.registers[i];
  uint32 g = input.globalSize < kGlobalAreaSize ? input.globalSize : kGlobalAreaSize;
  if (g > 0) memcpy(memory_ + kGlobalArea, input.globalData, g);
  // Static data goes straight after the global data, and both together are capped at the global
  // area. For example, if the global data fills the area, s is 0 and no static data is copied.
  uint32 s = input.staticSize < kGlobalAreaSize - g ? input.staticSize : kGlobalAreaSize - g;
  if (s > 0) memcpy(memory_ + kGlobalArea + g, input.staticData, s);
  registers_[7] = kFilterMemorySize;
  flags_ = 0;

  bool ok = interpret(program);
  // A failed run replaces the first instruction with the default instruction, a ret without
  // operands. The program is shared by its definition, so each later run returns at once.
  if (!ok && program.count > 0) {
    program.instructions[0] = FilterInstruction();
    program.fault = DataFault::FilterRanAway;
  }

  // The output address and length are masked into the memory. A block that would reach the
  // memory's end gives an empty output instead.
  uint32 p = loadLe32(memory_ + kGlobalArea + kGlobalOutputAddress) & kFilterMemoryMask;
  uint32 n = loadLe32(memory_ + kGlobalArea + kGlobalBlockLength) & kFilterMemoryMask;
  if (p + n >= kFilterMemorySize) p = n = 0;
  *outputAddress = p;
  *outputSize = n;
  return ok;
}

bool FilterMachine::interpret(FilterProgram& program) {
  uint8* const mem = memory_;
  uint32* const R = registers_;
  FilterInstruction* const code = program.instructions;
  const uint32 count = program.count;
  // An operand of no kind resolves to these four scratch bytes: reads give zero, and writes land
  // here and are lost.
  uint8 none[4] = {};
  // The budget is a per-run copy, so the member keeps its value for the next run.
  int32 budget = this->budget;
  uint32 ip = 0;

  // An immediate resolves to its own value field inside the instruction. A store to an immediate
  // operand therefore changes the shared program.
  auto locate = [&](FilterOperand& op) -> uint8* {
    switch (op.kind) {
      case kOperandRegister:
        return reinterpret_cast<uint8*>(&R[op.value]);
      case kOperandImmediate:
        return reinterpret_cast<uint8*>(&op.value);
      case kOperandMemory:
        // Register plus displacement wraps through the mask, so any sum addresses the memory.
        return mem + (((op.hasRegister ? R[op.value] : 0) + op.base) & kFilterMemoryMask);
      default:
        return none;
    }
  };
  // Stack addresses wrap the same way, so a stack pointer that runs below zero or past the end
  // still stays inside the memory.
  auto stackAt = [&](uint32 address) { return mem + (address & kFilterMemoryMask); };

  while (ip < count) {
    FilterInstruction& in = code[ip];
    uint8* p1 = locate(in.op1);
    uint8* p2 = locate(in.op2);
    const bool bm = in.byteMode;
    // In byte mode an operand is read as its single first byte (for a register, its low byte), and
    // a store writes only that byte.
    auto get = [&](const uint8* p) -> uint32 { return bm ? uint32(*p) : loadLe32(p); };
    auto put = [&](uint8* p, uint32 v) {
      if (bm) *p = uint8(v);
      else storeLe32(p, v);
    };
    uint32 target = 0;
    bool jump = false;

    switch (in.opcode) {
      case kOpMov: put(p1, get(p2)); break;
      case kOpCmp: {
        uint32 a = get(p1), r = a - get(p2);
        // A subtraction borrows exactly when the result exceeds the first value. For example, 3 -
        // 5 gives 0xFFFFFFFE, which is greater than 3, so carry is set; sign is also set.
        flags_ = r == 0 ? kZero : ((r > a ? kCarry : 0) | (r & kSign));
        break;
      }
      case kOpAdd: {
        uint32 a = get(p1), r = a + get(p2);
        flags_ = r == 0 ? kZero : ((r < a ? kCarry : 0) | (r & kSign));
        put(p1, r);
        break;
      }
      case kOpSub: {
        uint32 a = get(p1), r = a - get(p2);
        flags_ = r == 0 ? kZero : ((r > a ? kCarry : 0) | (r & kSign));
        put(p1, r);
        break;
      }
      case kOpJz: jump = (flags_ & kZero) != 0; break;
      case kOpJnz: jump = (flags_ & kZero) == 0; break;
      case kOpInc: {
        uint32 r = get(p1) + 1;
        put(p1, r);
        flags_ = zeroOrSign(r);
        break;
      }
      case kOpDec: {
        uint32 r = get(p1) - 1;
        put(p1, r);
        flags_ = zeroOrSign(r);
        break;
      }
      case kOpJmp: jump = true; break;
      case kOpXor: {
        uint32 r = get(p1) ^ get(p2);
        put(p1, r);
        flags_ = zeroOrSign(r);
        break;
      }
      case kOpAnd: {
        uint32 r = get(p1) & get(p2);
        put(p1, r);
        flags_ = zeroOrSign(r);
        break;
      }
      case kOpOr: {
        uint32 r = get(p1) | get(p2);
        put(p1, r);
        flags_ = zeroOrSign(r);
        break;
      }
      case kOpTest: flags_ = zeroOrSign(get(p1) & get(p2)); break;
      case kOpJs: jump = (flags_ & kSign) != 0; break;
      case kOpJns: jump = (flags_ & kSign) == 0; break;
      case kOpJb: jump = (flags_ & kCarry) != 0; break;
      case kOpJbe: jump = (flags_ & (kCarry | kZero)) != 0; break;
      case kOpJa: jump = (flags_ & (kCarry | kZero)) == 0; break;
      case kOpJae: jump = (flags_ & kCarry) == 0; break;
      case kOpPush: {
        // Push and pop always move 32 bits, whatever the byte-mode bit says.
        uint32 v = loadLe32(p1);
        R[7] -= 4;
        storeLe32(stackAt(R[7]), v);
        break;
      }
      case kOpPop:
        storeLe32(p1, loadLe32(stackAt(R[7])));
        R[7] += 4;
        break;
      case kOpCall:
        R[7] -= 4;
        storeLe32(stackAt(R[7]), ip + 1);
        jump = true;
        break;
      case kOpRet:
        // A ret with an empty stack (the pointer at or above the memory size) ends the run
        // successfully, and so does a return address outside the program.
        if (R[7] >= kFilterMemorySize) return true;
        target = loadLe32(stackAt(R[7]));
        if (target >= count) return true;
        if (--budget <= 0) return false;
        R[7] += 4;
        ip = target;
        continue;
      case kOpNot: put(p1, ~get(p1)); break;
      case kOpShl: {
        uint32 a = get(p1), n = get(p2);
        uint32 r = a << (n & 31);
        // The carry is the last bit shifted out, which is bit 31 of a shifted by n - 1. For
        // example, a = 0x80000001 and n = 1 gives r = 2 with carry set.
        flags_ = zeroOrSign(r) | (((a << ((n - 1) & 31)) & kSign) ? kCarry : 0);
        put(p1, r);
        break;
      }
      case kOpShr: {
        uint32 a = get(p1), n = get(p2);
        uint32 r = a >> (n & 31);
        // Here the carry is bit n - 1 of a. For example, a = 6 and n = 2 gives r = 1, and 6 >> 1 =
        // 3 has its low bit set, so carry is 1.
        flags_ = zeroOrSign(r) | ((a >> ((n - 1) & 31)) & kCarry);
        put(p1, r);
        break;
      }
      case kOpSar: {
        uint32 a = get(p1), n = get(p2);
        uint32 r = uint32(int32(a) >> (n & 31));
        flags_ = zeroOrSign(r) | ((a >> ((n - 1) & 31)) & kCarry);
        put(p1, r);
        break;
      }
      case kOpNeg: {
        uint32 r = 0 - get(p1);
        // Negation sets carry for every nonzero value, as a subtraction from zero borrows unless
        // the value is zero.
        flags_ = r == 0 ? kZero : (kCarry | (r & kSign));
        put(p1, r);
        break;
      }
      case kOpPusha:
        // Register i is stored at the old pointer minus 4(i+1), so register 0 sits highest and
        // register 7 lowest. Popa reads the words back in reverse order, which restores all eight
        // registers, including the original stack pointer.
        for (uint32 i = 0; i < 8; i++) storeLe32(stackAt(R[7] - 4 * (i + 1)), R[i]);
        R[7] -= 32;
        break;
      case kOpPopa: {
        uint32 s = R[7];
        for (uint32 i = 0; i < 8; i++) R[7 - i] = loadLe32(stackAt(s + 4 * i));
        break;
      }
      case kOpPushf:
        R[7] -= 4;
        storeLe32(stackAt(R[7]), flags_);
        break;
      case kOpPopf:
        flags_ = loadLe32(stackAt(R[7]));
        R[7] += 4;
        break;
      // Movzx and movsx read one byte of the source and always write 32 bits to the destination.
      case kOpMovzx: storeLe32(p1, *p2); break;
      case kOpMovsx: storeLe32(p1, uint32(int32(int8_t(*p2)))); break;
      case kOpXchg: {
        uint32 a = get(p1), b = get(p2);
        put(p1, b);
        put(p2, a);
        break;
      }
      case kOpMul: put(p1, get(p1) * get(p2)); break;
      case kOpDiv: {
        uint32 d = get(p2);
        // A division by zero leaves the destination and the flags unchanged.
        if (d != 0) put(p1, get(p1) / d);
        break;
      }
      case kOpAdc: {
        uint32 c = flags_ & kCarry;
        uint32 a = get(p1), r = a + get(p2) + c;
        // With a carry in, r == a also means a wrap. For example, a = 5, operand 0xFFFFFFFF and c
        // = 1 give r = 5, so carry out is set.
        flags_ = r == 0 ? kZero : (((r < a || (r == a && c)) ? kCarry : 0) | (r & kSign));
        put(p1, r);
        break;
      }
      case kOpSbb: {
        uint32 c = flags_ & kCarry;
        uint32 a = get(p1), r = a - get(p2) - c;
        flags_ = r == 0 ? kZero : (((r > a || (r == a && c)) ? kCarry : 0) | (r & kSign));
        put(p1, r);
        break;
      }
      case kOpNop: break;
      case kOpStandard:
        // For a recognised standard program, op1.value holds which one. It runs natively on the
        // same memory and registers.
        runStandardFilter(StandardFilter(in.op1.value), mem, R);
        break;
      default: break;
    }
    if (jump || in.opcode == kOpCall) {
      // The jump target is op1 read as 32 bits, which prepare has already turned into an
      // instruction index. A call has pushed ip + 1 above. A target past the program ends the run
      // as a success.
      target = loadLe32(p1);
      if (target >= count) return true;
      if (--budget <= 0) return false;
      ip = target;
      continue;
    }
    // Straight-line steps only count down. The budget is checked at the next jump or return, which
    // every loop must pass through.
    budget--;
    ip++;
  }
  return true;
}
