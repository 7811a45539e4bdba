// ExtractOptions and StringList.
#include "extract/options.h"

#include <string.h>

#include "core/error_state.h"
#include "fsys/textconv.h"
#include "core/bytes.h"

namespace {
// Grows block (of elementSize-byte elements) so that it holds needed elements.
template <typename T>
void Reserve(T*& block, size_t& capacity, size_t needed) {
  if (needed <= capacity) return;
  size_t grown = GrownCapacity(capacity, needed);
  block = static_cast<T*>(ResizeOrDie(block, grown * sizeof(T)));
  capacity = grown;
}
}  // namespace

StringList::StringList() {}

StringList::~StringList() {
  MemFree(bytes_);
  MemFree(wide_);
  MemFree(offsets_);
}

// Each string is stored with its terminator in bytes_. When it has a non-empty companion, its
// start offset goes into offsets_, which stays in ascending order, so Next can pair strings with
// companions by position alone.
void StringList::Add(const char* text, const wchar* wide) {
  size_t length = strlen(text) + 1;
  Reserve(bytes_, bytesCap_, bytesUsed_ + length);
  size_t offset = bytesUsed_;
  memcpy(bytes_ + offset, text, length);
  bytesUsed_ += length;
  if (wide != nullptr && *wide != 0) {
    size_t wideLength = WLen(wide) + 1;
    Reserve(wide_, wideCap_, wideUsed_ + wideLength);
    memcpy(wide_ + wideUsed_, wide, wideLength * sizeof(wchar));
    wideUsed_ += wideLength;
    Reserve(offsets_, offsetsCap_, offsetsUsed_ + 1);
    offsets_[offsetsUsed_++] = static_cast<uint32>(offset);
  }
  count_++;
}

void StringList::Rewind() {
  cursor_ = 0;
  offsetIndex_ = 0;
  widePos_ = 0;
}

// Example: Add("a", L"x"), Add("bc"), Add("d", L"y") leaves bytes "a\0bc\0d\0" and offsets {0,5}.
// The third call starts at cursor 5, matches offsets_[1], and takes the companion at widePos_ 2.
bool StringList::Next(const char** text, const wchar** wide) {
  if (cursor_ >= bytesUsed_) return false;
  const char* current = bytes_ + cursor_;
  const wchar* companion = nullptr;
  if (offsetIndex_ < offsetsUsed_ && offsets_[offsetIndex_] == cursor_) {
    companion = wide_ + widePos_;
    widePos_ += WLen(companion) + 1;
    offsetIndex_++;
  }
  cursor_ += strlen(current) + 1;
  *text = current;
  if (wide != nullptr) *wide = companion;
  return true;
}

bool StringList::NextInto(char* text, wchar* wide) {
  const char* t;
  const wchar* w;
  if (!Next(&t, &w)) return false;
  // Both buffers must hold kNameSize units. Longer strings are cut, and a missing companion leaves
  // wide empty rather than stale.
  CopyText(text, t, kNameSize);
  if (w != nullptr)
    WCopyN(wide, w, kNameSize - 1);
  else
    wide[0] = 0;
  return true;
}

ExtractOptions::ExtractOptions() : Command(0), ProcessSecurity(false) {
  memset(Password, 0, sizeof(Password));
}

// The password is erased before its memory is released, so it does not linger after the options
// are gone.
ExtractOptions::~ExtractOptions() {
  WipeSecret(Password, sizeof(Password));
}
