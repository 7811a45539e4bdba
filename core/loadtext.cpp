// LoadText: a message by id, in one of eight rotating 256-byte buffers.
#include "core/messages.h"
#include "core/text_copy.h"

namespace {
constexpr int kBuffers = 8;
constexpr size_t kBufferSize = 256;
char gBuffers[kBuffers][kBufferSize];
int gNext = 0;
TextTranslator gTranslator = nullptr;
}  // namespace

void SetTextTranslator(TextTranslator translator) { gTranslator = translator; }

const char* LoadText(int id) {
  char* out = gBuffers[gNext];
  gNext = (gNext + 1) % kBuffers;
  const char* english = StringTableText(id);
  if (english == nullptr) english = "";
  if (gTranslator != nullptr)
    gTranslator(id, english, out, kBufferSize);
  else
    CopyText(out, english, kBufferSize);
  return out;
}
