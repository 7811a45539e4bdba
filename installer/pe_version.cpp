// Version information: a VS_VERSIONINFO block. Every block is a 6-byte header (its length,
// its value's length, whether the value is text), a zero-terminated UTF-16 key, its value
// and its children, each starting on a 4-byte boundary.
#include <stdio.h>
#include <string.h>

#include "installer/pe_installer.h"
#include "fsys/utf8_strict.h"

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr uint32_t kFixedStructVersion = 0x00010000u;
constexpr uint32_t kFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004u;
constexpr uint32_t kTypeApplication = 1;
// U.S. English (0x0409) in UTF-16 (code page 1200).
constexpr char kStringTable[] = "040904B0";
constexpr uint32_t kTranslation = 0x04B00409u;

const char* const kVersionKeys[] = {
    "FileVersion", "ProductVersion", "ProductName", "CompanyName", "FileDescription",
    "LegalCopyright", "OriginalFilename", "InternalName", "Comments", "LegalTrademarks",
};

void Align4(Bytes& b) { b.resize((b.size() + 3) & ~size_t(3), 0); }

void PutText(Bytes& out, const std::u16string& text) {
  for (char16_t c : text) PutU16(out, uint16_t(c));
  PutU16(out, 0);
}

std::u16string Ascii(const char* text) { return std::u16string(text, text + strlen(text)); }

// One block: header, key, value (valueLength counts UTF-16 units for text, else bytes).
Bytes Block(const char* key, const Bytes& value, uint16_t valueLength, bool text,
            const std::vector<Bytes>& children) {
  Bytes out(6, 0);
  PutText(out, Ascii(key));
  Align4(out);
  PutBytes(out, value);
  for (const Bytes& child : children) {
    Align4(out);
    PutBytes(out, child);
  }
  out[0] = uint8_t(out.size());
  out[1] = uint8_t(out.size() >> 8);
  out[2] = uint8_t(valueLength);
  out[3] = uint8_t(valueLength >> 8);
  out[4] = text ? 1 : 0;
  return out;
}

// "1.2.3.4" (up to four numbers below 65536) as the two 32-bit halves; false otherwise.
bool ParseVersion(const std::string& text, uint32_t& high, uint32_t& low) {
  unsigned parts[4] = {0, 0, 0, 0};
  int count = 0;
  const char* p = text.c_str();
  while (count < 4) {
    if (*p < '0' || *p > '9') return false;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + unsigned(*p++ - '0');
      if (value > 0xFFFF) return false;
    }
    parts[count++] = value;
    if (*p != '.') break;
    p++;
  }
  if (*p != 0) return false;
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

}  // namespace

bool IsVersionKey(const std::string& key) {
  for (const char* k : kVersionKeys)
    if (key == k) return true;
  return false;
}

bool BuildVersionInfo(const std::vector<std::pair<std::string, std::string>>& strings, Bytes& out,
                      std::string& error) {
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  bool haveProduct = false;
  std::vector<Bytes> stringBlocks;
  for (const auto& kv : strings) {
    if (!IsVersionKey(kv.first)) {
      error = "unknown version key " + kv.first;
      return false;
    }
    std::u16string value;
    if (!Utf8ToUtf16Strict(kv.second, value) || value.find(u'\0') != std::u16string::npos ||
        value.size() > 1000) {
      error = "the value of " + kv.first + " is not UTF-8 text of at most 1000 characters";
      return false;
    }
    for (const auto& other : strings)
      if (&other != &kv && other.first == kv.first) {
        error = "version key " + kv.first + " given twice";
        return false;
      }
    // The numbers Windows compares: FileVersion must be numeric; a ProductVersion in words
    // ("2.0 beta") leaves the product numbers equal to the file's.
    if (kv.first == "FileVersion" && !ParseVersion(kv.second, fileHigh, fileLow)) {
      error = "FileVersion must be numbers such as 1.2.3.4";
      return false;
    }
    if (kv.first == "ProductVersion") haveProduct = ParseVersion(kv.second, productHigh, productLow);
    Bytes text;
    PutText(text, value);
    stringBlocks.push_back(Block(kv.first.c_str(), text, uint16_t(value.size() + 1), true, {}));
  }
  if (!haveProduct) {
    productHigh = fileHigh;
    productLow = fileLow;
  }
  Bytes fixed;
  for (uint32_t v : {kFixedSignature, kFixedStructVersion, fileHigh, fileLow, productHigh, productLow,
                     kFlagsMask, 0u, kOsNtWindows32, kTypeApplication, 0u, 0u, 0u})
    PutU32(fixed, v);
  Bytes translation;
  PutU32(translation, kTranslation);
  Bytes table = Block(kStringTable, {}, 0, true, stringBlocks);
  Bytes stringInfo = Block("StringFileInfo", {}, 0, true, {table});
  Bytes var = Block("Translation", translation, 4, false, {});
  Bytes varInfo = Block("VarFileInfo", {}, 0, true, {var});
  out = Block("VS_VERSION_INFO", fixed, uint16_t(fixed.size()), false, {stringInfo, varInfo});
  if (out.size() > 0xFFFF) {  // block lengths are 16-bit
    error = "the version information is too long";
    return false;
  }
  return true;
}
