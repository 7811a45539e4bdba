// Unpacker: the decoder of the version 2.9 method (LZ with Huffman tables, PPM, filters).
// It reads packed bytes from a PackedSource and hands unpacked bytes to an UnpackedSink.
#pragma once
#include "core/base.h"
#include "unpack/unpack_result.h"

class PackedSource;
class UnpackedSink;

class Unpacker {
 public:
  Unpacker(PackedSource* source, UnpackedSink* sink);
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Takes the caller's 4 MiB window, or allocates one. Cannot fail: running out of memory
  // ends the run with the memory error.
  void init(uint8* window = nullptr);
  // Expected output size of the next unpack call.
  void setTargetSize(int64 size) { targetSize = size; }
  // Decodes one file: version 29 or 36 (other versions produce nothing); solid continues
  // the state of the previous file. Tells why decoding stopped (unpack/unpack_result.h).
  UnpackResult unpack(int version, bool solid);

  int64 targetSize = 0;

 private:
  // The decoder's state (unpack/unpacker_state.h): input, window, tables, history.
  struct State;
  State* state_ = nullptr;
};
