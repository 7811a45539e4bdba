// Fuzz target for the installer resource editor's readers: the input as a whole module
// (headers, layout check, rewrite), as a resource section (read, written, read again: the
// same items) and as a .ico file.
#include <stdint.h>
#include <stdlib.h>

#include "installer/pe_image.h"
#include "installer/pe_installer.h"
#include "installer/pe_resources.h"

namespace {

bool SameItems(const ResourceTable& a, const ResourceTable& b) {
  if (a.Items().size() != b.Items().size()) return false;
  for (const ResourceItem& x : a.Items()) {
    bool found = false;
    for (const ResourceItem& y : b.Items())
      found |= x.Type == y.Type && x.Name == y.Name && x.Language == y.Language && x.Data == y.Data;
    if (!found) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes input(data, data + size);

  PeImage image;
  if (image.Parse(input) && image.CheckResourceLayout()) {
    Bytes rewritten = image.WithResources(image.ResourceBytes());
    PeImage again;
    if (!again.Parse(rewritten) || !again.CheckResourceLayout()) abort();
  }

  const uint32_t rva = 0x3000;
  ResourceTable table;
  if (table.Parse(input, rva)) {
    ResourceTable back;
    if (!back.Parse(table.Build(rva), rva) || !SameItems(table, back)) abort();
  }

  ResourceTable icons;
  std::string error;
  if (SetIconResources(icons, input, 100, error)) {
    ResourceTable back;
    if (!back.Parse(icons.Build(rva), rva) || !SameItems(icons, back)) abort();
  }
  return 0;
}
