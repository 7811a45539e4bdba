// Fuzz target for the filter machine and the record parser. Byte 0 chooses:
//   even: the rest is byte code; it is prepared and run twice on a block made of the input
//         with registers taken from the input (the second run sees what the first changed).
//   odd:  the rest is a sequence of records in PPM framing; each parsed record's invocation
//         runs on the machine as the flush would run it.
// Every output the machine reports must lie inside its memory.
#include <stdint.h>
#include <string.h>

#include <new>

#include "tests/fuzz/fuzz_shell.h"
#include "unpack/filter_machine.h"
#include "unpack/filter_records.h"

namespace {

void CheckOutput(uint32_t address, uint32_t size) {
  if (uint64_t(address) + size >= kFilterMemorySize && (address | size) != 0) __builtin_trap();
}

void RunCode(FilterMachine& machine, const uint8_t* data, size_t size) {
  FilterProgram program;
  uint32_t codeSize = uint32_t(size < 0xFFFF ? size : 0xFFFF);
  FilterMachine::prepare(data, codeSize, program);
  uint32_t blockLength = size > 8 ? uint32_t(size) : 0;
  machine.setMemory(0, data, uint32_t(size));
  FilterRunInput in{};
  for (int i = 0; i < 7; i++) in.registers[i] = i * 4 + 4 <= int(size) ? loadLe32(data + i * 4) : 0;
  in.registers[4] = blockLength;
  uint8_t global[64 + 16] = {};
  storeLe32(global + kGlobalBlockLength, blockLength);
  if (size >= 16) memcpy(global + 64, data + size - 16, 16);
  in.globalData = global;
  in.globalSize = sizeof global;
  in.staticData = program.staticData;
  in.staticSize = program.staticSize;
  for (int run = 0; run < 2; run++) {
    uint32_t address = 0, out = 0;
    machine.execute(program, in, &address, &out);
    CheckOutput(address, out);
  }
}

void RunRecords(FilterState& f, const uint8_t* data, size_t size) {
  f.reset();
  size_t pos = 0;
  auto next = [&]() -> int32 { return pos < size ? data[pos++] : -1; };
  uint32_t decodePos = 0, flushPos = 0;
  for (int records = 0; records < 64; records++) {
    uint32_t length = 0;
    int32_t flags = readFramedRecord(f, next, &length);
    if (flags < 0) break;
    if (!f.addFilter(uint32_t(flags), length, decodePos, flushPos)) break;
    decodePos = (decodePos + 4096) & 0x3FFFFF;
    for (uint32_t i = 0; i < f.slotCount; i++) {
      FilterInvocation* inv = f.pending[i];
      if (!inv) continue;
      uint32_t address = 0, out = 0;
      f.runInvocation(*inv, uint64_t(records) << 20, &address, &out);
      CheckOutput(address, out);
      f.freeInvocation(i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  InstallFuzzShell();
  static FilterState* state = nullptr;
  if (!state) {
    state = new FilterState();
    state->machine.budget = kFuzzFilterBudget;
  }
  if ((data[0] & 1) == 0) RunCode(state->machine, data + 1, size - 1);
  else RunRecords(*state, data + 1, size - 1);
  return 0;
}
