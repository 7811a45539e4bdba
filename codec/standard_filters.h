// The seven standard filters: native routines that replace well-known filter programs.
// Each works on the machine memory (the block at address 0, parameters in the registers)
// and describes its output in the global area; none reads or writes outside the memory.
#pragma once
#include "core/base.h"

enum StandardFilter : uint32 {
  kFilterNone = 0,
  kFilterCallTranslate = 1,
  kFilterCallJumpTranslate = 2,
  kFilterItaniumTranslate = 3,
  kFilterRgbPredict = 4,
  kFilterAudioPredict = 5,
  kFilterDeltaDecode = 6,
  kFilterCaseEscape = 7,
};

// How the machine recognises a standard program: its code length and CRC-32.
struct StandardProgramId {
  uint32 codeLength;
  uint32 crc;
  StandardFilter filter;
};
extern const StandardProgramId kStandardPrograms[7];

// The filter whose program has this length and CRC-32, or kFilterNone.
StandardFilter findStandardFilter(uint32 codeLength, uint32 crc);

// Runs a standard filter on memory (kFilterMemorySize + extra bytes) with registers R0-R7.
void runStandardFilter(StandardFilter filter, uint8* memory, const uint32* registers);
