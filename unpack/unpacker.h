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
  // A second call keeps the window it has (unless given another).
  void init(uint8* window = nullptr);
  // Reads from and writes to other streams from the next unpack call on.
  void attach(PackedSource* source, UnpackedSink* sink);
  // Largest PPM model memory (MB) a block may ask for; 0, the default, allows what the
  // format allows (256). A block that asks for more stops decoding as Refused.
  void setPpmMemoryLimit(uint32 megabytes);
  // Instructions a filter run may execute before it is stopped as endless: the format's
  // 25 million unless set (fuzz targets lower it, so that a runaway costs little).
  void setFilterBudget(int32 instructions);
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
