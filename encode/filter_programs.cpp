// Making byte strings with a chosen length, CRC-32 and XOR byte.
//
// The last four bytes force the CRC: appending the four bytes of a value v to data whose
// raw CRC register is s leaves the register Z(s XOR v), where Z runs the register over four
// zero bytes. Z is invertible one byte at a time, because the high bytes of the 256 table
// entries are all different. The byte in front of them is tried over its 256 values until
// the XOR of bytes 1.. equals byte 0; a few first-byte values are enough in practice.
#include "encode/filter_programs.h"

#include <mutex>

#include "fsys/crc32.h"

namespace {

struct CrcTables {
  uint32_t entry[256];
  uint8_t indexOfTop[256];  // the table index whose entry has this high byte
  CrcTables() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      entry[i] = c;
      indexOfTop[c >> 24] = uint8_t(i);
    }
  }
};
const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

// The register x with Z(x) = reg.
uint32_t UndoFourZeroBytes(uint32_t reg) {
  const CrcTables& t = Tables();
  for (int k = 0; k < 4; k++) {
    uint8_t index = t.indexOfTop[reg >> 24];
    reg = ((reg ^ t.entry[index]) << 8) | index;
  }
  return reg;
}

}  // namespace

std::vector<uint8_t> MakeRecognisedCode(uint32_t length, uint32_t crc) {
  std::vector<uint8_t> code(length);
  if (length < 6) return code;
  // Filler that reads as plain instructions; its content does not matter.
  for (uint32_t i = 1; i + 5 < length; i++) code[i] = uint8_t(0x5A ^ (i * 7));
  const uint32_t wanted = ~crc;  // the final raw register
  for (uint32_t first = 0; first < 256; first++) {
    code[0] = uint8_t(first);
    for (uint32_t y = 0; y < 256; y++) {
      code[length - 5] = uint8_t(y);
      uint32_t s = CrcUpdate(0xFFFFFFFFu, code.data(), length - 4);
      uint32_t v = s ^ UndoFourZeroBytes(wanted);
      for (int k = 0; k < 4; k++) code[length - 4 + k] = uint8_t(v >> (8 * k));
      uint8_t x = 0;
      for (uint32_t i = 1; i < length; i++) x ^= code[i];
      if (x == code[0]) return code;
    }
  }
  return std::vector<uint8_t>();
}

const std::vector<uint8_t>& StandardProgramCode(StandardFilter filter) {
  static std::vector<uint8_t> codes[8];
  static std::once_flag once;
  std::call_once(once, [] {
    for (const StandardProgramId& id : kStandardPrograms)
      codes[id.filter] = MakeRecognisedCode(id.codeLength, id.crc);
  });
  return codes[uint32_t(filter) < 8 ? uint32_t(filter) : 0u];
}
