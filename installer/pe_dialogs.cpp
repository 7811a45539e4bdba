// Reads the dialog templates out of a program image's resources (found by PeImage and
// ResourceTable): both template layouts, with and without the extended header.
#include "installer/pe_dialogs.h"

#include <stdint.h>

#include "fsys/textconv.h"
#include "installer/pe_image.h"
#include "installer/pe_resources.h"

namespace {
constexpr uint16_t kResDialog = 5;
constexpr uint32_t kStyleSetFont = 0x40;

std::string Narrow(const std::u16string& wide) {
  std::vector<char> out(wide.size() * 4 + 1);
  WideToUtf8(reinterpret_cast<const wchar*>(wide.c_str()), out.data(), out.size());
  return out.data();
}

class TemplateReader {
 public:
  explicit TemplateReader(const Bytes& data) : data_(data) {}
  bool ok = true;

  uint32_t U16(size_t at) {
    if (at > data_.size() || data_.size() - at < 2) {
      ok = false;
      return 0;
    }
    return data_[at] | data_[at + 1] << 8;
  }
  uint32_t U32(size_t at) { return U16(at) | U16(at + 2) << 16; }

  // A zero-terminated UTF-16 text at `at`; `at` moves past it.
  std::string Text(size_t& at) {
    std::u16string wide;
    for (uint32_t unit; ok && (unit = U16(at)) != 0; at += 2) wide.push_back(char16_t(unit));
    at += 2;
    return Narrow(wide);
  }
  // A text-or-number field: none, an ordinal (no text), or a text.
  std::string TextOrOrdinal(size_t& at) {
    uint32_t first = U16(at);
    if (first == 0 || first == 0xFFFF) {
      at += first == 0 ? 2 : 4;
      return "";
    }
    return Text(at);
  }

 private:
  const Bytes& data_;
};

bool ParseTemplate(const Bytes& data, DialogTexts& dialog) {
  TemplateReader r(data);
  bool extended = r.U16(0) == 1 && r.U16(2) == 0xFFFF;
  uint32_t style = extended ? r.U32(12) : r.U32(0);
  uint32_t items = extended ? r.U16(16) : r.U16(8);
  size_t at = extended ? 26 : 18;
  r.TextOrOrdinal(at);  // menu
  r.TextOrOrdinal(at);  // window class
  dialog.Caption = r.Text(at);
  if (style & kStyleSetFont) {
    at += extended ? 6 : 2;  // point size (weight, italic, character set)
    r.Text(at);              // typeface
  }
  for (uint32_t i = 0; i < items && r.ok; i++) {
    at = (at + 3) & ~size_t(3);
    at += extended ? 24 : 18;  // up to the class: styles, position, size and id
    r.TextOrOrdinal(at);       // class
    dialog.Texts.push_back(r.TextOrOrdinal(at));
    at += 2 + r.U16(at);  // creation data
  }
  return r.ok;
}
}  // namespace

bool ReadDialogTexts(const std::string& image, std::vector<DialogTexts>& dialogs) {
  PeImage pe;
  ResourceTable resources;
  if (!pe.Parse(Bytes(image.begin(), image.end())) || !pe.CheckResourceLayout() ||
      !resources.Parse(pe.ResourceBytes(), pe.ResourceAddress()))
    return false;
  for (const ResourceItem& item : resources.Items()) {
    // Numbered templates are not the shell's: it names its own.
    if (item.Type.IsName() || item.Type.Id != kResDialog || !item.Name.IsName()) continue;
    DialogTexts dialog;
    dialog.Name = Narrow(item.Name.Name);
    if (!ParseTemplate(item.Data, dialog)) return false;
    dialogs.push_back(dialog);
  }
  return true;
}
