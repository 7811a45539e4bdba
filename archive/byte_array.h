// ByteArray: a growable block of bytes from the process heap (sub-block data, comments).
#pragma once
#include <string.h>
#include "core/base.h"
#include "core/error_state.h"

class ByteArray {
 public:
  ByteArray() {}
  ~ByteArray() { Free(); }
  ByteArray(const ByteArray&) = delete;
  ByteArray& operator=(const ByteArray&) = delete;

  uint8* Data() { return data_; }
  const uint8* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  // Sets the size; new bytes are zero. Growth follows the project's rule; a failed
  // allocation ends the run with the memory error.
  void Resize(size_t size) {
    if (size > capacity_) {
      size_t capacity = GrownCapacity(capacity_, size);
      data_ = static_cast<uint8*>(ResizeOrDie(data_, capacity));
      capacity_ = capacity;
    }
    if (size > size_) memset(data_ + size_, 0, size - size_);
    size_ = size;
  }
  void Append(const void* bytes, size_t count) {
    size_t old = size_;
    Resize(old + count);
    if (count) memcpy(data_ + old, bytes, count);
  }
  // Wipes and releases the memory.
  void Free() {
    if (data_) {
      memset(data_, 0, capacity_);
      MemFree(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  uint8* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
