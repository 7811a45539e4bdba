// PpmEncoder: writes PPM blocks: the block header, the bytes through the shared context
// model and a carry-less range encoder, and the escape protocol (the escape byte itself,
// runs of the previous byte, long matches, end of data, switch to LZ tables).
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <vector>

#include "codec/ppm_escape.h"

class PpmModel;

class PpmEncoder {
 public:
  PpmEncoder();
  ~PpmEncoder();
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  // Orders the header can express: 2..16, then 19, 22, ... 64. Others go to the nearest
  // lower one (at least 2).
  static uint32_t ValidOrder(uint32_t order);

  // A new packed stream (a file that is not solid): the decoder's escape byte is 2 again.
  void ResetStream() { escape_ = kPpmFirstEscape; }
  // A model exists that a block without reset continues.
  bool HasModel() const;
  uint32_t Order() const;
  uint32_t Megabytes() const { return megabytes_; }

  // Starts a block at a byte boundary of out. With reset a new model of order and
  // megabytes (1..256); otherwise the present model goes on. The escape byte changes to
  // newEscape when it is 0..255.
  void BeginBlock(bool reset, uint32_t order, uint32_t megabytes, int newEscape,
                  std::vector<uint8_t>& out);
  // The bytes as symbols (the escape byte as escape + 1; runs of the previous byte of 64 or
  // more as escape + 5). False when the model cannot code a symbol (never for a sound
  // model); the stream is then unusable.
  bool Encode(const uint8_t* data, size_t size);
  // The same in slices: codes the bytes from at on until at reaches until (a run may reach
  // past until, up to size) and moves at. Slices in a row code as Encode does at once.
  bool Encode(const uint8_t* data, size_t size, size_t& at, size_t until);
  // Escape sequences: a run of length (4..259) of the previous byte, and a match of length
  // (32..287) at distance (2..2^24 + 1); the decoder copies these without the model.
  bool EncodeRun(uint32_t length);
  bool EncodeMatch(uint32_t distance, uint32_t length);
  // Ends the block: with the end of the file's data, or with a new block header to follow
  // (LZ tables or PPM). Writes the coder's last bytes.
  bool EndFile() { return EndBlock(kPpmEscapeEndOfData); }
  // The block's bytes go to out from now on (a block coded in pieces, each drained).
  void Target(std::vector<uint8_t>& out);
  bool SwitchBlock() { return EndBlock(kPpmEscapeNewBlock); }
  int Escape() const { return escape_; }
  // Trials: Keep copies the model and the escape byte between blocks; TakeBack returns to
  // that copy (the blocks coded since are then not part of the stream).
  void Keep();
  void TakeBack();
  // One symbol as it is, escape byte or not (escape sequences built by hand).
  bool EncodeRaw(uint32_t symbol) { return Symbol(symbol); }

 private:
  struct Coder;
  bool Symbol(uint32_t symbol);
  bool EndBlock(uint32_t code);

  PpmModel* model_;
  Coder* coder_;
  int escape_ = kPpmFirstEscape;
  uint32_t megabytes_ = 0;
  PpmModel* kept_ = nullptr;  // made by the first Keep
  int keptEscape_ = kPpmFirstEscape;
  uint32_t keptMegabytes_ = 0;
};
