// Reads dialog templates out of a program image's resource section: the resource tree
// (type, name, language) and both template layouts (with and without the extended header).
#include "pack/pe_dialogs.h"

#include <stdint.h>

#include "fsys/textconv.h"

namespace {
constexpr uint32_t kTypeDialog = 5;
constexpr uint32_t kStyleSetFont = 0x40;

class ImageReader {
 public:
  explicit ImageReader(const std::string& image) : image_(image) {}
  bool ok = true;

  uint32_t U8(size_t at) { return Fits(at, 1) ? uint8_t(image_[at]) : 0; }
  uint32_t U16(size_t at) { return Fits(at, 2) ? U8(at) | U8(at + 1) << 8 : 0; }
  uint32_t U32(size_t at) { return Fits(at, 4) ? U16(at) | U16(at + 2) << 16 : 0; }

  // A zero-terminated UTF-16 text at `at`, as narrow text; `at` moves past it.
  std::string Text(size_t& at) {
    std::u16string wide;
    for (uint32_t unit; ok && (unit = U16(at)) != 0; at += 2) wide.push_back(char16_t(unit));
    at += 2;
    return Narrow(wide);
  }
  // A counted UTF-16 text (resource names).
  std::string CountedText(size_t at) {
    std::u16string wide;
    uint32_t count = U16(at);
    for (uint32_t i = 0; ok && i < count; i++) wide.push_back(char16_t(U16(at + 2 + 2 * i)));
    return Narrow(wide);
  }
  // A text-or-number field of a template: none, an ordinal (no text), or a text.
  std::string TextOrOrdinal(size_t& at) {
    uint32_t first = U16(at);
    if (first == 0) {
      at += 2;
      return "";
    }
    if (first == 0xFFFF) {
      at += 4;
      return "";
    }
    return Text(at);
  }

 private:
  bool Fits(size_t at, size_t n) {
    if (at <= image_.size() && n <= image_.size() - at) return true;
    ok = false;
    return false;
  }
  static std::string Narrow(const std::u16string& wide) {
    std::vector<char> out(wide.size() * 4 + 1);
    WideToUtf8(reinterpret_cast<const wchar*>(wide.c_str()), out.data(), out.size());
    return out.data();
  }
  const std::string& image_;
};

size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }

struct Section {
  uint32_t address, size, fileOffset;
};

bool ParseTemplate(ImageReader& r, size_t at, DialogTexts& dialog) {
  bool extended = r.U16(at) == 1 && r.U16(at + 2) == 0xFFFF;
  uint32_t style = extended ? r.U32(at + 12) : r.U32(at);
  uint32_t items = extended ? r.U16(at + 16) : r.U16(at + 8);
  at += extended ? 26 : 18;
  r.TextOrOrdinal(at);  // menu
  r.TextOrOrdinal(at);  // window class
  dialog.Caption = r.Text(at);
  if (style & kStyleSetFont) {
    at += extended ? 6 : 2;  // point size (weight, italic, character set)
    r.Text(at);              // typeface
  }
  for (uint32_t i = 0; i < items && r.ok; i++) {
    at = Align4(at);
    at += extended ? 24 : 18;  // up to the class: styles, position, size and id
    r.TextOrOrdinal(at);       // class
    dialog.Texts.push_back(r.TextOrOrdinal(at));
    at += 2 + r.U16(at);  // creation data
  }
  return r.ok;
}
}  // namespace

bool ReadDialogTexts(const std::string& image, std::vector<DialogTexts>& dialogs) {
  ImageReader r(image);
  if (r.U16(0) != 0x5A4D) return false;
  size_t pe = r.U32(0x3C);
  if (r.U32(pe) != 0x00004550) return false;
  uint32_t sections = r.U16(pe + 6);
  uint32_t optionalSize = r.U16(pe + 20);
  size_t optional = pe + 24;
  uint32_t magic = r.U16(optional);
  size_t directories = optional + (magic == 0x20B ? 112 : 96);
  uint32_t resourceRva = r.U32(directories + 2 * 8);
  if (resourceRva == 0 || !r.ok) return false;

  std::vector<Section> table;
  for (uint32_t i = 0; i < sections; i++) {
    size_t s = optional + optionalSize + i * 40;
    table.push_back({r.U32(s + 12), r.U32(s + 8), r.U32(s + 20)});
  }
  auto fileOffset = [&](uint32_t rva) -> size_t {
    for (const Section& s : table)
      if (rva >= s.address && rva - s.address < s.size) return s.fileOffset + (rva - s.address);
    return image.size();  // out of the file: reads fail
  };
  size_t root = fileOffset(resourceRva);
  auto entries = [&](size_t dir) { return r.U16(dir + 12) + r.U16(dir + 14); };

  for (uint32_t t = 0; t < entries(root) && r.ok; t++) {
    size_t typeEntry = root + 16 + t * 8;
    if (r.U32(typeEntry) != kTypeDialog) continue;
    size_t names = root + (r.U32(typeEntry + 4) & 0x7FFFFFFF);
    for (uint32_t n = 0; n < entries(names) && r.ok; n++) {
      size_t nameEntry = names + 16 + n * 8;
      uint32_t name = r.U32(nameEntry);
      if (!(name & 0x80000000u)) continue;  // numbered templates: the shell names its own
      size_t languages = root + (r.U32(nameEntry + 4) & 0x7FFFFFFF);
      if (entries(languages) == 0) continue;
      size_t data = root + (r.U32(languages + 16 + 4) & 0x7FFFFFFF);
      DialogTexts dialog;
      dialog.Name = r.CountedText(root + (name & 0x7FFFFFFF));
      if (!ParseTemplate(r, fileOffset(r.U32(data)), dialog)) return false;
      dialogs.push_back(dialog);
    }
  }
  return r.ok;
}
