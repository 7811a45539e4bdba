// Filter machine: numbers, preparation (XOR check, standard programs, jump immediates) and
// the interpreter, on programs built with the test assembler: every instruction in both
// modes with its flags, operand forms, the stack, calls, the budget, memory ends and the
// output fields.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "encode/filter_programs.h"
#include "tests/support/stub_shell.h"
#include "tests/unit/filter_test_asm.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"

namespace {

constexpr uint32_t C = 1, Z = 2, S = 0x80000000u;

class FilterMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_.allocate(); }

  // Runs code on a block of blockLength bytes (already in memory) with R0-R6 as given.
  bool Run(const std::vector<uint8_t>& code, uint32_t blockLength = 0,
           std::vector<uint32_t> regs = {}) {
    FilterMachine::prepare(code.data(), uint32_t(code.size()), program_);
    return RunPrepared(blockLength, regs);
  }
  bool RunPrepared(uint32_t blockLength = 0, std::vector<uint32_t> regs = {}) {
    FilterRunInput in{};
    regs.resize(7, 0);
    for (int i = 0; i < 7; i++) in.registers[i] = regs[i];
    global_.assign(64, 0);
    storeLe32(global_.data() + 0x1C, blockLength);
    in.globalData = global_.data();
    in.globalSize = 64;
    in.staticData = program_.staticData;
    in.staticSize = program_.staticSize;
    return machine_.execute(program_, in, &outAddress_, &outSize_);
  }
  uint32_t Reg(int i) const { return machine_.registers()[i]; }
  uint8_t* Mem() { return machine_.memory(); }

  StubShell shell_;
  FilterMachine machine_;
  FilterProgram program_;
  std::vector<uint8_t> global_;
  uint32_t outAddress_ = 0, outSize_ = 0;
};

uint32_t NumberOf(std::vector<uint8_t> bytes) {
  MemoryBitReader r;
  r.setData(bytes.data(), bytes.size());
  return readFilterNumber(r);
}

TEST(FilterNumberTest, AllFourFormsAndTheNegativeOne) {
  EXPECT_EQ(NumberOf({0x3C}), 15u);                   // 00 1111
  EXPECT_EQ(NumberOf({0x43, 0xFC}), 0xFFFFFFFFu);     // 01 0000 11111111
  EXPECT_EQ(NumberOf({0x40, 0x00}), 0xFFFFFF00u);     // 01 0000 00000000
  EXPECT_EQ(NumberOf({0x44, 0x00}), 16u);             // 01 00010000
  EXPECT_EQ(NumberOf({0x7F, 0xC0}), 255u);            // 01 11111111
  EXPECT_EQ(NumberOf({0x80, 0x40, 0x00}), 0x0100u);   // 10 + 16 bits
  EXPECT_EQ(NumberOf({0xC4, 0x8D, 0x15, 0x9E, 0x00}), 0x12345678u);  // 11 + 32 bits
  // The writer's encoding reads back for values around every boundary.
  for (uint32_t v : {0u, 15u, 16u, 255u, 256u, 0xFFFFu, 0x10000u, 0xFFFFFEFFu, 0xFFFFFF00u,
                     0xFFFFFFFFu, 0x7FFFFFFFu}) {
    std::vector<uint8_t> bytes;
    LzBitWriter w(bytes);
    PutFilterNumber(w, v);
    w.AlignToByte();
    EXPECT_EQ(NumberOf(bytes), v) << v;
  }
}

TEST_F(FilterMachineTest, ChecksumAndTrivialPrograms) {
  // One byte 0: the XOR of no bytes is 0, so it passes; the program is just ret and the
  // block comes back unchanged.
  std::vector<uint8_t> zero = {0};
  FilterMachine::prepare(zero.data(), 1, program_);
  ASSERT_EQ(program_.count, 1u);
  EXPECT_EQ(program_.instructions[0].opcode, kOpRet);
  EXPECT_TRUE(RunPrepared(100));
  EXPECT_EQ(outAddress_, 0u);
  EXPECT_EQ(outSize_, 100u);

  // A wrong XOR byte leaves a lone ret as well, whatever the code says.
  FilterAsm a;
  a.Op(kOpMov, false, R(0), I(5)).Op(kOpMov, false, A(0x3C01C), I(3));
  std::vector<uint8_t> code = a.Code();
  code[0] ^= 1;
  EXPECT_TRUE(Run(code, 50));
  EXPECT_EQ(Reg(0), 0u);
  EXPECT_EQ(outSize_, 50u);
  code[0] ^= 1;
  EXPECT_TRUE(Run(code, 50));
  EXPECT_EQ(Reg(0), 5u);
  EXPECT_EQ(outSize_, 3u);
}

TEST_F(FilterMachineTest, StandardProgramsAreRecognisedByLengthAndCrc) {
  for (const StandardProgramId& id : kStandardPrograms) {
    const std::vector<uint8_t>& code = StandardProgramCode(id.filter);
    ASSERT_EQ(code.size(), id.codeLength);
    FilterMachine::prepare(code.data(), uint32_t(code.size()), program_);
    ASSERT_EQ(program_.count, 2u) << id.filter;
    EXPECT_EQ(program_.instructions[0].opcode, kOpStandard);
    EXPECT_EQ(program_.instructions[0].op1.value, uint32_t(id.filter));
    EXPECT_EQ(program_.instructions[1].opcode, kOpRet);
    // The same length with another CRC is ordinary code.
    std::vector<uint8_t> other = code;
    other[5] ^= 0x10;
    other[0] ^= 0x10;
    FilterMachine::prepare(other.data(), uint32_t(other.size()), program_);
    EXPECT_NE(program_.instructions[0].opcode, kOpStandard);
  }
}

TEST_F(FilterMachineTest, JumpImmediatesBecomeInstructionIndexes) {
  // Immediate d in the instruction at index 10: 8 -> 2, 16 -> 18, 136 -> -118, 300 -> 44,
  // 3 -> 13, 255 -> 1, 135 -> 137, 15 -> 9.
  struct Case {
    uint32_t immediate;
    uint32_t index;
  } cases[] = {{8, 2}, {16, 18}, {136, uint32_t(-118)}, {300, 44}, {3, 13},
               {255, 1}, {135, 137}, {15, 9}, {uint32_t(-2), 8}};
  for (const Case& c : cases) {
    for (uint32_t op : {uint32_t(kOpJmp), uint32_t(kOpJz), uint32_t(kOpCall), uint32_t(kOpJae)}) {
      FilterAsm a;
      for (int i = 0; i < 10; i++) a.Op(kOpNop);
      a.Op(op, false, I(c.immediate));
      std::vector<uint8_t> code = a.Code();
      FilterMachine::prepare(code.data(), uint32_t(code.size()), program_);
      EXPECT_EQ(program_.instructions[10].op1.value, c.index) << c.immediate << " op " << op;
    }
  }
  // A register target is not changed.
  FilterAsm a;
  a.Op(kOpJmp, false, R(3));
  std::vector<uint8_t> code = a.Code();
  FilterMachine::prepare(code.data(), uint32_t(code.size()), program_);
  EXPECT_EQ(program_.instructions[0].op1.kind, kOperandRegister);
  EXPECT_EQ(program_.instructions[0].op1.value, 3u);
}

// One two-operand instruction on R0 = a, R1 = b in the given mode.
struct AluCase {
  uint32_t op;
  bool byteMode;
  uint32_t a, b;
  uint32_t result;  // R0 afterwards
  uint32_t flags;   // flags afterwards (initial flags given below)
  uint32_t flagsBefore = 0;
};

TEST_F(FilterMachineTest, ArithmeticLogicAndShiftsWithTheirFlags) {
  const AluCase cases[] = {
      {kOpMov, false, 1, 0x12345678, 0x12345678, 0},
      {kOpMov, true, 0xAABBCCDD, 0x11, 0xAABBCC11, 0},
      {kOpCmp, false, 5, 5, 5, Z},
      {kOpCmp, false, 1, 2, 1, C | S},
      {kOpCmp, true, 1, 2, 1, C | S},  // flags from the 32-bit result
      {kOpCmp, false, 3, 1, 3, 0},
      {kOpAdd, false, 0xFFFFFFFF, 1, 0, Z},
      {kOpAdd, false, 0xFFFFFFFF, 2, 1, C},
      {kOpAdd, false, 0x7FFFFFFF, 1, 0x80000000, S},
      {kOpAdd, true, 0x100000FF, 0x01, 0x10000000, 0},  // byte add: stores 0, no carry
      {kOpSub, false, 1, 2, 0xFFFFFFFF, C | S},
      {kOpSub, false, 7, 7, 0, Z},
      {kOpSub, true, 0x1200, 0x01, 0x12FF, C | S},
      {kOpXor, false, 0xF0F0, 0xF0F0, 0, Z},
      {kOpXor, false, 0x80000000, 1, 0x80000001, S},
      {kOpAnd, false, 0xFF00, 0x0FF0, 0x0F00, 0},
      {kOpAnd, true, 0xABCD, 0x0F, 0xAB0D, 0},
      {kOpOr, false, 0, 0, 0, Z, C},
      {kOpOr, true, 0x8000, 0x81, 0x8081, 0},
      {kOpTest, false, 0xF0, 0x0F, 0xF0, Z},
      {kOpTest, false, 0x80000000, 0x80000000, 0x80000000, S},
      {kOpShl, false, 0x80000001, 1, 2, C},
      {kOpShl, false, 0x40000000, 1, 0x80000000, S},
      {kOpShl, false, 1, 0, 1, C},       // count 0: carry from a shift by 31
      {kOpShl, false, 3, 33, 6, 0},      // counts modulo 32
      {kOpShl, false, 2, 0, 2, 0},
      {kOpShl, true, 0x181, 1, 0x102, 0},
      {kOpShr, false, 3, 1, 1, C},
      {kOpShr, false, 1, 1, 0, Z | C},
      {kOpShr, false, 0x80000000, 0, 0x80000000, C | S},  // count 0: carry = bit 31
      {kOpSar, false, 0x80000000, 4, 0xF8000000, S},
      {kOpSar, false, 0x80000003, 1, 0xC0000001, S | C},
      {kOpMul, false, 0x10000, 0x10000, 0, C, C},  // flags unchanged
      {kOpMul, true, 0x1210, 0x11, 0x1210, 0},     // 0x10 * 0x11 = 0x110: low byte 0x10
      {kOpDiv, false, 100, 7, 14, 0},
      {kOpDiv, false, 100, 0, 100, Z, Z},  // division by 0: nothing
      {kOpDiv, true, 0x1264, 0x0A, 0x120A, 0},
      {kOpAdc, false, 1, 1, 3, 0, C},
      {kOpAdc, false, 0xFFFFFFFF, 0, 0, Z, C},
      {kOpAdc, false, 5, 0xFFFFFFFF, 5, C, C},  // R = V1 with carry in: carry out
      {kOpAdc, false, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0, 0},
      {kOpSbb, false, 5, 1, 3, 0, C},
      {kOpSbb, false, 0, 0, 0xFFFFFFFF, C | S, C},
      {kOpSbb, false, 5, 0xFFFFFFFF, 5, C, C},
      {kOpXchg, false, 1, 2, 2, 0},
      {kOpXchg, true, 0x1101, 0x2202, 0x1102, 0},
  };
  for (const AluCase& c : cases) {
    FilterAsm a;
    a.Op(kOpMov, false, R(0), I(c.a))
        .Op(kOpMov, false, R(1), I(c.b))
        .Op(kOpMov, false, R(2), I(c.flagsBefore))
        .Op(kOpPush, false, R(2))
        .Op(kOpPopf)
        .Op(c.op, c.byteMode, R(0), R(1));
    ASSERT_TRUE(Run(a.Code()));
    EXPECT_EQ(Reg(0), c.result) << "op " << c.op << " byte " << c.byteMode << " a " << c.a;
    EXPECT_EQ(machine_.flags(), c.flags) << "op " << c.op << " byte " << c.byteMode << " a " << c.a;
    if (c.op == kOpXchg) {
      EXPECT_EQ(Reg(1), c.byteMode ? 0x2201u : c.a);
    }
  }
}

TEST_F(FilterMachineTest, OneOperandInstructions) {
  const AluCase cases[] = {
      {kOpInc, false, 0xFFFFFFFF, 0, 0, Z, C},
      {kOpInc, false, 0x7FFFFFFF, 0, 0x80000000, S, C},
      {kOpInc, true, 0x12FF, 0, 0x1200, 0, Z},  // byte inc of 0xFF: stores 0, flags 0
      {kOpDec, false, 1, 0, 0, Z},
      {kOpDec, false, 0, 0, 0xFFFFFFFF, S, C},
      {kOpDec, true, 0x1200, 0, 0x12FF, S},  // flags of the 32-bit 0 - 1
      {kOpNot, false, 0x0F0F0F0F, 0, 0xF0F0F0F0, C | Z, C | Z},  // flags unchanged
      {kOpNot, true, 0x1234, 0, 0x12CB, 0},
      {kOpNeg, false, 1, 0, 0xFFFFFFFF, C | S},
      {kOpNeg, false, 0, 0, 0, Z, C},
      {kOpNeg, true, 0x1201, 0, 0x12FF, C | S},
  };
  for (const AluCase& c : cases) {
    FilterAsm a;
    a.Op(kOpMov, false, R(0), I(c.a))
        .Op(kOpMov, false, R(2), I(c.flagsBefore))
        .Op(kOpPush, false, R(2))
        .Op(kOpPopf)
        .Op(c.op, c.byteMode, R(0));
    ASSERT_TRUE(Run(a.Code()));
    EXPECT_EQ(Reg(0), c.result) << "op " << c.op << " byte " << c.byteMode;
    EXPECT_EQ(machine_.flags(), c.flags) << "op " << c.op << " byte " << c.byteMode;
  }
}

TEST_F(FilterMachineTest, OperandFormsAndMemoryAddressing) {
  FilterAsm a;
  a.Op(kOpMov, false, R(1), I(0x100))
      .Op(kOpMov, false, M(1), I(0x11223344))             // [R1]
      .Op(kOpMov, false, MB(1, 8), I(0xAABBCCDD))         // [R1 + 8]
      .Op(kOpMov, false, A(0x200), I(0x55667788))         // [0x200]
      .Op(kOpMov, true, A(0x204), I(0x99))                // byte store
      .Op(kOpMov, false, R(2), A(0x100))
      .Op(kOpMovzx, false, R(3), MB(1, 11))               // 0xAA zero-extended
      .Op(kOpMovsx, false, R(4), MB(1, 11))               // 0xAA sign-extended
      .Op(kOpMov, false, R(5), I(0x40108))                // reduced: 0x108
      .Op(kOpMov, false, R(6), M(5))
      .Op(kOpMov, false, A(0x7FFF0), I(0x01020304))       // base reduced to 0x3FFF0
      .Op(kOpMov, false, R(0), A(0x3FFF0));
  ASSERT_TRUE(Run(a.Code()));
  EXPECT_EQ(loadLe32(Mem() + 0x100), 0x11223344u);
  EXPECT_EQ(loadLe32(Mem() + 0x108), 0xAABBCCDDu);
  EXPECT_EQ(loadLe32(Mem() + 0x200), 0x55667788u);
  EXPECT_EQ(Mem()[0x204], 0x99);
  EXPECT_EQ(Mem()[0x205], 0);
  EXPECT_EQ(Reg(2), 0x11223344u);
  EXPECT_EQ(Reg(3), 0xAAu);
  EXPECT_EQ(Reg(4), 0xFFFFFFAAu);
  EXPECT_EQ(Reg(6), 0xAABBCCDDu);
  EXPECT_EQ(Reg(0), 0x01020304u);
}

TEST_F(FilterMachineTest, StoresIntoImmediatesStayInTheSharedProgram) {
  // "inc #0" counts in its own immediate; a second run of the same program sees it.
  FilterAsm a;
  a.Op(kOpInc, false, I(0)).Op(kOpMov, false, R(0), I(0));
  std::vector<uint8_t> code = a.Code();
  FilterMachine::prepare(code.data(), uint32_t(code.size()), program_);
  ASSERT_TRUE(RunPrepared());
  ASSERT_TRUE(RunPrepared());
  EXPECT_EQ(program_.instructions[0].op1.value, 2u);
}

TEST_F(FilterMachineTest, StoresAtTheEndOfMemoryUseTheExtraBytes) {
  FilterAsm a;
  a.Op(kOpMov, false, A(0x3FFFE), I(0xA1B2C3D4)).Op(kOpMov, false, R(0), A(0x3FFFE));
  ASSERT_TRUE(Run(a.Code()));
  EXPECT_EQ(Mem()[0x3FFFE], 0xD4);
  EXPECT_EQ(Mem()[0x3FFFF], 0xC3);
  EXPECT_EQ(Mem()[0x40000], 0xB2);
  EXPECT_EQ(Mem()[0x40001], 0xA1);
  EXPECT_EQ(Mem()[0], 0);  // no wrap to address 0
  EXPECT_EQ(Reg(0), 0xA1B2C3D4u);
}

TEST_F(FilterMachineTest, ConditionalJumpsFollowTheFlags) {
  // For each jump and each flag state: R0 = 1 when the jump was taken.
  struct Case {
    uint32_t op;
    uint32_t flags;
    bool taken;
  } cases[] = {
      {kOpJz, Z, true},      {kOpJz, 0, false},     {kOpJnz, 0, true},    {kOpJnz, Z, false},
      {kOpJs, S, true},      {kOpJs, C | Z, false}, {kOpJns, C, true},    {kOpJns, S, false},
      {kOpJb, C, true},      {kOpJb, Z, false},     {kOpJbe, Z, true},    {kOpJbe, C, true},
      {kOpJbe, S, false},    {kOpJa, S, true},      {kOpJa, C, false},    {kOpJa, Z, false},
      {kOpJae, Z, true},     {kOpJae, C, false},    {kOpJmp, 0, true},
  };
  for (const Case& c : cases) {
    FilterAsm a;
    a.Op(kOpMov, false, R(2), I(c.flags))   // 0
        .Op(kOpPush, false, R(2))           // 1
        .Op(kOpPopf)                        // 2
        .Op(c.op, false, T(5))              // 3
        .Op(kOpJmp, false, I(1000 + 256))   // 4: not taken, end
        .Op(kOpMov, false, R(0), I(1));     // 5
    ASSERT_TRUE(Run(a.Code()));
    EXPECT_EQ(Reg(0), c.taken ? 1u : 0u) << "op " << c.op << " flags " << c.flags;
  }
}

TEST_F(FilterMachineTest, StackCallsAndReturns) {
  FilterAsm a;
  a.Op(kOpMov, false, R(0), I(7))          // 0
      .Op(kOpCall, false, T(6))            // 1
      .Op(kOpMov, false, R(5), R(7))       // 2: R7 back at the top
      .Op(kOpPushf)                        // 3
      .Op(kOpPop, false, R(4))             // 4: flags of the add in the subroutine
      .Op(kOpJmp, false, T(1000))          // 5: beyond the end: success
      .Op(kOpMov, false, R(6), M(7))       // 6: the return address on the stack
      .Op(kOpAdd, false, R(0), I(0xFFFFFFFF))  // 7: 7 - 1 with carry
      .Op(kOpRet);                         // 8
  ASSERT_TRUE(Run(a.Code()));
  EXPECT_EQ(Reg(6), 2u);
  EXPECT_EQ(Reg(5), 0x40000u);
  EXPECT_EQ(Reg(0), 6u);
  EXPECT_EQ(Reg(4), C);
  EXPECT_EQ(Reg(7), 0x40000u);
}

TEST_F(FilterMachineTest, PushaAndPopaOrder) {
  FilterAsm a;
  for (uint32_t i = 0; i < 7; i++) a.Op(kOpMov, false, R(i), I(0x100 + i));
  a.Op(kOpPusha)
      .Op(kOpMov, false, A(0x1000), A(0x3FFFC))  // R0 at R7 - 4
      .Op(kOpMov, false, A(0x1004), A(0x3FFE0))  // R7 (0x40000) at R7 - 32
      .Op(kOpMov, false, A(0x1008), R(7));
  for (uint32_t i = 0; i < 7; i++) a.Op(kOpMov, false, R(i), I(0));
  a.Op(kOpPopa);
  ASSERT_TRUE(Run(a.Code()));
  EXPECT_EQ(loadLe32(Mem() + 0x1000), 0x100u);
  EXPECT_EQ(loadLe32(Mem() + 0x1004), 0x40000u);
  EXPECT_EQ(loadLe32(Mem() + 0x1008), 0x3FFE0u);
  for (int i = 0; i < 7; i++) EXPECT_EQ(Reg(i), 0x100u + uint32_t(i));
  EXPECT_EQ(Reg(7), 0x40000u);
}

TEST_F(FilterMachineTest, ReturnWithAnEmptyStackEndsTheRun) {
  FilterAsm a;
  a.Op(kOpRet).Op(kOpMov, false, R(0), I(1));
  EXPECT_TRUE(Run(a.Code()));
  EXPECT_EQ(Reg(0), 0u);
}

TEST_F(FilterMachineTest, AnEndlessLoopIsStoppedAndTheProgramDisabled) {
  FilterAsm a;
  a.Op(kOpInc, false, R(0)).Op(kOpJmp, false, T(0));
  std::vector<uint8_t> code = a.Code();
  FilterMachine::prepare(code.data(), uint32_t(code.size()), program_);
  EXPECT_FALSE(RunPrepared(10));
  // Every instruction counts one: 12,500,000 incs and as many jumps.
  EXPECT_EQ(Reg(0), 12500000u);
  EXPECT_EQ(outAddress_, 0u);
  EXPECT_EQ(outSize_, 10u);
  EXPECT_EQ(program_.instructions[0].opcode, kOpRet);
  EXPECT_TRUE(RunPrepared(10));
  EXPECT_EQ(Reg(0), 0u);
}

TEST_F(FilterMachineTest, OutputFieldsAreCheckedAgainstTheMemory) {
  struct Case {
    uint32_t address, size;
    uint32_t wantAddress, wantSize;
  } cases[] = {
      {0x1000, 0x200, 0x1000, 0x200},
      {0x3FF00, 0xFF, 0x3FF00, 0xFF},
      {0x3FF00, 0x100, 0, 0},                // ends at the memory end: empty
      {0x40000 + 0x10, 0x40000 + 0x20, 0x10, 0x20},  // both reduced first
      {0x20000, 0x20000, 0, 0},
  };
  for (const Case& c : cases) {
    FilterAsm a;
    a.Op(kOpMov, false, A(0x3C020), I(c.address)).Op(kOpMov, false, A(0x3C01C), I(c.size));
    ASSERT_TRUE(Run(a.Code()));
    EXPECT_EQ(outAddress_, c.wantAddress) << c.address;
    EXPECT_EQ(outSize_, c.wantSize) << c.address;
  }
}

TEST_F(FilterMachineTest, GlobalAndStaticDataAreInPlace) {
  FilterAsm a;
  a.Static({9, 8, 7})
      .Op(kOpMov, false, R(0), A(0x3C040))   // static data right behind 64 global bytes
      .Op(kOpMov, false, R(1), A(0x3C01C))
      .Op(kOpMov, false, R(2), R(7));
  ASSERT_TRUE(Run(a.Code(), 1234, {0, 0, 0, 0x3C000, 1234}));
  EXPECT_EQ(program_.staticSize, 3u);
  EXPECT_EQ(Reg(0) & 0xFFFFFF, 0x070809u);
  EXPECT_EQ(Reg(1), 1234u);
  EXPECT_EQ(Reg(2), 0x40000u);
  EXPECT_EQ(Reg(3), 0x3C000u);
  EXPECT_EQ(Reg(4), 1234u);
}

}  // namespace
