// FilterMachine: the small virtual machine that runs filter programs on a block of the
// window. Byte code is prepared once per definition into a list of decoded instructions;
// seven well-known programs are recognised by length and CRC-32 and run natively.
#pragma once
#include "core/base.h"
#include "codec/filter_memory.h"
#include "unpack/unpack_result.h"

struct BitReader;

// Instructions a run may execute before it is stopped as endless.
constexpr int32 kFilterBudget = 25000000;

enum FilterOpcode : uint8 {
  kOpMov, kOpCmp, kOpAdd, kOpSub, kOpJz, kOpJnz, kOpInc, kOpDec, kOpJmp, kOpXor,
  kOpAnd, kOpOr, kOpTest, kOpJs, kOpJns, kOpJb, kOpJbe, kOpJa, kOpJae, kOpPush,
  kOpPop, kOpCall, kOpRet, kOpNot, kOpShl, kOpShr, kOpSar, kOpNeg, kOpPusha, kOpPopa,
  kOpPushf, kOpPopf, kOpMovzx, kOpMovsx, kOpXchg, kOpMul, kOpDiv, kOpAdc, kOpSbb, kOpNop,
  kOpStandard,
  kOpCount
};

enum FilterOperandKind : uint8 { kOperandRegister, kOperandImmediate, kOperandMemory, kOperandNone };

struct FilterOperand {
  uint8 kind = kOperandNone;
  bool hasRegister = false;  // memory operand: register + base, otherwise base alone
  uint32 value = 0;          // register number, immediate value, or a memory operand's register
  uint32 base = 0;           // displacement of a memory operand
};

struct FilterInstruction {
  uint8 opcode = kOpRet;
  bool byteMode = false;
  FilterOperand op1;
  FilterOperand op2;
};

// A prepared program. Its instruction list is shared by all invocations of a definition
// and may change during runs (stores into immediates, the disable-on-failure rule).
struct FilterProgram {
  FilterInstruction* instructions = nullptr;
  uint32 count = 0;
  uint32 capacity = 0;
  uint8* staticData = nullptr;
  uint32 staticSize = 0;
  // A sign of damaged data that the program survives as a lone ret: its byte code failed
  // the check byte (or was empty), or a run did not end within the budget.
  DataFault fault = DataFault::None;

  FilterProgram() = default;
  ~FilterProgram() { clear(); }
  FilterProgram(const FilterProgram&) = delete;
  FilterProgram& operator=(const FilterProgram&) = delete;
  void clear();
  void append(const FilterInstruction& instruction);
};

// What one run needs besides the program: start registers and the areas copied to the
// global area.
struct FilterRunInput {
  uint32 registers[7];
  const uint8* globalData;
  uint32 globalSize;
  const uint8* staticData;
  uint32 staticSize;
};

class FilterMachine {
 public:
  FilterMachine() = default;
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  // Creates the memory (zeroed). Running out of memory ends the run.
  void allocate();
  uint8* memory() const { return memory_; }

  // Moves min(size, memory size - pos) bytes to address pos; nothing when pos is outside
  // the memory or data is already there. The ranges may overlap.
  void setMemory(uint32 pos, const uint8* data, uint32 size);

  // Turns byte code into a program: the XOR check, recognition of the standard programs,
  // static data and the instruction list, always ending in ret.
  static void prepare(const uint8* code, uint32 size, FilterProgram& program);

  // Runs a program; returns true when it ran to its end. A run that fails turns the
  // program's first instruction into ret and marks the program (FilterRanAway). The output (address, size) is read from the
  // global area and always lies inside the memory.
  bool execute(FilterProgram& program, const FilterRunInput& input, uint32* outputAddress,
               uint32* outputSize);

  // Instructions a run may execute (fuzzing lowers it so that endless loops end quickly).
  int32 budget = kFilterBudget;

  // Registers after the last run (for tests).
  const uint32* registers() const { return registers_; }
  uint32 flags() const { return flags_; }

 private:
  bool interpret(FilterProgram& program);

  uint8* memory_ = nullptr;
  uint32 registers_[8] = {};
  uint32 flags_ = 0;
};

// The variable-length number of filter byte code and filter records.
uint32 readFilterNumber(BitReader& reader);
