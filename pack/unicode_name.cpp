// Stored names of entries: packed Unicode encoder and the choice of name form.
#include "pack/unicode_name.h"

#include <string.h>

#include "fsys/textconv.h"

namespace {

// One operation of the packed form: its 2-bit opcode and the bytes it reads.
struct PackedOp {
  uint8_t code;
  uint8_t data[2];
  uint8_t size;
};

// The longest run of opcode 3 is 127 + 2 units with a correction byte and 127 + 2 without
// (the length byte stays below 0x80 when it carries no correction).
constexpr size_t kMaxRun = 129;

// The high byte most units that do not fit a single byte share; 0 when none.
uint8_t ChooseHighByte(const std::u16string& wide) {
  size_t counts[256] = {};
  for (char16_t unit : wide)
    if (unit > 0xFF) counts[unit >> 8]++;
  uint8_t best = 0;
  for (int h = 1; h < 256; h++)
    if (counts[h] > counts[best]) best = (uint8_t)h;
  return best;
}

}  // namespace

std::vector<uint8_t> EncodePackedUnicode(const std::string& narrow, const std::u16string& wide) {
  const uint8_t high = ChooseHighByte(wide);
  const size_t count = wide.size();
  const size_t narrowSize = narrow.size();
  std::vector<PackedOp> ops;
  size_t pos = 0;
  while (pos < count) {
    // Runs copy the narrow byte at the same position, as is or shifted by a correction C
    // under the high byte: they need at least two units to beat single-unit operations.
    size_t plainRun = 0, shiftedRun = 0;
    uint8_t correction = 0;
    if (pos < narrowSize) {
      size_t limit = count - pos;
      if (narrowSize - pos < limit) limit = narrowSize - pos;
      if (limit > kMaxRun) limit = kMaxRun;
      while (plainRun < limit && wide[pos + plainRun] == (uint8_t)narrow[pos + plainRun])
        plainRun++;
      if ((wide[pos] >> 8) == high) {
        correction = (uint8_t)((wide[pos] & 0xFF) - (uint8_t)narrow[pos]);
        while (shiftedRun < limit) {
          char16_t unit = wide[pos + shiftedRun];
          uint8_t fromNarrow = (uint8_t)((uint8_t)narrow[pos + shiftedRun] + correction);
          if ((unit >> 8) != high || (unit & 0xFF) != fromNarrow) break;
          shiftedRun++;
        }
      }
    }
    PackedOp op;
    if (plainRun >= 2 && plainRun >= shiftedRun) {
      op = {3, {(uint8_t)(plainRun - 2), 0}, 1};
      pos += plainRun;
    } else if (shiftedRun >= 2) {
      op = {3, {(uint8_t)(0x80 | (shiftedRun - 2)), correction}, 2};
      pos += shiftedRun;
    } else {
      char16_t unit = wide[pos];
      if (unit <= 0xFF)
        op = {0, {(uint8_t)unit, 0}, 1};
      else if ((unit >> 8) == high)
        op = {1, {(uint8_t)(unit & 0xFF), 0}, 1};
      else
        op = {2, {(uint8_t)(unit & 0xFF), (uint8_t)(unit >> 8)}, 2};
      pos++;
    }
    ops.push_back(op);
  }

  // Layout: H, then per group of four operations a flag byte (first operation in the top
  // two bits) followed by the bytes those operations read, in order.
  std::vector<uint8_t> out;
  out.push_back(high);
  for (size_t group = 0; group < ops.size(); group += 4) {
    uint8_t flags = 0;
    for (size_t k = 0; k < 4; k++) {
      uint8_t code = group + k < ops.size() ? ops[group + k].code : 0;
      flags = (uint8_t)(flags | (code << (6 - 2 * k)));
    }
    out.push_back(flags);
    for (size_t k = group; k < group + 4 && k < ops.size(); k++)
      out.insert(out.end(), ops[k].data, ops[k].data + ops[k].size);
  }
  return out;
}

NameError MakeStoredName(const std::string& name, StoredName& out) {
  out = StoredName();
  std::u16string wide;
  if (!Utf8ToUtf16Strict(name, wide)) return NameError::NotUtf8;
  if (wide.size() > kMaxStoredWide) return NameError::TooLong;

  if (IsPlainAscii(name.c_str())) {
    if (name.size() > kMaxStoredNarrow) return NameError::TooLong;
    out.Field.assign(name.begin(), name.end());
    return NameError::None;
  }

  // OEM text is never longer than its ANSI source; the way back may grow up to 3 bytes a
  // character on this host (UTF-8 plays the ANSI code page).
  std::vector<char> oem(name.size() + 1 > kNameSize ? name.size() + 1 : kNameSize, 0);
  AnsiToOem(name.c_str(), oem.data());
  std::string oemName(oem.data());
  std::vector<char> back(4 * oemName.size() + kNameSize, 0);
  OemToAnsi(oemName.c_str(), back.data());
  out.Unicode = true;
  if (name == back.data() && oemName.size() == wide.size() && oemName.size() <= kMaxStoredNarrow) {
    std::vector<uint8_t> packed = EncodePackedUnicode(oemName, wide);
    out.Field.assign(oemName.begin(), oemName.end());
    out.Field.push_back(0);
    out.Field.insert(out.Field.end(), packed.begin(), packed.end());
  } else {
    out.Field.assign(name.begin(), name.end());
  }
  if (out.Field.size() > kMaxStoredField) return NameError::TooLong;
  return NameError::None;
}
