// FilterMachine: memory, variable-length numbers and the preparation of byte code.
// The interpreter is in filter_interpreter.cpp.
#include "unpack/filter_machine.h"
#include <string.h>
#include "core/error_state.h"
#include "fsys/crc32.h"
#include "unpack/bit_reader.h"
#include "codec/standard_filters.h"

namespace {

// Byte code is read from one reader buffer: longer code reads as zeros past this size.
constexpr uint32 kMaxCodeRead = uint32(kInputBufferSize);

// Indexed by opcode, in enum order. It gives the operand count and whether the byte code carries a
// byte-mode bit for that opcode.
struct OpcodeInfo {
  uint8 operands;
  bool byteMode;
};
const OpcodeInfo kOpcodes[kOpCount] = {
    {2, true},  {2, true},  {2, true},  {2, true},  {1, false}, {1, false}, {1, true},
    {1, true},  {1, false}, {2, true},  {2, true},  {2, true},  {2, true},  {1, false},
    {1, false}, {1, false}, {1, false}, {1, false}, {1, false}, {1, false}, {1, false},
    {1, false}, {0, false}, {1, true},  {2, true},  {2, true},  {2, true},  {1, true},
    {0, false}, {0, false}, {0, false}, {0, false}, {2, false}, {2, false}, {2, true},
    {2, true},  {2, true},  {2, true},  {2, true},  {0, false}, {0, false},
};

// This relies on kOpJs through kOpJae being contiguous in the enum.
bool isJumpOrCall(uint32 op) {
  return op == kOpJz || op == kOpJnz || op == kOpJmp || (op >= kOpJs && op <= kOpJae) ||
         op == kOpCall;
}

// The leading bits choose the operand form. A 1 is a register in the next 3 bits (4 bits in all).
// 00 is an immediate: 8 bits in byte mode, otherwise a filter number. 01 is memory, where the next
// bit 0 means register-indirect (6 bits in all). Otherwise the bit after that selects register
// plus number (0) or number alone (1).
void readOperand(BitReader& r, bool byteMode, FilterOperand& op) {
  uint32 v = r.peek16();
  if (v & 0x8000) {
    op.kind = kOperandRegister;
    op.value = (v >> 12) & 7;
    r.skipBits(4);
  } else if ((v & 0xC000) == 0) {
    op.kind = kOperandImmediate;
    if (byteMode) {
      op.value = (v >> 6) & 0xFF;
      r.skipBits(10);
    } else {
      r.skipBits(2);
      op.value = readFilterNumber(r);
    }
  } else {
    op.kind = kOperandMemory;
    if ((v & 0x2000) == 0) {
      op.hasRegister = true;
      op.value = (v >> 10) & 7;
      op.base = 0;
      r.skipBits(6);
    } else if ((v & 0x1000) == 0) {
      op.hasRegister = true;
      op.value = (v >> 9) & 7;
      r.skipBits(7);
      op.base = readFilterNumber(r);
    } else {
      op.hasRegister = false;
      r.skipBits(4);
      op.base = readFilterNumber(r);
    }
  }
}

// Jump and call immediates are coded relative to the instruction in a few ranges;
// from 256 up they are absolute indexes.
uint32 jumpTarget(uint32 immediate, uint32 index) {
  // For example, at index 50: 300 is absolute 44; 140 becomes -124, giving 50 - 124 + 50? No: it
  // gives index -74 relative, so the target is 50 - 124; 20 becomes +12, giving 62; 10 becomes -6,
  // giving 44; and 5 stays +5, giving 55. Negative results wrap to large values that end the run.
  int32 d = int32(immediate);
  if (d >= 256) return uint32(d - 256);
  if (d >= 136) d -= 264;
  else if (d >= 16) d -= 8;
  else if (d >= 8) d -= 16;
  return uint32(d) + index;
}

}  // namespace

// Frees both arrays and resets the fault, so a prepared program starts empty.
void FilterProgram::clear() {
  MemFree(instructions);
  MemFree(staticData);
  instructions = nullptr;
  staticData = nullptr;
  count = capacity = staticSize = 0;
  fault = DataFault::None;
}

void FilterProgram::append(const FilterInstruction& instruction) {
  if (count == capacity) {
    size_t grown = GrownCapacity(capacity, size_t(count) + 1);
    instructions = static_cast<FilterInstruction*>(
        ResizeOrDie(instructions, grown * sizeof(FilterInstruction)));
    capacity = uint32(grown);
  }
  instructions[count++] = instruction;
}

FilterMachine::~FilterMachine() { MemFree(memory_); }

void FilterMachine::allocate() {
  // The memory is allocated once; later calls keep it and its contents.
  if (memory_) return;
  memory_ = static_cast<uint8*>(AllocOrDie(kFilterMemorySize + kFilterMemoryExtra));
  memset(memory_, 0, kFilterMemorySize + kFilterMemoryExtra);
}

void FilterMachine::setMemory(uint32 pos, const uint8* data, uint32 size) {
  // A source already at the target position is skipped, so no self-copy happens.
  if (pos >= kFilterMemorySize || data == memory_ + pos) return;
  uint32 room = kFilterMemorySize - pos;
  memmove(memory_ + pos, data, size < room ? size : room);
}

// The top two bits choose the width. 00 gives 4 bits (6 consumed). 01 gives 8 bits (10 consumed),
// but if its top four are zero, the next 8 bits form a negative number, 0xFFFFFF00 | b (14
// consumed). 10 gives 16 bits. 11 gives 32 bits, high half first.
uint32 readFilterNumber(BitReader& r) {
  uint32 v = r.peek16();
  switch (v & 0xC000) {
    case 0:
      r.skipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) == 0) {
        r.skipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      r.skipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      r.skipBits(2);
      return r.readBits(16);
    default: {
      r.skipBits(2);
      uint32 high = r.readBits(16);
      return (high << 16) | r.readBits(16);
    }
  }
}

void FilterMachine::prepare(const uint8* code, uint32 size, FilterProgram& program) {
  program.clear();
  FilterInstruction ret;  // the default instruction is ret without operands
  uint8 x = 0;
  // The first byte must equal the XOR of all the bytes after it. Empty code fails the check as
  // well.
  for (uint32 i = 1; i < size; i++) x ^= code[i];
  if (size == 0 || x != code[0]) {
    program.fault = DataFault::FilterCheckFailed;
    program.append(ret);
    return;
  }
  // The CRC-32 of the whole code together with its length picks a standard program. One is run as
  // a single native instruction followed by ret.
  uint32 crc = ~CrcUpdate(0xFFFFFFFFu, code, size);
  StandardFilter standard = findStandardFilter(size, crc);
  if (standard != kFilterNone) {
    FilterInstruction in;
    in.opcode = kOpStandard;
    in.op1.value = standard;
    program.append(in);
    program.append(ret);
    return;
  }

  MemoryBitReader r;
  r.setData(code, size);
  // Code past what the reader holds is not parsed: it would only read zeros.
  const int32 end = int32(size < kMaxCodeRead ? size : kMaxCodeRead);
  // Skips the check byte. The next bit says whether static data of number + 1 bytes follows.
  r.skipBits(8);
  if (r.readBits(1)) {
    uint32 n = readFilterNumber(r) + 1;
    // The loop stops at the end of the code, so at most size bytes are stored and a buffer of size
    // bytes is enough.
    program.staticData = static_cast<uint8*>(AllocOrDie(size));
    while (program.staticSize < n && r.bytePos < end)
      program.staticData[program.staticSize++] = uint8(r.readBits(8));
  }
  while (r.bytePos < end) {
    FilterInstruction in;
    uint32 v = r.peek16();
    // A leading 1 gives a 6-bit code minus 24, which is opcode 8 to 39. A leading 0 gives a 4-bit
    // opcode, 0 to 7. Byte code therefore never produces kOpStandard.
    if (v & 0x8000) {
      in.opcode = uint8((v >> 10) - 24);
      r.skipBits(6);
    } else {
      in.opcode = uint8(v >> 12);
      r.skipBits(4);
    }
    const OpcodeInfo& info = kOpcodes[in.opcode];
    if (info.byteMode) in.byteMode = r.readBits(1) != 0;
    if (info.operands >= 1) readOperand(r, in.byteMode, in.op1);
    if (info.operands == 2) readOperand(r, in.byteMode, in.op2);
    // Immediate jump and call targets are made absolute using this instruction's index, which is
    // the current count.
    if (isJumpOrCall(in.opcode) && in.op1.kind == kOperandImmediate)
      in.op1.value = jumpTarget(in.op1.value, program.count);
    program.append(in);
  }
  // The trailing ret ends a run that falls off the last decoded instruction.
  program.append(ret);
}
