// Unpacker: the decoder of the version 2.9 method (LZ with Huffman tables, PPM, filters).
// It reads packed bytes from an UnpackStream and writes unpacked bytes back to it.
#pragma once
#include "core/base.h"

class UnpackStream;

class Unpacker {
 public:
  explicit Unpacker(UnpackStream* stream);
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Allocates the 4 MiB window unless one of the caller's is given. False on no memory.
  bool init(uint8* window = nullptr);
  // Expected output size of the next unpack call.
  void setTargetSize(int64 size) { targetSize = size; }
  // Decodes one file: version 29 or 36 (other versions produce nothing); solid continues
  // the state of the previous file.
  void unpack(int version, bool solid);

  int64 targetSize = 0;

 private:
  // The decoder's state (unpack/unpacker_state.h): input, window, tables, history.
  struct State;
  State* state_ = nullptr;
};
